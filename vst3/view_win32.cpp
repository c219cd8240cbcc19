// The editor view's Windows room: an HWND parent, the editor's 20 ms timer on its own window, and
// the editor window's size read and set directly.
#include "vst3/view_os.h"

#include <windows.h>

#include "editor/windows/editor_host.h"

enum { VIEW_TIMER_MS = 20 };

const char *const view_os_platform_type = "HWND";

// [editor UI thread, every 20 ms while attached]
static void CALLBACK view_timer_tick(HWND, UINT, UINT_PTR id, DWORD)
{
    Vst3View *view = (Vst3View *)id;
    if (view->editor != nullptr)
        editor_idle(view->editor);
}

void view_os_init(Vst3View *)
{
}

bool view_os_prepare(Vst3View *)
{
    return true;
}

// The timer only calls editor_idle, which has nothing to do. Windows refuses a timer on a window
// of another thread (the editor window belongs to the editor's UI thread), so a refusal must not
// cost the user the editor: it opens without its timer.
bool view_os_start(Vst3View *view)
{
    view->timer = SetTimer(view->editor->window, (UINT_PTR)view, VIEW_TIMER_MS, view_timer_tick);
    return true;
}

void view_os_stop(Vst3View *view)
{
    if (view->timer != 0 && view->editor != nullptr)
        KillTimer(view->editor->window, (UINT_PTR)view);
    view->timer = 0;
}

bool view_os_get_size(const Vst3View *view, int32_t *width, int32_t *height)
{
    RECT rect;
    if (!GetWindowRect(view->editor->window, &rect))
        return false;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
    return true;
}

void view_os_resize(Vst3View *view, int32_t width, int32_t height)
{
    SetWindowPos(view->editor->window, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}
