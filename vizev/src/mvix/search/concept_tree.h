// vix_concept_tree: a hierarchy of named concepts, each with one parent at
// most, and a map from the terms of an index's dictionary to concepts. A
// search looks a CONCEPT_RETURN path up in it and the answer prints the
// paths of concept ids.
//
// Built from a concept file (one "parent:child" relation per line; the text
// before the first ":" is the parent, the rest the child; a line with an
// empty part is ignored; each new name takes the next id, from 1) and a
// dictionary file: a term "prefix:name:rest" whose name is a concept maps
// to it. A concept's path is the names from its root down joined by "/".
//
// Errors (code 0): "can't open concept file\n" (the dictionary is still
// read); "not a tree structure for concept\n" for a concept with two or
// more parents (no tree). A dictionary that cannot be opened leaves the map
// empty.
//
// Binary form (u32 little-endian): next id; term-map length L; L concept
// ids; the name table and the path table (hash_string form, value the
// concept id); next id child counts; the child lists (d_int2 form, row i
// the children of concept i); next id parent counts; the parent lists; the
// names and the paths by id (d_strings form). The reader checks every
// count against the bytes left and every id against the next id, and
// refuses a form whose tables disagree (a name or path whose id is not its
// own, a concept with two parents) with code 0 "Incorrect concept tree
// file\n".
//
// Thread safety: a finished tree is only read.
#ifndef MVIX_SEARCH_CONCEPT_TREE_H
#define MVIX_SEARCH_CONCEPT_TREE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct vix_concept_tree {
  uint32_t next_id;                // one more than the highest id; ids start at 1
  std::vector<uint32_t> term_map;  // term id -> concept id (0 none)
  std::unordered_map<std::string, uint32_t> name_ids, path_ids;
  std::vector<std::string> names, paths;                 // by id (entry 0 unused)
  std::vector<std::vector<uint32_t>> children, parents;  // by id
};

// An empty tree (next id 1). Free with free_vix_concept_tree (null ignored).
vix_concept_tree* new_vix_concept_tree();
void free_vix_concept_tree(vix_concept_tree* tree);
// Null after raising code 0 "not a tree structure for concept\n"; an
// unreadable concept file raises "can't open concept file\n" and gives a
// tree built from the dictionary alone.
vix_concept_tree* build_vix_concept_tree(const char* concept_file, const char* term_file);

// 1, or 0 when a write failed.
int write_vix_concept_tree(FILE* stream, const vix_concept_tree* tree);
// Null after raising code 0 "Incorrect concept tree file\n".
vix_concept_tree* read_vix_concept_tree(FILE* stream);
// Null when the file cannot be opened (nothing raised) or does not read.
vix_concept_tree* load_vix_concept_tree(const char* path);

// 100000000 for an unknown name or path; an empty text for an unknown id.
uint32_t id_of_name_vix_concept_tree(const vix_concept_tree* tree, const char* name);
const char* name_of_id_vix_concept_tree(const vix_concept_tree* tree, uint32_t id);
uint32_t id_of_path_vix_concept_tree(const vix_concept_tree* tree, const char* path);
const char* path_of_id_vix_concept_tree(const vix_concept_tree* tree, uint32_t id);
// The concept of a dictionary term, 0 when none.
uint32_t concept_of_term_vix_concept_tree(const vix_concept_tree* tree, uint32_t term);

#endif  // MVIX_SEARCH_CONCEPT_TREE_H
