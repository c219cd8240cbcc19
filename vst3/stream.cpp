#include "vst3/stream.h"

#include <stdlib.h>

// Streams count in 32-bit signed chunks.
static const size_t stream_chunk_max = 0x7FFFFFFF;

static size_t stream_chunk(size_t remaining)
{
    return remaining < stream_chunk_max ? remaining : stream_chunk_max;
}

// The bytes from the stream's current position to its end, leaving the position where it was: a
// host may hand over a stream that holds other data before our chunk.
static int stream_remaining(IBStream *stream, int64_t *remaining)
{
    int64_t start = 0;
    int64_t end = 0;
    int64_t position = 0;
    if (stream->vtbl->tell(stream, &start) != kResultOk || start < 0)
        return -1;
    // The end is told, not taken from seek's optional result, which some streams leave unset.
    if (stream->vtbl->seek(stream, 0, kIBSeekEnd, &position) != kResultOk ||
        stream->vtbl->tell(stream, &end) != kResultOk)
        return -1;
    if (stream->vtbl->seek(stream, start, kIBSeekSet, &position) != kResultOk)
        return -1;
    *remaining = end > start ? end - start : 0;
    return 0;
}

int stream_read_all(IBStream *stream, uint8_t **data, size_t *size)
{
    *data = nullptr;
    *size = 0;
    int64_t length = 0;
    if (stream_remaining(stream, &length) != 0)
        return -1;
    if (length <= 0)
        return 0;
    if ((uint64_t)length > (uint64_t)SIZE_MAX)
        return -1;

    uint8_t *buffer = (uint8_t *)malloc((size_t)length);
    if (buffer == nullptr)
        return -1;
    size_t done = 0;
    while (done < (size_t)length) {
        int32_t asked = (int32_t)stream_chunk((size_t)length - done);
        int32_t got = 0;
        tresult result = stream->vtbl->read(stream, buffer + done, asked, &got);
        if (result != kResultOk || got != asked) {
            free(buffer);
            return -1;
        }
        done += (size_t)got;
    }
    *data = buffer;
    *size = done;
    return 0;
}

int stream_write_all(IBStream *stream, const uint8_t *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        int32_t asked = (int32_t)stream_chunk(size - done);
        int32_t written = 0;
        tresult result = stream->vtbl->write(stream, (void *)(data + done), asked, &written);
        if (result != kResultOk || written != asked)
            return -1;
        done += (size_t)written;
    }
    return 0;
}

tresult stream_read_state(IBStream *stream, const StateTarget *target)
{
    if (stream == nullptr)
        return kResultFalse;
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (stream_read_all(stream, &blob, &size) != 0)
        return kResultFalse;
    int result = state_read(blob, size, target);
    free(blob);
    return result == 0 ? kResultOk : kResultFalse;
}
