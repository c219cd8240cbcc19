/*
 * Derives two heap strings from the module file's path: the path's folder, and a page folder
 * inside it. The getters return them until the next set or free; a failed set or a free leaves
 * both null.
 */
#include "clap/folders.h"

#include <stdlib.h>
#include <string.h>

static char *module_directory;
static char *resources_directory;

static const char clap_page_folder[] = "vantle-torvix-overdrive";

const char *clap_module_directory(void)
{
    return module_directory;
}

const char *clap_resources_directory(void)
{
    return resources_directory;
}

// Length of the folder part of path, separator excluded; 0 when it has none.
static size_t folder_length(const char *path)
{
    // Holds the index of the last slash or backslash; e.g. 4 for "/x/y/m.clap".
    size_t length = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '/' || path[i] == '\\')
            length = i;
    }
    return length;
}

bool clap_folders_set(const char *module_path)
{
    clap_folders_free();
    size_t length = module_path != nullptr ? folder_length(module_path) : 0;
    if (length == 0)
        return false;
    // Reused so the page folder is joined with the path's own separator.
    char separator = module_path[length];
    module_directory = (char *)malloc(length + 1);
    // sizeof counts the name's terminator, so this fits the folder, the separator, the name and
    // its end.
    resources_directory = (char *)malloc(length + 1 + sizeof clap_page_folder);
    if (module_directory == nullptr || resources_directory == nullptr) {
        clap_folders_free();
        return false;
    }
    memcpy(module_directory, module_path, length);
    module_directory[length] = '\0';
    memcpy(resources_directory, module_path, length);
    resources_directory[length] = separator;
    memcpy(resources_directory + length + 1, clap_page_folder, sizeof clap_page_folder);
    return true;
}

void clap_folders_free(void)
{
    free(module_directory);
    free(resources_directory);
    module_directory = nullptr;
    resources_directory = nullptr;
}
