// Opens the Linux editor in an 800 x 400 X11 window, as a host would, with every parameter at
// its default, waits for the page to speak and draw, and writes the window's pixels as a binary
// PPM. The main job makes out/editor-linux.png from it.
//   editor_linux_shot OUT.ppm
#include <stdio.h>

#include "linux_host.h"
#include "plugin/params.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: editor_linux_shot OUT.ppm\n");
        return 2;
    }
    LinuxHost host;
    if (!host_open_window(&host) || host_open_editor(&host, true, nullptr) == nullptr) {
        fprintf(stderr, "editor_linux_shot: no editor\n");
        return 1;
    }
    float defaults[PARAM_COUNT];
    param_defaults(defaults); // as a fresh plug-in shows itself
    for (uint32_t index = 0; index < PARAM_COUNT; ++index) {
        editor_set_parameter(host.editor, index, defaults[index]);
    }
    bool spoke = host_pump(&host, 10000, [&] { return !host.messages.empty(); });
    host_pump(&host, 1500, [] { return false; }); // the first frames after the page's script
    std::vector<uint32_t> pixels = host_grab(&host, 0, 0, 800, 400);
    editor_destroy(host.editor);
    host_close_window(&host);
    FILE *out = fopen(argv[1], "wb");
    if (!spoke || pixels.size() != 800 * 400 || out == nullptr) {
        fprintf(stderr, "editor_linux_shot: the page did not load\n");
        return 1;
    }
    fprintf(out, "P6\n800 400\n255\n");
    for (uint32_t pixel : pixels) {
        unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8),
                                (unsigned char)pixel};
        fwrite(rgb, 1, 3, out);
    }
    return fclose(out) == 0 ? 0 : 1;
}
