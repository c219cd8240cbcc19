// The Linux editor end to end: the real helper program and WebKitGTK under a virtual X display,
// driven through editor.h by a stand-in host with a real X11 parent window.
#include <fcntl.h>
#include <ftw.h>
// gtest first: X11 defines names (None, Bool) that gtest uses.
#include <gtest/gtest.h>
// clang-format off
#include "linux_host.h"
#include <X11/extensions/XTest.h>
// clang-format on

#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

const int LOAD_MS = 15000; // a cold web engine on a busy machine; the usual is well under 2 s
const int SETTLE_MS = 800; // for the page to draw what it was told

// Orphans of a killed helper (the web engine's processes) come back to this process, so the
// tests see any that outlive their helper.
const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

int64_t now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

int count_tree(const std::string &root)
{
    static int count;
    count = 0;
    nftw(
        root.c_str(),
        [](const char *, const struct stat *, int, struct FTW *) {
            ++count;
            return 0;
        },
        16, FTW_PHYS);
    return count;
}

void write_file(const std::string &path, const std::string &text, mode_t mode)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

float value_of(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Every test gets fresh per-user folders (data, cache, config, temporary files) under one
// temporary root, so nothing touches the user's own and leftovers can be counted.
class LinuxEditor : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(subreaper);
        char pattern[] = "/tmp/torvix-editor-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (const char *name : {"data", "cache", "config", "tmp", "bin"}) {
            mkdir((root + "/" + name).c_str(), 0700);
        }
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        ASSERT_TRUE(host_open_window(&host)) << "no X display: run under xvfb-run";
    }

    void TearDown() override
    {
        if (host.editor != nullptr) {
            editor_destroy(host.editor);
        }
        host_close_window(&host);
        nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }

    // Opens the editor in the parent window and runs the host's loop until the page has spoken
    // (its news request follows its "g" in the same script turn) and drawn.
    void open_loaded(EditorHook hook = nullptr)
    {
        ASSERT_NE(host_open_editor(&host, true, hook), nullptr);
        ASSERT_TRUE(host_pump(&host, LOAD_MS, [&] { return !host.messages.empty(); }))
            << "the page never spoke";
        host_pump(&host, SETTLE_MS, [] { return false; });
    }

    std::string root;
    LinuxHost host;
};

// The Drive knob's face, in the parent window.
const int DRIVE_X = 104, DRIVE_Y = 170;

std::vector<uint32_t> drive_knob(LinuxHost *host)
{
    return host_grab(host, DRIVE_X - 45, DRIVE_Y - 45, 90, 90);
}

TEST_F(LinuxEditor, ValuesSetBeforeThePageSpokeAndAfterMoveItsKnob)
{
    ASSERT_NE(host_open_editor(&host, true, nullptr), nullptr);
    EXPECT_NE(editor_window(host.editor), 0u);
    EXPECT_GE(editor_fd(host.editor), 0);
    // Sent before the page exists: it must still show them, from its own "g".
    const float before[6] = {25.0f, 60.0f, 40.0f, 100.0f, 100.0f, 0.0f};
    for (uint32_t index = 0; index < 6; ++index) {
        editor_set_parameter(host.editor, index, before[index]);
    }
    ASSERT_TRUE(host_pump(&host, LOAD_MS, [&] { return !host.messages.empty(); }));
    host_pump(&host, SETTLE_MS, [] { return false; });
    std::vector<uint32_t> at_25 = drive_knob(&host);

    editor_set_parameter(host.editor, 0, 90.0f);
    host_pump(&host, SETTLE_MS, [] { return false; });
    std::vector<uint32_t> at_90 = drive_knob(&host);
    EXPECT_NE(at_25, at_90) << "the knob did not move for the host's value";

    editor_set_parameter(host.editor, 0, 25.0f);
    host_pump(&host, SETTLE_MS, [] { return false; });
    EXPECT_EQ(drive_knob(&host), at_25) << "the knob did not come back to the same value";
    EXPECT_TRUE(host.events.empty()) << "the host's own values came back as gestures";
}

