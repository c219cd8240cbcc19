// What the end-to-end hosts share (Windows, under Wine): output lines for the driver, the command
// reader, the news folder, the system launcher stand-in, and the message pump.
//
// Order of use, on the host's GUI thread: e2e_install_launcher and e2e_appdata_make early, then
// e2e_read_commands once the editor is up, then e2e_pump until "quit".
#pragma once

#include <windows.h>

#include <string>

// [any thread] One line of output, whole and at once: the driver reads it as it comes.
void e2e_say(const char *format, ...);

// [host GUI thread] Says "error WHAT"; returns the exit status 1.
int e2e_fail(const char *what);

// [host GUI thread] A fresh APPDATA inside the driver's folder, said as "appdata PATH", so the
// news files land where the driver can read them; false on failure.
bool e2e_appdata_make(const char *scratch);

// [host GUI thread] When E2E_LAUNCHER names a program, it becomes this Wine prefix's system
// rundll32.exe (run as a program of its own, not Wine's built-in one): the editor must start
// that copy, never one found by a search. False when the copy fails; true when nothing is asked.
bool e2e_install_launcher();

// [host GUI thread] Starts the thread that hands each line of standard input to this thread's
// loop (the end of input as "quit"); false when it cannot start.
bool e2e_read_commands();

// [host GUI thread] Pumps messages, running each command line through run (false ends the
// pump) and idle every 20 ms (may be null).
void e2e_pump(bool (*run)(void *context, const std::string &command), void (*idle)(void *context),
              void *context);
