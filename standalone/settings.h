// The standalone program's settings: the sound, as the same state blob the plug-ins save, and
// the window's size, in one small file per user. The file is
//   "torvix-overdrive settings 1\n" "window W H\n" "state N\n" followed by the N bytes of the blob,
// and nothing after them. Whatever does not read exactly so (a foreign or cut file, a size out
// of range, a blob the state reader refuses) is damaged, and the program starts from the
// defaults; a file is only ever replaced whole (settings_os.h), so a crash while saving leaves
// the previous one.
//
// Threads: any one thread at a time (the program's main thread). Calls fail by their return
// values; nothing is printed here: the program says what it wants to say about a damaged file.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "plugin/params.h"

// The window's size limits, in pixels.
enum { SETTINGS_MIN_SIZE = 200, SETTINGS_MAX_SIZE = 16384 };
// The window's size when there is no file: the page's own size.
enum { SETTINGS_DEFAULT_WIDTH = 800, SETTINGS_DEFAULT_HEIGHT = 400 };

typedef struct Settings {
    float values[PARAM_COUNT]; // plain values, sanitised
    int32_t width, height;     // the window's size
} Settings;

enum SettingsStatus {
    SETTINGS_LOADED,  // the file was read whole
    SETTINGS_MISSING, // no file yet (a first start): the defaults
    SETTINGS_DAMAGED, // a file that does not read: the defaults
};

// The parameters' defaults and the page's own size.
void settings_defaults(Settings *settings);

// The file's bytes, a heap buffer (caller frees) of *size bytes; null when memory runs out.
uint8_t *settings_encode(const Settings *settings, size_t *size);

// True when bytes hold a whole settings file, then in settings; false leaves settings as it was.
bool settings_decode(const uint8_t *bytes, size_t size, Settings *settings);

// Reads the file at path (UTF-8) into settings; anything but SETTINGS_LOADED leaves the
// defaults there.
SettingsStatus settings_load(const char *path, Settings *settings);

// Replaces the file at path atomically, creating its folders when missing; 0, or -1 when it
// could not be written (the previous file, if any, stays as it was).
int settings_save(const char *path, const Settings *settings);
