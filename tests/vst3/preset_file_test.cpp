// The factory preset files as a host reads them: each file opened from the build's preset
// folder with a reader of our own (written from the file layout, not from the writer), its
// header checked, its component chunk restored into the shipped module through setState, and
// the state the processor then saves holding the preset table's values.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/presets.h"
#include "tests/vst3/host.h"
#include "vst3/uid.h"

namespace {

// One chunk-list entry as read from the file: a 4-byte id, then an 8-byte offset from the file's
// start and an 8-byte size, both little-endian.
struct ChunkEntry {
    std::string id;
    uint64_t offset, size;
};

struct PresetFile {
    std::string magic, class_id;
    uint32_t version = 0;
    std::vector<ChunkEntry> chunks;
    std::vector<uint8_t> bytes;

    // Returns a copy of the first entry with this id, or an empty vector if there is none, so a
    // missing Info chunk shows up as failed searches. The bounds were already checked by
    // parse_preset.
    std::vector<uint8_t> chunk(const char *id) const
    {
        for (const ChunkEntry &entry : chunks)
            if (entry.id == id)
                return std::vector<uint8_t>(bytes.begin() + entry.offset,
                                            bytes.begin() + entry.offset + entry.size);
        return {};
    }
    bool has(const char *id) const
    {
        for (const ChunkEntry &entry : chunks)
            if (entry.id == id)
                return true;
        return false;
    }
};

// The byte at position at fills bits 0-7, the next fills bits 8-15, and so on; for example, bytes
// 01 02 with size 2 give 0x0201, which is 513. The caller keeps at+size in range.
uint64_t read_le(const std::vector<uint8_t> &bytes, size_t at, int size)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= (uint64_t)bytes[at + i] << (8 * i);
    return value;
}

// Bytes are appended to *bytes, and callers pass an empty vector. The function returns false only
// when the file cannot be opened.
bool read_file(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    fclose(file);
    return true;
}

// Parses the header and the chunk list; every offset and size must stay inside the file.
::testing::AssertionResult parse_preset(std::vector<uint8_t> bytes, PresetFile *preset)
{
    // The header is 48 bytes: a 4-byte magic, a 4-byte version, the class id as 32 characters, and
    // the 8-byte offset of the chunk list.
    const size_t header = 4 + 4 + 32 + 8;
    if (bytes.size() < header)
        return ::testing::AssertionFailure() << "shorter than the header";
    preset->magic.assign(bytes.begin(), bytes.begin() + 4);
    preset->version = (uint32_t)read_le(bytes, 4, 4);
    preset->class_id.assign(bytes.begin() + 8, bytes.begin() + 40);
    uint64_t list = read_le(bytes, 40, 8);
    // The check list > size-8 keeps the List tag and its 4-byte count inside the file. The
    // subtraction cannot wrap because size is at least 48 here.
    if (list < header || list > bytes.size() - 8 || memcmp(&bytes[list], "List", 4) != 0)
        return ::testing::AssertionFailure() << "no chunk list at " << list;
    uint32_t count = (uint32_t)read_le(bytes, list + 4, 4);
    // Each entry is 20 bytes. Dividing the room left after the 8-byte list head avoids overflowing
    // count*20; for example, a 100-byte file with the list at 60 has 32 bytes of room, which fits
    // one entry.
    if (count > (bytes.size() - list - 8) / 20)
        return ::testing::AssertionFailure() << "chunk list runs past the end";
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = list + 8 + 20 * i;
        ChunkEntry entry{std::string(bytes.begin() + at, bytes.begin() + at + 4),
                         read_le(bytes, at + 4, 8), read_le(bytes, at + 12, 8)};
        // Chunk data must lie between the header and the list. The size test is written as list -
        // offset so that offset+size cannot overflow.
        if (entry.offset < header || entry.offset > list || entry.size > list - entry.offset)
            return ::testing::AssertionFailure() << "chunk " << entry.id << " outside the data";
        preset->chunks.push_back(entry);
    }
    // bytes is taken by value and moved in only after every check has passed.
    preset->bytes = std::move(bytes);
    return ::testing::AssertionSuccess();
}

std::string preset_path(const PresetInfo &preset)
{
    return host_native_path(
        (std::string(TORVIX_VST3_PRESETS) + "/" + preset.name + ".vstpreset").c_str());
}

