// tnode: a minimal tree of nodes with owned data blocks, used by taggers and
// segmenters for small parse structures. Children are kept in a singly
// linked list, newest first.
//
// Thread safety: none; a tree belongs to one thread at a time.
#ifndef MVDT_TNODE_H
#define MVDT_TNODE_H

#include <cstdint>

struct tnode {
  void* data;  // owned block, or null
  tnode* first_child;
  tnode* next_sibling;
  tnode* parent;
};

// A zeroed node, or null after the memory handler returned. Free with
// free_tnode.
tnode* new_tnode();
// Makes node the first child of parent (in front of the existing children;
// a null parent leaves it without one) and sets its parent. Returns node.
// A null node raises code 0 "pass in NULL pointer" and returns null.
tnode* add_child_tnode(tnode* parent, tnode* node);
// Frees the node's old data block and stores a copy of size bytes (no block
// for size 0). Returns 1, or 0 (no data kept) when memory was short.
int set_data_tnode(tnode* node, const void* bytes, uint64_t size);
void* data_tnode(const tnode* node);
tnode* first_child_tnode(const tnode* node);
tnode* next_sibling_tnode(const tnode* node);
tnode* parent_tnode(const tnode* node);
// Frees the node's subtree (children first), unlinks the node from its
// parent's child list (its former siblings stay linked), frees its data and
// the node. Accepts null. Uses no recursion.
void free_tnode(tnode* node);

#endif  // MVDT_TNODE_H
