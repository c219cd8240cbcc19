/*
 * Reads and writes length-prefixed frames on a non-blocking stream socket. frame_reader_fill
 * appends whatever recv returns to one growing buffer, and frame_reader_next parses whole frames
 * out of it in place, advancing consumed. The next fill compacts by moving unread bytes to the
 * front, which is why a returned text lasts only until then. frame_write sends header and payload
 * together with sendmsg, skipping past partial sends and polling for room until one deadline.
 */
#include "editor/linux/frame.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

// One fill call reads at most this much (1 MiB), then returns FRAME_NONE even if more is waiting.
const size_t FRAME_FILL_SLICE = 1 << 20;

int64_t frame_now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Room for at least `extra` more bytes; moves the unread bytes to the front first.
bool frame_reader_reserve(FrameReader *reader, size_t extra)
{
    if (reader->consumed > 0) {
        memmove(reader->buffer, reader->buffer + reader->consumed, reader->used - reader->consumed);
        reader->used -= reader->consumed;
        reader->consumed = 0;
    }
    if (reader->capacity - reader->used >= extra) {
        return true;
    }
    // Doubling from 4096: with 3000 bytes used and 4096 more wanted, 1096 free is too little, so
    // capacity becomes 8192.
    size_t capacity = reader->capacity > 0 ? reader->capacity : 4096;
    while (capacity - reader->used < extra) {
        capacity *= 2;
    }
    char *grown = (char *)realloc(reader->buffer, capacity);
    if (grown == nullptr) {
        return false;
    }
    reader->buffer = grown;
    reader->capacity = capacity;
    return true;
}

uint32_t frame_length(const char *header)
{
    // Little-endian through unsigned bytes: 05 01 00 00 gives 261.
    const unsigned char *bytes = (const unsigned char *)header;
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
           (uint32_t)bytes[3] << 24;
}

// Skips the bytes already sent, dropping the parts that are done.
void frame_advance(struct msghdr *message, size_t sent)
{
    // With a 5-byte header and 10-byte payload, sent 7 drops the header and leaves the payload
    // starting 2 bytes in, 8 bytes long.
    while (message->msg_iovlen > 0 && sent >= message->msg_iov[0].iov_len) {
        sent -= message->msg_iov[0].iov_len;
        ++message->msg_iov;
        --message->msg_iovlen;
    }
    if (message->msg_iovlen > 0) {
        message->msg_iov[0].iov_base = (char *)message->msg_iov[0].iov_base + sent;
        message->msg_iov[0].iov_len -= sent;
    }
}

} // namespace

void frame_reader_init(FrameReader *reader)
{
    *reader = FrameReader{};
}

void frame_reader_free(FrameReader *reader)
{
    free(reader->buffer);
    *reader = FrameReader{};
}

FrameStatus frame_reader_fill(FrameReader *reader, int fd)
{
    // A helper that floods the socket is read in slices, so one call stays short; the
    // descriptor stays readable for the next.
    for (size_t taken = 0; taken < FRAME_FILL_SLICE;) {
        // Reserving 4096 each pass means recv always has room; it may fill all free capacity, not
        // just those bytes.
        if (!frame_reader_reserve(reader, 4096)) {
            return FRAME_BROKEN;
        }
        ssize_t got =
            recv(fd, reader->buffer + reader->used, reader->capacity - reader->used, MSG_DONTWAIT);
        if (got > 0) {
            reader->used += (size_t)got;
            taken += (size_t)got;
            continue;
        }
        // End of stream is reported even if whole frames are still buffered; callers keep taking
        // them with frame_reader_next.
        if (got == 0) {
            return FRAME_CLOSED;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK ? FRAME_NONE : FRAME_BROKEN;
    }
    return FRAME_NONE;
}

FrameStatus frame_reader_next(FrameReader *reader, char *channel, char **text, size_t *length)
{
    size_t available = reader->used - reader->consumed;
    if (available < FRAME_HEADER) {
        return FRAME_NONE;
    }
    char *header = reader->buffer + reader->consumed;
    uint32_t payload = frame_length(header);
    // The header is judged as soon as its 5 bytes arrive, so a bad length or channel breaks the
    // stream without waiting for its payload.
    if (payload > FRAME_MAX_PAYLOAD || (header[4] != FRAME_PAGE && header[4] != FRAME_CONTROL)) {
        return FRAME_BROKEN;
    }
    if (available < FRAME_HEADER + (size_t)payload) {
        return FRAME_NONE;
    }
    // The payload moves one byte down over the channel byte, so its terminator lands on its own
    // last byte's old place and never on the next frame.
    *channel = header[4];
    memmove(header + 4, header + FRAME_HEADER, payload);
    header[4 + payload] = '\0';
    *text = header + 4;
    *length = payload;
    // The returned frame's bytes stay in the buffer until the next reserve moves the unread bytes
    // over them.
    reader->consumed += FRAME_HEADER + payload;
    return FRAME_READY;
}

bool frame_write(int fd, char channel, const char *text, size_t length, int timeout_ms)
{
    if (length > FRAME_MAX_PAYLOAD) {
        return false;
    }
    unsigned char header[FRAME_HEADER] = {(unsigned char)length, (unsigned char)(length >> 8),
                                          (unsigned char)(length >> 16),
                                          (unsigned char)(length >> 24), (unsigned char)channel};
    struct iovec parts[2] = {{header, FRAME_HEADER}, {(void *)text, length}};
    struct msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    int64_t deadline = frame_now_ms() + timeout_ms;
    while (message.msg_iovlen > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        if (sent > 0) {
            frame_advance(&message, (size_t)sent);
            continue;
        }
        // Every wait draws on the same deadline, so many partial writes still total at most
        // timeout_ms.
        int left = (int)(deadline - frame_now_ms());
        struct pollfd writable = {fd, POLLOUT, 0};
        int ready = left > 0 ? poll(&writable, 1, left) : 0;
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return false; // a signal only repeats the wait, within the same deadline
        }
    }
    return true;
}
