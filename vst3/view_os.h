// What the editor view needs from its platform, behind a few calls: the parent window type it
// accepts, how the open editor is serviced (Windows: a timer of the editor's own; Linux: the
// host's run loop), and the editor window's size. The view's logic (vst3/view.cpp) calls them in
// this order: view_os_prepare before the editor opens, view_os_start once it is open,
// view_os_stop before it closes (also after a failed prepare or start). All on the host's GUI
// thread.
#pragma once

#include "vst3/view.h"

// The only platform type string attached accepts.
extern const char *const view_os_platform_type;

// Sets the faces the platform adds to a new view (the run loop's handlers on Linux).
void view_os_init(Vst3View *view);

// Whatever the editor needs from the host before it opens; false refuses the attach (Linux: the
// host offers no run loop). Holds nothing when it fails.
bool view_os_prepare(Vst3View *view);

// The open editor gets its service; false when the host refused it (the view then closes it).
bool view_os_start(Vst3View *view);

// Undoes view_os_prepare and view_os_start, whatever part of them happened.
void view_os_stop(Vst3View *view);

// The editor window's size, false when the platform cannot tell.
bool view_os_get_size(const Vst3View *view, int32_t *width, int32_t *height);

// The editor window takes the size.
void view_os_resize(Vst3View *view, int32_t width, int32_t height);
