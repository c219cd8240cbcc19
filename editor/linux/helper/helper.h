// The helper program's own parts (torvix-editor; see helper.cpp for why it is a process of its
// own). Everything runs on the helper's one GTK main thread.
#pragma once

typedef struct HelperOptions {
    int fd;               // this end of the editor's socket
    unsigned long parent; // the host's X11 window, or 0 for a top-level window
    int width;
    int height;
    const char *page; // absolute path of index.html
} HelperOptions;

// Builds the window and the web view, reports the window to the editor, loads the page and runs
// the main loop until the helper should end. The process's exit status: 0 after a quit request,
// a closed socket or a destroyed parent window, 1 when anything failed.
int helper_run(const HelperOptions *options);
