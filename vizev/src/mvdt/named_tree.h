// named_tree: the engine's general tree of named nodes. Every node has a
// numeric id (0, 1, 2, ... in creation order, never reused until the tree is
// cleared), a name and a slash-separated path from the root "Top"; it can
// carry attributes and be found by id, by path (exactly or with case folded)
// or by parent and name. Folding maps the bytes 65-90 and 192-223 to the
// byte 32 higher. The grammar and XML code build element trees with it, the
// query parsers expression trees, the analyzers and filters parse
// structures.
//
// Node records live in the tree's pool and are never freed one by one:
// removal only unmarks. With unique paths on (the default) an add whose path
// is already indexed is refused. With names off the tree keeps no names,
// paths or indexes (structure only).
//
// Reference counted (0 and owner 0 at creation); release with
// release_named_tree. Thread safety: none; a tree belongs to one thread.
#ifndef MVDT_NAMED_TREE_H
#define MVDT_NAMED_TREE_H

#include <cstdint>
#include <cstdio>

struct attribute_table;
struct d_int;
struct d_ptr;
struct d_string;
struct hash_string;
struct plmr;
struct named_tree;

// A node record (the function named_tree_node returns one by id).
struct named_node {
  int32_t kind;    // free for the user, 0 at creation
  int32_t parent;  // parent id, 100000000 for the root and detached nodes
  int32_t id;
  d_string* parent_path;
  d_string* name;
  d_string* path;               // parent path, "/", name; "Top" for the root
  attribute_table* attributes;  // the tree's
  uint32_t child_count;
  d_ptr* children;  // child node records in order
  named_tree* tree;
};

struct named_tree {
  int32_t refcount;
  int32_t owner;
  uint32_t live_count;
  d_ptr* nodes;     // node records by id
  d_string* marks;  // one byte per id, 1 while live
  attribute_table* attributes;
  uint32_t node_count;   // ids handed out
  int32_t names_on;      // default 1
  int32_t unique_paths;  // default 1
  int32_t no_numbering;  // default 0
  int32_t numbering_valid;
  hash_string* paths;         // path -> id
  hash_string* folded_paths;  // folded path -> id
  plmr* pool;                 // node records, their strings and child arrays
  d_int* rank_of_id;
  d_int* id_of_rank;
};

// Printer called once per node by print_named_tree_to.
using named_tree_printer = void (*)(FILE* fp, const named_node* node);

// ---- the tree ----
// An empty tree with the defaults and no root: call reset_named_tree next.
// Null after the memory handler returned.
named_tree* new_named_tree();
// Clears, then creates node 0 as the live root "Top" and indexes "Top" and
// "top" (also with names off). Returns 1, or 0 when memory was short.
int reset_named_tree(named_tree* t);
// Live count and node count 0, pool rewound, attributes and indexes cleared.
void clear_named_tree(named_tree* t);
// Nothing unless owner matches; reference count 2 or more is decremented;
// else frees everything (the attribute table released with the same owner).
void release_named_tree(named_tree* t, int32_t owner);
void set_names_named_tree(named_tree* t, int32_t flag);
int32_t names_named_tree(const named_tree* t);
void set_unique_paths_named_tree(named_tree* t, int32_t flag);
int32_t unique_paths_named_tree(const named_tree* t);
void set_no_numbering_named_tree(named_tree* t, int32_t flag);
int32_t no_numbering_named_tree(const named_tree* t);
uint32_t live_count_named_tree(const named_tree* t);

// A new node record with the next id, not live, not attached; null when
// memory was short.
named_node* new_named_tree_node(named_tree* t);
// The node record of id, null at or beyond the node count.
named_node* named_tree_node(uint32_t id, const named_tree* t);

// Attaches node (a new live one when null) under parent with name. Returns
// the node's id, or 100000000 when parent is not a node of the tree or the
// path is taken (unique paths; the node is then unmarked). The _folded
// variant tests uniqueness on folded paths; the _by_flag variant on folded
// paths when flag is set. Descendants of a re-attached node are re-pathed.
uint32_t add_named_tree_node(named_tree* t, uint32_t parent, const char* name, named_node* node);
uint32_t add_named_tree_node_folded(named_tree* t, uint32_t parent, const char* name,
                                    named_node* node);
uint32_t add_named_tree_node_by_flag(named_tree* t, uint32_t parent, const char* name,
                                     named_node* node, int folded);
