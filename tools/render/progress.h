// A single updating progress line on a terminal's standard error; silent otherwise, so
// logs and pipes get only the tool's real messages.
#pragma once

#include <stdint.h>

typedef struct Progress {
    int enabled;
    int shown_percent;
    const char *label;
} Progress;

void progress_begin(Progress *progress, const char *label);
void progress_update(Progress *progress, uint64_t done, uint64_t total);
// Clears the line, leaving the terminal as it was.
void progress_end(Progress *progress);
