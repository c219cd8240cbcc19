// A stand-in for the ALSA sequencer, preloaded into a host that will not start its engine without
// one, on machines whose kernel offers none (no /dev/snd/seq). It answers every sequencer call
// that would reach the kernel: a client with ports of its own, no other clients or ports, and
// no events ever; the descriptor it hands out for polling never becomes readable. Calls that
// only fill or read the library's own records are left to the real library. Audio is untouched.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#define STANDIN extern "C" __attribute__((visibility("default")))

namespace {

// What a caller holds as its sequencer handle; never read by the real library.
struct Standin {
    int quiet[2]; // a pipe nobody writes to
    int next_port;
};

Standin standin = {{-1, -1}, 0};

} // namespace

STANDIN int snd_seq_open(void **handle, const char *, int, int)
{
    if (standin.quiet[0] < 0 && pipe(standin.quiet) != 0)
        return -errno;
    *handle = &standin;
    return 0;
}

STANDIN int snd_seq_close(void *)
{
    return 0;
}

STANDIN int snd_seq_client_id(void *)
{
    return 128;
}

STANDIN int snd_seq_create_simple_port(void *, const char *, unsigned int, unsigned int)
{
    return standin.next_port++;
}

STANDIN int snd_seq_poll_descriptors_count(void *, short)
{
    return 1;
}

STANDIN int snd_seq_poll_descriptors(void *, struct pollfd *fds, unsigned int space, short events)
{
    if (space < 1)
        return 0;
    fds[0].fd = standin.quiet[0];
    fds[0].events = events;
    fds[0].revents = 0;
    return 1;
}

// No events, now or later.
STANDIN int snd_seq_event_input(void *, void **event)
{
    *event = nullptr;
    return -EAGAIN;
}

// Nothing and nobody else on this sequencer.
STANDIN int snd_seq_query_next_client(void *, void *)
{
    return -ENOENT;
}
STANDIN int snd_seq_query_next_port(void *, void *)
{
    return -ENOENT;
}
STANDIN int snd_seq_query_port_subscribers(void *, void *)
{
    return -ENOENT;
}
STANDIN int snd_seq_get_any_client_info(void *, int, void *)
{
    return -ENOENT;
}
STANDIN int snd_seq_get_any_port_info(void *, int, int, void *)
{
    return -ENOENT;
}

// Everything else succeeds and does nothing.
#define STANDIN_ACCEPT(name, ...)                                                                  \
    STANDIN int name(__VA_ARGS__)                                                                  \
    {                                                                                              \
        return 0;                                                                                  \
    }

STANDIN_ACCEPT(snd_seq_set_client_name, void *, const char *)
STANDIN_ACCEPT(snd_seq_delete_simple_port, void *, int)
STANDIN_ACCEPT(snd_seq_alloc_queue, void *)
STANDIN_ACCEPT(snd_seq_free_queue, void *, int)
STANDIN_ACCEPT(snd_seq_control_queue, void *, int, int, int, void *)
STANDIN_ACCEPT(snd_seq_drain_output, void *)
STANDIN_ACCEPT(snd_seq_drop_input, void *)
STANDIN_ACCEPT(snd_seq_drop_output, void *)
STANDIN_ACCEPT(snd_seq_event_input_pending, void *, int)
STANDIN_ACCEPT(snd_seq_event_output, void *, void *)
STANDIN_ACCEPT(snd_seq_event_output_direct, void *, void *)
STANDIN_ACCEPT(snd_seq_get_port_info, void *, int, void *)
STANDIN_ACCEPT(snd_seq_set_port_info, void *, int, void *)
STANDIN_ACCEPT(snd_seq_get_queue_status, void *, int, void *)
STANDIN_ACCEPT(snd_seq_get_queue_tempo, void *, int, void *)
STANDIN_ACCEPT(snd_seq_set_queue_tempo, void *, int, void *)
STANDIN_ACCEPT(snd_seq_set_queue_timer, void *, int, void *)
STANDIN_ACCEPT(snd_seq_subscribe_port, void *, void *)
STANDIN_ACCEPT(snd_seq_unsubscribe_port, void *, void *)
STANDIN_ACCEPT(snd_seq_remove_events, void *, void *)
