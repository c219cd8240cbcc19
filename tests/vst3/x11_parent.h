// A host's window on the test's X display (a virtual one under xvfb-run): the parent the real
// Linux editor embeds into, placed at the screen's top-left corner, and real pointer input
// through the XTest extension.
#pragma once

#include <stdint.h>

#include <string>

typedef struct X11Parent X11Parent;

// A mapped width x height window at (0, 0); null without a display.
X11Parent *x11_parent_open(int width, int height);
void x11_parent_close(X11Parent *parent);

// The window's X11 id, as a host hands it to a plug-in.
uintptr_t x11_parent_id(const X11Parent *parent);

// A pointer drag pressed at (x, y) of the window and moved up by pixels in small steps.
void x11_parent_drag_up(X11Parent *parent, int x, int y, int pixels);

// A pointer click (button 1 pressed and released) at (x, y) of the window.
void x11_parent_click(X11Parent *parent, int x, int y);

// A key pressed and released, named as X names its key symbol ("j", "Return", "Escape"); false
// when the keyboard has no such key. The key goes where the server sends keyboard input: with
// no window manager, the window under the pointer.
bool x11_parent_key(X11Parent *parent, const char *keysym);

// The size of the window's first child (the embedded editor), false while it has none.
bool x11_parent_child_size(X11Parent *parent, int *width, int *height);

// The pixels (0xRRGGBB) of a width x height area at (x, y) of the window as the screen shows it,
// embedded editor included, row by row into pixels; false when the area cannot be read.
bool x11_parent_capture(X11Parent *parent, int x, int y, int width, int height, uint32_t *pixels);

// The per-user folders the news store and the web engine write (XDG data, cache and config),
// pointed into a fresh folder made from pattern (mkdtemp's, ending in "XXXXXX"), so an editor
// test touches nothing of the user's. The fresh folder, for the test to remove.
std::string x11_private_user_folders(const char *pattern);