// Re-attaches node under new_parent (with its own name) and drops it from
// old_parent's children; with old_parent 100000000 only attaches. Returns 1
// when the node moved. A move that would be refused (path taken, unknown ids,
// equal parents, or a new parent inside the node's own subtree) returns 0
// and leaves the node, its name, path and indexes as they were.
int move_named_tree_node(named_tree* t, uint32_t new_parent, uint32_t old_parent, uint32_t node);
// 1 and the child's subtree leaves the tree (unmarked, paths unindexed); 0
// when it is not a child of parent.
int remove_child_named_tree(named_tree* t, uint32_t parent, uint32_t child);
// 1 after renaming and re-indexing the subtree (no uniqueness test); 0 and
// "Node Not Found: ID=%d\n" on standard output for an unknown id.
int rename_named_tree_node(uint32_t id, const char* name, named_tree* t);
// Marks the node and its descendants live.
void mark_subtree_named_tree(named_tree* t, const named_node* node);
void mark_named_tree_node(named_tree* t, uint32_t id);
void unmark_named_tree_node(named_tree* t, uint32_t id);
int is_marked_named_tree_node(const named_tree* t, uint32_t id);
// Deep copy of source under new_parent with the same names and attributes.
// Returns the copy's id, or 100000000 when the add of the copy was refused
// (nothing more is copied then).
uint32_t copy_subtree_named_tree(named_tree* t, uint32_t new_parent, uint32_t source);
// Deep copy with new names: with flag set each copied node is named
// "Copy of " + its source's name, or "Copy of (k) " + name for the first k =
// 2, 3, ... not in names; without flag the top copy is named name (its
// descendants get "Copy of" names). Each name is indexed in names under the
// copy's id. Returns the top copy's id or 100000000.
uint32_t copy_subtree_unique_named_tree(named_tree* t, uint32_t new_parent, uint32_t source,
                                        hash_string* names, int flag, const char* name);
// Deep copy naming every copy "Copy of " + its source's name (no numbering)
// and recording each copy's name in names under its id.
uint32_t copy_subtree_prefixed_named_tree(named_tree* t, uint32_t new_parent, uint32_t source,
                                          hash_string* names);
// Reverses the order of the node's children.
void reverse_children_named_tree(named_tree* t, uint32_t id);

// ---- lookups ----
named_node* root_named_tree(const named_tree* t);
named_node* node_by_path_named_tree(const char* path, const named_tree* t);
uint32_t id_by_path_named_tree(const char* path, const named_tree* t);
named_node* node_by_folded_path_named_tree(const char* path, const named_tree* t);
uint32_t id_by_folded_path_named_tree(const char* path, const named_tree* t);
named_node* node_by_parent_and_name_named_tree(uint32_t parent, const char* name,
                                               const named_tree* t);
uint32_t id_by_parent_and_name_named_tree(uint32_t parent, const char* name, const named_tree* t);
uint32_t child_named_tree(uint32_t parent, uint32_t i, const named_tree* t);
named_node* child_node_named_tree(uint32_t parent, uint32_t i, const named_tree* t);
uint32_t child_count_named_tree_node(uint32_t id, const named_tree* t);
uint32_t parent_named_tree(uint32_t id, const named_tree* t);
const char* name_named_tree(uint32_t id, const named_tree* t);
const char* path_named_tree(uint32_t id, const named_tree* t);
// Compact numbering of the live nodes in id order, computed on demand;
// 100000000 for a node that is not live, a rank beyond the live count, or
// with no numbering set.
uint32_t rank_of_id_named_tree(uint32_t id, named_tree* t);
uint32_t id_of_rank_named_tree(uint32_t rank, named_tree* t);
// Depth-first print from node 0 through printer (the default when null).
void print_named_tree(const named_tree* t, named_tree_printer printer);
void print_named_tree_to(FILE* fp, const named_tree* t, named_tree_printer printer);
// The folded copy of text into out. Returns out's text.
char* fold_named_tree_path(d_string* out, const char* text);

// ---- node accessors ----
uint32_t node_id_named_tree_node(const named_node* n);
uint32_t node_parent_named_tree_node(const named_node* n);
named_node* parent_node_named_tree_node(const named_node* n);
uint32_t node_child_count_named_tree_node(const named_node* n);
const char* node_name_named_tree_node(const named_node* n);
const char* node_path_named_tree_node(const named_node* n);
const char* node_parent_path_named_tree_node(const named_node* n);
int set_kind_named_tree_node(named_node* n, int32_t kind);
int32_t kind_named_tree_node(const named_node* n);
// Appends a child record to the list and raises the count (no other effect).
int append_child_named_tree_node(named_node* n, named_node* child);
// The key of the node in its tree's attribute table (its id).
uint32_t node_key_named_tree_node(const named_node* n);

// ---- attributes of a node ----
int set_attribute_named_tree_node(named_node* n, const char* name, const char* value);
int get_attribute_named_tree_node(d_string* out, const char* name, const named_node* n);
int remove_attribute_named_tree_node(named_node* n, const char* name);
uint32_t count_attributes_named_tree_node(const named_node* n);
int attribute_name_named_tree_node(d_string* out, const named_node* n, uint32_t i);
void copy_attributes_named_tree_node(named_node* dest, const named_node* src);
int set_int_attribute_named_tree_node(named_node* n, uint32_t key, int32_t value);
int32_t get_int_attribute_named_tree_node(uint32_t key, const named_node* n);
int set_text_attribute_named_tree_node(named_node* n, uint32_t key, const char* text);
int get_text_attribute_named_tree_node(d_string* out, uint32_t key, const named_node* n);

#endif  // MVDT_NAMED_TREE_H
