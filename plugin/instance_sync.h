// What a plug-in instance keeps beside its engine so that the audio thread never waits for a
// state operation, shared by every plug-in format.
//
// The audio thread brackets its parameter work in each pass (a VST 3 block has two, an LV2 run
// one) with instance_sync_begin and instance_sync_end: begin tries the lock once and, when it
// gets it, brings the engine up to date with whatever a state operation left behind. Values the
// host sets during the pass go through instance_sync_set; without the lock they are only
// recorded, and the next pass that holds it applies them. State operations run on other threads:
// instance_sync_snapshot for a save, instance_sync_restore_target for a restore. They spin on the
// lock, hold it for a few stores only, and never allocate or wait for anything else.
//
// One rule for a save that follows a restore: a restored state that no pass has applied yet is
// the newest state the host gave the instance, so that is what the save stores.
#pragma once

#include <stdint.h>

#include "engine/engine.h"
#include "plugin/instance_lock.h"
#include "plugin/params.h"
#include "plugin/state.h"

typedef struct InstanceSync {
    // What the host has set (automation or control ports), as the audio thread sees it. Written
    // only by the audio thread and by instance_sync_reset.
    float host_values[PARAM_COUNT];
    // What the engine last received under the lock, or a restored state waiting for a pass.
    float synced_values[PARAM_COUNT];
    // Guards synced_values, synced, restored and the engine's parameters.
    InstanceLock lock;
    uint8_t synced;   // the engine holds host_values
    uint8_t restored; // synced_values hold a restored state not yet applied
} InstanceSync;

// [non-audio thread, while the audio thread is stopped] Gives the engine and both copies these
// plain values, releases the lock and marks everything applied.
void instance_sync_reset(InstanceSync *sync, Engine *engine, const float values[PARAM_COUNT]);

// [audio thread] Tries the lock once; true when this pass holds it. A restored state wins over
// values the host set meanwhile; those are applied only when no restore is waiting.
bool instance_sync_begin(InstanceSync *sync, Engine *engine);

// [audio thread] The host set a parameter to a new plain value (the caller has sanitised it and
// decided that it changed). Reaches the engine now when the pass holds the lock, else later.
void instance_sync_set(InstanceSync *sync, Engine *engine, size_t index, float value, bool locked);

// [audio thread] Releases the lock when the pass holds it.
void instance_sync_end(InstanceSync *sync, bool locked);

// [non-audio thread] The six values a save stores: a pending restore, or what the engine holds.
void instance_sync_snapshot(InstanceSync *sync, const Engine *engine, float values[PARAM_COUNT]);

// [non-audio thread] A state reader's target that stores sanitised values as a pending restore.
StateTarget instance_sync_restore_target(InstanceSync *sync);
