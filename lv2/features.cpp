/*
 * Matches requested feature URIs against the host's null-terminated feature array, storing each
 * match's data (or null) through the request's destination and reporting the first required URI
 * that is absent; a null array counts as offering no features.
 */
#include "lv2/features.h"

#include <string.h>

static void *lv2_feature_find(const LV2_Feature *const *features, const char *uri)
{
    for (size_t i = 0; features[i] != NULL; ++i) {
        // The first entry with an exactly equal URI wins; later duplicates are ignored.
        if (strcmp(features[i]->URI, uri) == 0)
            return features[i]->data;
    }
    return NULL;
}

static const char *lv2_features_first_required(const Lv2FeatureRequest *requests, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (requests[i].required)
            return requests[i].uri;
    }
    return NULL;
}

const char *lv2_features_query(const LV2_Feature *const *features,
                               const Lv2FeatureRequest *requests, size_t count)
{
    if (features == NULL) {
        for (size_t i = 0; i < count; ++i)
            *requests[i].destination = NULL;
        return lv2_features_first_required(requests, count);
    }
    for (size_t i = 0; i < count; ++i) {
        *requests[i].destination = lv2_feature_find(features, requests[i].uri);
        if (requests[i].required && *requests[i].destination == NULL)
            return requests[i].uri;
    }
    return NULL;
}
