/*
 * An AVL tree of Entry records ordered by entry_key_compare, keeping parent links so in-order
 * walks need no stack. Insertion allocates an entry and a node, descends with place, then walks
 * parent links to the root and rebalances each ancestor with single or double rotations that keep
 * heights current. Lookup and the in-order walk (leftmost, then successor) only read the tree.
 * entry_map_free releases the nodes and entries but never the keys or values they point at.
 */
#include "plugin/entry_map.h"

#include <string.h>

#include "plugin/alloc.h"

int entry_key_compare(const char *a, size_t a_size, const char *b, size_t b_size)
{
    // Only the common prefix is compared first: "ab" against "abc" compares 2 bytes, gets 0, and
    // the size test then puts "ab" first with -1.
    int order = strncmp(a, b, a_size < b_size ? a_size : b_size);
    if (order != 0)
        return order;
    if (a_size != b_size)
        return a_size < b_size ? -1 : 1;
    return 0;
}

EntryMap *entry_map_new(void)
{
    // The compare field is what place and entry_map_find call, so each lookup uses the same order
    // the tree was built in.
    EntryMap *map = (EntryMap *)plugin_alloc(sizeof *map);
    if (!map)
        return nullptr;
    map->root = nullptr;
    map->compare = entry_key_compare;
    return map;
}

static void free_nodes(EntryNode *node)
{
    if (!node)
        return;
    // Children go first because a node's links are unreadable once it is freed; the recursion goes
    // only as deep as the tree's height.
    free_nodes(node->left);
    free_nodes(node->right);
    // Only the Entry record is released; the key and value bytes it points at stay with their
    // owner.
    plugin_free(node->entry);
    plugin_free(node);
}

void entry_map_free(EntryMap *map)
{
    if (!map)
        return;
    free_nodes(map->root);
    plugin_free(map);
}

static int height(const EntryNode *node)
{
    return node ? node->height : 0;
}

static void update_height(EntryNode *node)
{
    int left = height(node->left);
    int right = height(node->right);
    // A leaf has height 1 because a missing child counts as 0.
    node->height = 1 + (left > right ? left : right);
}

static void replace_child(EntryMap *map, EntryNode *parent, EntryNode *old_child,
                          EntryNode *new_child)
{
    // The new child's parent link is set even at the root, where parent is null, so every node's
    // parent link stays valid.
    new_child->parent = parent;
    if (!parent)
        map->root = new_child;
    else if (parent->left == old_child)
        parent->left = new_child;
    else
        parent->right = new_child;
}

// Both rotations return the node that takes the rotated node's place.
static EntryNode *rotate_left(EntryMap *map, EntryNode *node)
{
    EntryNode *pivot = node->right;
    node->right = pivot->left;
    if (pivot->left)
        pivot->left->parent = node;
    replace_child(map, node->parent, node, pivot);
    pivot->left = node;
    node->parent = pivot;
    // node is updated first because it is now pivot's child, and pivot's height is computed from
    // it.
    update_height(node);
    update_height(pivot);
    return pivot;
}

static EntryNode *rotate_right(EntryMap *map, EntryNode *node)
{
    EntryNode *pivot = node->left;
    node->left = pivot->right;
    if (pivot->right)
        pivot->right->parent = node;
    replace_child(map, node->parent, node, pivot);
    pivot->right = node;
    node->parent = pivot;
    update_height(node);
    update_height(pivot);
    return pivot;
}

static EntryNode *rebalance(EntryMap *map, EntryNode *node)
{
    // A balance of 2 means the left side is two levels taller; any magnitude above 1 breaks the
    // AVL rule.
    int balance = height(node->left) - height(node->right);
    if (balance > 1) {
        // When the left child leans right, one right rotation would only move the excess, so the
        // child is first rotated left (the left-right case); rotate_left and rotate_right update
        // every parent link through replace_child.
        if (height(node->left->left) < height(node->left->right))
            rotate_left(map, node->left);
        return rotate_right(map, node);
    }
    if (balance < -1) {
        if (height(node->right->right) < height(node->right->left))
            rotate_right(map, node->right);
        return rotate_left(map, node);
    }
    // The node stays in place but its height must still be recomputed, since the insert below may
    // have grown it.
    update_height(node);
    return node;
}

static void attach(EntryNode *parent, EntryNode **slot, EntryNode *node)
{
    *slot = node;
    node->parent = parent;
}

// Smaller keys go left, larger right; an equal key becomes the in-order predecessor of the
// equal node, so entries inserted later come first among equals.
static void place(EntryMap *map, EntryNode *node)
{
    // The root must be non-null; entry_map_insert handles the empty tree itself.
    const Entry *entry = node->entry;
    EntryNode *at = map->root;
    for (;;) {
        int order = map->compare(entry->key, entry->key_size, at->entry->key, at->entry->key_size);
        if (order == 0) {
            if (!at->left)
                return attach(at, &at->left, node);
            at = at->left;
            // The rightmost node of the left subtree has no right child, so the new node always
            // fits there as the equal node's predecessor.
            while (at->right)
                at = at->right;
            return attach(at, &at->right, node);
        }
        EntryNode **slot = order < 0 ? &at->left : &at->right;
        if (!*slot)
            return attach(at, slot, node);
        at = *slot;
    }
}

int entry_map_insert(EntryMap *map, const char *key, size_t key_size, const void *value,
                     size_t value_size)
{
    // Both allocations happen before the tree is touched, so a failure of either leaves the map
    // exactly as it was.
    Entry *entry = (Entry *)plugin_alloc(sizeof *entry);
    if (!entry)
        return -1;
    EntryNode *node = (EntryNode *)plugin_alloc(sizeof *node);
    if (!node) {
        plugin_free(entry);
        return -1;
    }
    *entry = Entry{key, key_size, value, value_size};
    *node = EntryNode{nullptr, nullptr, nullptr, 1, entry};

    if (!map->root) {
        map->root = node;
        return 0;
    }
    place(map, node);
    // rebalance returns the subtree's new root, so following its parent moves on past the rotated
    // nodes; every ancestor up to the root gets its height refreshed.
    for (EntryNode *at = node->parent; at; at = at->parent)
        at = rebalance(map, at);
    return 0;
}

const void *entry_map_find(const EntryMap *map, const char *key, size_t key_size,
                           size_t *value_size)
{
    const EntryNode *at = map->root;
    while (at) {
        const Entry *entry = at->entry;
        int order = map->compare(key, key_size, entry->key, entry->key_size);
        // value_size is written only on a match; on null the caller's variable is left as it was.
        if (order == 0) {
            *value_size = entry->value_size;
            return entry->value;
        }
        at = order < 0 ? at->left : at->right;
    }
    return nullptr;
}

static const EntryNode *leftmost(const EntryNode *node)
{
    while (node && node->left)
        node = node->left;
    return node;
}

static const EntryNode *successor(const EntryNode *node)
{
    if (node->right)
        return leftmost(node->right);
    // Climbing while the node is a right child skips subtrees already visited; the first ancestor
    // reached from its left side is next, and past the largest node it is null, which ends the
    // walk.
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

int entry_map_for_each(const EntryMap *map, EntryVisitor visitor, void *context)
{
    for (const EntryNode *at = leftmost(map->root); at; at = successor(at)) {
        const Entry *entry = at->entry;
        int result = visitor(entry->key, entry->key_size, entry->value, entry->value_size, context);
        if (result != 0)
            return result;
    }
    return 0;
}
