#include "vst3/connection.h"

// [host main thread]
tresult VST3_CALL vst3_connection_connect(void *, void *other)
{
    return other != nullptr ? kResultOk : kInvalidArgument;
}

// [host main thread]
tresult VST3_CALL vst3_connection_disconnect(void *, void *)
{
    return kResultOk;
}

// [host main thread]
tresult VST3_CALL vst3_connection_notify(void *, void *)
{
    return kResultOk;
}
