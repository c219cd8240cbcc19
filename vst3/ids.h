// The two class identifiers of the module. Hosts store them in projects and presets, so these
// words never change. They are encoded with the platform's identifier byte order, so the text
// form of each class is the same on every system.
#pragma once

#include "vst3/abi.h"

constexpr Vst3Uid processor_class_id = VST3_UID(0x2B0409AA, 0x91F9FE29, 0x7C92ED51, 0x2B80386D);
constexpr Vst3Uid controller_class_id = VST3_UID(0xC3B89ABD, 0xBE72DBBA, 0xE21C5A69, 0x65088BA2);
