/*
 * Starts the helper with posix_spawn and ends it in stages. spawn_helper puts the given socket at
 * descriptor 3 in the child, closes every descriptor above it and resets signal state. end_helper
 * first waits for the helper to exit, then sends SIGTERM, then SIGKILL. It polls with
 * reap_helper_if_exited and finishes with a blocking wait.
 */
#include "editor/linux/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// The extra wait between SIGTERM and SIGKILL.
const int SPAWN_TERM_GRACE_MS = 200;

// Polls for the child's exit every few milliseconds, at most wait_ms; true once reaped.
bool spawn_wait_exit(pid_t pid, int wait_ms)
{
    // Five-millisecond steps: a wait of 200 ms checks 41 times, at 0, 5, and so on up to 200.
    const struct timespec step = {0, 5 * 1000 * 1000};
    for (int waited = 0;; waited += 5) {
        if (reap_helper_if_exited(pid)) {
            return true;
        }
        if (waited >= wait_ms) {
            return false;
        }
        nanosleep(&step, nullptr);
    }
}

bool spawn_set_attributes(posix_spawnattr_t *attributes)
{
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setsigmask(attributes, &none) == 0 &&
           posix_spawnattr_setsigdefault(attributes, &all) == 0 &&
           posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) ==
               0;
}

} // namespace

pid_t spawn_helper(const char *program, char *const argv[], int child_fd)
{
    // dup2 onto the same number would keep close-on-exec, so a socket that already sits at 3
    // is moved first.
    int moved = -1;
    if (child_fd == SPAWN_CHILD_FD) {
        // The copy goes to the lowest free number from 4 up, which closefrom shuts in the child.
        // The child's dup2 onto 3 then clears close-on-exec there.
        moved = fcntl(child_fd, F_DUPFD_CLOEXEC, SPAWN_CHILD_FD + 1);
        if (moved < 0) {
            return -1;
        }
        child_fd = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    pid_t pid = -1;
    // Reported when any setup step fails before posix_spawn runs.
    int failure = EINVAL;
    if (posix_spawn_file_actions_adddup2(&actions, child_fd, SPAWN_CHILD_FD) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(&actions, SPAWN_CHILD_FD + 1) == 0 &&
        spawn_set_attributes(&attributes)) {
        // posix_spawn returns its error number rather than setting errno, so the error is copied
        // into errno below.
        failure = posix_spawn(&pid, program, &actions, &attributes, argv, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (moved >= 0) {
        // The moved copy is needed only until the spawn; the caller's child_fd stays open.
        close(moved);
    }
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return pid;
}

bool reap_helper_if_exited(pid_t pid)
{
    int status = 0;
    pid_t done;
    do {
        // WNOHANG returns 0 while the child still runs; EINTR retries.
        done = waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    // ECHILD: someone else (a host's SIGCHLD handler) reaped it already.
    return done == pid || (done < 0 && errno == ECHILD);
}

void end_helper(pid_t pid, int grace_ms)
{
    // -1 from a failed spawn ends here, since kill on 0 or -1 would reach a whole group of
    // processes.
    if (pid <= 0 || spawn_wait_exit(pid, grace_ms)) {
        return;
    }
    kill(pid, SIGTERM);
    if (spawn_wait_exit(pid, SPAWN_TERM_GRACE_MS)) {
        return;
    }
    // SIGKILL cannot be caught or ignored; the blocking wait then reaps the process, and an ECHILD
    // ends the loop too.
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}
