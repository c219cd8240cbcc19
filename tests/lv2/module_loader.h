// Opening a plug-in module and finding its entry point, the one thing a host does
// differently per platform.
#pragma once

typedef struct LoadedModule {
    void *handle;
} LoadedModule;

bool module_open(LoadedModule *module, const char *path);
void *module_symbol(const LoadedModule *module, const char *name);
void module_close(LoadedModule *module);
