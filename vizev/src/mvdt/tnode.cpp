// Tree of nodes with owned data blocks.
#include "mvdt/tnode.h"

#include <cstring>

#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

tnode* new_tnode() { return static_cast<tnode*>(mem_calloc(sizeof(tnode))); }

tnode* add_child_tnode(tnode* parent, tnode* node) {
  if (!node) {
    p_throw(MV_ERROR, "pass in NULL pointer");
    return nullptr;
  }
  node->parent = parent;
  if (parent) {
    node->next_sibling = parent->first_child;
    parent->first_child = node;
  }
  return node;
}

int set_data_tnode(tnode* node, const void* bytes, uint64_t size) {
  mem_free(node->data);
  node->data = nullptr;
  if (size == 0) return 1;
  node->data = mem_alloc(size);
  if (!node->data) return 0;
  std::memcpy(node->data, bytes, size);
  return 1;
}

void* data_tnode(const tnode* node) { return node->data; }
tnode* first_child_tnode(const tnode* node) { return node->first_child; }
tnode* next_sibling_tnode(const tnode* node) { return node->next_sibling; }
tnode* parent_tnode(const tnode* node) { return node->parent; }

void free_tnode(tnode* node) {
  if (!node) return;
  // Post-order without a stack: always free the first leaf below, unlinking
  // it from its parent, and climb when a parent has no children left.
  tnode* t = node->first_child;
  while (t) {
    if (t->first_child) {
      t = t->first_child;
      continue;
    }
    tnode* p = t->parent;
    p->first_child = t->next_sibling;
    mem_free(t->data);
    mem_free(t);
    t = p->first_child ? p->first_child : (p == node ? nullptr : p);
  }
  if (tnode* p = node->parent) {
    tnode** link = &p->first_child;
    while (*link && *link != node) link = &(*link)->next_sibling;
    if (*link) *link = node->next_sibling;
  }
  mem_free(node->data);
  mem_free(node);
}
