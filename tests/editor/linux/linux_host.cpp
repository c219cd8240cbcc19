/*
 * Drives the Linux editor from a test. It opens an X display and a parent window, then creates the
 * editor with callbacks that append gestures to LinuxHost::events and page texts to
 * LinuxHost::messages. It runs a bounded loop of poll on editor_fd followed by editor_idle. It
 * inspects /proc for child processes and open descriptors, and moves the pointer with XTest.
 * host_open_window must run before host_open_editor in child mode, and before host_grab or
 * host_drag, since these all use display and parent.
 */
#include "linux_host.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Set by each host_open_editor call, so only the host opened last receives messages from
// host_record_message.
LinuxHost *recording_host = nullptr; // the host whose hook records; the hook gets no user data

// Monotonic milliseconds, so deadlines are unaffected by changes to the wall clock.
int64_t now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// These callbacks get the LinuxHost back as user_data. The returned pointers stay valid only while
// the strings remain unchanged.
const char *host_module_dir(void *user_data)
{
    return ((LinuxHost *)user_data)->module_dir.c_str();
}

const char *host_resources_dir(void *user_data)
{
    return ((LinuxHost *)user_data)->resources_dir.c_str();
}

// The float is stored as its bit pattern, so NaN and -0 can be compared exactly.
void host_record(void *user_data, char kind, uint32_t index, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    ((LinuxHost *)user_data)->events.push_back({kind, index, bits});
}

void host_begin(void *user_data, uint32_t index, float value)
{
    host_record(user_data, 'b', index, value);
}

void host_edit(void *user_data, uint32_t index, float value)
{
    host_record(user_data, 's', index, value);
}

void host_end(void *user_data, uint32_t index, float value)
{
    host_record(user_data, 'e', index, value);
}

} // namespace

bool host_open_window(LinuxHost *host)
{
    // A busy virtual display may refuse a connection for a moment; retry, bounded.
    int64_t deadline = now_ms() + 3000;
    // Retries every 50 ms for up to 3 s.
    while ((host->display = XOpenDisplay(nullptr)) == nullptr && now_ms() < deadline) {
        usleep(50000);
    }
    if (host->display == nullptr) {
        return false;
    }
    int screen = DefaultScreen(host->display);
    host->parent = XCreateSimpleWindow(host->display, RootWindow(host->display, screen), 0, 0, 800,
                                       400, 0, 0, WhitePixel(host->display, screen));
    XMapWindow(host->display, host->parent);
    // XSync makes the window exist on the server before the editor is placed inside it.
    XSync(host->display, False);
    return true;
}

void host_close_window(LinuxHost *host)
{
    if (host->display != nullptr) {
        XDestroyWindow(host->display, host->parent);
        XCloseDisplay(host->display);
        host->display = nullptr;
    }
}

EditorHost *host_open_editor(LinuxHost *host, bool child, EditorHook hook)
{
    // Build locations are used only when the test has not set its own folders.
    if (host->module_dir.empty()) {
        host->module_dir = host_helper_dir();
    }
    if (host->resources_dir.empty()) {
        host->resources_dir = host_page_dir();
    }
    // The host itself is the user data, so the gesture functions above can cast it back.
    host->callbacks = {host,       "lv2",     host_module_dir, host_resources_dir,
                       host_begin, host_edit, host_end};
    host->hook = hook != nullptr ? hook : host_record_message;
    recording_host = host;
    // In child mode the parent window id travels as a pointer-sized value. The editor receives the
    // address of host->hook rather than the hook itself.
    host->editor = editor_create(child, child ? (void *)(uintptr_t)host->parent : nullptr,
                                 &host->callbacks, &host->hook, 800, 400, 6);
    return host->editor;
}

bool host_pump(LinuxHost *host, int ms, const std::function<bool()> &done)
{
    int64_t deadline = now_ms() + ms;
    for (;;) {
        // done is checked before the deadline, so a condition that already holds returns true even
        // when ms is 0.
        if (done()) {
            return true;
        }
        int left = (int)(deadline - now_ms());
        if (left <= 0) {
            return false;
        }
        struct pollfd readable = {editor_fd(host->editor), POLLIN, 0};
        // The wait is capped at 20 ms, so editor_idle runs at least that often even if the
        // descriptor never becomes readable. poll's result is not needed.
        poll(&readable, 1, left < 20 ? left : 20);
        editor_idle(host->editor);
        if (host->display != nullptr) {
            XSync(host->display, False);
        }
    }
}

