// The module's entry points: what the loader and the host call first and last. Loading sets the
// module's folders (vst3/folders.h) from the module file's own name.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vst3/factory.h"
#include "vst3/folders.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#endif

static int32_t load_count;

#ifdef _WIN32

// The module's full file name as the system keeps it (UTF-16), however long; null on failure.
static wchar_t *module_file_name_wide(HMODULE module)
{
    DWORD size = MAX_PATH;
    wchar_t *name = nullptr;
    for (;;) {
        wchar_t *grown = (wchar_t *)realloc(name, size * sizeof(wchar_t));
        if (grown == nullptr) {
            free(name);
            return nullptr;
        }
        name = grown;
        DWORD length = GetModuleFileNameW(module, name, size);
        if (length == 0) {
            free(name);
            return nullptr;
        }
        if (length < size)
            return name;
        if (size > 0x7FFFFFFF / 4) {
            free(name);
            return nullptr;
        }
        size *= 2;
    }
}

// The module's full file name in UTF-8, which every character of a folder name survives (the
// system code page would lose those outside it); null on failure. A name with an unpaired
// surrogate still converts (to U+FFFD): the plug-in loads and only its editor cannot open.
static char *module_file_name(HMODULE module)
{
    wchar_t *wide = module_file_name_wide(module);
    if (wide == nullptr)
        return nullptr;
    char *name = nullptr;
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size > 0)
        name = (char *)malloc((size_t)size);
    if (name != nullptr &&
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, size, nullptr, nullptr) != size) {
        free(name);
        name = nullptr;
    }
    free(wide);
    return name;
}

static BOOL module_attach(void)
{
    HMODULE module = nullptr;
    DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExA(flags, (LPCSTR)&load_count, &module))
        return FALSE;
    char *path = module_file_name(module);
    if (path == nullptr)
        return FALSE;
    int result = vst3_folders_set(path);
    free(path);
    if (result != 0)
        return FALSE;
    load_count = 1;
    return TRUE;
}

// [loader, at process attach and detach]
VST3_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        if (load_count > 0) {
            ++load_count;
            return TRUE;
        }
        return module_attach();
    }
    if (reason == DLL_PROCESS_DETACH && load_count > 0) {
        load_count--;
        if (load_count == 0)
            vst3_folders_free();
    }
    return TRUE;
}

#else

static bool module_attach(void)
{
    Dl_info info;
    if (dladdr((const void *)&load_count, &info) == 0 || info.dli_fname == nullptr)
        return false;
    // The loader reports the name it was given, which may be relative to the host's folder.
    char *path = realpath(info.dli_fname, nullptr);
    if (path == nullptr)
        return false;
    int result = vst3_folders_set(path);
    free(path);
    if (result != 0)
        return false;
    load_count = 1;
    return true;
}

// A host may load the module more than once: only the first entry sets up, only the last
// matching exit tears down.
// [host main thread, once after loading]
VST3_EXPORT bool ModuleEntry(void *)
{
    if (load_count > 0) {
        ++load_count;
        return true;
    }
    return module_attach();
}

// [host main thread, once before unloading]
VST3_EXPORT bool ModuleExit(void)
{
    if (load_count <= 0)
        return false;
    load_count--;
    if (load_count == 0)
        vst3_folders_free();
    return true;
}

#endif

// The factory is static and uncounted, so every call hands out the same object.
// [host main thread]
VST3_EXPORT IPluginFactory3 *VST3_CALL GetPluginFactory(void)
{
    return vst3_factory();
}

#ifdef TORVIX_VST3_PROBE
// Built only into the test variant of the module, so tests can see the folders computed at load.
VST3_EXPORT void vst3_probe_folders(const char **module_dir, const char **resources_dir)
{
    *module_dir = vst3_module_directory();
    *resources_dir = vst3_resources_directory();
}
#endif
