// Starting the news tests' helper program (torvix_news_holder, beside the test program) and
// waiting for it, always with a time limit: a child that outlives it is killed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

struct ChildProcess {
#ifdef _WIN32
    HANDLE process = nullptr;
#else
    pid_t pid = -1;
#endif
};

// Starts the helper with these arguments (after its own name); false when it cannot start.
bool child_start(ChildProcess *child, const std::vector<std::string> &arguments);

// The child's exit code, or -1 when it did not end within limit_ms (it is killed then) or was
// never started. Waits only once per child.
int child_wait(ChildProcess *child, int limit_ms);

// Starts a helper that holds the lock of the news file named by components below root for 30 s,
// and waits (at most 20 s) until it does; false when it cannot start or never gets the lock.
bool child_hold_lock(ChildProcess *holder, const std::filesystem::path &root,
                     const std::vector<std::string> &components);

// Ends the child at once if it still runs, and reaps it.
void child_kill(ChildProcess *child);
