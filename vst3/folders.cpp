#include "vst3/folders.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
static const char folder_separator = '\\';
#else
static const char folder_separator = '/';
#endif

static char *module_directory;
static char *resources_directory;

const char *vst3_module_directory(void)
{
    return module_directory;
}

const char *vst3_resources_directory(void)
{
    return resources_directory;
}

// Ends the text at its last separator. A path without one (a module at a drive's root seen
// through its folder) is left whole rather than cut to nothing.
static void folders_cut_last(char *path)
{
    char *separator = strrchr(path, folder_separator);
    if (separator != nullptr)
        *separator = '\0';
}

int vst3_folders_set(char *path)
{
    folders_cut_last(path);
    char *module_copy = strdup(path);
    if (module_copy == nullptr)
        return -1;
    folders_cut_last(path);
    size_t size = strlen(path) + 12;
    char *resources = (char *)malloc(size);
    if (resources == nullptr) {
        free(module_copy);
        return -1;
    }
    snprintf(resources, size, "%s%cResources", path, folder_separator);
    module_directory = module_copy;
    resources_directory = resources;
    return 0;
}

void vst3_folders_free(void)
{
    free(module_directory);
    free(resources_directory);
    module_directory = nullptr;
    resources_directory = nullptr;
}
