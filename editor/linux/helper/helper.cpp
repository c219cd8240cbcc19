// torvix-editor: the helper program that shows the editor page for one Linux plug-in editor.
//
// Why a process of its own: the page needs GTK 3 and WebKitGTK, and hosts are built on other
// toolkits (Ardour on GTK 2, others on Qt or their own); two toolkits and two main-loop owners in
// one process crash. And a crash of the web engine must end this helper, never the host and the
// user's session with it. Keep the module free of GTK, GLib and WebKit; do not fold this program
// back into the plug-in's process.
//
// Usage (the editor starts it; nothing else should):
//   torvix-editor --socket FD --parent XID --size WxH --page /folder/index.html
// FD is this process's end of the editor's socket (see frame.h); XID the host's X11 window to
// embed into through XEmbed, or 0 for a top-level window of its own. The helper reports its
// window's X11 id as its first frame, then serves the page until the editor asks it to quit, the
// socket closes, the host's window is destroyed, or the web engine dies.
#include <errno.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "editor/linux/helper/helper.h"

namespace {

bool helper_parse_number(const char *text, unsigned long long limit, unsigned long long *number)
{
    char *end = nullptr;
    errno = 0;
    *number = strtoull(text, &end, 10);
    return text[0] >= '0' && text[0] <= '9' && end != text && *end == '\0' && errno == 0 &&
           *number <= limit;
}

bool helper_parse_size(const char *text, int *width, int *height)
{
    const char *cross = strchr(text, 'x');
    if (cross == nullptr || cross - text > 8) {
        return false;
    }
    char first[9] = {};
    memcpy(first, text, (size_t)(cross - text));
    unsigned long long w, h;
    if (!helper_parse_number(first, 16384, &w) || !helper_parse_number(cross + 1, 16384, &h) ||
        w == 0 || h == 0) {
        return false;
    }
    *width = (int)w;
    *height = (int)h;
    return true;
}

bool helper_parse_arguments(int argc, char **argv, HelperOptions *options)
{
    if (argc != 9) {
        return false;
    }
    unsigned long long fd = 0, parent = 0;
    bool parsed = strcmp(argv[1], "--socket") == 0 && helper_parse_number(argv[2], 1023, &fd) &&
                  strcmp(argv[3], "--parent") == 0 &&
                  helper_parse_number(argv[4], UINT32_MAX, &parent) &&
                  strcmp(argv[5], "--size") == 0 &&
                  helper_parse_size(argv[6], &options->width, &options->height) &&
                  strcmp(argv[7], "--page") == 0 && argv[8][0] == '/';
    options->fd = (int)fd;
    options->parent = (unsigned long)parent;
    options->page = argv[8];
    return parsed;
}

} // namespace

int main(int argc, char **argv)
{
    HelperOptions options = {};
    if (!helper_parse_arguments(argc, argv, &options)) {
        fprintf(stderr, "torvix-editor: started by something other than the Torvix editor\n");
        return 2;
    }
    // The socket must not leak into the web engine's processes or a launched browser.
    int flags = fcntl(options.fd, F_GETFD);
    if (flags < 0 || fcntl(options.fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
        return 2;
    }
    // XEmbed exists only on X11; under Wayland this needs XWayland's DISPLAY.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        fprintf(stderr, "torvix-editor: no X11 display\n");
        return 1;
    }
    return helper_run(&options);
}
