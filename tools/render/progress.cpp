/*
 * Shows one percentage line on standard error only when it is a terminal. progress_begin must run
 * first; progress_update redraws only when the whole percentage changes, and progress_end clears
 * the line only if something was drawn.
 */
#include "tools/render/progress.h"

#include <stdio.h>
#include <unistd.h>

void progress_begin(Progress *progress, const char *label)
{
    progress->enabled = isatty(STDERR_FILENO);
    progress->shown_percent = -1;
    progress->label = label;
}

void progress_update(Progress *progress, uint64_t done, uint64_t total)
{
    if (!progress->enabled || total == 0)
        return;
    // Integer division truncates: 999 of 1000 frames shows 99%.
    int percent = (int)(done * 100 / total);
    if (percent == progress->shown_percent)
        return;
    progress->shown_percent = percent;
    fprintf(stderr, "\r\033[Ktorvix-render: %s %3d%%", progress->label, percent);
    fflush(stderr);
}

void progress_end(Progress *progress)
{
    if (progress->enabled && progress->shown_percent >= 0) {
        fputs("\r\033[K", stderr);
        fflush(stderr);
    }
}
