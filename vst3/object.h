// How the module's objects are laid out. Each is a heap record that starts with one table
// pointer per interface it implements (its faces) and holds a single reference count for all of
// them. The host only ever sees the address of a face, so every slot function finds its record
// at that face's fixed distance inside it, and every face answers the same queries and counts
// into the same count: releasing through any face undoes adding through any other.
#pragma once

#include <stddef.h>

#include "vst3/abi.h"

// The record of type `type` whose member `face` lies at `self`.
#define VST3_RECORD_FROM(type, face, self) ((type *)((char *)(self)-offsetof(type, face)))

// Defines face##_query_interface, face##_add_ref and face##_release for one face of a `type`
// record: each finds the record behind the face and hands it to query, add_ref or release.
// [any thread, one at a time per object: the count is shared by all faces and not atomic]
#define VST3_FACE_SLOTS(type, face, query, add_ref, release)                                       \
    static tresult VST3_CALL face##_query_interface(void *self, const char *iid, void **obj)       \
    {                                                                                              \
        return query(VST3_RECORD_FROM(type, face, self), iid, obj);                                \
    }                                                                                              \
    static uint32_t VST3_CALL face##_add_ref(void *self)                                           \
    {                                                                                              \
        return add_ref(VST3_RECORD_FROM(type, face, self));                                        \
    }                                                                                              \
    static uint32_t VST3_CALL face##_release(void *self)                                           \
    {                                                                                              \
        return release(VST3_RECORD_FROM(type, face, self));                                        \
    }
