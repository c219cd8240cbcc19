// Moving a whole state blob through a host stream.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/state.h"
#include "vst3/abi.h"

// Reads the stream from its current position to its end into a new buffer (free() it). Nothing
// left to read gives a null buffer and size 0, which is not an error here. 0 on success, -1 on
// failure.
int stream_read_all(IBStream *stream, uint8_t **data, size_t *size);

// Writes every byte at the stream's current position; 0 when all were written, -1 at the first
// short or failed write.
int stream_write_all(IBStream *stream, const uint8_t *data, size_t size);

// Reads the rest of the stream as a state blob and applies it to the target: kResultOk when it was
// applied, kResultFalse for a null or unreadable stream or a refused blob.
tresult stream_read_state(IBStream *stream, const StateTarget *target);
