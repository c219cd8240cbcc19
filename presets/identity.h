// Who wrote a preset file: the processor's class identifier and the names a VST 3 host reads from
// the file's meta-information and its per-user preset folder. The VST 3 module declares its
// classes from the same words (vst3/ids.h, vst3/class_info.cpp), so the preset files of every
// format and the module name one plug-in. Hosts store the identifier in projects and presets:
// these words never change.
#pragma once

// The processor class's four 32-bit words, handed to a macro of four arguments.
#define PRESET_PROCESSOR_CLASS_WORDS(apply) apply(0x2B0409AA, 0x91F9FE29, 0x7C92ED51, 0x2B80386D)

#define PRESET_PLUGIN_NAME     "Torvix Overdrive"
#define PRESET_PLUGIN_CATEGORY "Fx|Distortion"
#define PRESET_VENDOR_FOLDER   "Vantle.AUDIO"
#define PRESET_PLUGIN_FOLDER   "Torvix Overdrive"
