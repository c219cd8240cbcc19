// The allocator of the state code. Everything it allocates, including the blobs handed to
// callers, comes from here and is compatible with the C runtime's free().
// Living in a file of its own lets a build link a different allocator, e.g. one that fails
// on purpose, without a switch in the product.
#pragma once

#include <stddef.h>

void *plugin_alloc(size_t size);
void plugin_free(void *pointer);
