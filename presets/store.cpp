// The preset store's logic, once for every system; the files themselves are store_os.h's.
#include "presets/store.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "presets/identity.h"
#include "presets/names.h"
#include "presets/preset_file.h"
#include "presets/store_os.h"

static const char SUFFIX[] = ".vstpreset";
enum { SUFFIX_LENGTH = sizeof SUFFIX - 1, NAME_BYTES_MAX = 256 };

// Holds at most one pending injected fault, shared by every thread; preset_os_fault consumes it.
static std::atomic<int> store_fault{PRESET_FAULT_NONE};

void preset_os_set_fault(PresetFault fault)
{
    store_fault = fault;
}

bool preset_os_fault(PresetFault step)
{
    // The call returns true, and clears the fault, only when the armed fault equals step, so an
    // injected fault fires once, at its first matching step. PRESET_FAULT_NONE never matches.
    int expected = step;
    return step != PRESET_FAULT_NONE &&
           store_fault.compare_exchange_strong(expected, PRESET_FAULT_NONE);
}

// ---- Paths --------------------------------------------------------------------------------------

// base, then each part after a separator, in a new heap string; null when memory runs out.
static char *join(const char *base, const char *const *parts, size_t count)
{
    // The length counts one separator per part; the extra byte in the malloc holds the terminator.
    size_t length = strlen(base);
    for (size_t i = 0; i < count; ++i)
        length += 1 + strlen(parts[i]);
    char *path = (char *)malloc(length + 1);
    if (path == nullptr)
        return nullptr;
    strcpy(path, base);
    for (size_t i = 0; i < count; ++i) {
        size_t at = strlen(path);
        path[at] = PRESET_OS_SEPARATOR;
        strcpy(path + at + 1, parts[i]);
    }
    return path;
}

// The folders from the base down, in order: the platform's, the vendor's, the plug-in's.
static size_t folder_parts(const char *parts[8])
{
    size_t count = 0;
    // At most six platform folders are taken, so together with the vendor's and the plug-in's
    // folders the count never exceeds the eight slots.
    for (const char *const *below = preset_os_below_base; *below != nullptr && count < 6; ++below)
        parts[count++] = *below;
    parts[count++] = PRESET_VENDOR_FOLDER;
    parts[count++] = PRESET_PLUGIN_FOLDER;
    return count;
}

char *preset_store_folder(void)
{
    char *base = preset_os_base();
    if (base == nullptr)
        return nullptr;
    const char *parts[8];
    // folder_parts fills parts before join runs, because every argument is evaluated before the
    // call.
    char *folder = join(base, parts, folder_parts(parts));
    free(base);
    return folder;
}

// Creates the folder and every missing folder above it below the base; the folder's path, or
// null when there is no base or a folder cannot be made.
static char *make_folder(void)
{
    char *base = preset_os_base();
    if (base == nullptr)
        return nullptr;
    const char *parts[8];
    size_t count = folder_parts(parts);
    char *path = nullptr;
    // Each level from the base down is made in turn, so a parent exists before its child. With
    // three parts the loop makes base/a, then base/a/b, then base/a/b/c. The path is returned only
    // when every level reports PRESET_OS_OK.
    for (size_t depth = 1; depth <= count; ++depth) {
        free(path);
        path = join(base, parts, depth);
        if (path == nullptr || preset_os_make_dir(path) != PRESET_OS_OK) {
            free(path);
            path = nullptr;
            break;
        }
    }
    free(base);
    return path;
}

// folder, a separator, the name and the suffix; null when memory runs out.
static char *file_path(const char *folder, const char *name, size_t length)
{
    // The name has a length but no terminator, so it is copied by length. The suffix is copied
    // with its NUL.
    char *file = (char *)malloc(length + SUFFIX_LENGTH + 1);
    if (file == nullptr)
        return nullptr;
    memcpy(file, name, length);
    memcpy(file + length, SUFFIX, sizeof SUFFIX);
    const char *const parts[] = {file};
    char *path = join(folder, parts, 1);
    free(file);
    return path;
}

