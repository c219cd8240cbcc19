// The settings' files on Linux: under the XDG config home, replaced through a temporary file
// that reaches the disk before it is renamed over the old one.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "standalone/settings_os.h"

static const char settings_folder[] = "Vantle.AUDIO";
static const char settings_file[] = "torvix-overdrive.settings";

char *settings_os_path(void)
{
    const char *config = getenv("XDG_CONFIG_HOME");
    const char *home = getenv("HOME");
    const char *base = nullptr, *tail = "";
    // An empty or relative value is ignored, as the base directory rules say.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else if (home != nullptr && home[0] == '/') {
        base = home;
        tail = "/.config";
    }
    if (base == nullptr)
        return nullptr;
    size_t size = strlen(base) + strlen(tail) + sizeof settings_folder + sizeof settings_file + 1;
    char *path = (char *)malloc(size);
    if (path != nullptr)
        snprintf(path, size, "%s%s/%s/%s", base, tail, settings_folder, settings_file);
    return path;
}

uint8_t *settings_os_read(const char *path, size_t limit, size_t *size, bool *missing)
{
    *missing = false;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return nullptr;
    }
    uint8_t *bytes = (uint8_t *)malloc(limit + 1);
    size_t used = 0;
    while (bytes != nullptr && used <= limit) {
        ssize_t got = read(fd, bytes + used, limit + 1 - used);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            free(bytes);
            bytes = nullptr;
        } else {
            used += (size_t)got;
        }
    }
    close(fd);
    if (bytes != nullptr && used > limit) {
        free(bytes);
        bytes = nullptr;
    }
    *size = used;
    return bytes;
}

// Every byte out, through short writes and signals.
static bool settings_write_all(int fd, const uint8_t *bytes, size_t size)
{
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

// The folders of path made when missing, as "mkdir -p" makes them (a fresh home may have no
// ~/.config yet), private to the user.
static void settings_make_folder(const char *path)
{
    char *folder = strdup(path);
    char *slash = folder != nullptr ? strrchr(folder, '/') : nullptr;
    if (slash != nullptr && slash != folder) {
        *slash = '\0';
        for (char *at = folder + 1; *at != '\0'; ++at) {
            if (*at != '/')
                continue;
            *at = '\0';
            mkdir(folder, 0700);
            *at = '/';
        }
        mkdir(folder, 0700);
    }
    free(folder);
}

// The rename itself reaches the disk with the folder's entry.
static void settings_sync_folder(const char *path)
{
    char *folder = strdup(path);
    char *slash = folder != nullptr ? strrchr(folder, '/') : nullptr;
    if (slash != nullptr) {
        slash[slash == folder ? 1 : 0] = '\0';
        int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }
    free(folder);
}

int settings_os_replace(const char *path, const uint8_t *bytes, size_t size)
{
    settings_make_folder(path);
    size_t length = strlen(path) + 8;
    char *temporary = (char *)malloc(length);
    if (temporary == nullptr)
        return -1;
    snprintf(temporary, length, "%s.XXXXXX", path);
    int fd = mkostemp(temporary, O_CLOEXEC);
    bool done =
        fd >= 0 && fchmod(fd, 0600) == 0 && settings_write_all(fd, bytes, size) && fsync(fd) == 0;
    if (fd >= 0 && close(fd) != 0)
        done = false;
    if (done)
        done = rename(temporary, path) == 0;
    if (!done && fd >= 0)
        unlink(temporary);
    free(temporary);
    if (done)
        settings_sync_folder(path);
    return done ? 0 : -1;
}
