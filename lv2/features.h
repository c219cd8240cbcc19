// Picking the features a plug-in asks for out of the host's feature array.
#pragma once

#include <lv2/core/lv2.h>
#include <stddef.h>

typedef struct Lv2FeatureRequest {
    const char *uri;
    void **destination;
    bool required;
} Lv2FeatureRequest;

// Fills each request's destination with the matching feature's data, or null, in order.
// Returns the URI of the first required feature the host lacks (later requests are left
// untouched), or null when every required feature is there.
const char *lv2_features_query(const LV2_Feature *const *features,
                               const Lv2FeatureRequest *requests, size_t count);
