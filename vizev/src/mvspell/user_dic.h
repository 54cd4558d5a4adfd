// User dictionaries: small two-band automata of words (band 0 the letter,
// band 1 its phonetic code) that a user or an application supplies, and the
// set of them a speller keeps. Any subset of a set is active; the set keeps
// one automaton that is the union of the active dictionaries.
//
// Binary form of a user dictionary: u32 43949283 (not checked on reading),
// then the automaton's kind tag and body.
//
// References: created with count 0 and owner 0; a set holds one reference
// to each dictionary. Thread safety: changed by one thread at a time; a set
// must not change while checks read it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct FSOBJECT;
struct pair_lset;
struct speller;
struct user_dic_set;

struct user_dic {
  int32_t refcount;
  int32_t owner;
  int32_t active;
  int32_t from_file;
  uint32_t nb_words;  // words added since creation
  FSOBJECT* fso;      // one reference
};

struct user_dic_set {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t current = 100000000u;
  uint32_t count = 0;           // slots in use; removed dictionaries leave null
  std::vector<user_dic*> dics;  // one reference each
  uint32_t nb_active = 0;
  std::vector<uint8_t> active_flags;
  FSOBJECT* union_fso = nullptr;  // union of the active dictionaries, one reference
  pair_lset* pairs = nullptr;
};

// An empty dictionary (a TR_L143 of capacity 100). Null when memory ran out.
user_dic* new_user_dic();
// A dictionary over a stored automaton (one reference taken), from_file 1.
user_dic* new_user_dic_from_fso(FSOBJECT* fso);
// Reads the binary form. Null after the automaton reader's message, or code
// 0 "Incorrect user dictionary\n" for a stream that ends first or an
// automaton without two bands.
user_dic* read_user_dic(FILE* stream);
// Writes the binary form. Returns 1, or 0 when a write failed.
int write_user_dic(FILE* stream, const user_dic* dic);
// Adds word (through the speller's map_to, with its phonetic code from the
// speller's gene map) to the
// dictionary and, when the dictionary is active and the set's union is
// another automaton, to the union; the paths are added with the speller
// engine's cursor. Returns nb_words. REQUIRES: sp has a core.
uint32_t add_word_user_dic(user_dic* dic, user_dic_set* set, const char* word, const speller* sp);
// A new dictionary with every non-empty line of the text as a word.
user_dic* load_text_user_dic(FILE* stream, const speller* sp);
// Prints every word ("%s\n"); nothing when nb_words is 0.
void write_words_user_dic(FILE* out, const user_dic* dic);
void free_user_dic(user_dic* dic, int32_t owner);
// Frees the dictionary whatever its count. Null allowed.
void free_parts_user_dic(user_dic* dic);

user_dic_set* new_user_dic_set();
// Appends the dictionary (a reference taken when its owner is 0), inactive.
// Returns its index.
uint32_t add_user_dic_set(user_dic_set* set, user_dic* dic);
// Activates the dictionary at index: nothing when out of range, empty or
// already active; else the union takes it in.
void activate_user_dic_set(user_dic_set* set, uint32_t index);
// 0 when out of range or empty; 1 (nothing changed) when inactive; else
// deactivates it, rebuilds the union of the others and returns 1.
int deactivate_user_dic_set(user_dic_set* set, uint32_t index);
// Deactivates an active dictionary, releases it and empties its slot; an
// inactive dictionary stays. Returns 0.
int remove_user_dic_set(user_dic_set* set, uint32_t index);
void free_user_dic_set(user_dic_set* set, int32_t owner);
// Frees the set whatever its count (its dictionaries by their own rule).
// Null allowed.
void free_parts_user_dic_set(user_dic_set* set);
// Prints "MEMORY FOR USER_DIC_SET.\n", "The structure itself:%d.\n" (the
// record, its two arrays, the pair set and the union automaton when it is
// not a dictionary's own), "FOR EACH USER DICTIONARY:\n", "%d\t%d.\n"
// (index, the record and its automaton) for each dictionary in the set and
// "Total for USER_DIC_SET:%d.\n", and returns the total; 0 when the
// stream's error flag is set after printing.
uint64_t display_memory_user_dic_set(FILE* stream, const user_dic_set* set);
// 1 when word is a path of the union of the active dictionaries (walked with
// its band-0 epsilon, at most `budget` records).
int accepts_user_dic_set(const user_dic_set* set, const char* word, uint32_t budget);
