/*
 * Turns the six parameter values into a saved-state blob and back. state_write encodes the numbers
 * little-endian into a StateNumbers on its stack, fills a fresh archive's info and parameters maps
 * from it and serialises the archive. state_read parses a blob, checks the plugin id and copies
 * all six floats into locals, frees the archive, and only then hands the values to the target
 * under one lock.
 */
#include "plugin/state.h"

#include <errno.h>
#include <string.h>

#include "plugin/bytes.h"
#include "plugin/state_archive.h"

static const char PLUGIN_ID[] = "vantle-torvix-overdrive";

// Informational only: readers never look at it.
#ifdef _WIN32
static const char PLATFORM[] = "windows";
#else
static const char PLATFORM[] = "linux";
#endif

// The little-endian numbers of a state being written; the archive's maps point at them.
typedef struct StateNumbers {
    uint8_t version[4];
    uint8_t sample_rate[4];
    uint8_t values[PARAM_COUNT][4];
} StateNumbers;

static int insert_text(EntryMap *map, const char *key, const char *text)
{
    return entry_map_insert(map, key, strlen(key), text, strlen(text));
}

static int insert_number(EntryMap *map, const char *key, const uint8_t number[4])
{
    return entry_map_insert(map, key, strlen(key), number, 4);
}

static int insert_info(EntryMap *info, const char *format, const StateNumbers *numbers)
{
    // The || chain stops at the first insert that fails; the caller frees the archive either way.
    if (insert_text(info, "id", PLUGIN_ID) != 0 ||
        insert_number(info, "version_major", numbers->version) != 0 ||
        insert_number(info, "version_minor", numbers->version) != 0 ||
        insert_number(info, "version_revision", numbers->version) != 0 ||
        insert_number(info, "version_build", numbers->version) != 0 ||
        insert_text(info, "format", format) != 0 || insert_text(info, "platform", PLATFORM) != 0 ||
        insert_number(info, "sample_rate", numbers->sample_rate) != 0)
        return -1;
    return 0;
}

static int insert_parameters(EntryMap *parameters, const StateNumbers *numbers)
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        if (insert_number(parameters, ParameterTable[i].key, numbers->values[i]) != 0)
            return -1;
    }
    return 0;
}

uint8_t *state_write(const char *format, const float values[PARAM_COUNT], float sample_rate,
                     size_t *size)
{
    StateNumbers numbers;
    // The writer version is 1, stored as a little-endian 32-bit integer; the floats are stored as
    // their 32-bit patterns.
    le32_put(numbers.version, 1);
    le32_put_float(numbers.sample_rate, sample_rate);
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        le32_put_float(numbers.values[i], values[i]);

    StateArchive archive;
    if (state_archive_init(&archive) != 0) {
        errno = ENOMEM;
        return nullptr;
    }
    uint8_t *blob = nullptr;
    if (insert_info(archive.info, format, &numbers) == 0 &&
        insert_parameters(archive.parameters, &numbers) == 0)
        blob = state_archive_serialize(&archive, size);
    state_archive_free(&archive);
    // Any failure, from the maps or from serialising, reaches the caller as ENOMEM, as state.h
    // promises.
    if (!blob)
        errno = ENOMEM;
    return blob;
}

static int plugin_id_matches(const EntryMap *info)
{
    size_t size = 0;
    const void *id = entry_map_find(info, "id", 2, &size);
    // sizeof counts the terminating NUL, which the stored id lacks because insert_text writes
    // strlen bytes, so one is subtracted before comparing lengths.
    return id && size == sizeof PLUGIN_ID - 1 && memcmp(id, PLUGIN_ID, size) == 0;
}

// Every parameter must be present as exactly one float that is a number; infinities and
// values out of range pass, the target clamps them.
static int read_values(const EntryMap *parameters, float values[PARAM_COUNT])
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        const char *key = ParameterTable[i].key;
        size_t size = 0;
        const void *value = entry_map_find(parameters, key, strlen(key), &size);
        if (!value || size != 4)
            return -1;
        values[i] = le32_get_float((const uint8_t *)value);
        // A float differs from itself only when it is NaN, so NaN is the one value refused here.
        if (values[i] != values[i])
            return -1;
    }
    return 0;
}

int state_read(const void *blob, size_t size, const StateTarget *target)
{
    StateArchive archive;
    if (state_archive_parse(&archive, blob, size) != 0)
        return -1;
    float values[PARAM_COUNT];
    // All checking happens before any callback, so a refused blob leaves the target untouched. The
    // floats are already copied out when the archive is freed. Format, platform and sample rate
    // are never examined.
    int accepted = plugin_id_matches(archive.info) && read_values(archive.parameters, values) == 0;
    state_archive_free(&archive);
    if (!accepted) {
        errno = EINVAL;
        return -1;
    }
    target->lock(target->context);
    // Rows go in index order, and set_parameter receives each value as read: clamping is left to
    // the target.
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        target->set_parameter(target->context, i, values[i]);
    target->unlock(target->context);
    return 0;
}
