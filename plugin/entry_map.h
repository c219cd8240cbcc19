// An ordered map of byte-string keys to byte-string values. It points at keys and values
// and never copies or frees them: whoever made them keeps them alive while the map is used.
// Equal keys may be stored more than once.
#pragma once

#include <stddef.h>

typedef struct Entry {
    const char *key;
    size_t key_size;
    const void *value;
    size_t value_size;
} Entry;

typedef struct EntryNode {
    struct EntryNode *parent;
    struct EntryNode *left;
    struct EntryNode *right;
    int height;
    Entry *entry;
} EntryNode;

typedef int (*EntryCompare)(const char *a, size_t a_size, const char *b, size_t b_size);

// An AVL tree in key order.
typedef struct EntryMap {
    EntryNode *root;
    EntryCompare compare;
} EntryMap;

typedef int (*EntryVisitor)(const char *key, size_t key_size, const void *value, size_t value_size,
                            void *context);

// Byte-wise over the shorter length, stopping at a NUL; then the shorter key first.
int entry_key_compare(const char *a, size_t a_size, const char *b, size_t b_size);

EntryMap *entry_map_new(void);
void entry_map_free(EntryMap *map);

// 0, or -1 when memory ran out (the map is unchanged). An equal key already present gets the
// new entry placed just before it in key order.
int entry_map_insert(EntryMap *map, const char *key, size_t key_size, const void *value,
                     size_t value_size);

// The value of the first equal key met from the root, with its size, or null.
const void *entry_map_find(const EntryMap *map, const char *key, size_t key_size,
                           size_t *value_size);

// Visits in key order; stops at and returns the first non-zero result of the visitor.
int entry_map_for_each(const EntryMap *map, EntryVisitor visitor, void *context);
