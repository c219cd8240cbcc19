// A StateTarget that records every call, to check what a read applied and in which order.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "plugin/state.h"

struct Recorder {
    std::vector<std::string> calls;
    StateTarget target;
};

inline void recorder_lock(void *context)
{
    ((Recorder *)context)->calls.push_back("lock");
}

inline void recorder_unlock(void *context)
{
    ((Recorder *)context)->calls.push_back("unlock");
}

inline void recorder_set(void *context, size_t index, float value)
{
    char text[64];
    snprintf(text, sizeof text, "set %zu %g", index, (double)value);
    ((Recorder *)context)->calls.push_back(text);
}

inline void recorder_init(Recorder *recorder)
{
    recorder->target = StateTarget{recorder, recorder_lock, recorder_unlock, recorder_set};
}

// The calls of a read that applies the six values.
inline std::vector<std::string> applied(const float values[PARAM_COUNT])
{
    Recorder expected;
    recorder_init(&expected);
    expected.calls.push_back("lock");
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        recorder_set(&expected, i, values[i]);
    expected.calls.push_back("unlock");
    return expected.calls;
}
