// A WAV file that appears under its name only once it is complete: the samples go to a
// hidden temporary file in the same folder, which is renamed into place on success and
// removed on failure or interruption.
#pragma once

#include <limits.h>
#include <sndfile.h>

#include "tools/render/error.h"

typedef struct OutputFile {
    char path[PATH_MAX];
    char temp_path[PATH_MAX];
    SNDFILE *file;
} OutputFile;

// Removes the temporary file of the output being written when the process is interrupted
// (SIGINT, SIGTERM, SIGHUP), then dies of the signal as it would have.
void output_install_signal_cleanup(void);

// Creates the temporary file for a 32-bit float WAV. 0, or -1 with the reason in error.
int output_open(OutputFile *output, const char *path, int sample_rate, int channels,
                RenderError *error);

int output_write(OutputFile *output, const float *interleaved, sf_count_t frames,
                 RenderError *error);

// Closes the file and renames it into place; on failure nothing is left behind.
int output_commit(OutputFile *output, RenderError *error);

// Closes and removes the temporary file.
void output_discard(OutputFile *output);
