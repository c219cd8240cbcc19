// The news store's logic: paths, folder creation, and the read, replace and conditional
// replace of one file under its whole-file lock. The file system calls are in store_os.h.
#include "news/store.h"

#include <stdlib.h>
#include <string.h>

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

static FILE *open_locked(const char *const *components, StoreOpen mode, bool *missing)
{
    char16_t *path = store_path(false, components);
    if (!path) {
        return nullptr;
    }
    FILE *file = store_os_open(path, mode, missing);
    free(path);
    if (file && store_os_lock(file) != 0) {
        fclose(file);
        return nullptr;
    }
    return file;
}

static void unlock_and_close(FILE *file)
{
    store_os_unlock(file);
    fclose(file);
}

// The size in bytes (before any text-mode conversion), with the position back at the start.
static long file_size(FILE *file)
{
    if (fseek(file, 0, SEEK_END) != 0) {
        return -1;
    }
    long size = ftell(file);
    return size >= 0 && fseek(file, 0, SEEK_SET) == 0 ? size : -1;
}

// The whole content as a heap string; null when it cannot be read or memory runs out.
static char *read_whole(FILE *file)
{
    long size = file_size(file);
    char *text = size < 0 ? nullptr : (char *)malloc((size_t)size + 1);
    if (!text) {
        return nullptr;
    }
    // Text mode reads fewer characters than bytes where carriage returns are dropped.
    size_t read = fread(text, 1, (size_t)size, file);
    if (ferror(file)) {
        free(text);
        return nullptr;
    }
    text[read] = 0;
    return text;
}

static int replace_content(FILE *file, const char *text)
{
    size_t length = strlen(text);
    if (fseek(file, 0, SEEK_SET) != 0 || store_os_truncate(file) != 0) {
        return -1;
    }
    if (fwrite(text, 1, length, file) != length) {
        return -1;
    }
    return fflush(file) == 0 ? 0 : -1;
}

int store_read(const char *const *components, char **text)
{
    *text = nullptr;
    bool missing = false;
    FILE *file = open_locked(components, STORE_OPEN_READ, &missing);
    if (!file) {
        return missing ? 0 : -1;
    }
    *text = read_whole(file);
    unlock_and_close(file);
    return *text ? 0 : -1;
}

void store_write(const char *text, const char *const *components)
{
    if (store_make_dirs(true, components) != 0) {
        return;
    }
    // Opened without emptying it: the content is cut only under the lock.
    FILE *file = open_locked(components, STORE_OPEN_UPDATE, nullptr);
    if (file) {
        replace_content(file, text);
        unlock_and_close(file);
    }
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

// The new content when the payload's expectation holds for the file, else null. size is the
// file's size; the position is at its start.
static const char *accepted_content(FILE *file, long size, const char *payload)
{
    if (payload[0] == '-') {
        return size == 0 ? payload + 2 : nullptr;
    }
    if (size == 0) {
        return payload + TAG_LENGTH + 1;
    }
    for (size_t i = 0; i < TAG_LENGTH; ++i) {
        int c = fgetc(file);
        if (c == EOF || c != (unsigned char)payload[i]) {
            return nullptr;
        }
    }
    return payload + TAG_LENGTH + 1;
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

void store_sync(EditorHost *editor, const char *folder, const char *file_name, const char *payload,
                const char *conflict_word)
{
    if (!payload_complete(payload)) {
        return;
    }
    const char *const in_folder[] = {folder, file_name, nullptr};
    const char *const *components = folder ? in_folder : in_folder + 1;
    // {folder, ...} with a null folder is the empty list: the root folder itself.
    const char *const folders[] = {folder, nullptr};
    if (store_make_dirs(false, folders) != 0) {
        return;
    }
    FILE *file = open_locked(components, STORE_OPEN_UPDATE, nullptr);
    if (!file) {
        return;
    }
    long size = file_size(file);
    const char *content = size < 0 ? nullptr : accepted_content(file, size, payload);
    if (content) {
        replace_content(file, content);
        unlock_and_close(file);
        return;
    }
    char *current = size < 0 ? nullptr : read_whole(file);
    unlock_and_close(file);
    if (current) {
        send_conflict(editor, conflict_word, current);
        free(current);
    }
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
           !is_device_name(units, length);
}
