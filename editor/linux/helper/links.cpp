/*
 * Starts the desktop's opener on a URI as a child of the helper and lets GLib reap it. The spawn
 * closes the helper's descriptors from 3 up and resets signal state in the child, and the pid then
 * goes to a child watch on the main loop, whose callback releases it.
 */
#include "editor/linux/helper/links.h"

#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>

extern char **environ;

namespace {

void helper_link_reaped(GPid pid, gint status, gpointer data)
{
    (void)status;
    (void)data;
    g_spawn_close_pid(pid);
}

} // namespace

void helper_link_open(const char *uri)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The editor's socket is among these, so the opener can neither write frames nor keep the
    // socket open after the helper ends.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Signals the helper ignores go back to their defaults and none stay blocked in the opener.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *argv[] = {(char *)"xdg-open", (char *)uri, nullptr};
    pid_t pid = -1;
    // The opener is the desktop's, found on the user's PATH; the URI is only ever its argument.
    if (posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ) == 0) {
        // The callback runs on the GLib main loop once the opener exits; a failed spawn leaves no
        // child to watch.
        g_child_watch_add(pid, helper_link_reaped, nullptr);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}
