/*
 * Forwards the state code's allocations straight to the C runtime's malloc and free.
 */
#include "plugin/alloc.h"

#include <stdlib.h>

void *plugin_alloc(size_t size)
{
    return malloc(size);
}

void plugin_free(void *pointer)
{
    free(pointer);
}
