// Any input: map_file_read either refuses it with EINVAL or gives entries inside the input,
// and writing them back gives a MapFile of exactly the input's length.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "plugin/entry_map.h"
#include "plugin/map_file.h"
#include "tests/plugin/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EntryMap *map = map_file_read(data, size);
    if (!map) {
        FUZZ_CHECK(errno == EINVAL || errno == ENOMEM);
        return 0;
    }
    size_t count = touch_all(map);
    size_t written_size = 0;
    uint8_t *written = map_file_write(map, &written_size);
    FUZZ_CHECK(written != nullptr);
    FUZZ_CHECK(written_size == size);
    EntryMap *again = map_file_read(written, written_size);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(touch_all(again) == count);
    entry_map_free(again);
    free(written);
    entry_map_free(map);
    return 0;
}
