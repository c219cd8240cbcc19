/*
 * Tests the map's key order and its tree. Keys compare as unsigned bytes, with a prefix sorting
 * first. The AVL tree keeps its order, parent links, heights and balance under any insertion
 * order. Equal keys keep a fixed place, the walk stops at the first non-zero visit, and a lookup
 * that misses leaves the size untouched. Maps are built and emptied through the fixture's map_of
 * and entries_of; entries_of frees the map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin/entry_map.h"
#include "tests/plugin/fixture.h"

// Only the sign of the result means anything, so the tests reduce it to -1, 0 or 1.
static int compare(const std::string &a, const std::string &b)
{
    return entry_key_compare(a.data(), a.size(), b.data(), b.size());
}

TEST(EntryKeyOrder, BytewiseThenShorterFirst)
{
    struct Case {
        std::string a, b;
        int sign;
    } cases[] = {
        {"mix", "mixer", -1},
        {"a", "b", -1},
        {"", "a", -1},
        {"drive", "drive", 0},
        {"info.map", "parameters.map", -1},
        {"parameters.map", "version", -1},
        {std::string("\x80", 1), "z", 1}, // unsigned bytes
    };
    // Each pair is compared both ways, which checks that the order is antisymmetric. For "mix"
    // against "mixer" the first three bytes match and the shorter key sorts first. For 0x80
    // against 'z' (0x7a) the result is 1 only when bytes compare as unsigned.
    for (const Case &c : cases) {
        int forward = compare(c.a, c.b);
        int backward = compare(c.b, c.a);
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign) << c.a << " " << c.b;
        EXPECT_EQ((backward > 0) - (backward < 0), -c.sign) << c.b << " " << c.a;
    }
}

// Checks the search order, the parent links, the stored heights and the AVL balance of every
// subtree; returns the subtree's height.
static int check_subtree(const EntryMap *map, const EntryNode *node, const EntryNode *parent)
{
    if (!node)
        return 0;
    EXPECT_EQ(node->parent, parent);
    const Entry *entry = node->entry;
    if (node->left) {
        const Entry *left = node->left->entry;
        // A left child may equal its parent, because a later duplicate goes in before the equal
        // entry. A right child must be strictly greater. The check uses the map's own compare
        // field.
        EXPECT_LE(map->compare(left->key, left->key_size, entry->key, entry->key_size), 0);
    }
    if (node->right) {
        const Entry *right = node->right->entry;
        EXPECT_GT(map->compare(right->key, right->key_size, entry->key, entry->key_size), 0);
    }
    int left = check_subtree(map, node->left, node);
    int right = check_subtree(map, node->right, node);
    EXPECT_LE(abs(left - right), 1);
    // A missing child counts as height 0, so a leaf's stored height must be 1.
    int height = 1 + std::max(left, right);
    EXPECT_EQ(node->height, height);
    return height;
}

TEST(EntryMap, StaysBalancedAndSortedWhateverTheInsertionOrder)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i)
        keys.push_back("key" + std::to_string(i));
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());

    std::vector<std::vector<std::string>> orders = {sorted, sorted, keys};
    std::reverse(orders[1].begin(), orders[1].end());
    unsigned seed = 12345;
    // This is a Fisher-Yates shuffle driven by a fixed linear congruential seed, so the third
    // order is the same on every run. The shift drops the low bits, which cycle quickly in such a
    // generator.
    for (size_t i = keys.size() - 1; i > 0; i--) {
        seed = seed * 1103515245u + 12345u;
        std::swap(orders[2][i], orders[2][(seed >> 8) % (i + 1)]);
    }
    for (const auto &order : orders) {
        EntryMap *map = entry_map_new();
        for (const std::string &key : order) {
            ASSERT_EQ(entry_map_insert(map, key.data(), key.size(), key.data(), key.size()), 0);
            // The tree is checked after every insert, so a rotation that leaves it wrong is caught
            // at the insert that caused it.
            check_subtree(map, map->root, nullptr);
        }
        ASSERT_LE(map->root->height, 10); // 1.44 log2(300)
        for (const std::string &key : keys) {
            size_t size = 0;
            const void *value = entry_map_find(map, key.data(), key.size(), &size);
            ASSERT_NE(value, nullptr) << key;
            ASSERT_EQ(std::string((const char *)value, size), key);
        }
        // Each value is its own key, so the lookups above also check the value pointers. On these
        // ASCII keys std::sort gives byte order, putting "key10" before "key2".
        EXPECT_EQ(keys_of(entries_of(map)), sorted);
    }
}

TEST(EntryMap, StateKeysIterateInKeyOrderFromAnyInsertionOrder)
{
    std::vector<std::string> keys = {"drive", "tone", "heat", "mix", "volume", "bypass"};
    std::vector<std::string> expected = {"bypass", "drive", "heat", "mix", "tone", "volume"};
    // next_permutation visits every order only when it starts from the sorted one; here that is
    // all 720 orders of the six keys.
    std::sort(keys.begin(), keys.end());
    do {
        Entries entries;
        for (const std::string &key : keys)
            entries.emplace_back(key, "");
        ASSERT_EQ(keys_of(entries_of(map_of(entries))), expected);
    } while (std::next_permutation(keys.begin(), keys.end()));
}

// A later equal key goes just before the equal entry met first from the root, and lookups
// return that first-met entry: this decides which of duplicated values a state reader sees.
TEST(EntryMap, DuplicatesAreKeptInTheirPlace)
{
    struct Case {
        std::vector<std::string> inserted, iterated;
        std::string found;
    } cases[] = {
        {{"A", "B"}, {"B", "A"}, "A"},
        {{"A", "B", "C"}, {"B", "C", "A"}, "C"},
    };
    // For A, B, C: B goes left of A, and C goes just before A, which makes it the right child of
    // B. Rebalancing then lifts C to the root, so lookups meet C first. Iteration gives B, C, A,
    // and the lookup finds C.
    for (const Case &c : cases) {
        Entries entries;
        for (const std::string &value : c.inserted)
            entries.emplace_back("drive", value);
        EntryMap *map = map_of(entries);
        size_t size = 0;
        const void *found = entry_map_find(map, "drive", 5, &size);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(std::string((const char *)found, size), c.found);

        std::vector<std::string> iterated;
        for (const auto &entry : entries_of(map))
            iterated.push_back(entry.second);
        EXPECT_EQ(iterated, c.iterated);
    }
}

static int stop_at_mix(const char *key, size_t key_size, const void *, size_t, void *context)
{
    ((std::vector<std::string> *)context)->emplace_back(key, key_size);
    return std::string(key, key_size) == "mix" ? 7 : 0;
}

TEST(EntryMap, WalkStopsAtTheFirstNonZeroVisit)
{
    Entries entries = {{"tone", ""}, {"mix", ""}, {"drive", ""}};
    EntryMap *map = map_of(entries);
    std::vector<std::string> seen;
    // The walk goes in key order and returns the first non-zero result, so tone is never visited.
    EXPECT_EQ(entry_map_for_each(map, stop_at_mix, &seen), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"drive", "mix"}));
    entry_map_free(map);
}

TEST(EntryMap, FindOfAMissingKeyLeavesTheSizeAlone)
{
    Entries entries = {{"mix", "1234"}, {"mixer", "12"}};
    EntryMap *map = map_of(entries);
    size_t size = 99;
    // A prefix of a stored key and a key one byte longer both miss, and neither changes the size.
    EXPECT_EQ(entry_map_find(map, "mi", 2, &size), nullptr);
    EXPECT_EQ(entry_map_find(map, "mixers", 6, &size), nullptr);
    EXPECT_EQ(size, 99u);
    ASSERT_NE(entry_map_find(map, "mixer", 5, &size), nullptr);
    EXPECT_EQ(size, 2u);
    entry_map_free(map);

    EntryMap *empty = entry_map_new();
    EXPECT_EQ(entry_map_find(empty, "mix", 3, &size), nullptr);
    entry_map_free(empty);
}
