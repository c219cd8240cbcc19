// A stand-in host for the Linux editor: a real X11 parent window, the editor opened through
// editor.h as a module wrapper would, and a run loop that watches editor_fd and calls
// editor_idle. Every wait is bounded by a deadline in milliseconds.
#pragma once

#include <X11/Xlib.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"

struct HostEvent {
    char kind; // 'b', 's' or 'e'
    uint32_t index;
    uint32_t bits;
};

struct LinuxHost {
    Display *display = nullptr;
    Window parent = 0;
    EditorHost *editor = nullptr;
    EditorCallbacks callbacks = {};
    EditorHook hook = nullptr;
    std::string module_dir; // folder of the helper program
    std::string resources_dir;
    std::vector<HostEvent> events;
    std::vector<std::string> messages; // module texts the page sent, when hook is the recorder
};

// Opens the display and a mapped 800 x 400 top-level window; false without a display.
bool host_open_window(LinuxHost *host);
void host_close_window(LinuxHost *host);

// Fills in the callbacks (recording gestures) and opens the editor in the parent window, or as
// a top-level window when child is false. hook may be null for the recording hook.
EditorHost *host_open_editor(LinuxHost *host, bool child, EditorHook hook);

// Runs the host's loop: waits on editor_fd and calls editor_idle, until done() holds or ms
// milliseconds passed; returns done()'s last answer.
bool host_pump(LinuxHost *host, int ms, const std::function<bool()> &done);

// The recording hook: appends the page's module text to the host's messages.
void host_record_message(EditorHost *editor, const char *text);

// The folder holding the helper program and the page, as the build placed them.
const char *host_helper_dir();
const char *host_page_dir();

// Child processes of this process (with this process a subreaper, the web engine's processes
// too once their helper has gone), and its open descriptors.
int host_child_count();

// The names and ids of the child processes, for failure messages.
std::string host_child_names();

// Reaps every child process that has ended (only while no editor is open: an editor reaps its
// own helper).
void host_reap_ended();

// The id of a child process running the helper program, or -1.
int host_helper_pid();
int host_fd_count();

// Presses the first button at (x, y) of the parent window, moves it by (dx, dy) in steps while
// the host's loop runs, and releases it there (XTest: the server sees a real pointer).
void host_drag(LinuxHost *host, int x, int y, int dx, int dy, bool release = true);
void host_click(LinuxHost *host, int x, int y);

// A region's pixels of the parent window (with the editor inside it), 0xRRGGBB each.
std::vector<uint32_t> host_grab(LinuxHost *host, int x, int y, int width, int height);
