// Any input: state_read applies six values between one lock and one unlock, or refuses the
// blob and calls nothing. An archive that parses serialises again into a blob that parses.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "plugin/state.h"
#include "plugin/state_archive.h"
#include "tests/plugin/fuzz/fuzz_check.h"

typedef struct Calls {
    int locks, unlocks;
    size_t next_index;
} Calls;

static void on_lock(void *context)
{
    Calls *calls = (Calls *)context;
    FUZZ_CHECK(calls->locks == 0 && calls->next_index == 0);
    ++calls->locks;
}

static void on_unlock(void *context)
{
    Calls *calls = (Calls *)context;
    FUZZ_CHECK(calls->locks == 1 && calls->next_index == PARAM_COUNT);
    ++calls->unlocks;
}

static void on_set(void *context, size_t index, float value)
{
    Calls *calls = (Calls *)context;
    FUZZ_CHECK(calls->locks == 1 && calls->unlocks == 0);
    FUZZ_CHECK(index == calls->next_index);
    FUZZ_CHECK(value == value);
    ++calls->next_index;
}

static void check_reserialize(const uint8_t *data, size_t size)
{
    StateArchive archive;
    if (state_archive_parse(&archive, data, size) != 0)
        return;
    size_t blob_size = 0;
    uint8_t *blob = state_archive_serialize(&archive, &blob_size);
    state_archive_free(&archive);
    if (!blob)
        return; // e.g. a 100-byte name, which the reader takes but the writer refuses
    StateArchive again;
    FUZZ_CHECK(state_archive_parse(&again, blob, blob_size) == 0);
    state_archive_free(&again);
    free(blob);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Calls calls = {0, 0, 0};
    StateTarget target = {&calls, on_lock, on_unlock, on_set};
    if (state_read(data, size, &target) == 0) {
        FUZZ_CHECK(calls.unlocks == 1);
    } else {
        FUZZ_CHECK(errno == EINVAL || errno == ENOMEM);
        FUZZ_CHECK(calls.locks == 0 && calls.next_index == 0);
    }
    check_reserialize(data, size);
    return 0;
}
