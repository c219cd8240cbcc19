/*
 * Converts between a StateArchive and its nested-archive blob. Serialising writes the info and
 * parameters maps as map files and packs them, with the version text and the kept inner extras,
 * into the inner tar. It then packs that tar with the outer extras into the outer tar, freeing
 * each intermediate buffer. Parsing runs the other way: outer tar, inner tar, version check, both
 * map files. It then sorts every unknown entry into the extras maps so that a later serialise
 * writes them back.
 */
#include "plugin/state_archive.h"

#include <errno.h>
#include <string.h>

#include "plugin/alloc.h"
#include "plugin/map_file.h"
#include "plugin/tar.h"

static const char VERSION[] = "1.0";
static const char VERSION_KEY[] = "version";
static const char INFO_KEY[] = "info.map";
static const char PARAMETERS_KEY[] = "parameters.map";
static const char DSP_KEY[] = "dsp.tar";

// Expands to a string array and its length without the NUL; for example, KEY(DSP_KEY) gives
// DSP_KEY, 7.
#define KEY(name) name, sizeof name - 1

int state_archive_init(StateArchive *archive)
{
    archive->version = VERSION;
    archive->info = entry_map_new();
    archive->parameters = entry_map_new();
    archive->dsp_extras = entry_map_new();
    archive->root_extras = entry_map_new();
    // One check covers all four allocations; freeing all four releases whichever of them succeeded
    // and nulls the fields.
    if (!archive->info || !archive->parameters || !archive->dsp_extras || !archive->root_extras) {
        state_archive_free(archive);
        return -1;
    }
    return 0;
}

void state_archive_free(StateArchive *archive)
{
    entry_map_free(archive->info);
    entry_map_free(archive->parameters);
    entry_map_free(archive->dsp_extras);
    entry_map_free(archive->root_extras);
    // The fields are nulled so that a second free, or a free after a failed parse, finds nothing
    // left to release.
    archive->info = archive->parameters = archive->dsp_extras = archive->root_extras = nullptr;
}

static int insert_entry(const char *key, size_t key_size, const void *value, size_t value_size,
                        void *context)
{
    return entry_map_insert((EntryMap *)context, key, key_size, value, value_size);
}

static int insert_all(EntryMap *map, const EntryMap *entries)
{
    return entry_map_for_each(entries, insert_entry, map);
}

static uint8_t *serialize_dsp(const StateArchive *archive, size_t *size)
{
    uint8_t *result = nullptr;
    size_t info_size = 0, parameters_size = 0;
    uint8_t *info = map_file_write(archive->info, &info_size);
    uint8_t *parameters = map_file_write(archive->parameters, &parameters_size);
    EntryMap *dsp = entry_map_new();
    // Known entries go in before the extras. Parsing kept no extra under a known key, so none
    // collides with them. The version is written as its three bytes, with no NUL.
    if (info && parameters && dsp &&
        entry_map_insert(dsp, KEY(VERSION_KEY), VERSION, sizeof VERSION - 1) == 0 &&
        entry_map_insert(dsp, KEY(INFO_KEY), info, info_size) == 0 &&
        entry_map_insert(dsp, KEY(PARAMETERS_KEY), parameters, parameters_size) == 0 &&
        insert_all(dsp, archive->dsp_extras) == 0)
        result = tar_write(dsp, size);
    // Intermediate buffers are released on every path; only the tar buffer is returned.
    entry_map_free(dsp);
    plugin_free(parameters);
    plugin_free(info);
    return result;
}

uint8_t *state_archive_serialize(const StateArchive *archive, size_t *size)
{
    size_t dsp_size = 0;
    uint8_t *dsp = serialize_dsp(archive, &dsp_size);
    if (!dsp)
        return nullptr;
    uint8_t *result = nullptr;
    EntryMap *root = entry_map_new();
    if (root && entry_map_insert(root, KEY(DSP_KEY), dsp, dsp_size) == 0 &&
        insert_all(root, archive->root_extras) == 0)
        result = tar_write(root, size);
    entry_map_free(root);
    plugin_free(dsp);
    return result;
}

