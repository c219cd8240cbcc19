// Links the page opens, inside the helper program: our own page's files load in the view, web
// and mail links go to the desktop's opener, everything else is dropped. No remote content is
// ever loaded in the view.
#pragma once

typedef enum HelperLink {
    HELPER_LINK_PAGE,    // a file: URI, with no host or "localhost", inside the page's folder
    HELPER_LINK_OUTSIDE, // http, https or mailto (any case), free of control characters
    HELPER_LINK_DROP,    // everything else: other schemes, file: on a server or elsewhere
} HelperLink;

// [helper main thread] What to do with a URI; folder is the page's folder with a trailing '/'.
HelperLink helper_link_classify(const char *uri, const char *folder);

// [helper main thread] Starts "xdg-open URI" by an argument vector (no shell) and reaps it when
// it ends; a failure to start is silent.
void helper_link_open(const char *uri);
