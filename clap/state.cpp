// The saved state: the same blob the other formats write, carried through the host's streams,
// which may move fewer bytes than asked on every call.
#include <stdlib.h>
#include <string.h>

#include "clap/plugin.h"
#include "plugin/state.h"

// A state is a few hundred bytes; anything past this is not ours and is refused unread.
enum { CLAP_STATE_LIMIT = 1 << 20 };

// [main thread] True when every byte went out; a stream that takes nothing is an error.
static bool state_write_all(const clap_ostream_t *stream, const uint8_t *bytes, size_t size)
{
    while (size > 0) {
        int64_t written = stream->write(stream, bytes, size);
        if (written <= 0 || (uint64_t)written > size)
            return false;
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

// [main thread]
static bool state_save(const clap_plugin_t *face, const clap_ostream_t *stream)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (stream == nullptr || stream->write == nullptr)
        return false;
    float values[PARAM_COUNT];
    instance_sync_snapshot(&p->sync, &p->engines[0], values);
    size_t size = 0;
    uint8_t *blob = state_write("clap", values, p->engines[0].sample_rate, &size);
    if (blob == nullptr)
        return false;
    bool written = state_write_all(stream, blob, size);
    free(blob);
    return written;
}

// [main thread] The whole stream up to its end, or null (an error, or more than the limit).
static uint8_t *state_read_all(const clap_istream_t *stream, size_t *size)
{
    size_t capacity = 4096, used = 0;
    uint8_t *bytes = (uint8_t *)malloc(capacity);
    while (bytes != nullptr) {
        if (used == capacity) {
            uint8_t *grown =
                capacity < CLAP_STATE_LIMIT ? (uint8_t *)realloc(bytes, capacity * 2) : nullptr;
            if (grown == nullptr)
                break;
            bytes = grown;
            capacity *= 2;
        }
        int64_t read = stream->read(stream, bytes + used, capacity - used);
        if (read == 0) {
            *size = used;
            return bytes;
        }
        if (read < 0 || (uint64_t)read > capacity - used)
            break;
        used += (size_t)read;
    }
    free(bytes);
    return nullptr;
}

// [main thread] A refused blob leaves every value as it was.
static bool state_load(const clap_plugin_t *face, const clap_istream_t *stream)
{
    ClapPlugin *p = clap_plugin_of(face);
    if (stream == nullptr || stream->read == nullptr)
        return false;
    size_t size = 0;
    uint8_t *blob = state_read_all(stream, &size);
    if (blob == nullptr)
        return false;
    const StateTarget target = instance_sync_restore_target(&p->sync);
    bool loaded = state_read(blob, size, &target) == 0;
    free(blob);
    if (loaded) {
        float values[PARAM_COUNT];
        instance_sync_snapshot(&p->sync, &p->engines[0], values);
        clap_gui_show_values(p, values);
    }
    return loaded;
}

const clap_plugin_state_t clap_state = {state_save, state_load};
