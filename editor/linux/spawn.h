// Starting and ending the editor's helper program (Linux), with no shell and no search path.
//
// spawn_helper starts the program at its full path with the given argument vector and the
// caller's environment; the child's descriptor 3 is child_fd (which may be close-on-exec in the
// caller) and every descriptor above 3 is closed, whatever flags the host left on them. Signals
// the host blocks or ignores are restored to their defaults in the child.
// end_helper always reaps: after it the process is gone and its id free.
#pragma once

#include <sys/types.h>

enum { SPAWN_CHILD_FD = 3 };

// [host GUI thread] The child's id, or -1 with errno set (ENOENT, EACCES, ...) when it could
// not be started.
pid_t spawn_helper(const char *program, char *const argv[], int child_fd);

// [host GUI thread] Waits up to grace_ms for the process to exit by itself, then sends SIGTERM
// and waits a little more, then SIGKILL; reaps it in every case.
void end_helper(pid_t pid, int grace_ms);

// [host GUI thread] True when the process has exited and was reaped now.
bool reap_helper_if_exited(pid_t pid);