// ---- Saving and deleting --------------------------------------------------------------------------

static PresetStore write_and_move(const char *folder, const char *path, const uint8_t *bytes,
                                  size_t size, bool replace)
{
    char *temp = nullptr;
    // The bytes are first written to a temporary file in the target folder and then moved to their
    // name. When the move fails, the temporary file is removed so it does not stay behind.
    PresetOs written = preset_os_write_temp(folder, bytes, size, &temp);
    if (written != PRESET_OS_OK)
        return written == PRESET_OS_DENIED ? PRESET_STORE_FOLDER : PRESET_STORE_WRITE;
    PresetOs moved = preset_os_move(temp, path, replace);
    if (moved != PRESET_OS_OK)
        preset_os_remove(temp);
    free(temp);
    return moved == PRESET_OS_OK       ? PRESET_STORE_DONE
           : moved == PRESET_OS_EXISTS ? PRESET_STORE_EXISTS
                                       : PRESET_STORE_WRITE;
}

PresetStore preset_store_save(const char *name, size_t length, const float values[PARAM_COUNT],
                              bool replace)
{
    // The name is checked again here, since the store may be called without the protocol's own
    // check.
    if (preset_name_check(name, length) != PRESET_NAME_OK)
        return PRESET_STORE_NAME;
    float clamped[PARAM_COUNT];
    for (size_t i = 0; i < PARAM_COUNT; ++i)
        clamped[i] = (float)param_sanitize(i, (double)values[i]);
    // The name gets a NUL-terminated copy for the meta-information. If this allocation fails, or
    // the folder or path cannot be made, result stays PRESET_STORE_FOLDER.
    char *text = (char *)malloc(length + 1);
    char *folder = text != nullptr ? make_folder() : nullptr;
    char *path = folder != nullptr ? file_path(folder, name, length) : nullptr;
    PresetStore result = PRESET_STORE_FOLDER;
    if (path != nullptr) {
        memcpy(text, name, length);
        text[length] = '\0';
        size_t size = 0;
        uint8_t *bytes = preset_file_for_values(clamped, text, &size);
        result = bytes != nullptr ? write_and_move(folder, path, bytes, size, replace)
                                  : PRESET_STORE_WRITE;
        free(bytes);
    }
    free(path);
    free(folder);
    free(text);
    return result;
}

PresetStore preset_store_delete(const char *name, size_t length)
{
    if (preset_name_check(name, length) != PRESET_NAME_OK)
        return PRESET_STORE_NAME;
    char *folder = preset_store_folder();
    char *path = folder != nullptr ? file_path(folder, name, length) : nullptr;
    // A path that could not be built counts as PRESET_OS_FAILED and is reported as a folder
    // problem.
    PresetOs removed = path != nullptr ? preset_os_remove(path) : PRESET_OS_FAILED;
    free(path);
    free(folder);
    return removed == PRESET_OS_OK        ? PRESET_STORE_DONE
           : removed == PRESET_OS_MISSING ? PRESET_STORE_MISSING
                                          : PRESET_STORE_FOLDER;
}

// ---- Reading ------------------------------------------------------------------------------------

static char *copy_bytes(const char *bytes, size_t length)
{
    char *copy = (char *)malloc(length + 1);
    if (copy != nullptr) {
        memcpy(copy, bytes, length);
        copy[length] = '\0';
    }
    return copy;
}

int preset_store_read_file(const char *path, float values[PARAM_COUNT])
{
    uint8_t *bytes = nullptr;
    size_t size = 0;
    // The read is capped at PRESET_FILE_LIMIT, the same limit preset_file_values enforces.
    if (preset_os_read(path, PRESET_FILE_LIMIT, &bytes, &size) != PRESET_OS_OK)
        return -1;
    int result = preset_file_values(bytes, size, values);
    free(bytes);
    return result;
}

