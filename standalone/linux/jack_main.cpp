// torvix-overdrive: the pedal as a program of its own on Linux, a JACK client with the page in a
// top-level window (the editor's helper program, not embedded anywhere).
//
// The main thread owns everything but the audio: it loads the settings, opens the client, shows
// the window and then waits in one poll on the wake-up pipe (signals, the server's shutdown) and
// the editor's descriptor, with a 30 ms timeout for the meters, the window's size and saving.
// Exit status: 0 ended by the user, 1 bad command line or a failure, 2 no JACK server, 3 the
// server went away while the program ran.
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "standalone/app.h"
#include "standalone/linux/folders.h"
#include "standalone/linux/jack_audio.h"
#include "standalone/linux/window_x11.h"
#include "standalone/settings.h"
#include "standalone/settings_os.h"

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_NO_SERVER = 2, EXIT_SERVER_GONE = 3 };
enum { LOOP_TICK_MS = 30, SAVE_PAUSE_MS = 2000 };

typedef struct Options {
    bool gui, connect, help;
    float values[PARAM_COUNT];
    bool given[PARAM_COUNT];
} Options;

static void print_usage(FILE *out)
{
    fputs("usage: torvix-overdrive [--no-gui] [--no-connect] [--drive D] [--tone T] [--heat H]\n"
          "                        [--mix M] [--volume V] [--bypass B]\n"
          "\n"
          "Plays the JACK input port \"in\" through the pedal to \"out_left\" and \"out_right\"\n"
          "(both the same mono sound), with the pedal's page in a window of its own. The sound\n"
          "and the window's size are kept in $XDG_CONFIG_HOME/Vantle.AUDIO for the next start.\n"
          "\n"
          "  --no-gui      run without a window; end it with Ctrl-C\n"
          "  --no-connect  leave the ports unconnected (by default the system's first capture\n"
          "                port plays into \"in\", and the outputs go to its playback ports)\n"
          "  --drive D ... start with these plain values, as on the pedal, and keep them\n"
          "  --help        show this help\n"
          "\n"
          "exit status: 0 ended, 1 bad command line or failure, 2 no JACK server running,\n"
          "             3 the JACK server went away\n",
          out);
}

// "--drive 80" and the like: the parameter's row, its value in range, or false.
static bool parse_value(const char *name, const char *text, Options *options)
{
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        const ParameterInfo *info = &ParameterTable[row];
        if (strncmp(name, "--", 2) != 0 || strcmp(name + 2, info->key) != 0)
            continue;
        char *end = nullptr;
        double value = text != nullptr ? strtod(text, &end) : NAN;
        if (end == text || end == nullptr || *end != '\0' || !(value >= info->min) ||
            !(value <= info->max))
            return false;
        options->values[row] = (float)value;
        options->given[row] = true;
        return true;
    }
    return false;
}

static bool parse_options(int argc, char **argv, Options *options)
{
    *options = Options{};
    options->gui = options->connect = true;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--no-gui") == 0)
            options->gui = false;
        else if (strcmp(argv[i], "--no-connect") == 0)
            options->connect = false;
        else if (strcmp(argv[i], "--help") == 0)
            options->help = true;
        else if (i + 1 < argc && parse_value(argv[i], argv[i + 1], options))
            ++i;
        else
            return false;
    }
    return true;
}

// ---- Signals ---------------------------------------------------------------------------------

static int wake_write_fd = -1;

// [signal handler] Only a write, which is safe here; the main loop does the rest.
static void on_signal(int)
{
    int saved = errno;
    const char byte = 'q';
    ssize_t written = write(wake_write_fd, &byte, 1);
    (void)written;
    errno = saved;
}

static void catch_signals(void)
{
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    signal(SIGPIPE, SIG_IGN); // a helper that died must not end the program through its socket
}

static int64_t now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// ---- Running ---------------------------------------------------------------------------------

typedef struct Program {
    App *app;
    JackAudio audio;
    ProgramFolders folders;
    WindowWatch watch;
    char *settings_path;
    Settings saved; // what the settings file holds
    int64_t saved_at;
    int wake[2];
} Program;

// [main thread] The settings file follows the user's changes, at most once per pause, so a
// program that is killed keeps what was set a moment before.
static void program_save(Program *program, bool now)
{
    Settings current;
    app_values(program->app, current.values);
    current.width = program->app->width;
    current.height = program->app->height;
    if (memcmp(&current, &program->saved, sizeof current) == 0 || program->settings_path == nullptr)
        return;
    if (!now && now_ms() - program->saved_at < SAVE_PAUSE_MS)
        return;
    program->saved_at = now_ms();
    program->saved = current;
    if (settings_save(program->settings_path, &current) != 0)
        fprintf(stderr, "torvix-overdrive: cannot save the settings to %s\n",
                program->settings_path);
}

