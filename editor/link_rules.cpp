// The routes of the page's links: the scheme decides, and a file URI must stay in the page's
// own folder.
#include "editor/link_rules.h"

#include <stdlib.h>
#include <string.h>

namespace {

// [any thread]
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

// [any thread] The n characters at text equal word (lower case) without regard to case.
bool equals_nocase(const char *text, size_t n, const char *word)
{
    if (strlen(word) != n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (lower(text[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

// [any thread] The length of the scheme before the first ":", or 0 when there is no valid one:
// a letter, then letters, digits, "+", "-" and ".".
size_t scheme_length(const char *uri)
{
    size_t n = 0;
    for (; uri[n] != ':'; ++n) {
        char c = lower(uri[n]);
        bool letter = c >= 'a' && c <= 'z';
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && !(n > 0 && other)) {
            return 0;
        }
    }
    return n;
}

// [any thread] A control character could end or split a command line; a space or a backslash
// has no place in a URI, and Windows reads a backslash as a folder separator.
bool is_forbidden(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == ' ' || c == '\\';
}

// [any thread]
bool has_forbidden(const char *text)
{
    for (const char *p = text; *p != '\0'; ++p) {
        if (is_forbidden((unsigned char)*p)) {
            return true;
        }
    }
    return false;
}

// [any thread] Where the path of a URI ends: at its query or fragment.
size_t path_length(const char *path)
{
    return strcspn(path, "?#");
}

// [any thread] The path of a file URI, given what follows "file:"; false when it names a host
// other than "localhost" or has no absolute path.
bool file_path(const char *rest, const char **path, size_t *length)
{
    if (rest[0] == '/' && rest[1] == '/') {
        const char *host = rest + 2;
        size_t host_length = strcspn(host, "/?#");
        if (host_length != 0 && !equals_nocase(host, host_length, "localhost")) {
            return false;
        }
        rest = host + host_length;
    }
    if (rest[0] != '/') {
        return false;
    }
    *path = rest;
    *length = path_length(rest);
    return true;
}

// [any thread]
int hex_value(char c)
{
    c = lower(c);
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// [any thread] The path with its percent escapes decoded, in a malloc'd buffer; null for a
// broken escape or a decoded byte that is forbidden (a NUL among them, but not a space, which
// folder names hold), or out of memory. An
// escaped dot or slash becomes a plain one here, so the checks that follow see what the file
// system would see.
char *decode_path(const char *path, size_t length)
{
    char *out = (char *)malloc(length + 1);
    if (out == nullptr) {
        return nullptr;
    }
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)path[i];
        if (c == '%') {
            int high = i + 2 < length ? hex_value(path[i + 1]) : -1;
            int low = high >= 0 ? hex_value(path[i + 2]) : -1;
            if (low < 0) {
                free(out);
                return nullptr;
            }
            c = (unsigned char)(high * 16 + low);
            i += 2;
        }
        if (c != ' ' && (c == '\0' || is_forbidden(c))) {
            free(out);
            return nullptr;
        }
        out[n++] = (char)c;
    }
    out[n] = '\0';
    return out;
}

// [any thread] "." and "..", and names of dots and spaces only, which Windows trims to those.
bool is_dot_segment(const char *segment, size_t n)
{
    return strspn(segment, ". ") >= n;
}

// [any thread] What follows the page's folder: one or more names, none empty, none a dot segment,
// none with a ":" (a drive or an alternate stream on Windows).
bool remainder_is_inside(const char *rest)
{
    if (*rest == '\0') {
        return false;
    }
    for (;;) {
        size_t n = strcspn(rest, "/");
        if (n == 0 || is_dot_segment(rest, n) || memchr(rest, ':', n) != nullptr) {
            return false;
        }
        if (rest[n] == '\0') {
            return true;
        }
        rest += n + 1;
    }
}

// [any thread] The decoded folder of the page, ending with its "/", in a malloc'd buffer; null
// when page_url is no host-less file URI.
char *page_folder(const char *page_url)
{
    if (page_url == nullptr || has_forbidden(page_url)) {
        return nullptr;
    }
    size_t scheme = scheme_length(page_url);
    const char *path;
    size_t length;
    if (!equals_nocase(page_url, scheme, "file") || !file_path(page_url + 5, &path, &length)) {
        return nullptr;
    }
    while (path[length - 1] != '/') {
        --length;
    }
    return decode_path(path, length);
}

// [any thread]
LinksRoute route_file(const char *rest, const char *page_url)
{
    const char *path;
    size_t length;
    if (!file_path(rest, &path, &length)) {
        return LINKS_DROP;
    }
    char *folder = page_folder(page_url);
    char *decoded = folder != nullptr ? decode_path(path, length) : nullptr;
    bool inside = false;
    if (decoded != nullptr) {
        size_t folder_length = strlen(folder);
        inside = strncmp(decoded, folder, folder_length) == 0 &&
                 remainder_is_inside(decoded + folder_length);
    }
    free(folder);
    free(decoded);
    return inside ? LINKS_PROCEED : LINKS_DROP;
}

// [any thread] A web link needs "//" and a host; a mail link needs an address.
LinksRoute route_out(const char *rest, bool web)
{
    if (!web) {
        return rest[0] != '\0' ? LINKS_OUT : LINKS_DROP;
    }
    bool host = rest[0] == '/' && rest[1] == '/' && strchr("/?#", rest[2]) == nullptr;
    return host ? LINKS_OUT : LINKS_DROP;
}

} // namespace

// [any thread]
LinksRoute links_route(const char *uri, const char *page_url)
{
    if (uri == nullptr || has_forbidden(uri)) {
        return LINKS_DROP;
    }
    size_t scheme = scheme_length(uri);
    const char *rest = uri + scheme + 1;
    if (scheme == 0) {
        return LINKS_DROP;
    }
    if (equals_nocase(uri, scheme, "http") || equals_nocase(uri, scheme, "https")) {
        return route_out(rest, true);
    }
    if (equals_nocase(uri, scheme, "mailto")) {
        return route_out(rest, false);
    }
    if (equals_nocase(uri, scheme, "file")) {
        return route_file(rest, page_url);
    }
    return LINKS_DROP;
}
