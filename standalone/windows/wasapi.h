// The program's sound on Windows: one WASAPI capture stream and one render stream in shared mode,
// event-driven, on an audio thread of the stream's own. The engine sees mono blocks of the render
// side's size; the capture side fills a ring the render side drains, so the two may deliver in
// packets of different sizes (sample_format.h says which channels go where).
//
// Order of use, on the program's main thread with COM started: audio_open (which picks the
// endpoints, reads their formats and prepares both streams), audio_start with the block callback,
// then audio_close exactly once (also after a failed start). audio_open fails with a reason, never
// half-open: no input or output endpoint, input and output at different rates (the program does
// not resample; both must run at one rate), a mix format it does not read, or a failed call.
//
// The audio thread: it raises itself to the "Pro Audio" class of the multimedia scheduler when
// avrt.dll offers that (loaded by the thread before its loop), then loops waiting on three
// events (stop, input ready, output wanted). Per wake-up it makes only the calls the event model
// is made of: the wait itself and the capture or render client's buffer calls (packet size,
// padding, get and release). It allocates nothing and takes no lock; the ring and the mono blocks
// are made by audio_open. The block callback runs there too and must keep the same rules.
//
// Failure while running: when a buffer call fails (AUDCLNT_E_DEVICE_INVALIDATED when an endpoint
// is unplugged or disabled, or any other error), the thread posts request.message to
// request.window once, with request.tag as wParam and the HRESULT as lParam, and ends; the
// callback is not called again. The message may arrive after the owner has closed that stream
// and opened another, so the owner gives each stream a tag of its own and compares.
// The owner then calls audio_close from its window procedure and decides what comes next (the
// program falls back to its no-device state; see program.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <windows.h>

enum {
    AUDIO_ID_SIZE = 256,   // endpoint ids are about 60 characters
    AUDIO_NAME_SIZE = 128, // friendly names are cut to this
};

typedef struct AudioEndpoint {
    wchar_t id[AUDIO_ID_SIZE];
    wchar_t name[AUDIO_NAME_SIZE];
} AudioEndpoint;

typedef struct AudioEndpointList {
    AudioEndpoint *items; // malloc'd; null when count is 0
    size_t count;
} AudioEndpointList;

// [main thread, COM started] The active endpoints of one direction, in the system's order; an
// empty list when there are none or the system cannot be asked.
void audio_list_endpoints(bool capture, AudioEndpointList *list);
void audio_free_endpoints(AudioEndpointList *list);

typedef enum AudioResult {
    AUDIO_OK,
    AUDIO_NO_OUTPUT,    // no render endpoint (or the chosen one is gone)
    AUDIO_NO_INPUT,     // no capture endpoint (or the chosen one is gone)
    AUDIO_RATES_DIFFER, // both exist, at different mix rates
    AUDIO_FORMAT,       // a mix format sample_layout_from refuses
    AUDIO_FAILED,       // a call failed; code says which error
    AUDIO_LOST,         // a running stream ended on an error (the posted message's code)
} AudioResult;

typedef struct AudioStatus {
    AudioResult result;
    HRESULT code;         // the failing call's, for AUDIO_FAILED and AUDIO_LOST
    uint32_t input_rate;  // for AUDIO_RATES_DIFFER, and the running rate for AUDIO_OK
    uint32_t output_rate; // as input_rate
    wchar_t input_name[AUDIO_NAME_SIZE];
    wchar_t output_name[AUDIO_NAME_SIZE];
} AudioStatus;

typedef struct AudioRequest {
    const wchar_t *input_id; // an AudioEndpoint id; null or empty for the system's default
    const wchar_t *output_id;
    HWND window;  // receives message when the running stream fails
    UINT message; // wParam the tag, lParam the HRESULT
    WPARAM tag;
} AudioRequest;

typedef struct AudioStream AudioStream;

// [audio thread] One block: frames mono input samples in, as many output samples out.
typedef void (*AudioBlock)(void *user, const float *input, float *output, uint32_t frames);

// [main thread] Opens both endpoints; *stream is null unless the result is AUDIO_OK. status
// always says what happened, with the names and rate for a stream that opened.
AudioResult audio_open(const AudioRequest *request, AudioStream **stream, AudioStatus *status);

// [main thread] The rate both sides run at, and the most frames one block carries.
uint32_t audio_sample_rate(const AudioStream *stream);
uint32_t audio_block_limit(const AudioStream *stream);

// [main thread] Starts both streams and the audio thread; block runs on that thread from now on.
// False (with the HRESULT in *code) when the start failed; nothing then runs.
bool audio_start(AudioStream *stream, AudioBlock block, void *user, HRESULT *code);

// [main thread] Stops the thread (a bounded wait; a thread that does not end within 2 s is left
// to end on its own with its stream leaked, never freed under it), both streams, and frees
// everything. Null is allowed.
void audio_close(AudioStream *stream);

// [any thread] One sentence for the window's status line: what plays, or why nothing does.
void audio_describe(const AudioStatus *status, wchar_t *text, size_t size);
