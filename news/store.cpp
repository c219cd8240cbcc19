// The news store's logic: paths, folder creation, and the read, replace and conditional
// replace of one file under its whole-file lock. The file system calls are in store_os.h.
#include "news/store.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "news/line_ends.h"
#include "news/replace.h"
#include "news/store_os.h"

static const char16_t VENDOR_FOLDER[] = u"Vantle.AUDIO";
static const size_t VENDOR_LENGTH = sizeof(VENDOR_FOLDER) / sizeof(char16_t) - 1;
static const size_t TAG_LENGTH = 8;

static size_t utf16_length(const char16_t *text)
{
    size_t length = 0;
    while (text[length]) {
        ++length;
    }
    return length;
}

static bool is_separator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// The UTF-16 units that the included components add to the path (a backslash and the name
// each). False when a component is empty or malformed: that makes the whole path invalid,
// whether it is included or not.
static bool measure_components(const char *const *components, size_t included, size_t *tail)
{
    *tail = 0;
    for (size_t i = 0; components[i]; ++i) {
        size_t length = store_os_to_utf16(components[i], nullptr, 0);
        if (length == 0) {
            return false;
        }
        *tail += i < included ? 1 + length : 0;
    }
    return true;
}

static void append_components(char16_t *path, size_t at, size_t size, const char *const *components,
                              size_t included)
{
    for (size_t i = 0; i < included; ++i) {
        path[at++] = u'\\';
        at += store_os_to_utf16(components[i], path + at, size - at);
    }
    path[at] = 0;
}

char16_t *store_path(bool parent_only, const char *const *components)
{
    size_t count = 0;
    while (components[count]) {
        ++count;
    }
    size_t included = parent_only && count > 0 ? count - 1 : count;
    size_t tail = 0;
    if (!measure_components(components, included, &tail)) {
        return nullptr;
    }
    char16_t *data_root = store_os_data_root();
    if (!data_root) {
        return nullptr;
    }
    size_t root = utf16_length(data_root);
    size_t size = root + 1 + VENDOR_LENGTH + tail; // without the terminator
    char16_t *path = (char16_t *)malloc((size + 1) * sizeof(char16_t));
    if (path) {
        memcpy(path, data_root, root * sizeof(char16_t));
        path[root] = u'\\';
        memcpy(path + root + 1, VENDOR_FOLDER, VENDOR_LENGTH * sizeof(char16_t));
        append_components(path, root + 1 + VENDOR_LENGTH, size, components, included);
    }
    free(data_root);
    return path;
}

// ---- Folder creation ---------------------------------------------------------------------

static size_t skip_name(const char16_t *path, size_t at)
{
    while (path[at] && !is_separator(path[at])) {
        ++at;
    }
    return at;
}

static size_t skip_server_and_share(const char16_t *path, size_t at)
{
    at = skip_name(path, at);
    return is_separator(path[at]) ? skip_name(path, at + 1) : at;
}

static bool is_drive(const char16_t *text)
{
    char16_t letter = text[0] | 0x20; // ASCII lower case
    return letter >= u'a' && letter <= u'z' && text[1] == u':';
}

static bool is_unc_prefix(const char16_t *text)
{
    return (text[0] | 0x20) == u'u' && (text[1] | 0x20) == u'n' && (text[2] | 0x20) == u'c' &&
           text[3] == u'\\';
}

size_t store_skip_root(const char16_t *path)
{
    if (path[0] != u'\\' || path[1] != u'\\') {
        return is_drive(path) ? 2 : 0;
    }
    bool device = (path[2] == u'?' || path[2] == u'.') && path[3] == u'\\';
    if (!device) {
        return skip_server_and_share(path, 2);
    }
    if (is_unc_prefix(path + 4)) {
        return skip_server_and_share(path, 8);
    }
    if (is_drive(path + 4)) {
        return 6;
    }
    // A volume or device name ("\\?\Volume{...}") is no folder either: creating it fails.
    return skip_name(path, 4);
}

static int make_dirs_below_root(char16_t *path)
{
    size_t at = store_skip_root(path);
    for (;;) {
        while (is_separator(path[at])) {
            ++at;
        }
        if (!path[at]) {
            return 0;
        }
        at = skip_name(path, at);
        char16_t kept = path[at];
        path[at] = 0;
        int made = store_os_make_dir(path);
        path[at] = kept;
        if (made != 0) {
            return -1;
        }
    }
}

