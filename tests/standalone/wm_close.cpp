// torvix-wm-close: asks a top-level window to close as a window manager does when the user
// clicks its close button (WM_DELETE_WINDOW), on a display that has no window manager.
// usage: torvix-wm-close WINDOW_ID    exit status 0 sent, 1 not
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    char *end = nullptr;
    unsigned long window = argc == 2 ? strtoul(argv[1], &end, 0) : 0;
    Display *display = window != 0 && *end == '\0' ? XOpenDisplay(nullptr) : nullptr;
    if (display == nullptr) {
        fputs("usage: torvix-wm-close WINDOW_ID (with a display)\n", stderr);
        return 1;
    }
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return sent != 0 ? 0 : 1;
}
