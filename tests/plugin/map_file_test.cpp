/*
 * Tests the MapFile format. Each record is a 4-byte little-endian key length, a 4-byte value
 * length, the key and the value, written in key order with nothing around them. Reads that meet an
 * empty key, a length running past the end, or a file cut inside a record are refused with EINVAL.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "plugin/map_file.h"
#include "tests/plugin/fixture.h"

struct MapFileRead {
    bool accepted;
    int error;
    Entries entries;
};

// Reads from a heap copy of exactly the given bytes, so that the sanitizer build catches any
// read past the end.
static MapFileRead read_exact(const std::string &bytes)
{
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    // errno is cleared so that a value left by earlier code is not taken for the read's.
    errno = 0;
    EntryMap *map = map_file_read(copy.data(), copy.size());
    // errno is read before entries_of runs, because entries_of may call into the library again.
    MapFileRead read = {map != nullptr, errno, {}};
    read.entries = entries_of(map);
    return read;
}

TEST(MapFile, OneRecordIsLengthsKeyAndValue)
{
    // Lengths 3 and 4, then "mix" and the four value bytes: 4 + 4 + 3 + 4 = 15.
    std::string expected("\x03\0\0\0\x04\0\0\0mix\x01\x02\x03\x04", 15);
    EXPECT_EQ(map_file_of({{"mix", "\x01\x02\x03\x04"}}), expected);
}

TEST(MapFile, EmptyMapIsZeroBytes)
{
    EntryMap *map = entry_map_new();
    size_t size = 99;
    uint8_t *buffer = map_file_write(map, &size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    free(buffer);
    entry_map_free(map);
    // A null pointer with size zero reads as an empty map rather than being refused.
    EntryMap *empty = map_file_read(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(entries_of(empty).empty());
}

TEST(MapFile, RoundTripsInKeyOrder)
{
    Entries entries = {{"volume", std::string("\0\0\xc8\x42", 4)},
                       {"drive", std::string(300, 'x')},
                       {"bypass", ""},
                       {std::string("k\0y", 3), std::string("\xff", 1)}};
    // Byte order gives bypass, drive, the key with an embedded null (k sorts before v), then
    // volume. The key's size carries the null through.
    Entries expected = {
        entries[2], entries[1], {std::string("k\0y", 3), std::string("\xff", 1)}, entries[0]};
    MapFileRead read = read_exact(map_file_of(entries));
    ASSERT_TRUE(read.accepted);
    EXPECT_EQ(read.entries, expected);
}

TEST(MapFile, WriterRefusesAnEmptyKey)
{
    Entries entries = {{"mix", "1"}, {"", "x"}};
    EntryMap *map = map_of(entries);
    size_t size = 0;
    errno = 0;
    EXPECT_EQ(map_file_write(map, &size), nullptr);
    EXPECT_EQ(errno, EINVAL);
    entry_map_free(map);
}

TEST(MapFile, MalformedRecordsAreRefused)
{
    std::string valid = map_file_of({{"mix", "1234"}});
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty key", std::string("\0\0\0\0\x01\0\0\0x", 9)},
        {"key past the end", std::string("\x04\0\0\0\0\0\0\0mix", 11)},
        {"value past the end", std::string("\x03\0\0\0\x05\0\0\0mix1234", 15)},
        // Lengths near 2^32 must not wrap the offset back into the input.
        {"huge key", std::string("\xff\xff\xff\xff\0\0\0\0mix", 11)},
        {"huge value", std::string("\x01\0\0\0\xff\xff\xff\xffmix1234", 15)},
        {"second record cut", valid + std::string("\x01\0\0", 3)},
    };
    for (const Case &c : cases) {
        MapFileRead read = read_exact(c.bytes);
        EXPECT_FALSE(read.accepted) << c.what;
        EXPECT_EQ(read.error, EINVAL) << c.what;
    }
}

TEST(MapFile, TruncatedFilesAreRefusedUnlessCutBetweenRecords)
{
    std::string file = map_file_of({{"drive", "1234"}, {"mix", "5678"}});
    ASSERT_EQ(file.size(), 32u);
    for (size_t size = 0; size <= file.size(); ++size) {
        MapFileRead read = read_exact(file.substr(0, size));
        // drive's record is 8 + 5 + 4 = 17 bytes and mix's is 8 + 3 + 4 = 15, so only cuts at 0,
        // 17 and 32 end on a record boundary. There, size / 16 gives 0, 1 and 2 entries.
        bool between = size == 0 || size == 17 || size == 32;
        ASSERT_EQ(read.accepted, between) << size;
        if (read.accepted)
            ASSERT_EQ(read.entries.size(), size / 16) << size;
        else
            ASSERT_EQ(read.error, EINVAL) << size;
    }
}
