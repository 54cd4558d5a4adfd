// bup_rtn: the bottom-up network a word grammar parse produces.
//
// A main automaton in which recognised units appear as extra paths carrying
// labels "ID<n>", and the numbered sub-automata those labels name (a
// recursive transition network of one level). Networks are reused sentence
// after sentence: emptying one keeps its sub-automata on a free list, from
// which new sub-automata are taken first. A pool lends networks to callers
// that give them back.
//
// File format: doc/formats/bup_rtn.md (type 384742, version 1).
//
// References: new and read networks have count 0 and owner 0; holders raise
// the count and release with free_bup_rtn(network, owner).
//
// Thread-safety: a network and a pool serve one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct alph_o;
struct FSOBJECT;

inline constexpr uint32_t BUP_RTN_TYPE = 384742;
inline constexpr uint32_t BUP_RTN_VERSION = 1;

struct bup_rtn {
  int32_t refcount;
  int32_t owner;
  FSOBJECT* main_fso;  // or null
  uint32_t nb_subs;
  std::vector<FSOBJECT*> subs;  // size_subs entries, the first nb_subs in use
  uint32_t size_subs;
  std::vector<FSOBJECT*> free_fsos;  // emptied automata kept for reuse
  uint32_t nb_free_fsos;
};

struct bup_rtn_pool {
  int32_t refcount;
  int32_t owner;
  std::vector<bup_rtn*> networks;
  std::vector<uint8_t> in_use;
};

// An empty network (no main automaton, no table). Null when memory ran out.
bup_rtn* new_bup_rtn();
// The same with the automaton as main automaton (its count raised).
bup_rtn* new_main_bup_rtn(FSOBJECT* main);
// Count first: below 2 releases every automaton and frees the record;
// otherwise, when the owner matches, decrements. Null allowed.
void free_bup_rtn(bup_rtn* n, int32_t owner);
// Clears the main automaton, clears every sub-automaton onto the free list
// and sets nb_subs to 0.
void reset_bup_rtn(bup_rtn* n);
// Appends a copy of the automaton as the next sub-automaton (into the last
// automaton of the free list when there is one, else a new one of its kind;
// the table grows by 100 entries when full) and returns its number, or
// 100000000 when memory ran out.
uint32_t add_sub_bup_rtn(bup_rtn* n, FSOBJECT* fso);
// Writes version 1. Returns 1, or 0 when a write failed.
int write_bup_rtn(FILE* stream, const bup_rtn* n);
// Reads version 1 (the type word is read and not compared). Null after
// raising code 0 "Unknown version." or "Invalid network.\n" (a count the
// stream cannot hold, or a missing main automaton), or an automaton's error.
bup_rtn* read_bup_rtn(FILE* stream);
// "BUP_RTN:\n", "MAIN FSOBJECT:\n" and its display, "%d sub fsos:\n", then
// "SUB FSO %d:\n" and the display of each.
void display_bup_rtn(FILE* stream, const bup_rtn* n);

bup_rtn_pool* new_bup_rtn_pool();
// The first network not in use whose main automaton has `bands` bands,
// marked in use; else a new network over a new empty automaton of the
// alphabets, appended in use. Null when memory ran out.
bup_rtn* get_bup_rtn_pool(bup_rtn_pool* pool, uint32_t bands, alph_o** alphabets);
// Clears the in-use flag of the network.
void release_bup_rtn_pool(bup_rtn_pool* pool, bup_rtn* n);
// Count first; frees every network and the pool. Null allowed.
void free_bup_rtn_pool(bup_rtn_pool* pool, int32_t owner);
