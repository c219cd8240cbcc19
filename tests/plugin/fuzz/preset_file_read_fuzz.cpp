// Any input: a preset file is refused, or gives six values inside their ranges that, written as a
// preset file again, read back bit for bit. The bytes of the component chunk the reader found
// lie inside the input (the sanitizer sees any that does not).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "presets/preset_file.h"
#include "tests/plugin/fuzz/fuzz_check.h"

static void check_component(const uint8_t *data, size_t size)
{
    char class_id[PRESET_FILE_CLASS_ID_SIZE + 1];
    preset_file_class_id(class_id);
    PresetChunk chunk;
    if (!preset_file_chunk(data, size, class_id, "Comp", &chunk))
        return;
    FUZZ_CHECK(chunk.data >= data && chunk.size <= size &&
               (size_t)(chunk.data - data) <= size - chunk.size);
    unsigned sum = 0;
    for (size_t i = 0; i < chunk.size; ++i)
        sum += chunk.data[i];
    volatile unsigned sink = sum;
    (void)sink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check_component(data, size);
    float values[PARAM_COUNT];
    if (preset_file_values(data, size, values) != 0)
        return 0;
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        FUZZ_CHECK(values[i] >= ParameterTable[i].min && values[i] <= ParameterTable[i].max);
    size_t written_size = 0;
    uint8_t *written = preset_file_for_values(values, "fuzz", &written_size);
    FUZZ_CHECK(written != nullptr);
    float again[PARAM_COUNT];
    FUZZ_CHECK(preset_file_values(written, written_size, again) == 0);
    FUZZ_CHECK(memcmp(values, again, sizeof values) == 0);
    free(written);
    return 0;
}
