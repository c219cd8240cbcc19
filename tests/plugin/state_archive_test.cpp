/*
 * Checks the state archive layer: a blob is an outer tar holding dsp.tar, which in turn holds
 * version, info.map and parameters.map. Archives are built either through state_archive_init,
 * entry_map_insert and state_archive_serialize, or by hand with the fixture's tar and map-file
 * builders. They are then read back through parse, which copies the bytes, clears errno and
 * collects the four maps. A refused parse must leave every map pointer null. Entries with unknown
 * names, at either tar level, come back as extras and are written out again at the same level.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "plugin/state_archive.h"
#include "tests/plugin/fixture.h"

// One value per parameter index; these tests only need some well-formed parameters.map, not
// particular values.
static const float DEFAULTS[PARAM_COUNT] = {50, 50, 50, 100, 100, 0};

// The EXPECT records a refusal without stopping the test, and whatever tar_read returned, null
// included, is passed on to entries_of.
static Entries entries_of_tar(const std::string &bytes)
{
    EntryMap *map = tar_read(bytes.data(), bytes.size());
    EXPECT_NE(map, nullptr);
    return entries_of(map);
}

// Linear search by key. A missing key records a failure and returns an empty string, so the
// caller's comparison fails instead of crashing.
static std::string value_of(const Entries &entries, const std::string &key)
{
    for (const auto &entry : entries)
        if (entry.first == key)
            return entry.second;
    ADD_FAILURE() << "no " << key;
    return "";
}

// Fills a fresh archive with the given maps' entries and serialises it.
static std::string serialize(const Entries &info, const Entries &parameters,
                             const Entries &dsp_extras = {}, const Entries &root_extras = {})
{
    StateArchive archive;
    EXPECT_EQ(state_archive_init(&archive), 0);
    // Pairs each of the archive's four maps with one entry list. entry_map_insert takes explicit
    // lengths, so keys and values holding NUL bytes go in whole.
    const std::pair<EntryMap *, const Entries *> fills[] = {{archive.info, &info},
                                                            {archive.parameters, &parameters},
                                                            {archive.dsp_extras, &dsp_extras},
                                                            {archive.root_extras, &root_extras}};
    for (const auto &fill : fills)
        for (const auto &entry : *fill.second)
            entry_map_insert(fill.first, entry.first.data(), entry.first.size(),
                             entry.second.data(), entry.second.size());
    size_t size = 0;
    // The archive is freed right after serialising, so the returned blob must not point into its
    // maps.
    uint8_t *blob = state_archive_serialize(&archive, &size);
    state_archive_free(&archive);
    return take_buffer(blob, size);
}

// Outcome of one parse: the return code, errno as it stood just after the call, and the four maps
// as entry lists, which stay empty when the parse failed.
struct Parsed {
    int result;
    int error;
    Entries info, parameters, dsp_extras, root_extras;
};

static Parsed parse(const std::string &blob)
{
    // The parse works on a heap copy of exactly the blob's size, so any read past the end falls
    // outside the allocation.
    std::vector<uint8_t> copy(blob.begin(), blob.end());
    StateArchive archive;
    // Clearing errno first means an EINVAL seen afterwards can only come from this parse.
    errno = 0;
    Parsed parsed = {
        state_archive_parse(&archive, copy.data(), copy.size()), errno, {}, {}, {}, {}};
    if (parsed.result == 0) {
        // Every accepted blob reports the version as 1.0, even when its version entry carries an
        // extra byte or trailing whitespace.
        EXPECT_STREQ(archive.version, "1.0");
        parsed.info = entries_of(archive.info);
        parsed.parameters = entries_of(archive.parameters);
        parsed.dsp_extras = entries_of(archive.dsp_extras);
        parsed.root_extras = entries_of(archive.root_extras);
    } else {
        // A failed parse leaves nothing allocated.
        EXPECT_EQ(archive.info, nullptr);
        EXPECT_EQ(archive.parameters, nullptr);
        EXPECT_EQ(archive.dsp_extras, nullptr);
        EXPECT_EQ(archive.root_extras, nullptr);
    }
    return parsed;
}

TEST(StateArchive, BlobHoldsDspTarHoldingTheThreeEntriesInOrder)
{
    Entries info = default_info(), parameters = parameter_entries(DEFAULTS);
    std::string blob = serialize(info, parameters);
    Entries root = entries_of_tar(blob);
    // With no root extras, the outer tar holds dsp.tar and nothing else.
    ASSERT_EQ(keys_of(root), (std::vector<std::string>{"dsp.tar"}));
    Entries dsp = entries_of_tar(root[0].second);
    // Inner keys are expected in byte order of their names (info.map, parameters.map, version),
    // not in the order the maps were filled.
    ASSERT_EQ(keys_of(dsp), (std::vector<std::string>{"info.map", "parameters.map", "version"}));
    EXPECT_EQ(value_of(dsp, "version"), "1.0");
    EXPECT_EQ(value_of(dsp, "info.map"), map_file_of(info));
    EXPECT_EQ(value_of(dsp, "parameters.map"), map_file_of(parameters));

    Parsed parsed = parse(blob);
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.info, entries_of(map_of(info)));
    EXPECT_EQ(parsed.parameters, entries_of(map_of(parameters)));
    EXPECT_TRUE(parsed.dsp_extras.empty());
    EXPECT_TRUE(parsed.root_extras.empty());
}

TEST(StateArchive, VersionIsOneZeroThenOneFreeByteThenWhiteSpace)
{
    // The version entry must begin with 1.0 and may carry one more byte of any value; everything
    // after that byte must be whitespace. So 1.0 followed by a space and then a is refused because
    // a is not whitespace. Two NULs are refused because the second NUL is not whitespace, and
    // 1.0xy fails on its y.
    struct Case {
        std::string version;
        bool accepted;
    } cases[] = {
        {"1.0", true},
        {std::string("1.0\0", 4), true},
        {"1.0\n", true},
        {"1.0x   ", true},
        {"1.0 \t\n\v\f\r", true},
        {"1.0x", true},
        {"1.1", false},
        {"1.", false},
        {"1.0 a", false},
        {"", false},
        {"2.0", false},
        {"1.0xy", false},
        {std::string("1.0\0\0", 5), false},
    };
    for (const Case &c : cases) {
        Parsed parsed =
            parse(state_blob_of(default_info(), parameter_entries(DEFAULTS), c.version));
        EXPECT_EQ(parsed.result == 0, c.accepted) << '"' << c.version << '"';
        if (!c.accepted) {
            // Only refusals check errno; an accepted parse may leave it untouched.
            EXPECT_EQ(parsed.error, EINVAL);
        }
    }
}

TEST(StateArchive, MissingOrMalformedPartsAreRefused)
{
    std::string info = map_file_of(default_info());
    std::string parameters = map_file_of(parameter_entries(DEFAULTS));
    // Wraps the given inner entries as the only dsp.tar of an outer tar, so each case below
    // changes just the inner archive.
    auto blob = [](const Entries &dsp) { return tar_of({{"dsp.tar", tar_of(dsp)}}); };
    struct Case {
        const char *what;
        std::string blob;
    } cases[] = {
        {"empty blob", ""},
        {"not an archive", std::string(600, 'x')},
        {"no dsp.tar", tar_of({{"dsp.tar.bak", tar_of({{"version", "1.0"}})}})},
        {"inner not an archive", tar_of({{"dsp.tar", "1.0 info parameters"}})},
        {"no version", blob({{"info.map", info}, {"parameters.map", parameters}})},
        {"no info.map", blob({{"version", "1.0"}, {"parameters.map", parameters}})},
        {"no parameters.map", blob({{"version", "1.0"}, {"info.map", info}})},
        {"bad info.map",
         blob({{"version", "1.0"}, {"info.map", info + "\x01"}, {"parameters.map", parameters}})},
        {"bad parameters.map",
         blob({{"version", "1.0"}, {"info.map", info}, {"parameters.map", std::string(8, '\0')}})},
    };
    // Every kind of damage, from an empty blob to one bad map, gives the same -1 with EINVAL.
    for (const Case &c : cases) {
        Parsed parsed = parse(c.blob);
        EXPECT_EQ(parsed.result, -1) << c.what;
        EXPECT_EQ(parsed.error, EINVAL) << c.what;
    }
}

TEST(StateArchive, EmptyParameterMapParses)
{
    // A parameters.map without entries is still a well-formed map, so the archive layer accepts
    // it; a state with no parameters is refused only by state_read.
    Parsed parsed = parse(state_blob_of(default_info(), {}));
    ASSERT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.parameters.empty());
}

// Entries this version does not know survive a read and a write, sorted in among the rest.
TEST(StateArchive, ExtrasAreCarriedAtBothLevels)
{
    Entries info = default_info(), parameters = parameter_entries(DEFAULTS);
    std::string dsp = tar_of({{"version", "1.0"},
                              {"info.map", map_file_of(info)},
                              {"parameters.map", map_file_of(parameters)},
                              {"a.txt", "inner note"}});
    // notes sits beside dsp.tar and a.txt sits inside it; neither is a name the parser expects, so
    // they land in root_extras and dsp_extras.
    Parsed parsed = parse(tar_of({{"dsp.tar", dsp}, {"notes", "outer note"}}));
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.dsp_extras, (Entries{{"a.txt", "inner note"}}));
    EXPECT_EQ(parsed.root_extras, (Entries{{"notes", "outer note"}}));

    // Feeding the parsed maps back into serialize checks that each extra is written at the level
    // it was read from.
    std::string again =
        serialize(parsed.info, parsed.parameters, parsed.dsp_extras, parsed.root_extras);
    Entries root = entries_of_tar(again);
    EXPECT_EQ(keys_of(root), (std::vector<std::string>{"dsp.tar", "notes"}));
    EXPECT_EQ(value_of(root, "notes"), "outer note");
    Entries inner = entries_of_tar(value_of(root, "dsp.tar"));
    // a.txt sorts before info.map, so it comes first in the rewritten inner tar.
    EXPECT_EQ(keys_of(inner),
              (std::vector<std::string>{"a.txt", "info.map", "parameters.map", "version"}));
    EXPECT_EQ(value_of(inner, "a.txt"), "inner note");
}
