// The musician's own presets: one VST 3 preset file per sound, "<name>.vstpreset", in the per-user
// VST 3 preset folder that every format's instance shares and VST 3 hosts list themselves:
// Linux "$HOME/.vst3/presets/Vantle.AUDIO/Torvix Overdrive/", Windows
// "<Documents>\VST3 Presets\Vantle.AUDIO\Torvix Overdrive\" (the Documents known folder).
//
// Every call is [any thread but the audio thread]: it reads or writes files at once and keeps
// nothing between calls, so a sound saved by another instance, format or host shows in the next
// list. Names must pass preset_name_check (presets/names.h); a name that does not is refused
// with PRESET_STORE_NAME and never reaches the file system.
//
// Writes are atomic: the new file is written and flushed under a temporary name in the same
// folder, then renamed over the old name in one step, so the name holds the old sound or the
// new one, never part of either; a failed write leaves the old file as it was. Files are read
// untrusted: anything that is not our preset file (short, another class, zero bytes, over
// PRESET_FILE_LIMIT, not a preset) is listed as damaged and its values are never used.
#pragma once

#include <stddef.h>

#include "plugin/params.h"

enum PresetStore {
    PRESET_STORE_DONE,
    PRESET_STORE_EXISTS,  // save without replacing: a sound of that name is there; nothing written
    PRESET_STORE_MISSING, // delete: no file of that name
    PRESET_STORE_FOLDER,  // the folder cannot be found, created or written; nothing changed
    PRESET_STORE_WRITE,   // writing failed (disk full ...); the old file, if any, is intact
    PRESET_STORE_NAME,    // the name breaks a rule of presets/names.h
};

// At most this many files are read for one list, so a folder filled by accident cannot hold
// the editor's thread for long; the rest are left out.
enum { PRESET_STORE_LIST_MAX = 500 };

typedef struct PresetEntry {
    char *name;   // UTF-8, without ".vstpreset"
    bool damaged; // then values are all 0
    float values[PARAM_COUNT];
} PresetEntry;

typedef struct PresetList {
    PresetEntry *entries; // sorted by preset_name_order
    size_t count;
    bool unreadable; // the folder exists but cannot be read
} PresetList;

// The per-user folder's path (heap; caller frees), or null when there is no per-user base
// (POSIX: HOME unset or relative; Windows: no Documents folder).
char *preset_store_folder(void);

// Writes the six plain values (clamped into their ranges) as the sound called name (UTF-8,
// length bytes). Without replace an existing file of that name is kept (PRESET_STORE_EXISTS);
// with it the file is replaced atomically. Creates the missing folders.
PresetStore preset_store_save(const char *name, size_t length, const float values[PARAM_COUNT],
                              bool replace);

// Deletes the sound called name.
PresetStore preset_store_delete(const char *name, size_t length);

// Reads the folder and every sound in it into *list (free with preset_store_list_free). Files
// whose name is not well-formed UTF-8, longer than 256 bytes, or a factory preset's name (the
// install step may have put the factory files into this very folder) are left out. A missing
// folder is an empty list. -1 only when memory runs out (list empty then).
int preset_store_list(PresetList *list);
void preset_store_list_free(PresetList *list);

// The six values of the preset file at path (any folder, e.g. a CLAP host's file location): 0,
// or -1 when it is missing, damaged or not ours.
int preset_store_read_file(const char *path, float values[PARAM_COUNT]);
