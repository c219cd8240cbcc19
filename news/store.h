// The news store: a few per-user text files under the per-user root and the vendor folder
// "Vantle.AUDIO", shared by every editor of the user in any host process. The root is "APPDATA"
// on Windows and the XDG data home elsewhere ("XDG_DATA_HOME", by default ~/.local/share).
//
// Every call opens, locks, uses and closes its file; nothing is kept in memory between calls.
// Each file operation holds an exclusive lock on the whole file from just after opening until
// just before closing, readers included, so a read never sees a half-written text and a
// conditional replace compares and writes as one step. The lock waits without time limit.
//
// Names: a component list is a sequence of UTF-8 names ended by a null entry; each name is one
// folder or file name. Paths are UTF-16 with a backslash before each component, no long-path
// prefix. Files are text-mode files: on Windows a line feed is stored as carriage return plus
// line feed and read back as one line feed; elsewhere texts are stored as they are.
//
// Failures: store_path returns null, store_make_dirs and store_read return -1; store_write and
// store_sync fail silently (store_sync's only message is its conflict reply).
#pragma once

#include <stddef.h>

#include "editor/editor.h"

// The longest plain folder name, in UTF-16 units.
enum { STORE_NAME_MAX = 64 };

// [any thread] The root (the per-user root, "\", "Vantle.AUDIO") followed by the components, or
// by all but the last with parent_only. Null when there is no per-user root (store_os.h says
// when), a component is empty or not well-formed UTF-8, or memory runs out. The caller frees the
// result with free().
char16_t *store_path(bool parent_only, const char *const *components);

// [any thread] Creates every missing folder of the path store_path gives for the same
// arguments. The root part of a network or device path (server and share, a drive, a volume)
// is left alone. 0, or -1 when the path cannot be built or a folder cannot be made.
int store_make_dirs(bool parent_only, const char *const *components);

// [any thread] How many leading characters of path form its root part, which no folder
// creation can make: "\\server\share", "\\?\UNC\server\share", "\\?\C:", "\\.\C:", a device
// or volume name after "\\?\" or "\\.\", or a drive "C:". 0 for any other path.
size_t store_skip_root(const char16_t *path);

// [any thread] Reads the whole file. 0 with *text a heap string (caller frees) when it was
// read; 0 with *text null when the file does not exist; -1 with *text null when the path cannot
// be built or the file cannot be opened, locked or read.
int store_read(const char *const *components, char **text);

// [any thread] Replaces the file's content with text, creating missing folders and the file.
// The old content is cut only once the lock is held, so a failed lock leaves it intact.
void store_write(const char *text, const char *const *components);

// [editor UI thread] The conditional replace of file_name in the root folder, or in its
// subfolder folder when folder is not null (the folder is created when missing). payload is
// either an 8-character version tag, one separator and the new content (accepted when the file
// is empty or begins with that tag), or "-", one separator and the new content (accepted only
// when the file is empty). On refusal the page receives "kuvraV1 ", conflict_word, " " and the
// whole current file through editor_send_message. A payload too short to hold its tag and
// separator is ignored.
void store_sync(EditorHost *editor, const char *folder, const char *file_name, const char *payload,
                const char *conflict_word);

// [any thread] The concatenation of a null-terminated list of strings in a new heap string
// (caller frees), or null when memory runs out.
char *concat_strings(const char *const *strings);

// [any thread] Whether name is safe as one folder name below the vendor folder: well-formed
// UTF-8 of 1 to STORE_NAME_MAX UTF-16 units, none of \ / : * ? " < > | or control characters,
// not "." or "..", no trailing dot or space, and no device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with or without an extension).
bool store_plain_name(const char *name);
