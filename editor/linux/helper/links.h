// Starting the desktop's opener for a link the page sends out, inside the helper program. Where
// a link goes is decided by the shared rules in editor/link_rules.h.
#pragma once

// [helper main thread] Starts "xdg-open URI" by an argument vector (no shell, the URI only ever
// its argument) and reaps it when it ends; a failure to start is silent.
void helper_link_open(const char *uri);
