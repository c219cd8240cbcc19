// The one-line reason a step of the tool failed, printed by main().
#pragma once

typedef struct RenderError {
    char message[1024];
} RenderError;

// Formats the message and returns -1, so a failing step can end with
// "return render_fail(error, ...)".
int render_fail(RenderError *error, const char *format, ...) __attribute__((format(printf, 2, 3)));
