// The Linux editor end to end: the real helper program and WebKitGTK under a virtual X display,
// driven through editor.h by a stand-in host with a real X11 parent window.
#include <fcntl.h>
#include <dirent.h>
#include <ftw.h>
// gtest first: X11 defines names (None, Bool) that gtest uses.
#include <gtest/gtest.h>
// clang-format off
#include "linux_host.h"
#include "news/protocol.h"
#include <X11/Xutil.h>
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

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const int LOAD_MS = 15000; // a cold web engine on a busy machine; the usual is well under 2 s
const int SETTLE_MS = 800; // for the page to draw what it was told

// Orphans of a killed helper (the web engine's processes) come back to this process, so the
// tests see any that outlive their helper.
const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;

// In sanitizer builds the helper is instrumented too. GTK and WebKit keep their one-time
// allocations to the end, which are not ours to report, and scanning them at exit would outlast
// the editor's one-second quit. This process read its own options at start and keeps them.
const bool helper_without_leak_check = setenv("ASAN_OPTIONS", "detect_leaks=0", 1) == 0;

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

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
        ASSERT_TRUE(subreaper && helper_without_leak_check);
        host_reap_ended(); // what earlier tests' helpers left to this subreaper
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

// Waits, bounded, until no more than `children` child processes and `files` entries under root
// are left: the web engine's processes end shortly after their helper, taking their files.
void settle(const std::string &root, int children, int files)
{
    int64_t deadline = now_ms() + 5000;
    while ((host_child_count() > children || count_tree(root) > files) && now_ms() < deadline) {
        host_reap_ended();
        usleep(20000);
    }
}

// The Drive knob's face, in the parent window.
const int DRIVE_X = 104, DRIVE_Y = 184; // the centre of Drive's knob on the 800 x 400 page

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

// A page in a folder whose name needs percent-encoding (a space, non-ASCII, '#', '%') still
// loads and is recognised as our own page, so it may talk to the plug-in.
TEST_F(LinuxEditor, PageInAFolderWithAnAwkwardNameSpeaks)
{
    std::string folder = root + "/Plug-ins \xc3\xa9t\xc3\xa9 #1 100%";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    DIR *page = opendir(host_page_dir());
    ASSERT_NE(page, nullptr);
    while (struct dirent *entry = readdir(page)) {
        if (entry->d_type == DT_REG) {
            std::string name = entry->d_name;
            write_file(folder + "/" + name, read_file(std::string(host_page_dir()) + "/" + name),
                       0644);
        }
    }
    closedir(page);
    host.resources_dir = folder;
    open_loaded();
}

// The host gives the editor half its size: the helper's window follows and the page scales the
// pedal down with it, so Drive's knob moves to half its place and the freed area is the host's.
// Lit segments of the meters' strips (green into amber), left and right of the footswitch.
int lit_meter_pixels(LinuxHost *host)
{
    int lit = 0;
    for (int strip_x : {122, 537}) {
        for (uint32_t pixel : host_grab(host, strip_x, 313, 160, 10)) {
            int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
            lit += g > 100 && g > b + 50 && r + g > 200;
        }
    }
    return lit;
}

// Levels from the module light the meters' strips and silence puts them out again (after the
// peak mark's hold and the release); the knobs stay as they were.
TEST_F(LinuxEditor, LevelsLightTheMeterStripsAndSilencePutsThemOut)
{
    open_loaded();
    EXPECT_LT(lit_meter_pixels(&host), 10) << "meters lit before any level";
    std::vector<uint32_t> knob = drive_knob(&host);
    editor_set_levels(host.editor, -12.0f, -3.0f);
    EXPECT_TRUE(host_pump(&host, 3000, [&] { return lit_meter_pixels(&host) > 400; }))
        << "the meters did not light: " << lit_meter_pixels(&host);
    EXPECT_EQ(drive_knob(&host), knob);
    editor_set_levels(host.editor, -60.0f, -60.0f);
    EXPECT_TRUE(host_pump(&host, 8000, [&] { return lit_meter_pixels(&host) < 10; }))
        << "the meters did not go out: " << lit_meter_pixels(&host);
    EXPECT_TRUE(host.events.empty()) << "levels came back as gestures";
}

