#include "tools/render/error.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

int render_fail(RenderError *error, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(error->message, sizeof error->message, format, args);
    va_end(args);
    // Library messages sometimes end in a newline; the report must stay on one line.
    for (char *c = error->message; *c; ++c) {
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    }
    size_t n = strlen(error->message);
    while (n > 0 && error->message[n - 1] == ' ')
        error->message[--n] = '\0';
    return -1;
}
