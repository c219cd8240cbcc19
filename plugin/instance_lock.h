// The one-byte lock between a plug-in's audio thread and its state operations.
// The audio thread tries it once per block and never waits; state operations spin on it,
// giving the processor away between attempts.
#pragma once

#include <atomic>
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

typedef std::atomic<uint8_t> InstanceLock;

static inline bool instance_lock_try(InstanceLock *lock)
{
    return (lock->exchange(1) & 1) == 0;
}

static inline void instance_lock_spin(InstanceLock *lock)
{
    while (!instance_lock_try(lock)) {
#ifdef _WIN32
        SwitchToThread();
#else
        sched_yield();
#endif
    }
}

static inline void instance_lock_release(InstanceLock *lock)
{
    lock->exchange(0);
}
