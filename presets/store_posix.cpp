// The preset store's file system on POSIX systems: the folders hang below HOME, paths are UTF-8
// as they are, a new file is written under a temporary name and renamed into place, and the
// folder is synchronised after each rename so the new name survives a power cut.
#include "presets/store_os.h"

#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

const char *const preset_os_below_base[] = {".vst3", "presets", nullptr};

char *preset_os_base(void)
{
    const char *home = getenv("HOME");
    return home != nullptr && home[0] == '/' ? strdup(home) : nullptr;
}

PresetOs preset_os_make_dir(const char *path)
{
    struct stat status;
    if (mkdir(path, 0755) == 0 ||
        (errno == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode)))
        return PRESET_OS_OK;
    return PRESET_OS_DENIED;
}

static bool read_exactly(int fd, uint8_t *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // cut while we read: no whole file to give
        done += (size_t)got;
    }
    return true;
}

PresetOs preset_os_read(const char *path, size_t limit, uint8_t **bytes, size_t *size)
{
    // Non-blocking, so a pipe or device put in the folder cannot hold the caller's thread.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? PRESET_OS_MISSING : PRESET_OS_FAILED;
    struct stat status;
    PresetOs result = PRESET_OS_FAILED;
    *bytes = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        size_t length = (size_t)status.st_size;
        uint8_t *buffer = length > limit ? nullptr : (uint8_t *)malloc(length + 1);
        if (length > limit) {
            result = PRESET_OS_TOO_LARGE;
        } else if (buffer != nullptr && read_exactly(fd, buffer, length)) {
            *bytes = buffer;
            *size = length;
            result = PRESET_OS_OK;
        } else {
            free(buffer);
        }
    }
    close(fd);
    return result;
}

static bool write_all(int fd, const uint8_t *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += (size_t)put;
    }
    return true;
}

// A name no preset has (it does not end in ".vstpreset") and no other writer of this process or
// another one picks: the process id and a counter.
static char *temp_name(const char *folder)
{
    static std::atomic<unsigned> counter{0};
    char name[64];
    snprintf(name, sizeof name, "/.torvix-%ld-%u.tmp", (long)getpid(), counter++);
    char *path = (char *)malloc(strlen(folder) + strlen(name) + 1);
    if (path != nullptr) {
        strcpy(path, folder);
        strcat(path, name);
    }
    return path;
}

PresetOs preset_os_write_temp(const char *folder, const uint8_t *bytes, size_t size,
                              char **temp_path)
{
    char *path = temp_name(folder);
    if (path == nullptr)
        return PRESET_OS_FAILED;
    int fd = preset_os_fault(PRESET_FAULT_CREATE)
                 ? -1
                 : open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        free(path);
        return PRESET_OS_DENIED;
    }
    bool written =
        !preset_os_fault(PRESET_FAULT_WRITE) && write_all(fd, bytes, size) && fsync(fd) == 0;
    if (close(fd) != 0 || !written) {
        unlink(path);
        free(path);
        return PRESET_OS_FAILED;
    }
    *temp_path = path;
    return PRESET_OS_OK;
}

// The rename's own folder to the disk, so the new name is there after a power cut too.
static void sync_folder_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    char *folder = slash != nullptr ? strndup(path, (size_t)(slash - path)) : nullptr;
    int fd = folder != nullptr ? open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    free(folder);
}

// Renaming without replacing: renameat2 where the file system has it, else a hard link, which
// also fails when the name is taken, and then the temporary name goes.
static int move_no_replace(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
#endif
    if (link(from, to) != 0)
        return -1;
    unlink(from);
    return 0;
}

PresetOs preset_os_move(const char *from, const char *to, bool replace)
{
    if (preset_os_fault(PRESET_FAULT_MOVE))
        return PRESET_OS_FAILED;
    if ((replace ? rename(from, to) : move_no_replace(from, to)) != 0)
        return errno == EEXIST ? PRESET_OS_EXISTS : PRESET_OS_FAILED;
    sync_folder_of(to);
    return PRESET_OS_OK;
}

PresetOs preset_os_remove(const char *path)
{
    if (unlink(path) == 0) {
        sync_folder_of(path);
        return PRESET_OS_OK;
    }
    return errno == ENOENT ? PRESET_OS_MISSING : PRESET_OS_FAILED;
}

PresetOs preset_os_list(const char *folder, void (*each)(void *context, const char *name),
                        void *context)
{
    DIR *dir = opendir(folder);
    if (dir == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? PRESET_OS_MISSING : PRESET_OS_FAILED;
    for (struct dirent *entry; (entry = readdir(dir)) != nullptr;) {
        if (entry->d_type != DT_DIR)
            each(context, entry->d_name);
    }
    closedir(dir);
    return PRESET_OS_OK;
}
