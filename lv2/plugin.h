// The plug-in instance shared by the descriptor operations and the state interface.
#pragma once

#include "engine/engine.h"
#include "lv2/controls.h"
#include "plugin/instance_sync.h"
#include "plugin/level_meter.h"

#include <lv2/core/lv2.h>
#include <lv2/log/logger.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

typedef struct Lv2Plugin {
    Engine engine;
    const float *input;
    float *output;
    const float *controls[PARAM_COUNT]; // ports 2 to 7; null when not connected
    float *meters[METER_COUNT];         // ports 8 and 9; null when not connected
    LevelMeter meter;
    // The converted control-port values as run last saw them (its host values), a pending
    // restore, and the lock between run and the state interface.
    InstanceSync sync;
    LV2_Log_Logger logger;
    LV2_URID_Map *map;
    LV2_URID atom_chunk;
    LV2_URID state_property;
    LV2_State_Store_Function store;
    LV2_State_Handle store_handle;
} Lv2Plugin;

extern const LV2_State_Interface lv2_state_interface;
