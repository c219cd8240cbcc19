// The journal of a replace: "TVXRPL1\n", the old and the new length (8 bytes each, least
// significant first), the old bytes, the new bytes, and an FNV-1a hash of all before it, whose
// presence marks the journal as complete.
#include "news/replace.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const char MAGIC[8] = {'T', 'V', 'X', 'R', 'P', 'L', '1', '\n'};
static const size_t HEADER = 24;
static const size_t HASH = 8;

typedef struct Journal {
    const char *old_bytes;
    size_t old_length;
    const char *new_bytes;
    size_t new_length;
} Journal;

static char16_t *journal_path(const char16_t *data_path)
{
    static const char16_t SUFFIX[] = u".replace";
    size_t length = 0;
    while (data_path[length]) {
        ++length;
    }
    char16_t *path = (char16_t *)malloc((length + 1) * sizeof(char16_t) + sizeof(SUFFIX));
    if (path) {
        memcpy(path, data_path, length * sizeof(char16_t));
        memcpy(path + length, SUFFIX, sizeof(SUFFIX));
    }
    return path;
}

static uint64_t fnv1a(const char *bytes, size_t length)
{
    uint64_t hash = 0xCBF29CE484222325u;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ (unsigned char)bytes[i]) * 0x100000001B3u;
    }
    return hash;
}

static void put_u64(char *at, uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        at[i] = (char)(value >> (8 * i));
    }
}

static uint64_t get_u64(const char *at)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | (unsigned char)at[i];
    }
    return value;
}

// The journal's bytes (heap; caller frees), or null when memory runs out.
static char *encode_journal(const Journal *journal, size_t *length)
{
    size_t body = HEADER + journal->old_length + journal->new_length;
    char *bytes = (char *)malloc(body + HASH);
    if (!bytes) {
        return nullptr;
    }
    memcpy(bytes, MAGIC, sizeof(MAGIC));
    put_u64(bytes + 8, journal->old_length);
    put_u64(bytes + 16, journal->new_length);
    memcpy(bytes + HEADER, journal->old_bytes, journal->old_length);
    memcpy(bytes + HEADER + journal->old_length, journal->new_bytes, journal->new_length);
    put_u64(bytes + body, fnv1a(bytes, body));
    *length = body + HASH;
    return bytes;
}

// False for a journal cut short, or not one of ours.
static bool decode_journal(const char *bytes, size_t length, Journal *journal)
{
    if (length < HEADER + HASH || memcmp(bytes, MAGIC, sizeof(MAGIC)) != 0) {
        return false;
    }
    uint64_t old_length = get_u64(bytes + 8), new_length = get_u64(bytes + 16);
    uint64_t room = length - HEADER - HASH;
    if (old_length > room || new_length != room - old_length) {
        return false;
    }
    if (get_u64(bytes + length - HASH) != fnv1a(bytes, length - HASH)) {
        return false;
    }
    *journal = {bytes + HEADER, (size_t)old_length, bytes + HEADER + old_length,
                (size_t)new_length};
    return true;
}

static int write_journal(const char16_t *path, const Journal *journal)
{
    size_t length = 0;
    char *bytes = encode_journal(journal, &length);
    StoreFile *file = bytes ? store_os_open(path, STORE_OPEN_CREATE, nullptr) : nullptr;
    int result =
        file && store_os_write_from_start(file, bytes, length) == 0 && store_os_flush(file) == 0
            ? 0
            : -1;
    if (file) {
        store_os_close(file);
    }
    free(bytes);
    return result;
}

// Overwrites in place: the new bytes from the start, then the length, then to the disk.
static int overwrite(StoreFile *data, const char *bytes, size_t length)
{
    if (store_os_write_from_start(data, bytes, length) != 0 ||
        store_os_set_length(data, length) != 0) {
        return -1;
    }
    return store_os_flush(data);
}

int replace_content(StoreFile *data, const char16_t *data_path, const char *old_bytes,
                    size_t old_length, const char *new_bytes, size_t new_length)
{
    if (old_length == new_length && memcmp(old_bytes, new_bytes, new_length) == 0) {
        return 0;
    }
    char16_t *journal = journal_path(data_path);
    const Journal content = {old_bytes, old_length, new_bytes, new_length};
    if (!journal || write_journal(journal, &content) != 0) {
        if (journal) {
            store_os_remove(journal); // the data file is untouched: the old text stays
        }
        free(journal);
        return -1;
    }
    int result = overwrite(data, new_bytes, new_length);
    // A failed overwrite puts the old bytes back; only if that fails too does the journal stay.
    if (result == 0 || overwrite(data, old_bytes, old_length) == 0) {
        store_os_remove(journal); // one left behind is dropped by the next replace_recover
    }
    free(journal);
    return result;
}

// Whether current is what an interrupted overwrite of the old bytes by the new ones leaves:
// the new bytes' first k bytes over the old ones, for some k, with the old length or the length
// of what was written beyond it. The old bytes themselves are the case k = 0.
static bool interrupted_overwrite(const char *current, size_t length, const Journal *journal)
{
    size_t prefix = 0;
    while (prefix < length && prefix < journal->new_length &&
           current[prefix] == journal->new_bytes[prefix]) {
        ++prefix;
    }
    if (length != journal->old_length) {
        return length > journal->old_length && prefix == length;
    }
    size_t agree = length;
    while (agree > 0 && current[agree - 1] == journal->old_bytes[agree - 1]) {
        --agree;
    }
    return agree <= prefix;
}

// Applies a complete journal to the data file, unless the file already holds the new bytes or
// holds something else that no interrupted overwrite of ours explains.
static int apply_journal(StoreFile *data, const Journal *journal)
{
    size_t length = 0;
    char *current = store_os_read_all(data, &length);
    if (!current) {
        return -1;
    }
    bool done = length == journal->new_length && memcmp(current, journal->new_bytes, length) == 0;
    bool ours = !done && interrupted_overwrite(current, length, journal);
    free(current);
    return ours ? overwrite(data, journal->new_bytes, journal->new_length) : 0;
}

int replace_recover(StoreFile *data, const char16_t *data_path)
{
    char16_t *path = journal_path(data_path);
    bool missing = false;
    StoreFile *file = path ? store_os_open(path, STORE_OPEN_READ, &missing) : nullptr;
    if (!file) {
        free(path);
        return missing ? 0 : -1;
    }
    size_t length = 0;
    char *bytes = store_os_read_all(file, &length);
    store_os_close(file);
    Journal journal;
    // An incomplete journal means the data file was never touched: it is simply dropped.
    int result = !bytes                                    ? -1
                 : decode_journal(bytes, length, &journal) ? apply_journal(data, &journal)
                                                           : 0;
    if (result == 0) {
        result = store_os_remove(path);
    }
    free(bytes);
    free(path);
    return result;
}

bool replace_pending(const char16_t *data_path)
{
    char16_t *path = journal_path(data_path);
    bool missing = false;
    StoreFile *file = path ? store_os_open(path, STORE_OPEN_READ, &missing) : nullptr;
    if (file) {
        store_os_close(file);
    }
    free(path);
    return file || !missing;
}
