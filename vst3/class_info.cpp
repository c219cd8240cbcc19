/*
 * Fills the factory's description records: module-wide vendor, contact and flags, the class
 * version taken from the build's TORVIX_VERSION, and one entry for each of the two classes,
 * processor then controller. The factory and the moduleinfo.json writer both read these.
 */
#include "vst3/class_info.h"

#include "presets/identity.h"
#include "vst3/ids.h"

// The product's one version, from the project's CMake version.
#ifndef TORVIX_VERSION
#error "TORVIX_VERSION must be defined by the build"
#endif

const char vst3_factory_vendor[] = "Vantle.AUDIO";
const char vst3_factory_url[] = "https://vantle.audio";
const char vst3_factory_email[] = "support@vantle.audio";
// kUnicode tells hosts to read the UTF-16 class records, which take the SDK text from
// vst3_class_sdk_version_unicode.
const int32_t vst3_factory_flags = kUnicode;
const char vst3_class_vendor[] = "";
const char vst3_class_version[] = TORVIX_VERSION;
const char vst3_class_sdk_version_unicode[] = "VST 3.8.0";

// Only the processor carries kDistributable; the controller's class flags are 0.
const Vst3ClassDescription vst3_classes[VST3_CLASS_COUNT] = {
    {&processor_class_id, "Audio Module Class", PRESET_PLUGIN_NAME, kDistributable,
     PRESET_PLUGIN_CATEGORY, "VST 3.8.0 | Zyglo"},
    {&controller_class_id, "Component Controller Class", "Torvix Overdrive Controller", 0, "",
     "VST VST 3.8.0 | Zyglo"},
};
