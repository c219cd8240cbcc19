// The two class identifiers of the module. Hosts store them in projects and presets, so these
// words never change. They are encoded with the platform's identifier byte order, so the text
// form of each class is the same on every system. The processor's words are the ones every
// preset file names (presets/identity.h).
#pragma once

#include "presets/identity.h"
#include "vst3/abi.h"

constexpr Vst3Uid processor_class_id = PRESET_PROCESSOR_CLASS_WORDS(VST3_UID);
constexpr Vst3Uid controller_class_id = VST3_UID(0xC3B89ABD, 0xBE72DBBA, 0xE21C5A69, 0x65088BA2);
