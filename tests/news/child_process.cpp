/*
 * Starts the helper program beside the running test program (CreateProcessW on Windows,
 * posix_spawn elsewhere), then waits for or kills it. ChildProcess holds one process handle or
 * pid; child_wait and child_kill clear it once the child is reaped, so a second wait returns -1
 * and a second kill does nothing. child_hold_lock builds on child_start and polls until a file
 * named held appears under root.
 */
#include "tests/news/child_process.h"

#include <chrono>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <shellapi.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

namespace fs = std::filesystem;

#ifdef _WIN32

static fs::path helper_program()
{
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // GetModuleFileNameW returns the count of characters written, so the wstring takes exactly
    // that prefix of self.
    return fs::path(std::wstring(self, length)).parent_path() / L"torvix_news_holder.exe";
}

static std::wstring wide(const std::string &utf8)
{
    return fs::u8path(utf8).wstring();
}

bool child_start(ChildProcess *child, const std::vector<std::string> &arguments)
{
    // Test arguments hold no quotes or trailing backslashes, so plain quoting is enough.
    std::wstring line = L"\"" + helper_program().wstring() + L"\"";
    for (const std::string &argument : arguments) {
        line += L" \"" + wide(argument) + L"\"";
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    // CreateProcessW may write into the command-line buffer, so a writable &line[0] is passed
    // rather than c_str().
    if (!CreateProcessW(helper_program().c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
        return false;
    }
    // Only the process handle is kept; the thread handle is closed at once because nothing waits
    // on it.
    CloseHandle(started.hThread);
    child->process = started.hProcess;
    return true;
}

int child_wait(ChildProcess *child, int limit_ms)
{
    if (!child->process) {
        return -1;
    }
    DWORD code = (DWORD)-1;
    // Any result other than WAIT_OBJECT_0, a timeout or a failed wait, kills the child and reports
    // -1.
    if (WaitForSingleObject(child->process, (DWORD)limit_ms) != WAIT_OBJECT_0) {
        child_kill(child);
        return -1;
    }
    GetExitCodeProcess(child->process, &code);
    CloseHandle(child->process);
    child->process = nullptr;
    return (int)code;
}

void child_kill(ChildProcess *child)
{
    if (child->process) {
        TerminateProcess(child->process, 9);
        WaitForSingleObject(child->process, 10000);
        CloseHandle(child->process);
        child->process = nullptr;
    }
}

#else

static std::string helper_program()
{
    return (fs::read_symlink("/proc/self/exe").parent_path() / "torvix_news_holder").string();
}

bool child_start(ChildProcess *child, const std::vector<std::string> &arguments)
{
    std::string program = helper_program();
    // posix_spawn takes non-const char pointers, so the arguments are copied into copies, whose
    // buffers must outlive the call; argv[0] is the program path.
    std::vector<char *> argv{&program[0]};
    std::vector<std::string> copies(arguments);
    for (std::string &argument : copies) {
        argv.push_back(&argument[0]);
    }
    argv.push_back(nullptr);
    return posix_spawn(&child->pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

int child_wait(ChildProcess *child, int limit_ms)
{
    if (child->pid < 0) {
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so this polls every 2 ms until
    // the deadline.
    while (waitpid(child->pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            child_kill(child);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    child->pid = -1;
    // A child ended by a signal reports -1, the same as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void child_kill(ChildProcess *child)
{
    if (child->pid > 0) {
        kill(child->pid, SIGKILL);
        // The blocking waitpid after SIGKILL reaps the child, so it does not stay behind as a
        // zombie.
        waitpid(child->pid, nullptr, 0);
        child->pid = -1;
    }
}

#endif

bool child_hold_lock(ChildProcess *holder, const fs::path &root,
                     const std::vector<std::string> &components)
{
    // The helper receives "hold", the 30 seconds it keeps the lock, the root, and then the
    // components that name the file.
    std::vector<std::string> arguments{"hold", "30", root.u8string()};
    arguments.insert(arguments.end(), components.begin(), components.end());
    if (!child_start(holder, arguments)) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(root / "held")) {
        if (std::chrono::steady_clock::now() > deadline) {
            // On timeout the holder is left running and its pid stays set, so the caller's
            // child_kill can still end it.
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
