/*
 * Loads a module on POSIX with dlopen, resolving every symbol immediately and keeping them local,
 * then looks up symbols with dlsym and unloads with dlclose.
 */
#include "module_loader.h"

#include <dlfcn.h>
#include <stdio.h>

bool module_open(LoadedModule *module, const char *path)
{
    module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module->handle == nullptr)
        fprintf(stderr, "%s\n", dlerror());
    return module->handle != nullptr;
}

void *module_symbol(const LoadedModule *module, const char *name)
{
    return dlsym(module->handle, name);
}

void module_close(LoadedModule *module)
{
    if (module->handle != nullptr)
        dlclose(module->handle);
    // Clearing the handle makes a second close do nothing.
    module->handle = nullptr;
}
