/*
 * Implements the in-memory host declared in test_host.h. The URID map numbers URIs by their
 * position in a deque, so each URID and its string pointer stay valid as more URIs are added, and
 * unmap reads the same deque. The log appends each formatted message and keeps its type, and the
 * store keeps one property that retrieve hands back only for the same key. The blob helpers go
 * through state_write and state_read, so tests check against the plug-in's own state format. Each
 * init function points the feature data at its own struct, so it must run before the feature is
 * passed to a plug-in.
 */
#include "test_host.h"

#include "lv2/uris.h"
#include "plugin/state.h"

#include <lv2/atom/atom.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static LV2_URID test_urid_map_callback(LV2_URID_Map_Handle handle, const char *uri)
{
    return test_urid_map((TestUridMap *)handle, uri);
}

static const char *test_urid_unmap_callback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    TestUridMap *map = (TestUridMap *)handle;
    // URID 0 means none, and a number above the count was never handed out; both give null instead
    // of indexing out of range.
    if (urid == 0 || urid > map->uris.size())
        return nullptr;
    return map->uris[urid - 1].c_str();
}

void test_urid_map_init(TestUridMap *map)
{
    // Each handle points back at the owning struct, so the struct must stay where it is while a
    // plug-in holds these features.
    map->map.handle = map;
    map->map.map = test_urid_map_callback;
    map->unmap.handle = map;
    map->unmap.unmap = test_urid_unmap_callback;
    map->feature.URI = LV2_URID__map;
    map->feature.data = &map->map;
    map->unmap_feature.URI = LV2_URID__unmap;
    map->unmap_feature.data = &map->unmap;
}

LV2_URID test_urid_map(TestUridMap *map, const char *uri)
{
    // Linear search: the first URI mapped gets 1 and the second gets 2. Mapping the first again
    // returns 1 and never a new number.
    for (size_t i = 0; i < map->uris.size(); ++i) {
        if (map->uris[i] == uri)
            return (LV2_URID)(i + 1);
    }
    map->uris.push_back(uri);
    return (LV2_URID)map->uris.size();
}

static int test_log_vprintf(LV2_Log_Handle handle, LV2_URID type, const char *format, va_list args)
{
    TestLog *log = (TestLog *)handle;
    char buffer[1024];
    // A message longer than the buffer is cut to 1023 characters, but the returned length is the
    // full length vsnprintf reports.
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    log->text += buffer;
    log->types.push_back(type);
    return length;
}

static int test_log_printf(LV2_Log_Handle handle, LV2_URID type, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = test_log_vprintf(handle, type, format, args);
    va_end(args);
    return length;
}

void test_log_init(TestLog *log)
{
    log->log.handle = log;
    log->log.printf = test_log_printf;
    log->log.vprintf = test_log_vprintf;
    log->feature.URI = LV2_LOG__log;
    log->feature.data = &log->log;
}

LV2_State_Status test_store(LV2_State_Handle handle, uint32_t key, const void *value, size_t size,
                            uint32_t type, uint32_t flags)
{
    TestStore *store = (TestStore *)handle;
    // A test sets store_status to a failure to act as a host that refuses the save; nothing is
    // kept then.
    if (store->store_status != LV2_STATE_SUCCESS)
        return store->store_status;
    store->has_value = true;
    store->key = key;
    store->type = type;
    store->flags = flags;
    // Only the last stored property survives, because a second store call replaces the key, type,
    // flags and bytes.
    store->value.assign((const uint8_t *)value, (const uint8_t *)value + size);
    return LV2_STATE_SUCCESS;
}

const void *test_retrieve(LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *type,
                          uint32_t *flags)
{
    TestStore *store = (TestStore *)handle;
    // When nothing is found, size, type and flags are left as the caller had them.
    if (!store->answer_retrieve || !store->has_value || key != store->key)
        return nullptr;
    *size = store->value.size();
    *type = store->type;
    *flags = store->flags;
    return store->value.data();
}

TestStore test_store_with_blob(TestUridMap *map, const char *format,
                               const float values[PARAM_COUNT])
{
    TestStore store;
    size_t size = 0;
    // 48000 is the sample rate written into the blob. If writing fails, an empty store comes back
    // with has_value false, so retrieve finds nothing.
    uint8_t *blob = state_write(format, values, 48000.0f, &size);
    if (blob == nullptr)
        return store;
    store.has_value = true;
    store.key = test_urid_map(map, TORVIX_LV2_STATE_PROPERTY_URI);
    store.type = test_urid_map(map, LV2_ATOM__Chunk);
    store.value.assign(blob, blob + size);
    // The bytes are already copied into the vector, so state_write's buffer can go.
    free(blob);
    return store;
}

static void test_values_ignore(void *context)
{
    (void)context;
}

static void test_values_set(void *context, size_t index, float value)
{
    ((TestValues *)context)->v[index] = value;
}

bool test_stored_values(const TestStore *store, TestValues *values)
{
    // Only the per-parameter callback records anything; the second and third callbacks do nothing.
    const StateTarget target = {values, test_values_ignore, test_values_ignore, test_values_set};
    // A store without a value is refused before reading, and state_read must return 0 for the blob
    // to count as accepted.
    return store->has_value && state_read(store->value.data(), store->value.size(), &target) == 0;
}
