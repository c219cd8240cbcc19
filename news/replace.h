// The replace of a news file's content that a crash never leaves empty or torn.
//
// The data file itself stays the lock every product of the vendor takes, so it cannot be
// swapped for a new file; it is overwritten in place instead. Before that, the old and the new
// bytes go to a journal beside it (the data file's name plus ".replace"), flushed to the disk,
// and the journal is deleted once the data file holds the new bytes. A process that ends at any
// step leaves either an incomplete journal and the untouched old bytes, or a complete journal;
// the next replace_recover (under the same lock) finishes the replace from it. So through this
// store a file always reads as its old or its new text. A product that reads the file without
// knowing the journal sees, between such a crash and the next call of ours, the old text, the
// new one, or the new text's start over the old text's rest; never an empty file, as long as
// the old or the new text is not empty.
//
// Every call takes the data file open for update and locked by the caller, and its path text
// as store_path gave it; the caller unlocks and closes it afterwards.
#pragma once

#include <stddef.h>

#include "news/store_os.h"

// [any thread] Replaces the data file's content, which is old_bytes, with new_bytes. 0 when the
// file holds the new bytes; -1 when it still holds the old ones (nothing could be written, or
// the old bytes were put back), or, when even that failed, the journal is left to finish the
// replace at the next call.
int replace_content(StoreFile *data, const char16_t *data_path, const char *old_bytes,
                    size_t old_length, const char *new_bytes, size_t new_length);

// [any thread] Finishes a replace that an ended process left half done, or drops its journal
// when the data file was never touched or has been replaced by another product since. 0 when
// no journal remains; -1 when the journal is still there (it could not be read, applied or
// deleted).
int replace_recover(StoreFile *data, const char16_t *data_path);

// [any thread] Whether a journal exists beside the data file: true also when that cannot be
// told, so the caller goes through replace_recover.
bool replace_pending(const char16_t *data_path);
