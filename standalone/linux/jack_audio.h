// The Linux program's audio: one JACK client with a capture port "in" and two playback ports,
// "out_left" and "out_right", both carrying the pedal's mono output. Works with any server that
// provides libjack (JACK2, PipeWire's JACK).
//
// Order of use, on the main thread: jack_audio_open (the app already initialised at any rate:
// the engine is prepared again for the server's rate before the client starts), then
// jack_audio_start, optionally jack_audio_connect, and at the end jack_audio_close exactly once
// after a successful open. Threads: the process callback runs on JACK's audio thread and calls
// only app_process and a copy; the rate, buffer-size and shutdown callbacks run on JACK's
// notification thread. How calls fail: jack_audio_open says why in its return value and prints
// nothing (libjack's own messages are silenced); the others return false and print one line.
#pragma once

#include <atomic>

#include "standalone/app.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

typedef struct JackAudio {
    App *app;
    jack_client_t *client;
    jack_port_t *input;
    jack_port_t *outputs[2];
    // Written on JACK's notification thread when the server goes away: a byte to wake the main
    // loop goes to wake_fd, and gone is raised.
    int wake_fd;
    std::atomic<bool> gone;
    bool active;
} JackAudio;

enum JackOpen {
    JACK_OPENED,
    JACK_NO_SERVER, // no server runs (none is started for us)
    JACK_REFUSED,   // the server refused the client or its ports
};

// [main thread] A client named name on the running server, with its ports and callbacks, not
// yet running. wake_fd is the write end of the main loop's wake-up pipe.
JackOpen jack_audio_open(JackAudio *audio, App *app, const char *name, int wake_fd);

// [main thread] The client runs: app_process is called for each period.
bool jack_audio_start(JackAudio *audio);

// [main thread] The system's first capture port into "in", "out_left" and "out_right" to its
// first two playback ports (both to the one there is when only one). A connection that cannot be
// made is said on standard error; the others are made anyway.
void jack_audio_connect(JackAudio *audio);

// [main thread] Stops the client (the audio thread has left app_process when this returns) and
// closes it; after a shutdown only what is left is freed.
void jack_audio_close(JackAudio *audio);

// The client's name as the server knows it (the server may have changed it to keep it unique).
const char *jack_audio_name(const JackAudio *audio);
