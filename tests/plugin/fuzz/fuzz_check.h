// Property checks inside the fuzz targets: a broken property aborts, which libFuzzer reports
// as a crash with the input that caused it.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include "plugin/entry_map.h"

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            abort();                                                                               \
        }                                                                                          \
    } while (0)

// Reads every key and value byte, so that the sanitizer sees any entry pointing outside the
// input; returns the number of entries.
static inline int touch_entry(const char *key, size_t key_size, const void *value,
                              size_t value_size, void *context)
{
    const unsigned char *bytes = (const unsigned char *)value;
    unsigned sum = 0;
    for (size_t i = 0; i < key_size; ++i)
        sum += (unsigned char)key[i];
    for (size_t i = 0; i < value_size; ++i)
        sum += bytes[i];
    volatile unsigned sink = sum;
    (void)sink;
    ++*(size_t *)context;
    return 0;
}

static inline size_t touch_all(const EntryMap *map)
{
    size_t count = 0;
    entry_map_for_each(map, touch_entry, &count);
    return count;
}