void host_record_message(EditorHost *editor, const char *text)
{
    (void)editor;
    if (recording_host != nullptr) {
        recording_host->messages.push_back(text);
    }
}

const char *host_helper_dir()
{
    return TORVIX_HELPER_DIR;
}

const char *host_page_dir()
{
    return TORVIX_PAGE_DIR;
}

namespace {

// Calls found(pid, name) for each child process of this process.
template <typename Found> void host_each_child(Found found)
{
    DIR *proc = opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    pid_t self = getpid();
    while (struct dirent *entry = readdir(proc)) {
        char path[300];
        snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        FILE *stat = fopen(path, "r");
        if (stat == nullptr) {
            continue;
        }
        // "pid (name) state ppid": the name may hold spaces and parentheses.
        char line[512] = "";
        int pid = 0, ppid = 0;
        char state = 0;
        if (fgets(line, sizeof line, stat) != nullptr) {
            // The name runs from the first '(' to the last ')'. For example, "12 (a) b) S 7" gives
            // the name "a) b", state S and parent 7. Entries that are not processes fail fopen and
            // are skipped.
            const char *open = strchr(line, '(');
            const char *close = strrchr(line, ')');
            if (open != nullptr && close != nullptr && sscanf(line, "%d", &pid) == 1 &&
                sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
                found(pid, std::string(open + 1, close));
            }
        }
        fclose(stat);
    }
    closedir(proc);
}

} // namespace

int host_child_count()
{
    int count = 0;
    host_each_child([&](int, const std::string &) { ++count; });
    return count;
}

std::string host_child_names()
{
    std::string names;
    host_each_child([&](int pid, const std::string &name) {
        names += name + "[" + std::to_string(pid) + "] ";
    });
    return names;
}

void host_reap_ended()
{
    // WNOHANG returns 0 while children are still running and -1 when none are left, and either
    // ends the loop.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

int host_helper_pid()
{
    int helper = -1;
    host_each_child([&](int pid, const std::string &name) {
        // If several children match, the last one listed wins.
        if (name == "torvix-editor") {
            helper = pid;
        }
    });
    return helper;
}

int host_fd_count()
{
    int count = 0;
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return -1;
    }
    while (struct dirent *entry = readdir(fds)) {
        // Skips "." and "..".
        count += entry->d_name[0] != '.';
    }
    closedir(fds);
    return count - 1; // the listing's own descriptor
}

std::vector<uint32_t> host_grab(LinuxHost *host, int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    XImage *image = XGetImage(host->display, host->parent, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return pixels;
    }
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            // Pixels are stored row by row, with (column, row) at index row × width + column.
            // Masking to 24 bits drops anything above the RGB.
            pixels.push_back((uint32_t)XGetPixel(image, column, row) & 0xffffff);
        }
    }
    XDestroyImage(image);
    return pixels;
}

void host_drag(LinuxHost *host, int x, int y, int dx, int dy, bool release)
{
    // Integer steps end exactly at (x+dx, y+dy). For example, dx = 24 moves by 2 pixels per step.
    const int steps = 12;
    auto idle = [] { return false; };
    // Screen -1 means the screen the pointer is on. The pump after each event lets the editor
    // handle it before the next one.
    XTestFakeMotionEvent(host->display, -1, x, y, CurrentTime);
    host_pump(host, 60, idle);
    XTestFakeButtonEvent(host->display, 1, True, CurrentTime);
    host_pump(host, 60, idle);
    for (int step = 1; step <= steps; ++step) {
        XTestFakeMotionEvent(host->display, -1, x + dx * step / steps, y + dy * step / steps,
                             CurrentTime);
        host_pump(host, 30, idle);
    }
    if (release) {
        XTestFakeButtonEvent(host->display, 1, False, CurrentTime);
        host_pump(host, 60, idle);
    }
}

void host_click(LinuxHost *host, int x, int y)
{
    // A click is a drag of zero distance: a press, twelve stationary moves, then the release.
    host_drag(host, x, y, 0, 0);
}
