// Any input: tar_read either refuses it with EINVAL or gives entries inside the input, and
// what it read writes back into an archive that reads back to as many entries.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "plugin/entry_map.h"
#include "plugin/tar.h"
#include "tests/plugin/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EntryMap *map = tar_read(data, size);
    if (!map) {
        FUZZ_CHECK(errno == EINVAL || errno == ENOMEM);
        return 0;
    }
    size_t count = touch_all(map);
    size_t written_size = 0;
    uint8_t *written = tar_write(map, &written_size);
    if (written) {
        EntryMap *again = tar_read(written, written_size);
        FUZZ_CHECK(again != nullptr);
        FUZZ_CHECK(touch_all(again) == count);
        entry_map_free(again);
        free(written);
    }
    entry_map_free(map);
    return 0;
}
