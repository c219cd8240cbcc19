#include "plugin/instance_sync.h"

void instance_sync_reset(InstanceSync *sync, Engine *engine, const float values[PARAM_COUNT])
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        sync->host_values[i] = values[i];
        sync->synced_values[i] = values[i];
        engine_set_parameter(engine, i, values[i]);
    }
    instance_lock_release(&sync->lock);
    sync->synced = 1;
    sync->restored = 0;
}

// Under the lock: a state operation cleared synced, so host values may have been recorded
// without reaching the engine, or a restore may be waiting.
static void instance_sync_apply_pending(InstanceSync *sync, Engine *engine)
{
    for (size_t i = 0; i < PARAM_COUNT; ++i) {
        if (sync->restored) {
            sync->host_values[i] = sync->synced_values[i];
            engine_set_parameter(engine, i, sync->synced_values[i]);
        } else if (!(sync->host_values[i] == sync->synced_values[i])) {
            // A value that is not a number never compares equal, so it is passed on again.
            sync->synced_values[i] = sync->host_values[i];
            engine_set_parameter(engine, i, sync->host_values[i]);
        }
    }
}

bool instance_sync_begin(InstanceSync *sync, Engine *engine)
{
    if (!instance_lock_try(&sync->lock))
        return false;
    if (!sync->synced)
        instance_sync_apply_pending(sync, engine);
    sync->synced = 1;
    sync->restored = 0;
    return true;
}

void instance_sync_set(InstanceSync *sync, Engine *engine, size_t index, float value, bool locked)
{
    sync->host_values[index] = value;
    if (!locked)
        return;
    sync->synced_values[index] = value;
    engine_set_parameter(engine, index, value);
}

void instance_sync_end(InstanceSync *sync, bool locked)
{
    if (locked)
        instance_lock_release(&sync->lock);
}

// Clearing synced makes the next pass that gets the lock apply whatever the audio thread could
// only record while a state operation held it.
static void instance_sync_lock_for_state(InstanceSync *sync)
{
    instance_lock_spin(&sync->lock);
    sync->synced = 0;
}

void instance_sync_snapshot(InstanceSync *sync, const Engine *engine, float values[PARAM_COUNT])
{
    instance_sync_lock_for_state(sync);
    const float *source = sync->restored ? sync->synced_values : engine->param_values;
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        values[i] = source[i];
    instance_lock_release(&sync->lock);
}

// The reader calls lock, six set_parameter and unlock only for a blob it accepts whole.
static void instance_sync_restore_lock(void *context)
{
    InstanceSync *sync = (InstanceSync *)context;
    instance_sync_lock_for_state(sync);
    sync->restored = 1;
}

static void instance_sync_restore_parameter(void *context, size_t index, float value)
{
    InstanceSync *sync = (InstanceSync *)context;
    if (index < PARAM_COUNT)
        sync->synced_values[index] = (float)param_sanitize(index, value);
}

static void instance_sync_restore_unlock(void *context)
{
    instance_lock_release(&((InstanceSync *)context)->lock);
}

StateTarget instance_sync_restore_target(InstanceSync *sync)
{
    StateTarget target = {sync, instance_sync_restore_lock, instance_sync_restore_unlock,
                          instance_sync_restore_parameter};
    return target;
}
