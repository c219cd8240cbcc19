/*
 * Tests state_write and state_read end to end, with a Recorder as the StateTarget. A written blob
 * is an outer tar whose dsp.tar holds info.map, parameters.map and version. read_state runs
 * state_read on an exact heap copy with errno cleared, and returns the result, errno and the
 * recorded calls. A good read must record one lock, one set per index in index order, then one
 * unlock. A refused read must return -1 with EINVAL and record no call at all. Damaged states are
 * built with state_blob_of from info and parameter entry lists edited by with and without.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>

#include <limits>
#include <string>
#include <vector>

#include "plugin/state.h"
#include "tests/plugin/fixture.h"
#include "tests/plugin/recorder.h"

// Recorded by a read as set 0 50 through set 5 0.
static const float DEFAULTS[PARAM_COUNT] = {50, 50, 50, 100, 100, 0};

#ifdef _WIN32
// The platform string info.map is expected to carry when written by this build.
static const char *const PLATFORM = "windows";
#else
static const char *const PLATFORM = "linux";
#endif

// The sample rate only ends up in info.map. A null blob is flagged, but it is still passed on with
// its size.
static std::string write_state(const char *format, const float values[PARAM_COUNT],
                               float sample_rate = 48000)
{
    size_t size = 0;
    uint8_t *blob = state_write(format, values, sample_rate, &size);
    EXPECT_NE(blob, nullptr);
    return take_buffer(blob, size);
}

struct Read {
    int result;
    int error;
    std::vector<std::string> calls;
};

// Reads from a heap copy of exactly the blob's bytes.
static Read read_state(const std::string &blob)
{
    std::vector<uint8_t> copy(blob.begin(), blob.end());
    Recorder recorder;
    recorder_init(&recorder);
    // Cleared first so that the errno returned belongs to this read alone.
    errno = 0;
    int result = state_read(copy.data(), copy.size(), &recorder.target);
    return Read{result, errno, recorder.calls};
}

// Unwraps the outer tar, expecting dsp.tar as its only entry, and returns the inner entries. If
// the outer tar came back empty, at throws instead of reading out of range.
static Entries dsp_entries(const std::string &blob)
{
    EntryMap *root = tar_read(blob.data(), blob.size());
    Entries outer = entries_of(root);
    EXPECT_EQ(keys_of(outer), (std::vector<std::string>{"dsp.tar"}));
    return entries_of(tar_read(outer.at(0).second.data(), outer.at(0).second.size()));
}

static Entries map_file_entries(const std::string &bytes)
{
    return entries_of(map_file_read(bytes.data(), bytes.size()));
}

TEST(State, DefaultsComeBackBetweenOneLockAndOneUnlock)
{
    Read read = read_state(write_state("vst3", DEFAULTS));
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.calls, applied(DEFAULTS));
    // Fixes the text form: each set line shows the index and the value printed with %g, so 100
    // appears as 100.
    EXPECT_EQ(read.calls,
              (std::vector<std::string>{"lock", "set 0 50", "set 1 50", "set 2 50", "set 3 100",
                                        "set 4 100", "set 5 0", "unlock"}));
}

TEST(State, WritesTheInfoAndParameterMaps)
{
    // Indices 0 to 5 map to drive, tone, heat, mix, volume and bypass; the fractions must be
    // stored exactly, not rounded.
    const float values[PARAM_COUNT] = {12.5f, 0, 100, 33.25f, 200, 1};
    for (const char *format : {"vst3", "lv2"}) {
        Entries dsp = dsp_entries(write_state(format, values, 44100));
        ASSERT_EQ(keys_of(dsp),
                  (std::vector<std::string>{"info.map", "parameters.map", "version"}));
        // Both maps are listed in key order, since parameters are stored under names rather than
        // indices: bypass (index 5, value 1) comes first and volume (index 4, value 200) comes
        // last.
        Entries info = {{"format", format},
                        {"id", "vantle-torvix-overdrive"},
                        {"platform", PLATFORM},
                        {"sample_rate", float_bytes(44100)},
                        {"version_build", le32_bytes(1)},
                        {"version_major", le32_bytes(1)},
                        {"version_minor", le32_bytes(1)},
                        {"version_revision", le32_bytes(1)}};
        Entries parameters = {{"bypass", float_bytes(1)}, {"drive", float_bytes(12.5f)},
                              {"heat", float_bytes(100)}, {"mix", float_bytes(33.25f)},
                              {"tone", float_bytes(0)},   {"volume", float_bytes(200)}};
        // info.map must match map_file_of byte for byte, while parameters.map is only compared
        // after decoding.
        EXPECT_EQ(dsp[0].second, map_file_of(info)) << format;
        EXPECT_EQ(map_file_entries(dsp[0].second), info) << format;
        EXPECT_EQ(map_file_entries(dsp[1].second), parameters) << format;
        // dsp[2] is the version entry, and it holds exactly the three bytes 1.0 with no
        // terminator.
        EXPECT_EQ(dsp[2].second, "1.0");
    }
}

// Replaces the value of the entry with this key. If the key is absent, the list comes back
// unchanged.
static Entries with(Entries entries, const std::string &key, const std::string &value)
{
    for (auto &entry : entries)
        if (entry.first == key)
            entry.second = value;
    return entries;
}

static Entries without(Entries entries, const std::string &key)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].first == key)
            entries.erase(entries.begin() + i);
    return entries;
}

// Either plug-in format reads what the other wrote, and what another platform wrote.
TEST(State, EveryWriterIsReadAlike)
{
    // Each index gets a distinct value, so a swapped or shifted index would show in the recorded
    // calls.
    const float values[PARAM_COUNT] = {1, 2, 3, 4, 5, 1};
    std::vector<std::string> blobs = {write_state("vst3", values), write_state("lv2", values)};
    for (const char *platform : {"windows", "linux"}) {
        // These hand-built blobs claim lv2 and each platform in turn, so the reader must accept a
        // state whatever its format and platform entries say.
        Entries info = with(default_info("lv2"), "platform", platform);
        blobs.push_back(state_blob_of(info, parameter_entries(values)));
    }
    for (const std::string &blob : blobs) {
        Read read = read_state(blob);
        EXPECT_EQ(read.result, 0);
        EXPECT_EQ(read.calls, applied(values));
    }
}

TEST(State, UnusualButValidValuesPassUnchanged)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Negative, huge and infinite values are applied as given; of the special values only NaN is
    // refused, as the next test shows.
    const float values[PARAM_COUNT] = {-5, 1e30f, inf, 250, -inf, 0.5f};
    Entries parameters = parameter_entries(values);
    // An unknown key in info.map is ignored as well.
    parameters.emplace_back("gain", float_bytes(3)); // unknown keys are ignored
    Entries info = default_info();
    info.emplace_back("comment", "from a later version");
    Read read = read_state(state_blob_of(info, parameters));
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.calls, applied(values));
}

TEST(State, ForeignOrDamagedStatesAreRefusedWithNothingApplied)
{
    // The id must match this string exactly, byte for byte and in length; it is 23 characters, so
    // substr(0, 22) drops the last one.
    const std::string id = "vantle-torvix-overdrive";
    Entries info = default_info(), parameters = parameter_entries(DEFAULTS);
    // Each case changes one thing in an otherwise valid blob. Changes include the id, a
    // parameter's size (8 or 2 bytes instead of 4), a quiet or signalling NaN, a missing
    // parameter, no parameters at all, or the version.
    struct Case {
        const char *what;
        std::string blob;
    } cases[] = {
        {"another plug-in", state_blob_of(with(info, "id", "vantle-torvix-overdrivf"), parameters)},
        {"id with a trailing byte", state_blob_of(with(info, "id", id + "2"), parameters)},
        {"id with its NUL", state_blob_of(with(info, "id", id + std::string(1, '\0')), parameters)},
        {"id cut short", state_blob_of(with(info, "id", id.substr(0, 22)), parameters)},
        {"no id", state_blob_of(without(info, "id"), parameters)},
        {"drive of 8 bytes",
         state_blob_of(info, with(parameters, "drive", float_bytes(50) + float_bytes(0)))},
        {"bypass of 2 bytes", state_blob_of(info, with(parameters, "bypass", "\0\0"))},
        {"mix is NaN",
         state_blob_of(
             info, with(parameters, "mix", float_bytes(std::numeric_limits<float>::quiet_NaN())))},
        {"volume is a signalling NaN",
         state_blob_of(info, with(parameters, "volume", le32_bytes(0x7f800001)))},
        {"no volume", state_blob_of(info, without(parameters, "volume"))},
        {"no parameters", state_blob_of(info, {})},
        {"version 1.1", state_blob_of(info, parameters, "1.1")},
        {"empty blob", ""},
    };
    for (const Case &c : cases) {
        Read read = read_state(c.blob);
        EXPECT_EQ(read.result, -1) << c.what;
        EXPECT_EQ(read.error, EINVAL) << c.what;
        // Not even lock is recorded, so every check must pass before the target is first touched.
        EXPECT_TRUE(read.calls.empty()) << c.what;
    }
}

// A blob cut anywhere before its end marker is refused with nothing applied. A cut inside the
// end marker loses nothing: every entry is complete, and the blob is read as before.
TEST(State, TruncatedBlobsAreRefusedAtEveryLength)
{
    std::string blob = write_state("lv2", DEFAULTS);
    for (size_t size = 0; size < blob.size(); ++size) {
        Read read = read_state(blob.substr(0, size));
        // The blob ends in a tar end marker of 1024 zero bytes. A cut inside the marker still
        // leaves every entry whole, so the read applies the defaults as usual.
        if (size >= blob.size() - 1024) {
            ASSERT_EQ(read.result, 0) << size;
            ASSERT_EQ(read.calls, applied(DEFAULTS)) << size;
            continue;
        }
        ASSERT_EQ(read.result, -1) << size;
        ASSERT_EQ(read.error, EINVAL) << size;
        ASSERT_TRUE(read.calls.empty()) << size;
    }
}
