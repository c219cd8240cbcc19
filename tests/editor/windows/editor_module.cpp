// A module holding one editor, as a plug-in module does, for the test that unloads a module while
// its editor's UI thread still runs. Its hook's "stall" keeps the UI thread in this module's code
// until the test lets it go; gestures go nowhere.
#include <string.h>

#include <windows.h>

#include <string>

#include "editor/windows/editor_host.h"

namespace {

struct ModuleEditor {
    std::string folder; // UTF-8: the double as WebView2Loader.dll, and index.html
    HANDLE stall_entered;
    HANDLE stall_release;
};

ModuleEditor module_editor;

// [host GUI thread, inside editor_create]
const char *module_folder(void *)
{
    return module_editor.folder.c_str();
}

// [host GUI thread]
void module_gesture(void *, uint32_t, float)
{
}

// [editor UI thread]
void module_hook(EditorHost *, const char *text)
{
    if (strcmp(text, "stall") == 0) {
        SetEvent(module_editor.stall_entered);
        WaitForSingleObject(module_editor.stall_release, 30000);
    }
}

const EditorHook module_hook_variable = module_hook;

} // namespace

// [host GUI thread] An editor in parent, or null.
extern "C" __declspec(dllexport) EditorHost *test_module_editor_open(HWND parent,
                                                                     const char *folder,
                                                                     HANDLE stall_entered,
                                                                     HANDLE stall_release)
{
    module_editor = {folder, stall_entered, stall_release};
    EditorCallbacks callbacks = {nullptr,        "vst3",         module_folder, module_folder,
                                 module_gesture, module_gesture, module_gesture};
    return editor_create(true, parent, &callbacks, &module_hook_variable, 800, 400, 6);
}

// [host GUI thread]
extern "C" __declspec(dllexport) void test_module_editor_close(EditorHost *editor)
{
    editor_destroy(editor);
}