static int is_space(uint8_t c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// "1.0", then any one byte (a NUL or a newline from other writers), then only white space.
static int version_accepted(const uint8_t *text, size_t size)
{
    if (size < 3 || memcmp(text, VERSION, 3) != 0)
        return 0;
    // Starting at 4 lets index 3 be any byte. Plain 1.0 (size 3) and 1.0 plus a newline (size 4)
    // both pass without entering the loop, while 1.0 followed by a space and an x fails.
    for (size_t i = 4; i < size; ++i) {
        if (!is_space(text[i]))
            return 0;
    }
    return 1;
}

static int key_is(const char *key, size_t key_size, const char *name)
{
    return key_size == strlen(name) && memcmp(key, name, key_size) == 0;
}

static int keep_dsp_extra(const char *key, size_t key_size, const void *value, size_t value_size,
                          void *context)
{
    // Dropping the three known keys keeps serialize_dsp, which writes them afresh, from inserting
    // them twice.
    if (key_is(key, key_size, INFO_KEY) || key_is(key, key_size, PARAMETERS_KEY) ||
        key_is(key, key_size, VERSION_KEY))
        return 0;
    return entry_map_insert((EntryMap *)context, key, key_size, value, value_size);
}

static int keep_root_extra(const char *key, size_t key_size, const void *value, size_t value_size,
                           void *context)
{
    if (key_is(key, key_size, DSP_KEY))
        return 0;
    return entry_map_insert((EntryMap *)context, key, key_size, value, value_size);
}

// The parse steps return 0 or the errno value to report, which is set once at the end so
// that freeing on the way out cannot disturb it.
static int read_map_entry(const EntryMap *dsp, const char *key, size_t key_size, EntryMap **map)
{
    size_t size = 0;
    const void *value = entry_map_find(dsp, key, key_size, &size);
    if (!value)
        return EINVAL;
    *map = map_file_read(value, size);
    // A missing entry is reported as EINVAL; a map file that does not parse reports whatever errno
    // map_file_read left.
    return *map ? 0 : errno;
}

static int parse_dsp(StateArchive *archive, const EntryMap *dsp)
{
    size_t version_size = 0;
    const void *version = entry_map_find(dsp, KEY(VERSION_KEY), &version_size);
    if (!version || !version_accepted((const uint8_t *)version, version_size))
        return EINVAL;
    // The result lands in the archive field even on failure, where it is null. Parameters are read
    // only when info succeeded.
    int error = read_map_entry(dsp, KEY(INFO_KEY), &archive->info);
    if (error == 0)
        error = read_map_entry(dsp, KEY(PARAMETERS_KEY), &archive->parameters);
    if (error != 0)
        return error;
    archive->dsp_extras = entry_map_new();
    // A non-zero return from the walk means an insert failed, and it is reported as ENOMEM.
    if (!archive->dsp_extras || entry_map_for_each(dsp, keep_dsp_extra, archive->dsp_extras))
        return ENOMEM;
    return 0;
}

static int parse_root(StateArchive *archive, const EntryMap *root)
{
    size_t dsp_size = 0;
    const void *dsp_blob = entry_map_find(root, KEY(DSP_KEY), &dsp_size);
    if (!dsp_blob)
        return EINVAL;
    EntryMap *dsp = tar_read(dsp_blob, dsp_size);
    if (!dsp)
        return errno;
    int error = parse_dsp(archive, dsp);
    // The inner map can go now: per tar_read's contract its values, and so what was kept from
    // them, point into the caller's blob, not into the map.
    entry_map_free(dsp);
    if (error != 0)
        return error;
    archive->root_extras = entry_map_new();
    if (!archive->root_extras || entry_map_for_each(root, keep_root_extra, archive->root_extras))
        return ENOMEM;
    return 0;
}

int state_archive_parse(StateArchive *archive, const void *blob, size_t size)
{
    *archive = StateArchive{nullptr, nullptr, nullptr, nullptr, nullptr};
    EntryMap *root = tar_read(blob, size);
    // tar_read has already set errno, to EINVAL or ENOMEM.
    if (!root)
        return -1;
    int error = parse_root(archive, root);
    entry_map_free(root);
    if (error != 0) {
        state_archive_free(archive);
        errno = error;
        return -1;
    }
    archive->version = VERSION;
    return 0;
}
