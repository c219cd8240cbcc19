/*
 * Windows implementation of the same three loader calls: LoadLibraryA opens the module,
 * GetProcAddress finds symbols and FreeLibrary unloads it, with the HMODULE stored as a void
 * pointer.
 */
#include "module_loader.h"

#include <stdio.h>
#include <windows.h>

bool module_open(LoadedModule *module, const char *path)
{
    module->handle = (void *)LoadLibraryA(path);
    if (module->handle == nullptr)
        fprintf(stderr, "LoadLibrary(%s) failed: %lu\n", path, GetLastError());
    return module->handle != nullptr;
}

void *module_symbol(const LoadedModule *module, const char *name)
{
    return (void *)GetProcAddress((HMODULE)module->handle, name);
}

void module_close(LoadedModule *module)
{
    if (module->handle != nullptr)
        FreeLibrary((HMODULE)module->handle);
    module->handle = nullptr;
}