int store_make_dirs(bool parent_only, const char *const *components)
{
    char16_t *path = store_path(parent_only, components);
    if (!path) {
        return -1;
    }
    int result = make_dirs_below_root(path);
    free(path);
    return result;
}

// ---- File access ---------------------------------------------------------------------------

// A lock held by another process is waited for only this long, so that an editor's UI thread,
// which the host's own calls wait for, never hangs on a file another program keeps locked.
static const uint64_t LOCK_WAIT_MS = 300;
static const unsigned LOCK_RETRY_MS = 5;

static int lock_bounded(StoreFile *file)
{
    uint64_t deadline = store_os_now_ms() + LOCK_WAIT_MS;
    for (;;) {
        StoreLock lock = store_os_try_lock(file);
        if (lock == STORE_LOCK_TAKEN) {
            return 0;
        }
        if (lock == STORE_LOCK_FAILED || store_os_now_ms() >= deadline) {
            return -1;
        }
        store_os_pause_ms(LOCK_RETRY_MS);
    }
}

static StoreFile *open_locked(const char16_t *path, StoreOpen mode, bool *missing)
{
    StoreFile *file = store_os_open(path, mode, missing);
    if (file && lock_bounded(file) != 0) {
        store_os_close(file);
        return nullptr;
    }
    return file;
}

static void unlock_and_close(StoreFile *file)
{
    store_os_unlock(file);
    store_os_close(file);
}

// Opened for update under the lock, created when missing, never emptied; a replace that an
// ended process left half done is finished first, so what follows sees a whole text.
static StoreFile *open_for_update(const char16_t *path)
{
    StoreFile *file = open_locked(path, STORE_OPEN_UPDATE, nullptr);
    if (file && replace_recover(file, path) != 0) {
        unlock_and_close(file);
        return nullptr;
    }
    return file;
}

typedef struct FileText {
    char *bytes; // as stored
    size_t length;
    char *text; // as the page sent it
} FileText;

static void free_file_text(FileText *content)
{
    free(content->bytes);
    free(content->text);
}

static int read_text(StoreFile *file, FileText *content)
{
    content->length = 0;
    content->bytes = store_os_read_all(file, &content->length);
    content->text =
        content->bytes ? line_ends_from_file(content->bytes, content->length, store_os_crlf_files())
                       : nullptr;
    return content->text ? 0 : -1;
}

static int replace_text(StoreFile *file, const char16_t *path, const FileText *old,
                        const char *text)
{
    size_t length = 0;
    char *bytes = line_ends_to_file(text, store_os_crlf_files(), &length);
    int result = bytes ? replace_content(file, path, old->bytes, old->length, bytes, length) : -1;
    free(bytes);
    return result;
}

int store_read(const char *const *components, char **text)
{
    *text = nullptr;
    char16_t *path = store_path(false, components);
    bool missing = false;
    StoreFile *file = path ? open_locked(path, STORE_OPEN_READ, &missing) : nullptr;
    if (file && replace_pending(path)) {
        unlock_and_close(file);
        file = open_for_update(path);
    }
    free(path);
    if (!file) {
        return missing ? 0 : -1;
    }
    FileText content = {};
    int result = read_text(file, &content);
    unlock_and_close(file);
    *text = content.text;
    free(content.bytes);
    return result;
}

int store_write(const char *text, const char *const *components)
{
    char16_t *path =
        store_make_dirs(true, components) == 0 ? store_path(false, components) : nullptr;
    StoreFile *file = path ? open_for_update(path) : nullptr;
    int result = -1;
    if (file) {
        FileText old = {};
        result = read_text(file, &old) == 0 ? replace_text(file, path, &old, text) : -1;
        free_file_text(&old);
        unlock_and_close(file);
    }
    free(path);
    return result;
}

// ---- Conditional replace -------------------------------------------------------------------

// A payload needs its tag (or "-") and one separator; anything shorter would be read past its
// end when the new content is taken after them.
static bool payload_complete(const char *payload)
{
    if (payload[0] == '-') {
        return payload[1] != 0;
    }
    return strnlen(payload, TAG_LENGTH + 1) == TAG_LENGTH + 1;
}

// The new content when the payload's expectation holds for the current file, else null.
static const char *accepted_content(const FileText *current, const char *payload)
{
    bool empty = current->length == 0;
    if (payload[0] == '-') {
        return empty ? payload + 2 : nullptr;
    }
    // A text shorter than a tag ends before the tag does, so it never matches.
    bool same_tag = strncmp(current->text, payload, TAG_LENGTH) == 0 &&
                    strnlen(current->text, TAG_LENGTH) == TAG_LENGTH;
    return empty || same_tag ? payload + TAG_LENGTH + 1 : nullptr;
}

