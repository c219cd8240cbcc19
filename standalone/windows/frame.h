// The program's top-level window, "Torvix Overdrive": a menu bar whose Input and Output menus pick
// the audio devices, the pedal's page filling the client area, and one status line below it that
// says what plays or why nothing does.
//
// Why a frame of the program's own, with the page as its child, rather than the editor's own
// top-level window: the window, its menu and its closing then belong to the program's main thread
// exactly as a plug-in host's window does, and the editor room is used the way every host uses
// it, unchanged. The menu is native, so the page carries nothing that only the program needs.
//
// Order of use, on the main thread: frame_open, then the main thread's message loop (which runs
// the frame's procedure), then frame_close once the loop has ended. The owner hears about the
// user's choices through the FrameEvents record; every callback runs on the main thread from
// inside the frame's procedure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

#include "standalone/windows/wasapi.h"

// Private window messages to the frame.
enum {
    FRAME_MSG_AUDIO_FAILED = WM_APP + 1, // the audio thread's report (wasapi.h)
};

// Menu command ids: the first of each menu is the system's default device, the next ones the
// endpoints listed when the menu last opened.
enum {
    FRAME_INPUT_FIRST = 100,
    FRAME_OUTPUT_FIRST = 300,
    FRAME_MENU_LIMIT = 199, // entries per menu, the default one included
};

// The status line's control id, by which a test reads it back.
enum { FRAME_STATUS_ID = 50 };

typedef struct FrameEvents {
    void *user;
    // The user chose devices: ids of AudioEndpoint, empty for the default.
    void (*devices_chosen)(void *user, const wchar_t *input_id, const wchar_t *output_id);
    // A stream failed (the audio thread's report): its tag (the stream may be closed by now) and
    // the HRESULT.
    void (*audio_failed)(void *user, WPARAM tag, HRESULT code);
    // The page area has a new size in pixels (the owner resizes its editor).
    void (*resized)(void *user, int32_t width, int32_t height);
    // The periodic service, about 30 times a second.
    void (*tick)(void *user);
    // The user closes the window; the owner takes its editor down before the frame goes.
    void (*closing)(void *user);
} FrameEvents;

typedef struct Frame {
    HWND window;
    HWND status;
    HMENU input_menu;
    HMENU output_menu;
    AudioEndpointList inputs; // as the menus show them
    AudioEndpointList outputs;
    wchar_t input_id[AUDIO_ID_SIZE]; // the choice, empty for the default
    wchar_t output_id[AUDIO_ID_SIZE];
    int32_t page_width; // the page's area, without menu and status line
    int32_t page_height;
    FrameEvents events;
} Frame;

// [main thread] Creates and shows the window with a page area of width x height pixels; false
// when the system refuses. The device choice starts as input_id and output_id (null for the
// default).
bool frame_open(Frame *frame, const FrameEvents *events, int32_t width, int32_t height,
                const wchar_t *input_id, const wchar_t *output_id);

// [main thread] The status line's sentence.
void frame_set_status(Frame *frame, const wchar_t *text);

// [main thread] Frees the menus' lists; the window is gone by then.
void frame_close(Frame *frame);