// A click on the page's A/B switch reaches the module hook as the slot the page puts aside.
TEST_F(LinuxEditor, ABSwitchStoresTheSlotThroughTheHook)
{
    open_loaded();
    host.messages.clear();
    host_click(&host, 226, 361); // the A/B plate beside the maker's name
    EXPECT_TRUE(host_pump(&host, 3000, [&] {
        for (const std::string &text : host.messages)
            if (text.rfind("abV1 set A ", 0) == 0)
                return true;
        return false;
    })) << "no slot stored";
    EXPECT_TRUE(host.events.empty()) << "a switch to an unset slot moves nothing";
}

TEST_F(LinuxEditor, ResizeScalesThePage)
{
    open_loaded();
    const uint32_t host_white = 0xffffff;
    ASSERT_NE(host_grab(&host, 600, 300, 1, 1)[0], host_white);
    editor_resize(host.editor, 400, 200);
    EXPECT_TRUE(
        host_pump(&host, 3000, [&] { return host_grab(&host, 600, 300, 1, 1)[0] == host_white; }));
    host_pump(&host, SETTLE_MS, [] { return false; });
    XWindowAttributes attributes;
    ASSERT_TRUE(
        XGetWindowAttributes(host.display, (Window)editor_window(host.editor), &attributes));
    EXPECT_EQ(attributes.width, 400);
    EXPECT_EQ(attributes.height, 200);
    // The knob's dark face at half the distance, where the full-size page has the label plate.
    std::vector<uint32_t> knob = host_grab(&host, DRIVE_X / 2 - 5, DRIVE_Y / 2 - 5, 10, 10);
    int dark = 0;
    for (uint32_t pixel : knob) {
        dark += ((pixel >> 16) & 0xff) < 80 && ((pixel >> 8) & 0xff) < 80 && (pixel & 0xff) < 80;
    }
    EXPECT_GT(dark, 50) << "no knob face at the scaled place";
}

// Values and module texts from another thread while the user drags on the host's thread: no
// frame is torn (the drag still arrives as one paired gesture) and nothing deadlocks.
TEST_F(LinuxEditor, ValuesFromAnotherThreadDuringADrag)
{
    open_loaded();
    editor_set_parameter(host.editor, 0, 25.0f);
    host_pump(&host, SETTLE_MS, [] { return false; });
    std::atomic<bool> stop(false);
    std::atomic<int> sent(0);
    std::thread automation([&] {
        for (int step = 0; !stop && step < 200000; ++step) {
            editor_set_parameter(host.editor, 1 + step % 4, (float)(step % 100));
            editor_send_message(host.editor, "kuvraV1 unknownReply ignored by the page");
            ++sent;
            usleep(500);
        }
    });
    host_drag(&host, DRIVE_X, DRIVE_Y, 0, -60);
    host_pump(&host, 2000, [&] { return !host.events.empty() && host.events.back().kind == 'e'; });
    stop = true;
    automation.join(); // its loop ends within one step of stop
    EXPECT_GT(sent.load(), 10);
    int begins = 0, ends = 0;
    for (const HostEvent &event : host.events) {
        EXPECT_EQ(event.index, 0u);
        begins += event.kind == 'b';
        ends += event.kind == 'e';
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back().kind, 'e');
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

// The size the window asks for in its WM_NORMAL_HINTS: minimum and base, as "WxH WxH".
std::string hinted_size(Display *display, Window window)
{
    XSizeHints hints = {};
    long supplied = 0;
    if (!XGetWMNormalHints(display, window, &hints, &supplied)) {
        return "no hints";
    }
    char text[64];
    snprintf(text, sizeof text, "%dx%d %dx%d", (hints.flags & PMinSize) ? hints.min_width : -1,
             (hints.flags & PMinSize) ? hints.min_height : -1,
             (hints.flags & PBaseSize) ? hints.base_width : -1,
             (hints.flags & PBaseSize) ? hints.base_height : -1);
    return text;
}

// A host that wraps the window in its own toolkit sizes it from what it finds the moment it has
// the id, with no time for the helper to lay out its page: the window must be at the editor's
// size and ask for it in its hints by then, or the host's window stays one pixel high. A resize
// asks for the new size, smaller included.
TEST_F(LinuxEditor, WindowAsksForItsSizeFromTheMomentTheHostHasIt)
{
    ASSERT_NE(host_open_editor(&host, true, nullptr), nullptr);
    Window window = (Window)editor_window(host.editor);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(host.display, window, &attributes));
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 400);
    EXPECT_EQ(hinted_size(host.display, window), "800x400 800x400");

    editor_resize(host.editor, 400, 200);
    EXPECT_TRUE(host_pump(&host, 3000, [&] {
        return hinted_size(host.display, window) == "400x200 400x200";
    })) << hinted_size(host.display, window);
}

