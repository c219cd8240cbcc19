// Frames on the socket between the Linux editor and its helper program, used by both ends.
//
// A frame is a 4-byte length (little-endian, the payload's byte count), one channel byte, then
// the payload: UTF-8 text without a terminator. Channel FRAME_PAGE carries exactly the page
// protocol's texts; channel FRAME_CONTROL the two ends' own requests (FRAME_WINDOW from the
// helper once its window exists, FRAME_SIZE and FRAME_QUIT from the editor). A frame longer than
// FRAME_MAX_PAYLOAD, or of another channel, breaks the stream: the reader reports an error and
// the end that sees it treats the other as gone.
//
// Order of use: frame_reader_init, then frame_reader_fill whenever the descriptor is readable,
// each time followed by frame_reader_next until it returns FRAME_NONE; frame_reader_free once.
// frame_write may be called between any of these; it never raises SIGPIPE.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    FRAME_HEADER = 5,
    FRAME_MAX_PAYLOAD = 8 << 20, // news lists are the largest texts, far below this
    FRAME_PAGE = 'p',
    FRAME_CONTROL = 'c',
};

#define FRAME_WINDOW     "window" // "window <decimal X11 id>", helper to editor
#define FRAME_SIZE       "size"   // "size <width> <height>", editor to helper
#define FRAME_QUIT       "quit"   // editor to helper
#define FRAME_PAGE_RESET "page"   // helper to editor: a new document replaced the page

typedef struct FrameReader {
    char *buffer; // malloc'd; grows to the largest frame seen
    size_t used;
    size_t capacity;
    size_t consumed; // bytes at the front already returned by frame_reader_next
} FrameReader;

typedef enum FrameStatus {
    FRAME_NONE,   // no whole frame buffered
    FRAME_READY,  // *channel, *text and *length are set; text stays valid until the next fill
    FRAME_CLOSED, // the other end closed the socket and every frame was returned
    FRAME_BROKEN, // a read failed, memory ran out, or the stream is not frames
} FrameStatus;

// [owner's thread] An empty reader.
void frame_reader_init(FrameReader *reader);

// [owner's thread] Frees the buffer.
void frame_reader_free(FrameReader *reader);

// [owner's thread] Reads what the non-blocking descriptor holds now. FRAME_NONE when it read
// (or would block), FRAME_CLOSED at end of stream, FRAME_BROKEN on an error.
FrameStatus frame_reader_fill(FrameReader *reader, int fd);

// [owner's thread] The next whole frame; its text is NUL-terminated in place. FRAME_BROKEN for
// an oversized length or an unknown channel.
FrameStatus frame_reader_next(FrameReader *reader, char *channel, char **text, size_t *length);

// [any thread, one writer at a time per descriptor] Writes one whole frame, waiting at most
// timeout_ms in all for room on a full socket. False when the frame is too long, the other end
// is gone or the time ran out (the stream is then broken if part of it was written).
bool frame_write(int fd, char channel, const char *text, size_t length, int timeout_ms);