TEST_F(LinuxEditor, PointerDragOnDriveIsOneGestureWithRisingValues)
{
    open_loaded();
    editor_set_parameter(host.editor, 0, 25.0f);
    host_pump(&host, SETTLE_MS, [] { return false; });
    host_drag(&host, DRIVE_X, DRIVE_Y, 0, -60);
    host_pump(&host, 2000, [&] { return !host.events.empty() && host.events.back().kind == 'e'; });

    ASSERT_GE(host.events.size(), 3u);
    EXPECT_EQ(host.events.front().kind, 'b');
    EXPECT_EQ(host.events.back().kind, 'e');
    float previous = value_of(host.events.front().bits);
    EXPECT_GE(previous, 25.0f); // the gesture begins with the drag's first change
    for (size_t i = 0; i < host.events.size(); ++i) {
        const HostEvent &event = host.events[i];
        EXPECT_EQ(event.index, 0u);
        if (i > 0 && i + 1 < host.events.size()) {
            EXPECT_EQ(event.kind, 's') << "event " << i;
            EXPECT_GE(value_of(event.bits), previous);
            previous = value_of(event.bits);
        }
    }
    float last = value_of(host.events.back().bits);
    EXPECT_GT(last, 25.0f);
    EXPECT_LE(last, 100.0f);
    EXPECT_TRUE(isfinite(last));
}

// The helper's own window id, as the host's X server knows it, lives inside the parent window.
TEST_F(LinuxEditor, WindowIsAChildOfTheHostsWindow)
{
    open_loaded();
    Window root_window, parent_window, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(host.display, (Window)editor_window(host.editor), &root_window,
                           &parent_window, &children, &count));
    XFree(children);
    EXPECT_EQ(parent_window, host.parent);
}

TEST_F(LinuxEditor, VendorLinkStartsTheOpenerOnceWithItsUri)
{
    std::string log = root + "/opened.txt";
    write_file(root + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n", 0755);
    std::string path = root + "/bin:" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    open_loaded();
    host_click(&host, 710, 47); // the Manual plate
    host_pump(&host, 5000, [&] { return !read_lines(log).empty(); });
    host_pump(&host, 500, [] { return false; }); // room for a second, wrong start
    std::vector<std::string> opened = read_lines(log);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://vantle.audio/torvix-overdrive/manual");
}

// Waits, bounded, until no more than `children` child processes and `files` entries under root
// are left: the web engine's processes end shortly after their helper, taking their files.
void settle(const std::string &root, int children, int files)
{
    int64_t deadline = now_ms() + 5000;
    while ((host_child_count() > children || count_tree(root) > files) && now_ms() < deadline) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        usleep(20000);
    }
}

