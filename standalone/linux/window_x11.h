// The program's look at its own top-level window through the X server: the helper program owns
// the window, and the program asks only whether it is still there and how large it is, to keep
// the size in the settings and to end when the user closes the window.
//
// Order of use, on the main thread: window_watch_open, any number of window_watch_size, then
// window_watch_close. Fails by return values; prints nothing.
#pragma once

#include <stdint.h>

typedef struct _XDisplay Display;

typedef struct WindowWatch {
    Display *display; // a connection of the program's own
    unsigned long window;
} WindowWatch;

// [main thread] Watches the X11 window id on the default display; false when there is no display.
bool window_watch_open(WindowWatch *watch, uintptr_t window);

// [main thread] True with the window's size while the window exists; false once it is gone.
bool window_watch_size(WindowWatch *watch, int32_t *width, int32_t *height);

// [main thread] Safe on a record that was never opened.
void window_watch_close(WindowWatch *watch);