static void send_conflict(EditorHost *editor, const char *conflict_word, const char *current)
{
    const char *const parts[] = {"kuvraV1 ", conflict_word, " ", current, nullptr};
    char *message = concat_strings(parts);
    if (message) {
        editor_send_message(editor, message);
        free(message);
    }
}

// The file of a sync, its folder made first; null when it cannot be had.
static char16_t *sync_path(const char *folder, const char *file_name)
{
    // {folder, ...} with a null folder is the empty list: the root folder itself.
    const char *const folders[] = {folder, nullptr};
    const char *const in_folder[] = {folder, file_name, nullptr};
    const char *const *components = folder ? in_folder : in_folder + 1;
    return store_make_dirs(false, folders) == 0 ? store_path(false, components) : nullptr;
}

void store_sync(EditorHost *editor, const char *folder, const char *file_name, const char *payload,
                const char *conflict_word)
{
    if (!payload_complete(payload)) {
        return;
    }
    char16_t *path = sync_path(folder, file_name);
    StoreFile *file = path ? open_for_update(path) : nullptr;
    FileText current = {};
    if (file && read_text(file, &current) == 0) {
        const char *content = accepted_content(&current, payload);
        if (content) {
            replace_text(file, path, &current, content);
        }
        unlock_and_close(file);
        if (!content) {
            send_conflict(editor, conflict_word, current.text);
        }
    } else if (file) {
        unlock_and_close(file);
    }
    free_file_text(&current);
    free(path);
}

char *concat_strings(const char *const *strings)
{
    size_t total = 1;
    for (size_t i = 0; strings[i]; ++i) {
        total += strlen(strings[i]);
    }
    char *joined = (char *)malloc(total);
    if (!joined) {
        return nullptr;
    }
    char *at = joined;
    for (size_t i = 0; strings[i]; ++i) {
        size_t length = strlen(strings[i]);
        memcpy(at, strings[i], length);
        at += length;
    }
    *at = 0;
    return joined;
}

// ---- Plain folder names ------------------------------------------------------------------

static char16_t ascii_upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? c - 0x20 : c;
}

static bool same_letters(const char16_t *name, const char *upper, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (ascii_upper(name[i]) != (char16_t)upper[i]) {
            return false;
        }
    }
    return true;
}

// Windows opens the device, not a file, for these names whatever extension follows; the
// superscript digits count as digits there too.
static bool is_device_name(const char16_t *name, size_t length)
{
    size_t base = 0;
    while (base < length && name[base] != u'.') {
        ++base;
    }
    while (base > 0 && name[base - 1] == u' ') {
        --base;
    }
    if (base == 3) {
        return same_letters(name, "CON", 3) || same_letters(name, "PRN", 3) ||
               same_letters(name, "AUX", 3) || same_letters(name, "NUL", 3);
    }
    if (base != 4 || !(same_letters(name, "COM", 3) || same_letters(name, "LPT", 3))) {
        return false;
    }
    char16_t digit = name[3];
    return (digit >= u'1' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

static bool has_forbidden_character(const char16_t *name, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        char16_t c = name[i];
        if (c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\\/:*?\"<>|", (char)c))) {
            return true;
        }
    }
    return false;
}

// The suffix of a replace's journal (replace.h): a folder of that name beside a news file would
// stand in the way of every replace of it.
static bool has_journal_suffix(const char16_t *name, size_t length)
{
    static const char SUFFIX[] = ".REPLACE";
    size_t suffix = sizeof(SUFFIX) - 1;
    return length >= suffix && same_letters(name + length - suffix, SUFFIX, suffix);
}

bool store_plain_name(const char *name)
{
    char16_t units[STORE_NAME_MAX];
    size_t length = store_os_to_utf16(name, nullptr, 0);
    if (length == 0 || length > STORE_NAME_MAX) {
        return false;
    }
    store_os_to_utf16(name, units, STORE_NAME_MAX);
    // "." and ".." fall under the trailing dot; Windows drops trailing dots and spaces, so
    // "a." would name the folder "a".
    char16_t last = units[length - 1];
    return last != u'.' && last != u' ' && !has_forbidden_character(units, length) &&
           !is_device_name(units, length) && !has_journal_suffix(units, length);
}
