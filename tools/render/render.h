// The file-to-file run: every channel of a sound file through its own engine, written as a
// 32-bit float WAV at the same rate and channel count.
#pragma once

#include "plugin/params.h"
#include "tools/render/error.h"
#include "tools/render/progress.h"

// Frames per engine call; the engine works sample by sample, so this only sets how often
// the file is read and written.
enum { RENDER_BLOCK_FRAMES = 4096 };

// 0 when out_path holds the whole result; -1 with the reason in error, and out_path left
// as it was. progress may be nullptr.
int render_file(const char *in_path, const char *out_path, const float values[PARAM_COUNT],
                Progress *progress, RenderError *error);
