/*
 * Finds the editor's helper and page folders from the program's own path, trying its folder and
 * then ../lib/torvix-overdrive beside it. A place counts only when it holds an executable
 * torvix-editor and a readable index.html. The chosen folder goes through realpath, and both heap
 * strings belong to the record until program_folders_free.
 */
#include "standalone/linux/folders.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char folders_page[] = "vantle-torvix-overdrive";
static const char folders_installed[] = "../lib/torvix-overdrive";

// base/tail as a heap string; null when memory runs out.
static char *folders_join(const char *base, const char *tail)
{
    // Counts base, the slash, tail and the terminating null: "/a" and "b" give 2 + 1 + 1 + 1 = 5
    // bytes for "/a/b".
    size_t size = strlen(base) + 1 + strlen(tail) + 1;
    char *path = (char *)malloc(size);
    if (path != nullptr)
        snprintf(path, size, "%s/%s", base, tail);
    return path;
}

// True when folder holds an executable helper and the page's folder with its index.html.
static bool folders_hold_parts(const char *folder)
{
    char *helper = folders_join(folder, "torvix-editor");
    char *page = folders_join(folder, "vantle-torvix-overdrive/index.html");
    bool found = helper != nullptr && page != nullptr && access(helper, X_OK) == 0 &&
                 access(page, R_OK) == 0;
    free(helper);
    free(page);
    return found;
}

static bool folders_take(ProgramFolders *folders, const char *folder)
{
    // With a null buffer, realpath returns a malloc'd string, which program_folders_free later
    // frees.
    char *resolved = realpath(folder, nullptr);
    if (resolved == nullptr)
        return false;
    folders->helper_dir = resolved;
    folders->page_dir = folders_join(resolved, folders_page);
    // Frees helper_dir and zeroes the record, so a false return keeps nothing.
    if (folders->page_dir == nullptr)
        program_folders_free(folders);
    return folders->page_dir != nullptr;
}

bool program_folders_find(ProgramFolders *folders)
{
    *folders = ProgramFolders{};
    char program[PATH_MAX];
    // One byte is held back for the terminator written below, since readlink adds none.
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return false;
    program[length] = '\0';
    char *slash = strrchr(program, '/');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    // A program at the root ("/torvix-overdrive") leaves an empty string after the cut, so "/"
    // stands in for it.
    const char *beside = program[0] != '\0' ? program : "/";
    if (folders_hold_parts(beside))
        return folders_take(folders, beside);
    char *installed = folders_join(beside, folders_installed);
    bool found =
        installed != nullptr && folders_hold_parts(installed) && folders_take(folders, installed);
    free(installed);
    return found;
}

void program_folders_free(ProgramFolders *folders)
{
    free(folders->helper_dir);
    free(folders->page_dir);
    *folders = ProgramFolders{};
}
