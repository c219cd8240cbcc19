// The connection point both classes expose. The processor and the controller exchange no
// messages: the host keeps them in step through the component state, so a peer is accepted and
// forgotten.
#pragma once

#include "vst3/abi.h"

tresult VST3_CALL vst3_connection_connect(void *self, void *other);
tresult VST3_CALL vst3_connection_disconnect(void *self, void *other);
tresult VST3_CALL vst3_connection_notify(void *self, void *message);
