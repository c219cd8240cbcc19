// The host side the LV2 tests share: a URID map, a log that keeps what it was told, a state
// store held in memory, and feature arrays built from them.
#pragma once

#include "plugin/params.h"

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <string>
#include <deque>
#include <vector>

struct TestUridMap {
    std::deque<std::string> uris; // URID n is uris[n - 1]; entries never move
    LV2_URID_Map map;
    LV2_URID_Unmap unmap;
    LV2_Feature feature;
    LV2_Feature unmap_feature;
};

struct TestLog {
    std::string text;
    std::vector<LV2_URID> types;
    LV2_Log_Log log;
    LV2_Feature feature;
};

// One stored property, as a host would keep it between save and restore.
struct TestStore {
    bool has_value = false;
    uint32_t key = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> value;
    LV2_State_Status store_status = LV2_STATE_SUCCESS; // what store answers
    bool answer_retrieve = true;                       // false: retrieve finds nothing
};

// Six parameter values as a state blob carries them.
struct TestValues {
    float v[PARAM_COUNT];
};

void test_urid_map_init(TestUridMap *map);
LV2_URID test_urid_map(TestUridMap *map, const char *uri);

void test_log_init(TestLog *log);

LV2_State_Status test_store(LV2_State_Handle handle, uint32_t key, const void *value, size_t size,
                            uint32_t type, uint32_t flags);
const void *test_retrieve(LV2_State_Handle handle, uint32_t key, size_t *size, uint32_t *type,
                          uint32_t *flags);

// A store holding, under the plug-in's property, the blob state_write makes of `values`.
TestStore test_store_with_blob(TestUridMap *map, const char *format,
                               const float values[PARAM_COUNT]);

// The values of the blob a save left in `store`; false when the blob is refused.
bool test_stored_values(const TestStore *store, TestValues *values);
