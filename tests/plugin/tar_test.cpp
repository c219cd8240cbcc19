/*
 * Tests the tar layer that carries entry maps. tar_of and tar_write produce ustar archives made of
 * 512-byte headers, zero-padded 512-byte data blocks, and a 1024-byte zero end marker. tar_read
 * returns an EntryMap, or null with errno set to EINVAL. read_exact runs every read on an exact
 * heap copy with errno cleared. The tests fix the header bytes, block rounding, the 99-byte key
 * limit for writing, key order, the strict octal size field, stopping at an empty name, and which
 * cuts are accepted.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "plugin/tar.h"
#include "tests/plugin/fixture.h"

struct TarRead {
    bool accepted;
    int error;
    Entries entries;
};

// Reads from a heap copy of exactly the given bytes, so that the sanitizer build catches any
// read past the end.
static TarRead read_exact(const std::string &bytes)
{
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    errno = 0;
    EntryMap *map = tar_read(copy.data(), copy.size());
    // errno is captured right after tar_read, before any other call can change it.
    TarRead read = {map != nullptr, errno, {}};
    read.entries = entries_of(map);
    return read;
}

static Entries read_entries(const std::string &bytes)
{
    TarRead read = read_exact(bytes);
    EXPECT_TRUE(read.accepted);
    return read.entries;
}

TEST(TarWrite, EmptyMapIsTheEndMarkerAlone)
{
    std::string archive = tar_of({});
    EXPECT_EQ(archive, std::string(1024, '\0'));
    EXPECT_TRUE(read_entries(archive).empty());
    // A null pointer with zero length reads as an archive with no entries; it is not refused.
    EntryMap *map = tar_read(nullptr, 0);
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(entries_of(map).empty());
}

TEST(TarWrite, HeaderOfTheVersionEntry)
{
    std::string header(512, '\0');
    // Each field is written at its ustar offset: name 0, mode 100, uid 108, gid 116, size 124
    // (octal 3), mtime 136, checksum 148, type flag 156, magic 257 and version 263.
    auto field = [&](size_t at, const std::string &text) { header.replace(at, text.size(), text); };
    field(0, "version");
    field(100, "0000644");
    field(108, "0000000");
    field(116, "0000000");
    field(124, "00000000003");
    field(136, "00000000000");
    // The checksum field ends with a NUL followed by a space.
    field(148, std::string("07346\0\0 ", 8));
    field(156, "0");
    field(257, "ustar");
    field(263, "00");
    // One header block, then the three value bytes padded out to 512, then the two-block end
    // marker.
    std::string expected = header + "1.0" + std::string(509, '\0') + std::string(1024, '\0');
    EXPECT_EQ(tar_of({{"version", "1.0"}}), expected);
}

TEST(TarWrite, ValuesTakeWholeBlocks)
{
    struct Case {
        size_t value_size, archive_size;
    } cases[] = {{0, 1536}, {1, 2048}, {511, 2048}, {512, 2048}, {513, 2560}};
    for (const Case &c : cases) {
        std::string value(c.value_size, '\xa5');
        std::string archive = tar_of({{"data", value}});
        EXPECT_EQ(archive.size(), c.archive_size) << c.value_size;
        // Everything after the value is zero, padding and marker alike.
        EXPECT_EQ(archive.substr(512 + c.value_size),
                  std::string(archive.size() - 512 - c.value_size, '\0'));
        EXPECT_EQ(read_entries(archive), (Entries{{"data", value}}));
    }
}

TEST(TarWrite, KeysUpTo99BytesFit)
{
    std::string key99(99, 'k');
    std::string archive = tar_of({{key99, "v"}});
    EXPECT_EQ(read_entries(archive), (Entries{{key99, "v"}}));

    // One key of 100 bytes makes the whole write fail, even with a valid key beside it.
    Entries entries = {{"a", "1"}, {std::string(100, 'k'), "v"}};
    EntryMap *map = map_of(entries);
    size_t size = 12345;
    errno = 0;
    EXPECT_EQ(tar_write(map, &size), nullptr);
    EXPECT_EQ(errno, EINVAL);
    entry_map_free(map);
}

TEST(TarRoundTrip, EntriesComeBackInKeyOrder)
{
    // The values include NUL and high bytes, an empty value, and a 5000-byte value that spans ten
    // blocks.
    Entries entries = {{"version", "1.0"},
                       {"parameters.map", std::string(40, '\x01')},
                       {"info.map", std::string("\0\xff\x80 binary", 10)},
                       {"empty", ""},
                       {"big", std::string(5000, 'x')},
                       {"drive", "value"}};
    // Read back, the entries come in byte order of their keys, whatever order they were given in.
    Entries expected = {{"big", std::string(5000, 'x')},
                        {"drive", "value"},
                        {"empty", ""},
                        {"info.map", std::string("\0\xff\x80 binary", 10)},
                        {"parameters.map", std::string(40, '\x01')},
                        {"version", "1.0"}};
    EXPECT_EQ(read_entries(tar_of(entries)), expected);
}

TEST(TarRead, NameFieldWithoutNulIsAHundredByteKey)
{
    std::string archive = tar_of({{std::string(99, 'n'), "v"}});
    // Overwriting the NUL that ended the 99-byte name makes all 100 bytes of the field the key,
    // one more byte than the writer allows.
    archive[99] = 'n';
    EXPECT_EQ(read_entries(archive), (Entries{{std::string(100, 'n'), "v"}}));
}

TEST(TarRead, SizeFieldMustBeElevenOctalDigitsBelowTwoGiB)
{
    struct Case {
        std::string field; // bytes 124 to 135
        bool accepted;
    } cases[] = {
        {std::string("00000000003\0", 12), true},
        {std::string("0000000000a\0", 12), false},
        {std::string("00000000008\0", 12), false},
        {std::string(" 0000000003\0", 12), false},
        {std::string("000000000003", 12), false},
        {std::string("00000000003 ", 12), false},
        {std::string("20000000000\0", 12), false},
        {std::string("70000000003\0", 12), false},
        // Below 2 GiB but far beyond the input: refused, and the offset must not wrap.
        {std::string("17777777777\0", 12), false},
    };
    for (const Case &c : cases) {
        std::string archive = tar_of({{"version", "1.0"}});
        archive.replace(124, 12, c.field);
        TarRead read = read_exact(archive);
        EXPECT_EQ(read.accepted, c.accepted) << c.field;
        if (read.accepted) {
            EXPECT_EQ(read.entries, (Entries{{"version", "1.0"}}));
        } else {
            EXPECT_EQ(read.error, EINVAL);
        }
    }
}

TEST(TarRead, StopsAtAnEmptyNameAndIgnoresWhatFollows)
{
    std::string archive = tar_of({{"a", "1"}, {"b", "2"}});
    // Reading stops at the end marker, so bytes after it are never looked at.
    EXPECT_EQ(read_entries(archive + "trailing bytes"), (Entries{{"a", "1"}, {"b", "2"}}));
    std::string cut = archive;
    // Header a sits at 0 and its value at 512, so b's header starts at 1024.
    cut[1024] = '\0'; // the second header loses its name
    EXPECT_EQ(read_entries(cut), (Entries{{"a", "1"}}));
}

TEST(TarRead, DoesNotCheckTheChecksum)
{
    std::string archive = tar_of({{"a", "1"}});
    // The checksum no longer matches the header bytes, yet the entry still reads.
    archive.replace(148, 7, "7777777");
    EXPECT_EQ(read_entries(archive), (Entries{{"a", "1"}}));
}

// Cut anywhere, an archive is refused unless the cut falls where a header would start (it
// then holds the entries before the cut) or inside the end marker.
TEST(TarRead, TruncatedArchivesAreRefusedUnlessCutBetweenEntries)
{
    // Layout: header a at 0; its 600 bytes fill two blocks, 512 to 1535; header b at 1536; bbb at
    // 2048; the end marker from 2560 to 3583.
    std::string archive = tar_of({{"a", std::string(600, 'a')}, {"b", "bbb"}});
    ASSERT_EQ(archive.size(), 3584u);
    for (size_t size = 0; size <= archive.size(); ++size) {
        TarRead read = read_exact(archive.substr(0, size));
        // A cut at 1536 ends just before b's header, so only a is read. From 2560 on, both entries
        // are whole.
        size_t entries = size >= 2560 ? 2 : size >= 1536 ? 1 : 0;
        // Size 0 is read as an empty archive, and every cut not listed here is refused with
        // EINVAL.
        bool between = size == 0 || size == 1536 || size >= 2560;
        ASSERT_EQ(read.accepted, between) << size;
        if (read.accepted)
            ASSERT_EQ(read.entries.size(), entries) << size;
        else
            ASSERT_EQ(read.error, EINVAL) << size;
    }
}
