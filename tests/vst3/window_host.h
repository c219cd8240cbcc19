// What the editor tests of both plug-in formats share (Windows tree, under Wine): a host GUI
// thread that pumps with a limit, work run on a second thread while it pumps, a watchdog, wide
// file helpers for test copies of the bundles, the host's parent window, and the WebView2 test
// double bound to the copy a test module loads.
//
// Every wait has a limit. A hang inside the editor (whose waits have none) ends the process
// through the watchdog with a message naming the test, rather than stalling the run.
#pragma once

#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/editor/windows/webview2_double/webview2_double.h"

// ---- Text and files ------------------------------------------------------------------------------

std::wstring wh_wide(const std::string &utf8);
std::string wh_utf8(const std::wstring &wide);

// Creates every missing folder of an absolute path; false on failure.
bool wh_make_folders(const std::wstring &path);
bool wh_copy_file(const std::wstring &from, const std::wstring &to);

// Writes bytes as the whole file, making its folders; false on failure.
bool wh_write_file(const std::wstring &path, const std::string &bytes);

// A fresh per-user folder with one news text stored, set as this process's "APPDATA" (Wine
// ignores a value exported from outside); removed with wh_remove_tree.
std::wstring wh_news_app_data(const char *folder_name, const std::string &news);
// Copies the plain files of a folder (not its subfolders) into another; false on failure.
bool wh_copy_folder_files(const std::wstring &from, const std::wstring &to);
// Deletes a folder and everything in it; a missing folder is no failure.
void wh_remove_tree(const std::wstring &path);

// A fresh folder of this process under the temporary folder, without a trailing backslash.
std::wstring wh_scratch_folder(const wchar_t *name);

// [before any editor opens] Points this process's temporary folder (TMP and TEMP) at a fresh folder
// of its own, so that the web views' user data folders of this test and of other test processes
// sharing the Wine prefix never meet. Returns the folder.
std::wstring wh_private_temp(const wchar_t *name);

// Names in the temporary folder that begin with "zed" (the web views' user data folders and
// their reservations).
std::vector<std::wstring> wh_user_data_names();

// [host GUI thread] The names not in `before` that are still there after up to limit_ms. Tests of
// other processes may share the temporary folder, so a name that comes and goes is theirs; one
// that stays was left behind.
std::vector<std::wstring> wh_user_data_left(const std::vector<std::wstring> &before,
                                            DWORD limit_ms = 10000);

// ---- Threads and waits ---------------------------------------------------------------------------

// [any thread] Ends the process with a message naming what hung.
void wh_hang(const char *what);

// [host GUI thread] Runs this thread's messages until done() holds or limit_ms passed; false on
// time-out.
bool wh_pump_until(const std::function<bool()> &done, DWORD limit_ms);

// [host GUI thread] Runs work on a thread of its own while this thread keeps pumping messages
// (gestures reach the host only through its message loop); false when it did not finish within
// limit_ms, in which case the process ends, since the hung threads hold the editor's state.
bool wh_run_beside(const std::function<void()> &work, DWORD limit_ms);

// Ends the process when a test runs longer than its limit.
struct WhWatchdog {
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
    DWORD limit_ms = 0;
    std::string name;
};
void wh_watchdog_start(WhWatchdog *watchdog, const char *name, DWORD limit_ms);
void wh_watchdog_stop(WhWatchdog *watchdog);

// ---- Windows -------------------------------------------------------------------------------------

// [host GUI thread] A host's plug-in window: overlapped, 800 x 400 client area, shown.
HWND wh_parent_open();
void wh_parent_close(HWND parent);

// [host GUI thread] Class names of the windows directly inside parent.
std::vector<std::string> wh_child_classes(HWND parent);
bool wh_class_registered(const std::string &name);

// [any thread] Threads of this process.
int wh_thread_count();

// ---- The WebView2 test double --------------------------------------------------------------------

// Loads the double copied at path and binds its control exports; the editor, loading the same
// file, reaches the same instance. False when it cannot be loaded or lacks an export.
bool wh_double_bind(Wv2Double *api, const std::wstring &path);

// The texts posted to the page so far, as UTF-8, in order, from index `from` on.
std::vector<std::string> wh_posted(Wv2Double *api, int from = 0);

// The page's parameter updates among them: "s 0000000i xxxxxxxx" as (index, value) pairs.
struct WhUpdate {
    uint32_t index;
    float value;
    bool operator==(const WhUpdate &other) const
    {
        return index == other.index && value == other.value;
    }
};
std::vector<WhUpdate> wh_updates(Wv2Double *api, int from = 0);
std::ostream &operator<<(std::ostream &out, const WhUpdate &update);

// [host GUI thread] Plays a page message through the double from a second thread while this one
// pumps; the HRESULT of the page's handler.
HRESULT wh_page_says(Wv2Double *api, const wchar_t *text);

// The page's text for one gesture step: kind 'b', 's' or 'e', index and value bits.
std::wstring wh_gesture_text(char kind, uint32_t index, float value);
