// Builders and readers for archives and MapFiles in tests: entries as byte strings, in the
// order given, so that a test can build any blob, malformed ones included.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "plugin/entry_map.h"
#include "plugin/map_file.h"
#include "plugin/params.h"
#include "plugin/tar.h"

// Key and value bytes in the order given; duplicates, empty keys and embedded nulls are all
// allowed.
typedef std::vector<std::pair<std::string, std::string>> Entries;

// Little-endian whatever the host: 1 gives the bytes 01 00 00 00.
inline std::string le32_bytes(uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = (char)(value >> (8 * i));
    return bytes;
}

inline std::string float_bytes(float value)
{
    // memcpy reads the float's bits without breaking aliasing rules; they are then written
    // little-endian.
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return le32_bytes(bits);
}

// The map points into the entries, which must outlive it.
inline EntryMap *map_of(const Entries &entries)
{
    EntryMap *map = entry_map_new();
    for (const auto &entry : entries)
        entry_map_insert(map, entry.first.data(), entry.first.size(), entry.second.data(),
                         entry.second.size());
    return map;
}

// Takes ownership of a writer's buffer and frees it. A null buffer from a failed write gives an
// empty string, just as an empty result does.
inline std::string take_buffer(uint8_t *buffer, size_t size)
{
    std::string bytes(buffer ? (const char *)buffer : "", buffer ? size : 0);
    free(buffer);
    return bytes;
}

inline std::string tar_of(const Entries &entries)
{
    // The map points into the entries, which outlive it here; the map is freed once the archive is
    // written.
    EntryMap *map = map_of(entries);
    size_t size = 0;
    uint8_t *buffer = tar_write(map, &size);
    entry_map_free(map);
    return take_buffer(buffer, size);
}

inline std::string map_file_of(const Entries &entries)
{
    EntryMap *map = map_of(entries);
    size_t size = 0;
    uint8_t *buffer = map_file_write(map, &size);
    entry_map_free(map);
    return take_buffer(buffer, size);
}

inline int collect_entry(const char *key, size_t key_size, const void *value, size_t value_size,
                         void *context)
{
    ((Entries *)context)
        ->emplace_back(std::string(key, key_size), std::string((const char *)value, value_size));
    // Returning 0 keeps the walk going, so every entry is collected.
    return 0;
}

// The entries in iteration order; the map is freed.
inline Entries entries_of(EntryMap *map)
{
    Entries entries;
    if (map)
        entry_map_for_each(map, collect_entry, &entries);
    entry_map_free(map);
    return entries;
}

inline std::vector<std::string> keys_of(const Entries &entries)
{
    std::vector<std::string> keys;
    for (const auto &entry : entries)
        keys.push_back(entry.first);
    return keys;
}

// Version numbers are four little-endian bytes and the sample rate is float bytes. The format can
// be changed for tests that need another one.
inline Entries default_info(const std::string &format = "vst3")
{
    return {{"id", "vantle-torvix-overdrive"},
            {"version_major", le32_bytes(1)},
            {"version_minor", le32_bytes(1)},
            {"version_revision", le32_bytes(1)},
            {"version_build", le32_bytes(1)},
            {"format", format},
            {"platform", "linux"},
            {"sample_rate", float_bytes(48000)}};
}

// One entry per ParameterTable row, keyed by the row's key, in table order.
inline Entries parameter_entries(const float values[PARAM_COUNT])
{
    Entries entries;
    for (int i = 0; i < PARAM_COUNT; ++i)
        entries.emplace_back(ParameterTable[i].key, float_bytes(values[i]));
    return entries;
}

// A state blob from the content of its two MapFiles and its version text.
inline std::string state_blob_of(const Entries &info, const Entries &parameters,
                                 const std::string &version = "1.0")
{
    // The inner archive holds the version text and the two MapFiles; the outer archive holds only
    // that archive, under dsp.tar.
    std::string dsp = tar_of({{"version", version},
                              {"info.map", map_file_of(info)},
                              {"parameters.map", map_file_of(parameters)}});
    return tar_of({{"dsp.tar", dsp}});
}