static bool program_open_window(Program *program)
{
    App *app = program->app;
    if (!program_folders_find(&program->folders)) {
        fprintf(stderr, "torvix-overdrive: the window's files are missing beside the program\n");
        return false;
    }
    if (!app_editor_open(app, program->folders.helper_dir, program->folders.page_dir))
        return false;
    if (!window_watch_open(&program->watch, editor_window(app->editor))) {
        app_editor_close(app);
        return false;
    }
    return true;
}

// [main thread] One pass of the window's service; false once the user closed the window.
static bool program_serve_window(Program *program)
{
    App *app = program->app;
    int32_t width, height;
    // The window goes before the helper's socket closes: ask the X server first, so a window
    // the user closed ends the program instead of reading as a helper that died.
    if (!window_watch_size(&program->watch, &width, &height))
        return false;
    if (width >= SETTINGS_MIN_SIZE && height >= SETTINGS_MIN_SIZE) {
        app->width = width;
        app->height = height;
    }
    app_editor_service(app);
    return true;
}

// [main thread] Waits for the end: a signal, the server's shutdown or the window closed.
static int program_loop(Program *program)
{
    App *app = program->app;
    for (;;) {
        struct pollfd fds[2] = {{program->wake[0], POLLIN, 0}, {-1, POLLIN, 0}};
        if (app->editor != nullptr)
            fds[1].fd = editor_fd(app->editor);
        int ready = poll(fds, 2, LOOP_TICK_MS);
        if (ready < 0 && errno != EINTR)
            return EXIT_FAILED;
        if (program->audio.gone.load()) {
            fprintf(stderr, "torvix-overdrive: the JACK server has gone away; ending\n");
            return EXIT_SERVER_GONE;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) != 0)
            return EXIT_DONE;
        if (app->editor != nullptr && !program_serve_window(program))
            return EXIT_DONE;
        program_save(program, false);
    }
}

// [main thread] The client runs and connects, the window opens unless headless, then the loop.
static int program_run(Program *program, const Options *options)
{
    if (!jack_audio_start(&program->audio))
        return EXIT_FAILED;
    if (options->connect)
        jack_audio_connect(&program->audio);
    if (options->gui && !program_open_window(program)) {
        fprintf(stderr, "torvix-overdrive: cannot show the window (--no-gui plays without one)\n");
        return EXIT_FAILED;
    }
    printf("torvix-overdrive: playing as JACK client %s\n", jack_audio_name(&program->audio));
    fflush(stdout);
    return program_loop(program);
}

static int program_start(Program *program, const Options *options)
{
    JackOpen opened =
        jack_audio_open(&program->audio, program->app, "torvix-overdrive", program->wake[1]);
    if (opened == JACK_NO_SERVER) {
        fprintf(stderr, "torvix-overdrive: no JACK server is running; start one (JACK, or "
                        "PipeWire with its JACK support) and try again\n");
        return EXIT_NO_SERVER;
    }
    if (opened != JACK_OPENED) {
        fprintf(stderr, "torvix-overdrive: the JACK server refused the client\n");
        return EXIT_FAILED;
    }
    int status = program_run(program, options);
    app_editor_close(program->app);
    window_watch_close(&program->watch);
    jack_audio_close(&program->audio);
    program_save(program, true);
    return status;
}

// The settings, with the command line's values over them.
static void program_settings(Program *program, const Options *options, Settings *settings)
{
    program->settings_path = settings_os_path();
    if (settings_load(program->settings_path, settings) == SETTINGS_DAMAGED)
        fprintf(stderr,
                "torvix-overdrive: the settings in %s are damaged; starting from the "
                "defaults\n",
                program->settings_path);
    program->saved = *settings;
    for (size_t row = 0; row < PARAM_COUNT; ++row) {
        if (options->given[row])
            settings->values[row] = options->values[row];
    }
}

int main(int argc, char **argv)
{
    Options options;
    if (!parse_options(argc, argv, &options) || options.help) {
        print_usage(options.help ? stdout : stderr);
        return options.help ? EXIT_DONE : EXIT_FAILED;
    }
    Program program = {};
    program.app = (App *)calloc(1, sizeof(App));
    if (program.app == nullptr || pipe2(program.wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return EXIT_FAILED;
    Settings settings;
    program_settings(&program, &options, &settings);
    app_init(program.app, settings.values, 48000.0f);
    program.app->width = settings.width;
    program.app->height = settings.height;
    wake_write_fd = program.wake[1];
    catch_signals();
    int status = program_start(&program, &options);
    program_folders_free(&program.folders);
    free(program.settings_path);
    free(program.app);
    return status;
}
