#include "tools/render/output.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The temporary file a signal handler must remove: the process writes one output at a time.
static char pending_path[PATH_MAX];
static volatile sig_atomic_t pending = 0;

static void remove_pending_and_die(int signal_number)
{
    if (pending)
        unlink(pending_path);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void output_install_signal_cleanup(void)
{
    signal(SIGINT, remove_pending_and_die);
    signal(SIGTERM, remove_pending_and_die);
    signal(SIGHUP, remove_pending_and_die);
}

// "<folder>/.<name>.XXXXXX": hidden, and in the output's own folder so the final rename
// stays on one file system and is atomic.
static int make_temp_template(char *out, const char *path)
{
    const char *slash = strrchr(path, '/');
    int folder_length = slash ? (int)(slash - path + 1) : 0;
    const char *name = path + folder_length;
    int n = snprintf(out, PATH_MAX, "%.*s.%s.XXXXXX", folder_length, path, name);
    return n > 0 && n < PATH_MAX ? 0 : -1;
}

static int open_temp_file(OutputFile *output, RenderError *error)
{
    if (make_temp_template(output->temp_path, output->path) != 0)
        return render_fail(error, "output path too long: %s", output->path);
    int fd = mkstemp(output->temp_path);
    if (fd < 0)
        return render_fail(error, "cannot write %s: %s", output->path, strerror(errno));
    // mkstemp makes the file private; give it the permissions any new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return 0;
}

int output_open(OutputFile *output, const char *path, int sample_rate, int channels,
                RenderError *error)
{
    memset(output, 0, sizeof *output);
    if (strlen(path) >= sizeof output->path)
        return render_fail(error, "output path too long: %s", path);
    strcpy(output->path, path);
    if (open_temp_file(output, error) != 0)
        return -1;
    strcpy(pending_path, output->temp_path);
    pending = 1;

    SF_INFO info;
    memset(&info, 0, sizeof info);
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    output->file = sf_open(output->temp_path, SFM_WRITE, &info);
    if (!output->file) {
        render_fail(error, "cannot write %s: %s", path, sf_strerror(nullptr));
        output_discard(output);
        return -1;
    }
    // The peak chunk carries the time of writing; without it the same render gives the
    // same bytes.
    sf_command(output->file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return 0;
}

int output_write(OutputFile *output, const float *interleaved, sf_count_t frames,
                 RenderError *error)
{
    if (sf_writef_float(output->file, interleaved, frames) != frames)
        return render_fail(error, "cannot write %s: %s", output->path, sf_strerror(output->file));
    return 0;
}

int output_commit(OutputFile *output, RenderError *error)
{
    // sf_close writes the final header sizes, so its failure means a broken file.
    int closed = sf_close(output->file);
    output->file = nullptr;
    if (closed != 0) {
        render_fail(error, "cannot write %s: %s", output->path, sf_error_number(closed));
        output_discard(output);
        return -1;
    }
    if (rename(output->temp_path, output->path) != 0) {
        render_fail(error, "cannot write %s: %s", output->path, strerror(errno));
        output_discard(output);
        return -1;
    }
    pending = 0;
    return 0;
}

void output_discard(OutputFile *output)
{
    if (output->file) {
        sf_close(output->file);
        output->file = nullptr;
    }
    pending = 0;
    unlink(output->temp_path);
}
