#include "standalone/linux/window_x11.h"

#include <X11/Xlib.h>

// A window destroyed between two looks is an expected error, not a reason to end the program,
// as Xlib's default handler would.
static int window_watch_ignore(Display *, XErrorEvent *)
{
    return 0;
}

bool window_watch_open(WindowWatch *watch, uintptr_t window)
{
    watch->display = XOpenDisplay(nullptr);
    watch->window = (unsigned long)window;
    if (watch->display == nullptr)
        return false;
    XSetErrorHandler(window_watch_ignore);
    return true;
}

bool window_watch_size(WindowWatch *watch, int32_t *width, int32_t *height)
{
    if (watch->display == nullptr || watch->window == 0)
        return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(watch->display, watch->window, &attributes) == 0)
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

void window_watch_close(WindowWatch *watch)
{
    if (watch->display != nullptr)
        XCloseDisplay(watch->display);
    watch->display = nullptr;
}
