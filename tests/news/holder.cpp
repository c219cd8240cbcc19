// A helper process of the news tests, on every platform:
//   torvix_news_holder hold SECONDS ROOT COMPONENT...
//     takes the lock of the file (created when missing) as another product of the vendor
//     would, creates ROOT/held once it holds it, and keeps it SECONDS seconds;
//   torvix_news_holder replace STEP ROOT TEXT_FILE COMPONENT...
//   torvix_news_holder sync STEP ROOT TEXT_FILE COMPONENT...
//     replaces the file with the text of TEXT_FILE (sync: the conditional replace with that
//     payload), ending itself abruptly at the STEP-th file-changing step (0: never).
// Exit codes: 0 done, 1 bad arguments, 2 the lock could not be had, 3 the store refused,
// 42 ended at the chosen step.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include "news/store.h"
#include "news/store_os.h"
#include "tests/news/recorder.h"

static const int ENDED_AT_STEP = 42;
static long steps_left;

static void count_step(void)
{
    if (--steps_left == 0) {
#ifdef _WIN32
        TerminateProcess(GetCurrentProcess(), ENDED_AT_STEP);
#else
        _exit(ENDED_AT_STEP);
#endif
    }
}

static std::vector<std::string> arguments(int argc, char **argv)
{
    std::vector<std::string> texts;
#ifdef _WIN32
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(bytes > 0 ? bytes - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], bytes, nullptr, nullptr);
        texts.push_back(text);
    }
    LocalFree(wide);
#else
    texts.assign(argv, argv + argc);
#endif
    return texts;
}

static void set_root(const std::string &root)
{
#ifdef _WIN32
    SetEnvironmentVariableA("APPDATA", root.c_str());
#else
    setenv("XDG_DATA_HOME", root.c_str(), 1);
#endif
}

static int hold(long seconds, const std::string &root, const char *const *components)
{
    char16_t *path = store_path(false, components);
    StoreFile *file = path ? store_os_open(path, STORE_OPEN_UPDATE, nullptr) : nullptr;
    free(path);
    uint64_t deadline = store_os_now_ms() + 10000;
    while (file && store_os_try_lock(file) != STORE_LOCK_TAKEN) {
        if (store_os_now_ms() > deadline) {
            return 2;
        }
        store_os_pause_ms(5);
    }
    if (!file) {
        return 2;
    }
    std::ofstream(root + "/held") << "held";
    store_os_pause_ms((unsigned)(seconds * 1000));
    store_os_close(file);
    return 0;
}

static int replace(const std::string &mode, const std::string &text_file,
                   const char *const *components)
{
    std::ifstream in(text_file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (mode == "replace") {
        return store_write(text.str().c_str(), components) == 0 ? 0 : 3;
    }
    SentMessages sent;
    size_t count = 0;
    while (components[count]) {
        ++count;
    }
    const char *folder = count == 2 ? components[0] : nullptr;
    store_sync(recording_editor(&sent), folder, components[count - 1], text.str().c_str(), "word");
    return sent.texts.empty() ? 0 : 3;
}

int main(int argc, char **argv)
{
    std::vector<std::string> args = arguments(argc, argv);
    bool hold_mode = args.size() >= 5 && args[1] == "hold";
    if (!hold_mode && (args.size() < 6 || (args[1] != "replace" && args[1] != "sync"))) {
        return 1;
    }
    set_root(args[3]);
    size_t first = hold_mode ? 4 : 5;
    std::vector<const char *> components;
    for (size_t i = first; i < args.size(); ++i) {
        components.push_back(args[i].c_str());
    }
    components.push_back(nullptr);
    if (hold_mode) {
        return hold(atol(args[2].c_str()), args[3], components.data());
    }
    steps_left = atol(args[2].c_str());
    if (steps_left > 0) {
        store_os_set_step_hook(count_step);
    }
    return replace(args[1], args[4], components.data());
}
