// The editor socket's frames: whole texts come out however the bytes arrive, a broken stream is
// reported instead of read on, and writing never hangs or raises SIGPIPE.
#include "editor/linux/frame.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// A connected Unix stream socket pair opened nonblocking. A test that closes the writer early sets
// it to -1 so that the destructor does not close it a second time.
struct Pair {
    int writer = -1;
    int reader = -1;
    Pair()
    {
        int ends[2];
        // With SOCK_NONBLOCK, a write into a full buffer returns -1 instead of blocking. The first
        // test relies on this to drain the reader between partial writes.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        writer = ends[0];
        reader = ends[1];
    }
    ~Pair()
    {
        if (writer >= 0) {
            close(writer);
        }
        close(reader);
    }
};

struct Frame {
    char channel;
    std::string text;
};

// Drains every whole frame now readable; the status of the last step.
FrameStatus drain(FrameReader *reader, int fd, std::vector<Frame> *frames)
{
    // The fill's status is what gets returned, unless the frame loop below reports a broken
    // stream, which takes precedence.
    FrameStatus filled = frame_reader_fill(reader, fd);
    char channel;
    char *text;
    size_t length;
    FrameStatus next;
    while ((next = frame_reader_next(reader, &channel, &text, &length)) == FRAME_READY) {
        // Each text must end in a NUL just past its length, so callers can use it as a C string.
        EXPECT_EQ(text[length], '\0');
        frames->push_back({channel, std::string(text, length)});
    }
    return next == FRAME_BROKEN ? FRAME_BROKEN : filled;
}

// Builds a frame by hand: a four-byte little-endian length, then the channel byte, then the
// payload. The length is not taken from the payload, so malformed headers can be built. For
// example, length 1 gives the bytes 01 00 00 00 before the channel.
std::string raw_frame(uint32_t length, char channel, const std::string &payload)
{
    std::string bytes(5, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = (char)(length >> (8 * i));
    }
    bytes[4] = channel;
    return bytes + payload;
}

TEST(EditorFrame, TextsComeOutWholeWhetherBytesArriveTogetherOrOneByOne)
{
    // Back to back in one read: each terminator must not eat the next frame's first byte.
    const std::vector<Frame> sent = {{FRAME_PAGE, "g"},
                                     {FRAME_PAGE, ""},
                                     {FRAME_CONTROL, "window 4194307"},
                                     {FRAME_PAGE, "m kuvraV1init news \xc3\xa9\xe2\x82\xac"},
                                     {FRAME_PAGE, std::string(70000, 'x')}};
    // The same stream is sent in two ways, once as a single write and once a byte at a time.
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "one byte at a time" : "all at once");
        Pair pair;
        std::string stream;
        for (const Frame &frame : sent) {
            stream += raw_frame((uint32_t)frame.text.size(), frame.channel, frame.text);
        }
        FrameReader reader;
        frame_reader_init(&reader);
        std::vector<Frame> got;
        // A step of the whole stream size makes the loop below run exactly once.
        size_t step = bytewise ? 1 : stream.size();
        for (size_t at = 0; at < stream.size(); at += step) {
            size_t chunk = std::min(step, stream.size() - at);
            for (size_t put = 0; put < chunk;) {
                ssize_t wrote = write(pair.writer, stream.data() + at + put, chunk - put);
                if (wrote > 0) {
                    put += (size_t)wrote;
                } else {
                    // The nonblocking write failed, as it does when the socket buffer is full, so
                    // reading here makes room. While the writer is still open, the reader must
                    // report only FRAME_NONE.
                    ASSERT_EQ(drain(&reader, pair.reader, &got), FRAME_NONE);
                }
            }
            ASSERT_EQ(drain(&reader, pair.reader, &got), FRAME_NONE);
        }
        // Closing the writer is the only way the reader sees end of stream. Setting -1 keeps Pair
        // from closing it again.
        close(pair.writer);
        pair.writer = -1;
        EXPECT_EQ(drain(&reader, pair.reader, &got), FRAME_CLOSED);
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(got[i].channel, sent[i].channel);
            EXPECT_EQ(got[i].text, sent[i].text);
        }
        frame_reader_free(&reader);
    }
}

TEST(EditorFrame, MalformedStreamsAreReportedBroken)
{
    const struct {
        const char *name;
        std::string bytes;
    } rows[] = {
        {"length above the limit", raw_frame(FRAME_MAX_PAYLOAD + 1, FRAME_PAGE, "")},
        {"length of four gigabytes", raw_frame(0xffffffffu, FRAME_PAGE, "")},
        {"unknown channel", raw_frame(1, 'x', "g")},
        {"good frame then garbage", raw_frame(1, FRAME_PAGE, "g") + raw_frame(1, 0, "g")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Pair pair;
        // Each malformed stream is small enough to go in one write, so drain sees all of it at
        // once.
        ASSERT_EQ(write(pair.writer, row.bytes.data(), row.bytes.size()),
                  (ssize_t)row.bytes.size());
        FrameReader reader;
        frame_reader_init(&reader);
        std::vector<Frame> got;
        // In the last row, drain first collects the good frame, and the bad header after it still
        // makes the result FRAME_BROKEN.
        EXPECT_EQ(drain(&reader, pair.reader, &got), FRAME_BROKEN);
        frame_reader_free(&reader);
    }
}

TEST(EditorFrame, WritesArriveWholeAcrossAFullSocketAndNeverHang)
{
    Pair pair;
    // 3 << 20 is 3 MiB.
    std::string big(3 << 20, 'q'); // far beyond the socket's buffer
    std::vector<Frame> got;
    // The consumer polls about every millisecond for at most 2000 rounds, stopping once both
    // frames have arrived. The main thread reads got only after join.
    std::thread consumer([&] {
        FrameReader reader;
        frame_reader_init(&reader);
        for (int round = 0; round < 2000 && got.size() < 2; ++round) {
            drain(&reader, pair.reader, &got);
            usleep(1000);
        }
        frame_reader_free(&reader);
    });
    // The last argument is the write's time limit in milliseconds, as the elapsed-time check
    // further down measures it.
    EXPECT_TRUE(frame_write(pair.writer, FRAME_PAGE, big.data(), big.size(), 5000));
    EXPECT_TRUE(frame_write(pair.writer, FRAME_CONTROL, "quit", 4, 5000));
    consumer.join();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, big);
    EXPECT_EQ(got[1].text, "quit");

    // Nobody reads: the write gives up within its time instead of blocking the host.
    Pair stuck;
    struct timespec before, after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    EXPECT_FALSE(frame_write(stuck.writer, FRAME_PAGE, big.data(), big.size(), 100));
    clock_gettime(CLOCK_MONOTONIC, &after);
    // Elapsed milliseconds are seconds × 1000 plus the nanosecond difference / 1e6. A negative
    // nanosecond part is absorbed by the seconds term.
    EXPECT_LT((after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000,
              2000);

    // The reader is gone: false, and no SIGPIPE ends this process. Too long: refused unsent.
    int ends[2];
    // This pair is blocking, unlike Pair, so frame_write itself must keep a dead or full socket
    // from hanging.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // With its peer closed, writes on ends[0] fail with EPIPE.
    close(ends[1]);
    EXPECT_FALSE(frame_write(ends[0], FRAME_PAGE, "g", 1, 100));
    std::string huge(FRAME_MAX_PAYLOAD + 1, 'h');
    // One byte over FRAME_MAX_PAYLOAD must be refused even though the socket is unusable anyway.
    EXPECT_FALSE(frame_write(ends[0], FRAME_PAGE, huge.data(), huge.size(), 100));
    close(ends[0]);
}

} // namespace
