/*
 * Sorts a URI the page tries to open into one of three routes, and opens outside links with
 * xdg-open. helper_link_classify first drops null URIs and any with control bytes. It then sends
 * http, https and mailto outside. A file: URI loads only when it is local and under the page's
 * folder, and anything else is dropped. helper_link_open spawns the opener with descriptors from 3
 * closed and signals reset, and a GLib child watch reaps it.
 */
#include "editor/linux/helper_links.h"

#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>

extern char **environ;

namespace {

bool helper_link_has_scheme(const char *uri, const char *scheme)
{
    size_t length = strlen(scheme);
    // A case-blind prefix followed by a colon: "HTTPS:x" matches "https", but "https:x" does not
    // match "http", because uri[4] is 's' and not ':'.
    return g_ascii_strncasecmp(uri, scheme, length) == 0 && uri[length] == ':';
}

bool helper_link_has_control(const char *uri)
{
    for (const unsigned char *at = (const unsigned char *)uri; *at != '\0'; ++at) {
        // Bytes below 0x20 and DEL count; bytes from 0x80 up, as in UTF-8 text, pass.
        if (*at < 0x20 || *at == 0x7f) {
            return true;
        }
    }
    return false;
}

// A file: URI naming a local path inside folder, with no ".." step out of it.
bool helper_link_is_page_file(const char *uri, const char *folder)
{
    char *host = nullptr;
    char *path = g_filename_from_uri(uri, &host, nullptr);
    bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    // With the trailing '/' the folder must carry, "/a/pagex/f" does not pass as inside
    // "/a/page/".
    bool inside = path != nullptr && local && strncmp(path, folder, strlen(folder)) == 0 &&
                  strstr(path, "/../") == nullptr;
    g_free(host);
    g_free(path);
    return inside;
}

void helper_link_reaped(GPid pid, gint status, gpointer data)
{
    (void)status;
    (void)data;
    g_spawn_close_pid(pid);
}

} // namespace

HelperLink helper_link_classify(const char *uri, const char *folder)
{
    // Checked before any scheme, so a URI with control bytes never reaches the outside opener.
    if (uri == nullptr || helper_link_has_control(uri)) {
        return HELPER_LINK_DROP;
    }
    if (helper_link_has_scheme(uri, "http") || helper_link_has_scheme(uri, "https") ||
        helper_link_has_scheme(uri, "mailto")) {
        return HELPER_LINK_OUTSIDE;
    }
    if (helper_link_has_scheme(uri, "file") && helper_link_is_page_file(uri, folder)) {
        return HELPER_LINK_PAGE;
    }
    return HELPER_LINK_DROP;
}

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
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char *argv[] = {(char *)"xdg-open", (char *)uri, nullptr};
    pid_t pid = -1;
    // The opener is the desktop's, found on the user's PATH; the URI is only ever its argument.
    if (posix_spawnp(&pid, "xdg-open", &actions, &attributes, argv, environ) == 0) {
        g_child_watch_add(pid, helper_link_reaped, nullptr);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}
