// What the factory tells hosts about the module and its two classes, kept in one place: the
// factory answers from these records, and the build writes moduleinfo.json from them, so the
// file and the factory cannot disagree.
#pragma once

#include <stdint.h>

#include "vst3/abi.h"

enum { VST3_CLASS_COUNT = 2 };

typedef struct Vst3ClassDescription {
    const Vst3Uid *class_id;
    const char *category;
    const char *name;
    uint32_t class_flags;
    const char *subcategories; // separated by '|'
    const char *sdk_version;   // the 8-bit records' text
} Vst3ClassDescription;

extern const char vst3_factory_vendor[];
extern const char vst3_factory_url[];
extern const char vst3_factory_email[];
extern const int32_t vst3_factory_flags;
extern const char vst3_class_vendor[];              // every class's own vendor field
extern const char vst3_class_version[];             // every class's version
extern const char vst3_class_sdk_version_unicode[]; // the UTF-16 records' SDK version

// Processor first, then controller.
extern const Vst3ClassDescription vst3_classes[VST3_CLASS_COUNT];