// This struct carries the listing's state through preset_os_list's callback: the list being
// filled, the folder path used to rebuild file paths, the allocated entry count, and a flag that
// stops the listing once memory runs out.
typedef struct Listing {
    PresetList *list;
    const char *folder;
    size_t capacity;
    bool out_of_memory;
} Listing;

// The name a file shows under, or 0 when it is left out: its length without the suffix.
static size_t shown_length(const char *file_name)
{
    size_t length = strlen(file_name);
    // A file named ".vstpreset" alone, or one like "x.vstpreset.bak", is left out.
    // "Warm.vstpreset" shows as "Warm", length 4.
    if (length <= SUFFIX_LENGTH || strcmp(file_name + length - SUFFIX_LENGTH, SUFFIX) != 0)
        return 0;
    length -= SUFFIX_LENGTH;
    // Names over 256 bytes, or names that are not UTF-8, are skipped because the protocol cannot
    // carry them.
    return length <= NAME_BYTES_MAX && preset_name_utf8(file_name, length) ? length : 0;
}

static void list_one(void *context, const char *file_name)
{
    Listing *listing = (Listing *)context;
    PresetList *list = listing->list;
    size_t length = shown_length(file_name);
    // Once memory has run out, every remaining file is ignored, and preset_store_list discards the
    // whole list.
    if (length == 0 || list->count >= PRESET_STORE_LIST_MAX || listing->out_of_memory)
        return;
    char *name = copy_bytes(file_name, length);
    // A file named like a factory preset is hidden. Only a failed copy of its name marks the
    // listing as out of memory.
    if (name == nullptr || preset_name_is_factory(name)) {
        listing->out_of_memory = name == nullptr;
        free(name);
        return;
    }
    if (list->count == listing->capacity) {
        // Capacity grows 16, 32, 64, and so on, so appending stays cheap.
        size_t capacity = listing->capacity == 0 ? 16 : 2 * listing->capacity;
        void *grown = realloc(list->entries, capacity * sizeof(PresetEntry));
        if (grown == nullptr) {
            listing->out_of_memory = true;
            free(name);
            return;
        }
        list->entries = (PresetEntry *)grown;
        listing->capacity = capacity;
    }
    PresetEntry *entry = &list->entries[list->count++];
    memset(entry, 0, sizeof *entry);
    entry->name = name;
    // The path is rebuilt from the name part, and file_path adds the suffix back.
    char *path = file_path(listing->folder, file_name, strlen(file_name) - SUFFIX_LENGTH);
    entry->damaged = path == nullptr || preset_store_read_file(path, entry->values) != 0;
    // Damaged entries end up with all-zero values, whatever the failed read left behind.
    if (entry->damaged)
        memset(entry->values, 0, sizeof entry->values);
    free(path);
}

static int entry_order(const void *a, const void *b)
{
    return preset_name_order(((const PresetEntry *)a)->name, ((const PresetEntry *)b)->name);
}

int preset_store_list(PresetList *list)
{
    // The list is cleared first, so the caller may free it after any return.
    memset(list, 0, sizeof *list);
    char *folder = preset_store_folder();
    if (folder == nullptr)
        return 0;
    Listing listing = {list, folder, 0, false};
    PresetOs listed = preset_os_list(folder, list_one, &listing);
    free(folder);
    if (listing.out_of_memory) {
        preset_store_list_free(list);
        return -1;
    }
    // Only PRESET_OS_FAILED marks the folder as unreadable; the entries read before the failure
    // are kept.
    list->unreadable = listed == PRESET_OS_FAILED;
    if (list->count > 1)
        qsort(list->entries, list->count, sizeof(PresetEntry), entry_order);
    return 0;
}

void preset_store_list_free(PresetList *list)
{
    for (size_t i = 0; i < list->count; ++i)
        free(list->entries[i].name);
    free(list->entries);
    // The list is zeroed, so freeing it a second time does nothing.
    memset(list, 0, sizeof *list);
}