class Vst3PresetFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(host_module_load(&module, host_shipped_module_path()));
    }
    void TearDown() override
    {
        host_module_unload(&module);
    }

    // ASSERT macros work only in void functions, so a failed lookup here is reported with EXPECT.
    std::string processor_class_text()
    {
        PClassInfo info;
        EXPECT_EQ(module.factory->vtbl->getClassInfo(module.factory, 0, &info), host_result.ok);
        char text[33];
        vst3_uid_text(info.cid, text);
        return text;
    }

    HostModule module;
};

TEST_F(Vst3PresetFileTest, EachFileNamesTheProcessorAndHoldsTheThreeChunks)
{
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_file(preset_path(preset), &bytes));
        PresetFile file;
        ASSERT_TRUE(parse_preset(bytes, &file));
        EXPECT_EQ(file.magic, "VST3");
        EXPECT_EQ(file.version, 1u);
        EXPECT_EQ(file.class_id, processor_class_text());
        EXPECT_TRUE(file.has("Comp"));
        EXPECT_TRUE(file.has("Cont"));
        // The Info chunk is checked by searching for exact attribute substrings rather than by
        // parsing XML, so quoting and spacing must match exactly.
        std::vector<uint8_t> info = file.chunk("Info");
        std::string xml(info.begin(), info.end());
        EXPECT_NE(xml.find("id=\"MediaType\" value=\"VstPreset\""), std::string::npos) << xml;
        EXPECT_NE(xml.find("id=\"PlugInName\" value=\"Torvix Overdrive\""), std::string::npos);
        EXPECT_NE(xml.find("id=\"PlugInCategory\" value=\"Fx|Distortion\""), std::string::npos);
        EXPECT_NE(xml.find(std::string("id=\"Name\" value=\"") + preset.name + "\""),
                  std::string::npos);
    }
}

TEST_F(Vst3PresetFileTest, ComponentChunkRestoresTheTableValuesThroughSetState)
{
    HostProcessor processor;
    // One processor serves every preset, so each setState must replace all of the previous
    // preset's values; anything left over shows up as a mismatch.
    ASSERT_TRUE(host_processor_create(&module, &processor));
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_file(preset_path(preset), &bytes));
        PresetFile file;
        ASSERT_TRUE(parse_preset(bytes, &file));
        ASSERT_EQ(host_set_state(processor.component, file.chunk("Comp")), host_result.ok);
        // The saved floats are compared exactly, so each table value must survive setState and
        // getState unchanged.
        std::vector<float> saved = host_state_values(host_get_state(processor.component));
        ASSERT_EQ(saved.size(), (size_t)PARAM_COUNT);
        for (size_t i = 0; i < PARAM_COUNT; ++i)
            EXPECT_EQ(saved[i], preset.values[i]) << ParameterTable[i].key;
    }
    host_processor_destroy(&processor);
}

// A host loading a preset hands the component chunk to the controller too, and its generic
// controls then show the controller's text: each value as the preset table writes it, with two
// decimals, though Volume 58 travels as the double 0.28999999999999998.
TEST_F(Vst3PresetFileTest, ControllerShowsEachValueAsThePresetTableWritesIt)
{
    IEditController *controller = host_controller_create(&module);
    ASSERT_NE(controller, nullptr);
    for (const PresetInfo &preset : PresetTable) {
        SCOPED_TRACE(preset.name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(read_file(preset_path(preset), &bytes));
        PresetFile file;
        ASSERT_TRUE(parse_preset(bytes, &file));
        HostStream stream;
        host_stream_init(&stream, file.chunk("Comp"));
        // The same component chunk goes to the controller as a stream over its bytes, as a host
        // does after loading a preset.
        ASSERT_EQ(controller->vtbl->setComponentState(controller, &stream.face), host_result.ok);
        for (size_t i = 0; i < PARAM_COUNT; ++i) {
            ParamID id = ParameterTable[i].vst3_id;
            // Reading the normalized value back and having the controller format it covers the
            // controller's own mapping in both directions.
            ParamValue value = controller->vtbl->getParamNormalized(controller, id);
            String128 string;
            ASSERT_EQ(controller->vtbl->getParamStringByValue(controller, id, value, string),
                      host_result.ok);
            char expected[32];
            // The expected text is the table value with two decimals; for example, 0.5 gives 0.50.
            snprintf(expected, sizeof expected, "%.2f", preset.values[i]);
            std::string shown;
            for (const TChar *c = string; *c; ++c)
                shown += (char)*c;
            EXPECT_EQ(shown, expected) << ParameterTable[i].key;
        }
    }
    host_release(controller);
}

} // namespace
