// The plug-in instance shared by the descriptor operations and the state interface.
#pragma once

#include "engine/engine.h"
#include "lv2/controls.h"
#include "lv2/log.h"
#include "plugin/instance_lock.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

typedef struct Lv2Plugin {
    Engine engine;
    const float *input;
    float *output;
    const float *controls[PARAM_COUNT];  // ports 2 to 7; null when not connected
    float port_values[PARAM_COUNT];      // last converted value taken from each control port
    float synced_values[PARAM_COUNT];    // applied under the lock, or restored and pending
    InstanceLock lock;
    uint8_t synced;    // synced_values agree with the engine
    uint8_t restored;  // synced_values hold restored values that run must apply
    Lv2Logger logger;
    LV2_URID_Map *map;
    LV2_URID atom_chunk;
    LV2_URID state_property;
    LV2_State_Store_Function store;
    LV2_State_Handle store_handle;
} Lv2Plugin;

extern const LV2_State_Interface lv2_state_interface;
