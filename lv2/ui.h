// The LV2 UI: the web editor as the plug-in's UI, in the same module file (a Windows UI on
// Windows, an X11 UI on Linux). The host reports control-port values and the meters' output
// ports through port_event; the
// user's gestures go back as writes to the control ports, bracketed by the host's touch
// notifications when it offers ui:touch.
//
// Life: instantiate (blocks until the editor is ready; null and a null widget when it cannot
// open) -> port_event and idle on the host's UI thread -> cleanup. A host may call cleanup from
// inside write_function or a touch call: the UI then calls the host no more and goes once the
// gesture step returns. The widget is the editor window (an HWND, or an X11 window id): embedded
// in ui:parent when the host offers one, a window of its own otherwise. On Linux the idle calls
// are what deliver the user's gestures. A host offering ui:resize is told the editor's size; a
// host resizing the UI through the interface of the same name resizes the editor.
#pragma once

#include <stdint.h>

#include <lv2/ui/ui.h>

#include "editor/compare.h"
#include "editor/editor.h"
#include "plugin/level_meter.h"

// The UI's identifier. Hosts store it in sessions, and the bundle declares the UI under exactly
// this text, so it never changes.
#define TORVIX_LV2_UI_URI "https://vantle.audio/torvix-ovedrive#ui"

typedef struct Lv2Ui {
    EditorHost *editor;
    char *bundle_path; // UTF-8, without a trailing separator; answers both folder callbacks
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    uint8_t has_touch;
    LV2UI_Touch touch;       // the host's, copied; valid when has_touch
    uint8_t in_gesture;      // a gesture step is calling the host
    uint8_t cleanup_pending; // the host called cleanup from inside that step
    uint8_t has_resize;
    LV2UI_Resize resize;    // the host's, copied; valid when has_resize
    uint8_t size_reminders; // idle calls left in which the size is told to the host again
    LevelPair meters;       // the meters' output ports, as the host reported them
    CompareSlot compare;    // the page's A/B slot not showing; zeroed: none
} Lv2Ui;