TEST_F(LinuxEditor, HundredOpenCloseCyclesLeaveNothingBehind)
{
    int fds = host_fd_count();
    int children = host_child_count();
    // One editor first: the graphics driver may make its per-user cache then, once for good.
    ASSERT_NE(host_open_editor(&host, true, nullptr), nullptr);
    editor_destroy(host.editor);
    host.editor = nullptr;
    settle(root, children, 1 << 30);
    int files = count_tree(root);
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_NE(host_open_editor(&host, cycle % 2 == 0, nullptr), nullptr) << "cycle " << cycle;
        editor_set_parameter(host.editor, 0, 50.0f);
        host_pump(&host, cycle % 10 == 0 ? 300 : 0, [] { return false; });
        editor_destroy(host.editor);
        host.editor = nullptr;
    }
    settle(root, children, files);
    EXPECT_EQ(host_child_count(), children);
    EXPECT_EQ(host_fd_count(), fds);
    EXPECT_EQ(count_tree(root), files);
    EXPECT_EQ(count_tree(root + "/tmp"), 1) << "temporary files left";
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each way the editor cannot start: null within the time, one line on standard error, and no
// process or descriptor left. The environment changes are undone after each row.
TEST_F(LinuxEditor, FailuresToStartReturnNullQuicklyAndLeaveNothing)
{
    std::string helper = read_file(std::string(host_helper_dir()) + "/torvix-editor");
    ASSERT_FALSE(helper.empty());
    std::string display = getenv("DISPLAY");
    struct Row {
        const char *name;
        std::function<void()> arrange; // sets module_dir or the environment
        int limit_ms;
    } rows[] = {
        {"helper missing", [&] { host.module_dir = root + "/tmp"; }, 2000},
        {"helper not executable",
         [&] {
             mkdir((root + "/noexec").c_str(), 0700);
             write_file(root + "/noexec/torvix-editor", helper, 0644);
             host.module_dir = root + "/noexec";
         },
         2000},
        {"web engine missing",
         [&] {
             // An unloadable library where the loader looks first stands for a missing one.
             mkdir((root + "/lib").c_str(), 0700);
             write_file(root + "/lib/libwebkit2gtk-4.1.so.0", "", 0644);
             setenv("LD_LIBRARY_PATH", (root + "/lib").c_str(), 1);
         },
         2000},
        {"no X display", [] { unsetenv("DISPLAY"); }, 2000},
        {"helper never answers",
         [&] {
             mkdir((root + "/silent").c_str(), 0700);
             write_file(root + "/silent/torvix-editor", "#!/bin/sh\nexec sleep 60\n", 0755);
             host.module_dir = root + "/silent";
         },
         5000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host.module_dir.clear();
        int fds = host_fd_count();
        int children = host_child_count();
        row.arrange();
        int64_t start = now_ms();
        EditorHost *editor = host_open_editor(&host, true, nullptr);
        int64_t took = now_ms() - start;
        unsetenv("LD_LIBRARY_PATH");
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(editor, nullptr);
        if (editor != nullptr) {
            editor_destroy(editor);
        }
        host.editor = nullptr;
        EXPECT_LT(took, row.limit_ms);
        settle(root, children, 1 << 30);
        EXPECT_EQ(host_child_count(), children);
        EXPECT_EQ(host_fd_count(), fds);
    }
}

// A helper killed mid-drag: the host gets the gesture's end, its loop never spins on the dead
// socket, nothing it calls fails, and the next editor opens as usual.
TEST_F(LinuxEditor, HelperKilledMidDragEndsTheGestureAndTheNextOpenWorks)
{
    open_loaded();
    host_drag(&host, DRIVE_X, DRIVE_Y, 0, -40, false);
    ASSERT_TRUE(host_pump(&host, 2000, [&] { return !host.events.empty(); }));
    ASSERT_EQ(host.events.front().kind, 'b');
    int helper = host_helper_pid();
    ASSERT_GT(helper, 0);
    kill(helper, SIGKILL);
    EXPECT_TRUE(host_pump(&host, 3000, [&] { return host.events.back().kind == 'e'; }));
    EXPECT_EQ(host.events.back().index, 0u);
    XTestFakeButtonEvent(host.display, 1, False, CurrentTime);
    XSync(host.display, False);

    struct pollfd readable = {editor_fd(host.editor), POLLIN, 0};
    EXPECT_EQ(poll(&readable, 1, 100), 0) << "a host's run loop would spin on this descriptor";
    editor_set_parameter(host.editor, 0, 10.0f); // would raise SIGPIPE on a careless write
    editor_send_message(host.editor, "kuvraV1initDone");
    editor_idle(host.editor);
    editor_destroy(host.editor);
    host.editor = nullptr;
    EXPECT_EQ(host_helper_pid(), -1);

    host.messages.clear();
    open_loaded();
}

// The host destroys its window under the editor: the helper notices and ends by itself.
TEST_F(LinuxEditor, HelperEndsWhenTheHostsWindowIsDestroyed)
{
    open_loaded();
    XDestroyWindow(host.display, host.parent);
    XSync(host.display, False);
    host.parent = XCreateSimpleWindow(host.display, DefaultRootWindow(host.display), 0, 0, 10, 10,
                                      0, 0, 0); // for the fixture to destroy
    EXPECT_TRUE(host_pump(&host, 3000, [] { return host_helper_pid() == -1; }));
}

} // namespace