TEST_F(LinuxEditor, VendorLinkStartsTheOpenerOnceWithItsUri)
{
    std::string log = root + "/opened.txt";
    write_file(root + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n", 0755);
    std::string path = root + "/bin:" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    open_loaded();
    host_click(&host, 710, 77); // the Manual plate
    host_pump(&host, 5000, [&] { return !read_lines(log).empty(); });
    host_pump(&host, 500, [] { return false; }); // room for a second, wrong start
    std::vector<std::string> opened = read_lines(log);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://vantle.audio/torvix-overdrive/manual");
}

// Links of every other class start nothing: a script link, file links naming a server (in
// either case), a registered protocol, a data URI. Only the web link reaches the opener, once.
TEST_F(LinuxEditor, OnlyWebLinksStartTheOpener)
{
    std::string log = root + "/opened.txt";
    write_file(root + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + log + "'\n", 0755);
    std::string path = root + "/bin:" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    host.resources_dir = TORVIX_LINKS_PAGE_DIR;
    open_loaded();
    const int tiles[][2] = {{400, 100}, {666, 100}, {133, 300}, {400, 300}, {666, 300}, {133, 100}};
    for (const auto &tile : tiles) {
        host_click(&host, tile[0], tile[1]);
        host_pump(&host, 400, [] { return false; });
    }
    host_pump(&host, 3000, [&] { return !read_lines(log).empty(); });
    host_pump(&host, 500, [] { return false; });
    std::vector<std::string> opened = read_lines(log);
    EXPECT_EQ(opened, std::vector<std::string>{"https://vantle.audio/links-test"});
}

TEST_F(LinuxEditor, HundredOpenCloseCyclesLeaveNothingBehind)
{
    settle(root, 0, 1 << 30);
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
    EXPECT_EQ(host_child_count(), children) << host_child_names();
    EXPECT_EQ(host_fd_count(), fds);
    EXPECT_EQ(count_tree(root), files);
    EXPECT_EQ(count_tree(root + "/tmp"), 1) << "temporary files left";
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
        EXPECT_EQ(host_child_count(), children) << host_child_names();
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

// The host crashes with the editor open (a child process here, ending without editor_destroy):
// the helper sees its socket close and ends by itself, with its web engine.
TEST_F(LinuxEditor, HelperEndsWhenTheHostDiesWithoutClosing)
{
    pid_t crashing = fork();
    ASSERT_GE(crashing, 0);
    if (crashing == 0) {
        LinuxHost doomed;
        bool spoke = host_open_window(&doomed) && host_open_editor(&doomed, true, nullptr) &&
                     host_pump(&doomed, LOAD_MS, [&] { return !doomed.messages.empty(); });
        _exit(spoke ? 0 : 1);
    }
    int status = -1;
    int64_t deadline = now_ms() + LOAD_MS + 5000;
    while (waitpid(crashing, &status, WNOHANG) == 0 && now_ms() < deadline) {
        usleep(20000);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the crashing host never loaded";
    // Its helper is now this subreaper's child until it ends.
    settle(root, 0, 1 << 30);
    EXPECT_EQ(host_child_count(), 0) << host_child_names();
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

// The page's news requests as each editor sent them, then served by the real news hook.
struct NewsRequest {
    EditorHost *editor;
    std::string text;
};
std::vector<NewsRequest> news_requests;

void news_hook(EditorHost *editor, const char *text)
{
    news_requests.push_back({editor, text});
    host_record_message(editor, text);
    kuvra_handle_message(editor, text);
}

std::vector<std::string> requests_of(EditorHost *editor, const std::string &head)
{
    std::vector<std::string> found;
    for (const NewsRequest &request : news_requests) {
        if (request.editor == editor && request.text.compare(0, head.size(), head) == 0) {
            found.push_back(request.text.substr(head.size()));
        }
    }
    return found;
}

// Runs both hosts' loops in turn until done() holds or ms milliseconds passed.
bool pump_both(LinuxHost *a, LinuxHost *b, int ms, const std::function<bool()> &done)
{
    int64_t deadline = now_ms() + ms;
    while (!done()) {
        if (now_ms() >= deadline) {
            return false;
        }
        host_pump(a, 10, [] { return false; });
        host_pump(b, 10, [] { return false; });
    }
    return true;
}

// The only file in a folder, read whole; "" when there is none.
std::string only_file_in(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *entry = readdir(dir)) {
            if (entry->d_type == DT_REG) {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    return names.size() == 1 ? read_file(folder + "/" + names[0]) : "";
}

// News from the real page in the real store under XDG_DATA_HOME: the first editor publishes the
// release's news, the user marks it read in one editor, and a second editor, which still thinks
// it unread, meets a conflict and keeps the first one's record instead of overwriting it.
TEST_F(LinuxEditor, NewsPublishedMarkedReadAndAConflictBetweenTwoEditors)
{
    news_requests.clear();
    const std::string release = "6b1c8e80 Torvix Overdrive 1.1";
    const std::string latest_folder = root + "/data/Vantle.AUDIO/torvix-overdrive";
    const std::string sync_latest = "kuvraV1 syncLatest torvix-overdrive ";
    auto idle = [] { return false; };

    open_loaded(news_hook);
    EditorHost *first = host.editor;
    ASSERT_TRUE(host_pump(&host, 5000, [&] {
        return !requests_of(first, "kuvraV1 syncNews ").empty();
    })) << "the first editor did not publish the release's news";
    host_pump(&host, 300, idle);
    EXPECT_EQ(read_file(root + "/data/Vantle.AUDIO/kuvra-news").compare(0, release.size(), release),
              0);

    // The second editor's window opens over the first, at the same place.
    LinuxHost second;
    ASSERT_TRUE(host_open_window(&second));
    ASSERT_NE(host_open_editor(&second, true, news_hook), nullptr);
    EditorHost *other = second.editor;
    EXPECT_TRUE(pump_both(&host, &second, LOAD_MS,
                          [&] { return !requests_of(other, "kuvraV1 init ").empty(); }));
    pump_both(&host, &second, SETTLE_MS, idle);
    EXPECT_TRUE(requests_of(other, "kuvraV1 syncNews ").empty()) << "the news was published twice";

    // Marked read in the second editor: its record is stored.
    host_click(&second, 610, 77); // News
    pump_both(&host, &second, 500, idle);
    host_click(&second, 574, 272); // Mark as read
    ASSERT_TRUE(
        pump_both(&host, &second, 3000, [&] { return !requests_of(other, sync_latest).empty(); }));
    pump_both(&host, &second, 300, idle);
    std::string stored = only_file_in(latest_folder);
    ASSERT_EQ(requests_of(other, sync_latest).size(), 1u);
    EXPECT_EQ("- " + stored, requests_of(other, sync_latest)[0]);

    // The first editor still thinks the news unread: its write expects no record, meets the
    // second's, and takes it instead of writing over it.
    XRaiseWindow(host.display, host.parent);
    XSync(host.display, False);
    host_click(&host, 610, 77);
    pump_both(&host, &second, 500, idle);
    host_click(&host, 574, 272);
    ASSERT_TRUE(
        pump_both(&host, &second, 3000, [&] { return !requests_of(first, sync_latest).empty(); }));
    pump_both(&host, &second, 500, idle);
    std::vector<std::string> attempts = requests_of(first, sync_latest);
    ASSERT_EQ(attempts.size(), 1u) << "the conflict was answered by writing again";
    EXPECT_EQ(attempts[0].compare(0, 2, "- "), 0);
    EXPECT_EQ(only_file_in(latest_folder), stored);

    editor_destroy(second.editor);
    host_close_window(&second);
}

} // namespace
