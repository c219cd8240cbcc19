// The saved state of an instance: the six parameter values and facts about the writer,
// as a blob that every plug-in format writes and reads alike.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/params.h"

// What a read state is applied to. All six values are set between one lock and one unlock,
// or, when the blob is refused, none of the callbacks is called.
typedef struct StateTarget {
    void *context;
    void (*lock)(void *context);
    void (*unlock)(void *context);
    void (*set_parameter)(void *context, size_t index, float value);
} StateTarget;

// format is "vst3", "lv2" or "clap"; values are plain values in index order. Returns a buffer to be
// released with free(), or null (errno ENOMEM) when memory ran out.
uint8_t *state_write(const char *format, const float values[PARAM_COUNT], float sample_rate,
                     size_t *size);

// 0 when the values were applied; -1 with errno EINVAL (malformed or foreign blob) or ENOMEM
// when the blob was refused and the target left untouched.
int state_read(const void *blob, size_t size, const StateTarget *target);
