// The news store's file system on POSIX systems: the per-user root is the XDG data home, the
// store's UTF-16 path text becomes a UTF-8 path with "/" for every "\", files are written as they
// are (no line-ending conversion), and flock gives the whole-file lock. flock, unlike fcntl locks,
// belongs to the open file, so two opens in one process exclude each other as on Windows.
#include "news/store_os.h"

#include "plugin/utf8.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

size_t store_os_to_utf16(const char *utf8, char16_t *out, size_t capacity)
{
    const unsigned char *s = (const unsigned char *)utf8;
    size_t left = strlen(utf8);
    size_t units = 0;
    while (left > 0) {
        uint32_t code = 0;
        size_t bytes = utf8_decode(s, left, &code);
        if (bytes == 0) {
            return 0;
        }
        size_t needed = code >= 0x10000 ? 2 : 1;
        if (out && units + needed > capacity) {
            return 0;
        }
        if (out && needed == 2) {
            out[units] = (char16_t)(0xD800 + ((code - 0x10000) >> 10));
            out[units + 1] = (char16_t)(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else if (out) {
            out[units] = (char16_t)code;
        }
        units += needed;
        s += bytes;
        left -= bytes;
    }
    return units;
}

static char16_t *utf16_copy(const char *utf8)
{
    size_t length = store_os_to_utf16(utf8, nullptr, 0);
    char16_t *text = length ? (char16_t *)malloc((length + 1) * sizeof(char16_t)) : nullptr;
    if (text) {
        store_os_to_utf16(utf8, text, length);
        text[length] = 0;
    }
    return text;
}

// The base directory rules allow only absolute paths; a backslash would become a separator in
// the store's path text and lead somewhere else.
static bool usable_root(const char *path)
{
    return path && path[0] == '/' && !strchr(path, '\\');
}

char16_t *store_os_data_root(void)
{
    const char *data_home = getenv("XDG_DATA_HOME");
    if (usable_root(data_home)) {
        return utf16_copy(data_home);
    }
    const char *home = getenv("HOME");
    if (!usable_root(home)) {
        return nullptr;
    }
    static const char DEFAULT_BELOW_HOME[] = "/.local/share";
    char *joined = (char *)malloc(strlen(home) + sizeof(DEFAULT_BELOW_HOME));
    if (!joined) {
        return nullptr;
    }
    strcpy(joined, home);
    strcat(joined, DEFAULT_BELOW_HOME);
    char16_t *root = utf16_copy(joined);
    free(joined);
    return root;
}

static size_t encode_utf8(uint32_t code, char *out)
{
    if (code < 0x80) {
        out[0] = (char)code;
        return 1;
    }
    if (code < 0x800) {
        out[0] = (char)(0xC0 | (code >> 6));
        out[1] = (char)(0x80 | (code & 0x3F));
        return 2;
    }
    size_t bytes = code < 0x10000 ? 3 : 4;
    out[0] = (char)(bytes == 3 ? 0xE0 | (code >> 12) : 0xF0 | (code >> 18));
    for (size_t i = 1; i < bytes; ++i) {
        out[i] = (char)(0x80 | ((code >> (6 * (bytes - 1 - i))) & 0x3F));
    }
    return bytes;
}

// The native path of the store's path text (heap; caller frees), or null for unpaired
// surrogates or when memory runs out.
static char *native_path(const char16_t *path)
{
    size_t length = 0;
    while (path[length]) {
        ++length;
    }
    char *native = (char *)malloc(3 * length + 1); // at most 3 bytes per UTF-16 unit
    size_t at = 0;
    for (size_t i = 0; native && i < length; ++i) {
        uint32_t code = path[i] == u'\\' ? u'/' : path[i];
        bool high = code >= 0xD800 && code <= 0xDBFF;
        if (high && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (path[++i] - 0xDC00);
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            free(native);
            return nullptr;
        }
        at += encode_utf8(code, native + at);
    }
    if (native) {
        native[at] = 0;
    }
    return native;
}

struct StoreFile {
    int fd;
};

bool store_os_crlf_files(void)
{
    return false;
}

static int open_flags(StoreOpen mode)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    if (mode == STORE_OPEN_READ) {
        return flags | O_RDONLY;
    }
    return flags | O_RDWR | O_CREAT | (mode == STORE_OPEN_CREATE ? O_TRUNC : 0);
}

StoreFile *store_os_open(const char16_t *path, StoreOpen mode, bool *missing)
{
    char *native = native_path(path);
    int fd = native ? open(native, open_flags(mode), 0600) : -1;
    if (fd < 0 && missing) {
        *missing = native && errno == ENOENT;
    }
    free(native);
    // A folder opens for reading here, unlike on Windows, and has no text to give.
    struct stat status;
    if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        close(fd);
        return nullptr;
    }
    StoreFile *file = fd >= 0 ? (StoreFile *)malloc(sizeof(StoreFile)) : nullptr;
    if (file) {
        file->fd = fd;
    } else if (fd >= 0) {
        close(fd);
    }
    return file;
}

void store_os_close(StoreFile *file)
{
    close(file->fd); // also drops the flock
    free(file);
}

StoreLock store_os_try_lock(StoreFile *file)
{
    int result;
    do {
        result = flock(file->fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return STORE_LOCK_TAKEN;
    }
    return errno == EWOULDBLOCK ? STORE_LOCK_BUSY : STORE_LOCK_FAILED;
}

void store_os_unlock(StoreFile *file)
{
    flock(file->fd, LOCK_UN);
}

char *store_os_read_all(StoreFile *file, size_t *length)
{
    struct stat status;
    if (fstat(file->fd, &status) != 0 || status.st_size < 0) {
        return nullptr;
    }
    size_t size = (size_t)status.st_size;
    char *bytes = (char *)malloc(size + 1);
    size_t done = 0;
    while (bytes && done < size) {
        ssize_t got = pread(file->fd, bytes + done, size - done, (off_t)done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            free(bytes);
            return nullptr;
        }
        if (got == 0) {
            break; // cut by someone who ignores the lock: take what is there
        }
        done += (size_t)got;
    }
    if (bytes) {
        bytes[done] = 0;
        *length = done;
    }
    return bytes;
}

int store_os_write_from_start(StoreFile *file, const char *bytes, size_t length)
{
    size_t done = 0;
    while (done < length) {
        size_t piece = length - done < STORE_OS_PIECE ? length - done : STORE_OS_PIECE;
        store_os_before_step();
        ssize_t put = pwrite(file->fd, bytes + done, piece, (off_t)done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return -1;
        }
        done += (size_t)put;
    }
    return 0;
}

int store_os_set_length(StoreFile *file, size_t length)
{
    store_os_before_step();
    int result;
    do {
        result = ftruncate(file->fd, (off_t)length);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -1;
}

int store_os_flush(StoreFile *file)
{
    return fdatasync(file->fd) == 0 ? 0 : -1;
}

int store_os_remove(const char16_t *path)
{
    char *native = native_path(path);
    if (native) {
        store_os_before_step();
    }
    int result = native && (unlink(native) == 0 || errno == ENOENT) ? 0 : -1;
    free(native);
    return result;
}

int store_os_make_dir(const char16_t *path)
{
    char *native = native_path(path);
    int result = native && (mkdir(native, 0700) == 0 || errno == EEXIST) ? 0 : -1;
    free(native);
    return result;
}

uint64_t store_os_now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000;
}

void store_os_pause_ms(unsigned milliseconds)
{
    struct timespec pause = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}
