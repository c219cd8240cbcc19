// The editor's gestures on their way from the host's main thread to the thread that next runs
// the plug-in's parameter pass (process, or flush while not processing): a fixed ring with one
// writer and one reader, so neither side allocates or waits.
#pragma once

#include <stdint.h>

#include <atomic>

enum ClapGesturePhase : uint8_t { CLAP_GESTURE_BEGIN, CLAP_GESTURE_CHANGE, CLAP_GESTURE_END };

typedef struct ClapGesture {
    uint8_t phase;
    uint8_t index; // parameter row
    float value;   // plain value, as the editor sent it
} ClapGesture;

enum { CLAP_OUTBOX_SIZE = 256 };

typedef struct ClapOutbox {
    ClapGesture slots[CLAP_OUTBOX_SIZE];
    std::atomic<uint32_t> written; // advanced by the writer only
    std::atomic<uint32_t> read;    // advanced by the reader only
} ClapOutbox;

// [main thread] False when the ring is too full: a change is dropped while a few slots are
// still free, so the begin and end of a gesture always find room while anything is being read.
bool clap_outbox_push(ClapOutbox *outbox, ClapGesture gesture);

// [the parameter pass] The oldest gesture; false when there is none.
bool clap_outbox_pop(ClapOutbox *outbox, ClapGesture *gesture);
