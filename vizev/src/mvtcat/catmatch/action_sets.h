// Action sets: the lists of rule-term ids that one matcher output stands for.
//
// A rule set keeps its action sets in two integer arrays: the offsets (for
// each action-set id, the index in the lists array where its list starts)
// and the lists (rule-term ids, each list ended by 100000001). Two counters
// go with them from build to build: the next free action-set id and the next
// free index of the lists array; every builder reads them at its start,
// takes ids and list space in order and writes them back.
//
// The builders read sorted term files: lines "TERM,ID" in ascending byte
// order, so that equal terms stand together and their ids follow each other
// in text order (10 before 9).
//
// Thread-safety: builders work on the caller's arrays; one build at a time
// per rule set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct d_int;
struct hash_lset;

// Appends one action set (its offset at *next_set_id, the ids, then
// 100000001) and advances both counters. Returns the set's id, or
// 100000000 when an array cannot grow.
int32_t append_action_set(int32_t* next_set_id, d_int* set_offsets, int32_t* next_list_index,
                          d_int* set_lists, const std::vector<int32_t>& ids);

// Groups the sorted file's lines ("%s,%s": term, rule-term id) into action
// sets, one per distinct term (equal lists of different terms are not
// shared), the ids in line order with repeats kept. Writes "%s,%d\n" (term,
// set id) to out_file and, when group_file is given, "%s,%d,%d\n" (term,
// group, set id) to it. Empty lines, lines beginning with a comma and lines
// without a comma are skipped. Returns 1, or 0 after raising code 0
// "%s: cannot open file\n" (sorted file) or "%s: cannot open file for
// writing\n" (output, or a failed write to either output).
int build_action_sets_mcat_matcher(const char* out_file, int32_t* next_set_id, d_int* set_offsets,
                                   int32_t* next_list_index, d_int* set_lists,
                                   const char* sorted_file, FILE* group_file, int32_t group);

// One global action set per term of a sorted file of "TERM,GROUP,SET" lines:
// group_count + 1 entries indexed by group, each the term's set id in that
// group or 100000000, then 100000001. Writes "%s,%d\n" (term, global set
// id) to out_file. Returns 1, or 0 after raising as above (function name
// "build_global_action_sets_mcat_matcher").
int build_global_action_sets_mcat_matcher(const char* out_file, d_int* set_lists,
                                          int32_t* next_set_id, d_int* set_offsets,
                                          int32_t* next_list_index, int32_t group_count,
                                          const char* sorted_group_file);

// The field action set of one class file: the numbers after the first comma
// of its lines, sorted ascending, appended as one action set. Returns its
// id, or 100000000 when the file cannot be opened or holds no number.
int32_t build_field_action_set_mcat_matcher(const char* file, int32_t* next_set_id,
                                            d_int* set_offsets, int32_t* next_list_index,
                                            d_int* set_lists);

// The action-set table of the wildcard build: numbers distinct id lists
// (each ended by 100000001) from 0; a list's action-set id is its index plus
// the base, its output in an automaton that id plus 1.
struct action_set_table {
  int32_t base;
  hash_lset* lists;
};

// A table with base 0, or null when memory ran out. Release with
// free_action_set_table.
action_set_table* new_action_set_table();
void free_action_set_table(action_set_table* table);
// The list's index (added when new) plus the base plus 1; 0 when the table
// cannot grow. REQUIRES: list ends with 100000001.
uint32_t id_action_set_table(action_set_table* table, const uint32_t* list);
// The index plus 1 of the list made of the elements of list index id - 1
// and value (sorted, without repeats; added when new); 0 when id is not a
// list's index plus 1 or the table cannot grow.
uint32_t union_action_set_table(action_set_table* table, uint32_t id, uint32_t value);
// The index plus 1 of the list holding value alone (added when new).
uint32_t singleton_action_set_table(action_set_table* table, uint32_t value);
