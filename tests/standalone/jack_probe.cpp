// torvix-jack-probe: plays a sound file into one JACK port and records another in the same
// process callback, so that what it records lines up with what it played to the sample: a
// program between the two adds its own latency only (none, or one period where the graph holds
// a cycle through this client).
//
// usage: torvix-jack-probe PLAY.wav PLAY_TO RECORD_FROM [EXPECTED.wav]
// Plays PLAY.wav's first channel into the port PLAY_TO and records RECORD_FROM from the same
// period on, for the phrase's length and a few periods more. With EXPECTED.wav, looks for it bit
// for bit in the recording at a latency of 0 or one period, and says which.
// Exit status: 0 recorded (and, with EXPECTED.wav, found), 1 failure, 3 recorded but not found.
#include <jack/jack.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <vector>

enum { EXIT_FOUND = 0, EXIT_FAILURE_ = 1, EXIT_NOT_FOUND = 3 };
enum { PROBE_EXTRA_FRAMES = 8192 };

typedef struct Probe {
    jack_port_t *play_port, *record_port;
    std::vector<float> play, record;
    size_t played, recorded;
    std::atomic<bool> go, done;
} Probe;

// [JACK's audio thread] Both sides from the same period on.
static int probe_process(jack_nframes_t frames, void *arg)
{
    Probe *probe = (Probe *)arg;
    float *out = (float *)jack_port_get_buffer(probe->play_port, frames);
    const float *in = (const float *)jack_port_get_buffer(probe->record_port, frames);
    bool go = probe->go.load();
    for (jack_nframes_t i = 0; i < frames; ++i) {
        size_t at = probe->played + i;
        out[i] = go && at < probe->play.size() ? probe->play[at] : 0.0f;
        if (go && probe->recorded < probe->record.size())
            probe->record[probe->recorded++] = in[i];
    }
    if (go) {
        probe->played += frames;
        if (probe->recorded == probe->record.size())
            probe->done.store(true);
    }
    return 0;
}

static bool read_sound(const char *path, std::vector<float> *samples)
{
    SF_INFO info = {};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        fprintf(stderr, "torvix-jack-probe: cannot read %s\n", path);
        return false;
    }
    std::vector<float> frames((size_t)info.frames * (size_t)info.channels);
    sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    samples->resize((size_t)got);
    for (sf_count_t i = 0; i < got; ++i)
        (*samples)[(size_t)i] = frames[(size_t)i * (size_t)info.channels];
    return got == info.frames;
}

static void pause_ms(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

// The expected sound at a latency of 0 or one period, bit for bit.
static int probe_compare(const Probe *probe, const char *expected_path, jack_nframes_t period)
{
    std::vector<float> expected;
    if (!read_sound(expected_path, &expected))
        return EXIT_FAILURE_;
    const size_t latencies[] = {0, period};
    for (size_t latency : latencies) {
        if (latency + expected.size() <= probe->record.size() &&
            memcmp(probe->record.data() + latency, expected.data(),
                   expected.size() * sizeof(float)) == 0) {
            printf("bit-identical: %zu frames at a latency of %zu frames (period %u)\n",
                   expected.size(), latency, (unsigned)period);
            return EXIT_FOUND;
        }
    }
    size_t first = 0;
    while (first < expected.size() && first + period < probe->record.size() &&
           probe->record[first + period] == expected[first])
        ++first;
    printf("not found: at a latency of one period the first differing frame is %zu of %zu\n", first,
           expected.size());
    return EXIT_NOT_FOUND;
}

static int probe_run(Probe *probe, jack_client_t *client, char **argv, int argc)
{
    const char *play_name = jack_port_name(probe->play_port);
    const char *record_name = jack_port_name(probe->record_port);
    if (jack_activate(client) != 0 || jack_connect(client, play_name, argv[2]) != 0 ||
        jack_connect(client, argv[3], record_name) != 0) {
        fprintf(stderr, "torvix-jack-probe: cannot connect to %s and %s\n", argv[2], argv[3]);
        return EXIT_FAILURE_;
    }
    pause_ms(300); // the new connections are in the server's graph by the next periods
    probe->go.store(true);
    jack_nframes_t rate = jack_get_sample_rate(client);
    long limit_ms = (long)(probe->record.size() * 1000 / rate) + 20000;
    for (long waited = 0; !probe->done.load() && waited < limit_ms; waited += 10)
        pause_ms(10);
    if (!probe->done.load()) {
        fprintf(stderr, "torvix-jack-probe: the recording did not finish in time\n");
        return EXIT_FAILURE_;
    }
    jack_nframes_t period = jack_get_buffer_size(client);
    jack_deactivate(client);
    return argc > 4 ? probe_compare(probe, argv[4], period) : EXIT_FOUND;
}

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5) {
        fputs("usage: torvix-jack-probe PLAY.wav PLAY_TO RECORD_FROM [EXPECTED.wav]\n", stderr);
        return EXIT_FAILURE_;
    }
    Probe *probe = new Probe();
    if (!read_sound(argv[1], &probe->play))
        return EXIT_FAILURE_;
    probe->record.assign(probe->play.size() + PROBE_EXTRA_FRAMES, 0.0f);
    jack_client_t *client = jack_client_open("torvix-probe", JackNoStartServer, nullptr);
    if (client == nullptr) {
        fputs("torvix-jack-probe: no JACK server\n", stderr);
        return EXIT_FAILURE_;
    }
    probe->play_port =
        jack_port_register(client, "play", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    probe->record_port =
        jack_port_register(client, "record", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    int status = EXIT_FAILURE_;
    if (probe->play_port != nullptr && probe->record_port != nullptr &&
        jack_set_process_callback(client, probe_process, probe) == 0)
        status = probe_run(probe, client, argv, argc);
    jack_client_close(client);
    delete probe;
    return status;
}
