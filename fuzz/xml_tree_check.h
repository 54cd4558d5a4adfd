// Shared by the XML tree fuzz targets: the checks every parse must pass.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <set>

#include "mvltk/xml_tree.h"
#include "mvstd/d_string.h"

namespace xml_fuzz {

// A failed parse leaves an empty tree; after a successful one every child is
// a registered node, and writing the tree works.
inline void check(const xml_tree* tree, int32_t ok) {
  if (ok == 0) {
    if (xml_tree_root(tree) != nullptr || xml_tree_node_count(tree) != 0) abort();
    return;
  }
  std::set<const xml_node*> nodes;
  for (uint32_t i = 0; i < xml_tree_node_count(tree); ++i)
    nodes.insert(xml_tree_node(tree, static_cast<int32_t>(i)));
  for (const xml_node* n : nodes)
    for (uint32_t i = 0; i < xml_node_child_count(n); ++i)
      if (nodes.count(xml_node_child(n, static_cast<int32_t>(i))) == 0) abort();
  d_string* out = new_d_string(64);
  xml_tree_write(tree, out);
  free_d_string(out);
}

}  // namespace xml_fuzz
