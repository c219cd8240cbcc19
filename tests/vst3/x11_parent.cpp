// A host's window for the real Linux editor's tests (see x11_parent.h).
#include "tests/vst3/x11_parent.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Holds the display connection opened for this one window, so closing the window also closes that
// connection.
struct X11Parent {
    Display *display;
    Window window;
};

X11Parent *x11_parent_open(int width, int height)
{
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return nullptr;
    // Allocated with calloc because x11_parent_close releases it with free.
    X11Parent *parent = (X11Parent *)calloc(1, sizeof(X11Parent));
    parent->display = display;
    // The window sits at the root's (0, 0) with no border, so window and screen coordinates match;
    // x11_parent_capture and the XTest calls rely on that.
    parent->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, (unsigned)width,
                                         (unsigned)height, 0, 0, 0);
    XMapWindow(display, parent->window);
    // XSync makes the server create and map the window before its id is handed to a plug-in.
    XSync(display, False);
    return parent;
}

void x11_parent_close(X11Parent *parent)
{
    if (parent == nullptr)
        return;
    XDestroyWindow(parent->display, parent->window);
    XCloseDisplay(parent->display);
    free(parent);
}

uintptr_t x11_parent_id(const X11Parent *parent)
{
    return (uintptr_t)parent->window;
}

void x11_parent_drag_up(X11Parent *parent, int x, int y, int pixels)
{
    Display *display = parent->display;
    // Screen -1 means the pointer's current screen; the coordinates are screen coordinates.
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    // Eight moves, 40 ms apart. With pixels 80 each step rises 10 px. Step 8 computes pixels * 8 /
    // 8, so the pointer ends at exactly y - pixels.
    for (int step = 1; step <= 8; ++step) {
        usleep(40000);
        XTestFakeMotionEvent(display, -1, x, y - pixels * step / 8, 0);
        XSync(display, False);
    }
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

void x11_parent_click(X11Parent *parent, int x, int y)
{
    Display *display = parent->display;
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XSync(display, False);
    // The pauses let the page see the move, the press and the release as separate events.
    usleep(40000);
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    usleep(40000);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

bool x11_parent_key(X11Parent *parent, const char *keysym)
{
    Display *display = parent->display;
    KeySym symbol = XStringToKeysym(keysym);
    // The code is 0 when the name is unknown or no key produces the symbol.
    KeyCode code = symbol != NoSymbol ? XKeysymToKeycode(display, symbol) : 0;
    if (code == 0)
        return false;
    XTestFakeKeyEvent(display, code, True, 0);
    XSync(display, False);
    usleep(30000);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
    return true;
}

bool x11_parent_child_size(X11Parent *parent, int *width, int *height)
{
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(parent->display, parent->window, &root, &up, &children, &count))
        return false;
    bool found = false;
    XWindowAttributes attributes;
    // Only children[0] is read, the lowest child in stacking order; width and height stay
    // untouched when it cannot be read.
    if (count > 0 && XGetWindowAttributes(parent->display, children[0], &attributes)) {
        *width = attributes.width;
        *height = attributes.height;
        found = true;
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool x11_parent_capture(X11Parent *parent, int x, int y, int width, int height, uint32_t *pixels)
{
    // The root window holds what is on the screen; the parent sits at its top-left corner.
    XImage *image = XGetImage(parent->display, DefaultRootWindow(parent->display), x, y,
                              (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    // pixels must hold width * height values. The mask keeps only the low 24 bits of each pixel.
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column)
            pixels[row * width + column] = (uint32_t)XGetPixel(image, column, row) & 0xffffffu;
    }
    XDestroyImage(image);
    return true;
}

std::string x11_private_user_folders(const char *pattern)
{
    std::string root = pattern;
    // mkdtemp rewrites the trailing XXXXXX of root in place and returns null on failure.
    if (mkdtemp(&root[0]) == nullptr)
        return std::string();
    for (const char *name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        std::filesystem::create_directories(root + "/" + name);
        // Each variable is overwritten in this process's environment, so processes started after
        // this call inherit it.
        setenv(name, (root + "/" + name).c_str(), 1);
    }
    return root;
}
