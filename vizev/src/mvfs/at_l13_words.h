// AT_L13 as a set of words: path enumeration, word counts and ranks,
// prefixes, reversal, topological copies and the union of ordered automata.
//
// Word ranks: in an acyclic automaton the words accepted from state 0 are
// numbered from 0 in path order (a word before its extensions, earlier
// transitions first): with sorted lists, byte-wise lexicographic order.
//
// Thread safety: readers may share an automaton; each enumerator is owned by
// one caller.
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_L13;
struct d_int;
struct d_string;
struct pair_lset;

struct atl13_path_iter {
  uint32_t* states;  // state at each depth of the current path
  uint32_t* links;   // position of the taken transition at each depth
  uint8_t* labels;   // labels of the current path, NUL-terminated
  uint32_t depth;
  uint32_t max;  // length of each array
};

// A new enumerator for paths of at most max - 1 labels. Null when no memory.
atl13_path_iter* new_atl13_path_iter(uint32_t max);
void free_atl13_path_iter(atl13_path_iter* it);
uint64_t mem_size_atl13_path_iter(const atl13_path_iter* it);
// The value of the first path from start (the end state's type, MV_NONE when
// it is not final). Paths end at final states or states without transitions.
uint32_t first_atl13_path_iter(atl13_path_iter* it, const AT_L13* aut, uint32_t start);
// The value of the next path, or MV_NONE when the enumeration is over. A path
// that would outgrow the enumerator ends the enumeration (depth 0). When the
// start state is final, the empty path comes first and the paths through
// its transitions follow.
uint32_t next_atl13_path_iter(atl13_path_iter* it, const AT_L13* aut);
// The current path's labels (without the band's epsilon byte) as the text of
// ds (NUL-terminated; the length field is set too).
void dstring_of_atl13_path_iter(d_string* ds, const atl13_path_iter* it, const AT_L13* aut);
void print_path_atl13_path_iter(FILE* file, const atl13_path_iter* it, const AT_L13* aut);
// Every word, one per line.
void print_words_at_l13(FILE* file, const AT_L13* aut);

// Follows the bytes of text from state 0 as far as they match (stopping
// before a NUL or "\n"); returns the reached state's type and gives the
// number of bytes followed and the state.
uint32_t follow_prefix_at_l13(const char* text, const AT_L13* aut, uint32_t* length,
                              uint32_t* state);
// Every word beginning with the matched part of text, one per line.
void print_words_with_prefix_at_l13(FILE* file, const AT_L13* aut, const char* text);

// counts (sized to the state count): the number of words accepted from each
// state. REQUIRES: aut acyclic. Returns 1, or 0 after raising code 0 when a
// cycle is found.
int count_words_per_state_at_l13(d_int* counts, const AT_L13* aut);
// The number of words (0 for a cyclic automaton, after raising code 0).
uint32_t count_words_at_l13(const AT_L13* aut);
// Writes the word of rank (0 <= rank < words) into out. Returns 1, or 0 when
// the rank is out of range.
int word_of_rank_at_l13(d_string* out, uint32_t rank, const AT_L13* aut, const d_int* counts);
void print_words_by_rank_at_l13(FILE* file, const AT_L13* aut, uint32_t first, uint32_t last);

// The mirror images of the words behind an epsilon label (the band's own,
// else `epsilon` when not MV_NONE, else the smallest unused byte).
AT_L13* reverse_at_l13(const AT_L13* aut, uint32_t epsilon);
int reverse_into_at_l13(AT_L13* result, const AT_L13* aut, uint32_t epsilon);
// The states reachable from 0, renumbered in topological order, into result
// (a new automaton when null). *acyclic receives 1 when no cycle was met.
AT_L13* topological_copy_at_l13(AT_L13* result, AT_L13* aut, int* acyclic);
int check_topological_order_at_l13(const AT_L13* aut, uint32_t* from, uint32_t* to);
int is_acyclic_at_l13(AT_L13* aut);

// A new automaton holding the intersection of a and b (band 0 with band 0).
// Null when memory ran out.
AT_L13* intersect_at_l13(AT_L13* a, AT_L13* b);

// The union of two automata with sorted transition lists, into the empty
// result. Returns 1, or 0 after raising "<aut1> should have lexicographically
// ordered transitions\n" (or <aut2>).
int union_l13_buff(AT_L13* result, AT_L13* first, AT_L13* second, pair_lset* pairs);
AT_L13* union_at_l13(AT_L13* first, AT_L13* second);
