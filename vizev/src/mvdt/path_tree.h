// path_tree: a tree of slash-separated paths (such as category paths), each
// numbered 0, 1, 2, ... in order of appearance, with parents created on
// demand, a binary form and a printer. The parent of a path is its text up
// to the last "/"; a path with an empty parent text, or without "/", is a
// top-level path. The tree only grows; it is cleared or freed as a whole.
//
// Binary form (doc/formats/path_tree.md): the index as write_hash_string
// writes it, the paths as write_d_strings writes them, u32 count, then per
// id its child list (u32 count, then the child ids).
//
// Thread safety: none.
#ifndef MVDT_PATH_TREE_H
#define MVDT_PATH_TREE_H

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_ptr;
struct d_strings;
struct hash_string;
struct plmr;

// The children of one id, in order of creation.
struct path_list {
  uint32_t count;
  d_int* ids;
};

struct path_tree {
  plmr* pool;          // child lists
  hash_string* index;  // path -> id
  uint32_t count;      // paths known
  d_ptr* children;     // path_list per id
  d_strings* paths;    // path text per id
};

// An empty tree, or null after the memory handler returned. Free with
// free_path_tree(t, 0).
path_tree* new_path_tree();
// The path's id; an unknown path is added after its parent (added first,
// with its own ancestors, when unknown). 100000000 when memory was short.
uint32_t add_path_tree(path_tree* t, const char* path);
// The id of the parent's path + "/" + name, added when unknown.
uint32_t add_child_path_tree(path_tree* t, uint32_t parent, const char* name);
uint32_t child_count_path_tree(const path_tree* t, uint32_t id);
// The id of the i-th child; 100000000 when there is none.
uint32_t child_path_tree(const path_tree* t, uint32_t id, uint32_t i);
// The path text; null for an unknown id.
const char* path_of_path_tree(const path_tree* t, uint32_t id);
// The text after the last "/" of the path; null when it has none.
const char* path_basename(const path_tree* t, uint32_t id);
// Returns 1, or 0 when a write failed.
int write_path_tree(FILE* fp, const path_tree* t);
// Null (after the readers of the index and the paths raised, or silently
// for an inconsistent child list) when the stream does not hold a tree.
path_tree* read_path_tree(FILE* fp);
// Prints the path of id 0, then depth first in child order the paths below
// it, each followed by a newline.
void print_path_tree(const path_tree* t);
void print_path_tree_to(FILE* fp, const path_tree* t);
// One child list: u32 count, then the ids.
int write_path_list(FILE* fp, const path_list* list);
// A list read into the pool, or null when the stream ends early.
path_list* read_path_list(FILE* fp, plmr* pool);
// Count 0, pool rewound, index, children and paths emptied.
void clear_path_tree(path_tree* t);
// Frees pool, index, children, paths and the record (index and paths with
// the owner id).
void free_path_tree(path_tree* t, int32_t owner);

#endif  // MVDT_PATH_TREE_H
