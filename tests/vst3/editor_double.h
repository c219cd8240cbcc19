// An editor double for the Linux view's tests: editor.h implemented over a socketpair, linked
// into a test variant of the module in place of the real editor. The test plays the page's side
// on the other end of the pair and reaches the double through the functions below, which the
// test module exports (look them up with dlsym).
//
// What the test writes to the peer is a sequence of EditorDoubleGesture records; editor_idle
// reads every complete record that is waiting, without blocking, and makes the matching gesture
// callback. Everything runs on the thread that calls the editor.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef struct EditorDoubleGesture {
    char phase; // 'b' begin, 's' change, 'e' end
    uint8_t padding[3];
    uint32_t index;
    float value;
} EditorDoubleGesture;

typedef struct EditorDoubleState {
    int open;              // editors open now
    int created;           // editors ever created
    int peer;              // the page's end of the last editor's pair, -1 when none is open
    uintptr_t parent;      // the last editor's parent window id
    uintptr_t window;      // what editor_window answers for the last editor
    int32_t width, height; // the last editor's size, from editor_create or editor_resize
    int idle_calls;        // editor_idle calls since the last reset
    float values[8];       // the last value editor_set_parameter gave each index
    float levels[2];       // the last levels editor_set_levels gave
    int level_updates;     // editor_set_levels calls since the last mode change
    char message[128];     // the last module text editor_send_message gave (cut to fit)
    char log[32768];       // every module text since the last mode change, each ended by '\n'
    size_t log_length;     // bytes in log; a text that no longer fits is left out
} EditorDoubleState;

// Modes of the next editors: fail to open, or offer no descriptor (-1 from editor_fd).
enum { EDITOR_DOUBLE_NORMAL = 0, EDITOR_DOUBLE_FAIL = 1, EDITOR_DOUBLE_NO_FD = 2 };

typedef const EditorDoubleState *(*EditorDoubleStateFn)(void);
// The page sends a module text ("m" without the "m "): the last editor's hook gets it at once.
typedef void (*EditorDoubleModuleTextFn)(const char *text);
typedef void (*EditorDoubleModeFn)(int mode);
