// The demo set: the dry phrase and its renders at a few settings, written into one folder.
#pragma once

#include "tools/render/error.h"

// Creates the folder when missing. Writes demo-dry.wav, then demo-clean.wav (drive 0) and
// demo-drive-25/60/100.wav, each rendered from demo-dry.wav with the other parameters at
// their defaults.
int demo_write_files(const char *folder, RenderError *error);
