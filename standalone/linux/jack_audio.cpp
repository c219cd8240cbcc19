// The JACK client under the standalone program.
#include "standalone/linux/jack_audio.h"

#include <jack/jack.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// ---- Callbacks -------------------------------------------------------------------------------

// [JACK's audio thread] Allocates nothing, takes no lock, calls the system for nothing: the
// port buffers are JACK's, the copy is plain memory.
static int jack_audio_process(jack_nframes_t frames, void *arg)
{
    JackAudio *audio = (JackAudio *)arg;
    const float *input = (const float *)jack_port_get_buffer(audio->input, frames);
    float *left = (float *)jack_port_get_buffer(audio->outputs[0], frames);
    float *right = (float *)jack_port_get_buffer(audio->outputs[1], frames);
    app_process(audio->app, input, left, frames);
    memcpy(right, left, frames * sizeof *right);
    return 0;
}

// [JACK's notification thread] The engine is prepared again between two periods.
static int jack_audio_rate(jack_nframes_t rate, void *arg)
{
    app_set_sample_rate(((JackAudio *)arg)->app, (float)rate);
    return 0;
}

// [JACK's notification thread] The engine works sample by sample and keeps nothing per period,
// so any buffer size is welcome as it comes.
static int jack_audio_buffer_size(jack_nframes_t, void *)
{
    return 0;
}

// [JACK's notification thread] The server went away; the main loop ends the program.
static void jack_audio_shutdown(jack_status_t, const char *, void *arg)
{
    JackAudio *audio = (JackAudio *)arg;
    audio->gone.store(true);
    const char byte = 'j';
    ssize_t written = write(audio->wake_fd, &byte, 1);
    (void)written; // a full pipe already wakes the loop
}

// libjack's own messages are for developers; the program says what went wrong in its words.
static void jack_audio_quiet(const char *)
{
}

// ---- Life cycle ------------------------------------------------------------------------------

static bool jack_audio_ports(JackAudio *audio)
{
    audio->input =
        jack_port_register(audio->client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    audio->outputs[0] =
        jack_port_register(audio->client, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    audio->outputs[1] = jack_port_register(audio->client, "out_right", JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsOutput, 0);
    return audio->input != nullptr && audio->outputs[0] != nullptr && audio->outputs[1] != nullptr;
}

static bool jack_audio_callbacks(JackAudio *audio)
{
    jack_client_t *client = audio->client;
    jack_on_info_shutdown(client, jack_audio_shutdown, audio);
    return jack_set_process_callback(client, jack_audio_process, audio) == 0 &&
           jack_set_sample_rate_callback(client, jack_audio_rate, audio) == 0 &&
           jack_set_buffer_size_callback(client, jack_audio_buffer_size, audio) == 0;
}

JackOpen jack_audio_open(JackAudio *audio, App *app, const char *name, int wake_fd)
{
    jack_set_error_function(jack_audio_quiet);
    jack_set_info_function(jack_audio_quiet);
    audio->app = app;
    audio->wake_fd = wake_fd;
    audio->gone.store(false);
    audio->active = false;
    jack_status_t status = (jack_status_t)0;
    audio->client = jack_client_open(name, JackNoStartServer, &status);
    if (audio->client == nullptr)
        return (status & (JackServerFailed | JackServerError)) != 0 ? JACK_NO_SERVER : JACK_REFUSED;
    // Before the callbacks: the rate callback then only confirms what the engine has.
    app_set_sample_rate(app, (float)jack_get_sample_rate(audio->client));
    if (!jack_audio_ports(audio) || !jack_audio_callbacks(audio)) {
        jack_client_close(audio->client);
        audio->client = nullptr;
        return JACK_REFUSED;
    }
    return JACK_OPENED;
}

bool jack_audio_start(JackAudio *audio)
{
    if (jack_activate(audio->client) != 0) {
        fprintf(stderr, "torvix-overdrive: the JACK server would not run the client\n");
        return false;
    }
    audio->active = true;
    return true;
}

// One connection, said when it fails.
static void jack_audio_join(JackAudio *audio, const char *from, const char *to)
{
    if (jack_connect(audio->client, from, to) != 0)
        fprintf(stderr, "torvix-overdrive: cannot connect %s to %s\n", from, to);
}

void jack_audio_connect(JackAudio *audio)
{
    const char **captures = jack_get_ports(audio->client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                           JackPortIsPhysical | JackPortIsOutput);
    const char **playbacks = jack_get_ports(audio->client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsPhysical | JackPortIsInput);
    if (captures != nullptr && captures[0] != nullptr)
        jack_audio_join(audio, captures[0], jack_port_name(audio->input));
    else
        fprintf(stderr, "torvix-overdrive: the system has no capture port to play from\n");
    if (playbacks != nullptr && playbacks[0] != nullptr) {
        const char *second = playbacks[1] != nullptr ? playbacks[1] : playbacks[0];
        jack_audio_join(audio, jack_port_name(audio->outputs[0]), playbacks[0]);
        jack_audio_join(audio, jack_port_name(audio->outputs[1]), second);
    } else {
        fprintf(stderr, "torvix-overdrive: the system has no playback port to play to\n");
    }
    jack_free(captures);
    jack_free(playbacks);
}

void jack_audio_close(JackAudio *audio)
{
    if (audio->client == nullptr)
        return;
    if (audio->active && !audio->gone.load())
        jack_deactivate(audio->client);
    jack_client_close(audio->client);
    audio->client = nullptr;
    audio->active = false;
}

const char *jack_audio_name(const JackAudio *audio)
{
    return jack_get_client_name(audio->client);
}
