// AT_LT44: a compact one-band automaton with 32-bit labels and states whose
// transitions lie in one flat array of words.
//
// For each state, in state order, the array holds its (label, arrival) pairs
// followed by the end marker 100000001; a state table gives where each
// state's list begins. The record is at once the automaton and its builder:
// states are opened one after the other and transitions are appended to the
// state opened last, in insertion order (there is no sorting). Once built it
// is written, read and used read-only. Labels are ids of the alphabet (an
// INT alphabet is installed by the writer when there is none).
//
// Single-final convention (morphological code automata, and what the union
// operations take for granted): state 0 is the start, the state opened last
// is the only final state, with type 5, and has no transition.
//
// File body (write_at_lt44 / read_at_lt44; doc/formats/at_lt44.md): 106,
// 9995, the alphabet, the properties, five counts, the state table, the pair
// array and the state types.
//
// References: read records have count 0 and owner 0; holders raise the
// count and release with free_at_lt44_builder. Owner -1 marks a record
// relocated out of a memory image.
//
// Thread safety: one builder at a time; a finished automaton may be read by
// several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct alph_o;
struct d_int;
struct fso_props;
struct image_reloc;
struct plmr;

inline constexpr uint32_t AT_LT44_TAG = 9995;
inline constexpr uint32_t AT_LT44_END = 100000001u;  // ends a state's list
inline constexpr uint32_t AT_LT44_FINAL_TYPE = 5;    // type of the single final state

struct AT_LT44 {
  int32_t refcount;
  int32_t owner;
  alph_o* alph;      // may be null
  fso_props* props;  // one band
  uint32_t nb_states;
  uint32_t nb_transitions;
  uint32_t* state;          // per state: index in `pairs` where its list begins
  uint32_t* pairs;          // label, arrival, ..., AT_LT44_END per state
  uint32_t last;            // index of the last end marker written
  uint32_t* types;          // per state: 0 not final, else its type
  uint32_t state_capacity;  // entries of `state` and `types`
  uint32_t pair_capacity;   // words of `pairs`
};
static_assert(sizeof(AT_LT44) == 72);
static_assert(offsetof(AT_LT44, alph) == 8 && offsetof(AT_LT44, props) == 16 &&
              offsetof(AT_LT44, nb_states) == 24 && offsetof(AT_LT44, state) == 32 &&
              offsetof(AT_LT44, pairs) == 40 && offsetof(AT_LT44, last) == 48 &&
              offsetof(AT_LT44, types) == 56 && offsetof(AT_LT44, state_capacity) == 64 &&
              offsetof(AT_LT44, pair_capacity) == 68);

// ---- building ----

// An empty automaton: state capacity `states` (1000 for 100000000), pair
// capacity `pairs` (10000 for 100000000), counts 0, last index 0, a fresh
// one-band properties record. Null when memory ran out. Caller owns it;
// release with free_at_lt44_builder(a, 0).
AT_LT44* new_at_lt44_builder(uint32_t states, uint32_t pairs);
// Opens the next state (type 0, empty list) and returns the new state count;
// the first call opens state 0. Returns the unchanged count when memory ran
// out.
uint32_t next_state_at_lt44_builder(AT_LT44* a);
// Appends (label, arrival) to the state opened last. Returns the address of
// the stored pair, valid until the array grows; null when memory ran out.
// REQUIRES: a state is open; label != 100000001.
uint32_t* at_lt44_builder_add_trans(AT_LT44* a, uint32_t label, uint32_t arrival);
// Counts 0 and last index 0; capacities, alphabet, properties and type
// values stay.
void at_lt44_builder_clear(AT_LT44* a);
// Grows the state and type tables to n entries when the capacity is below
// n. Returns 1, or 0 when memory ran out.
int at_lt44_builder_reserve(AT_LT44* a, uint32_t n);
// The address of the first pair of `state` with `label`, or null (also for
// a state not below the state count).
uint32_t* find_label_at_lt44(const AT_LT44* a, uint32_t state, uint32_t label);

// ---- release ----

// A relocated record (owner -1) frees only its own copies: the record, the
// properties and the alphabet object relocation made (released with owner
// -1); the tables stay in the image. Otherwise, with a count below 2, frees everything
// (the alphabet released with the stored owner); with a count of 2 or more,
// decrements it when owner matches. Null is accepted.
void free_at_lt44_builder(AT_LT44* a, int32_t owner);
// Frees everything without any test. Null is accepted.
void destroy_at_lt44(AT_LT44* a);

// ---- merging automata of the single-final convention ----

// Adds the paths of b to a, sharing a's start and final states; a keeps the
// convention, b is unchanged. Returns 1, or 0 when memory ran out.
// REQUIRES: both follow the single-final convention; b has at least 2
// states.
int union_at_lt44(AT_LT44* a, const AT_LT44* b);
// The same, keeping one value per transition in pair-array order: weights_a
// holds a's values, weights_b b's; on return weights_a holds the merged
// automaton's. scratch is a work array. Returns 1, or 0 when memory ran out.
int union_weighted_at_lt44(AT_LT44* a, d_int* weights_a, const AT_LT44* b, const d_int* weights_b,
                           d_int* scratch);

// ---- conversions, files, text ----

// A new automaton with the states, types and transitions of any one-band
// finite-state object (its extended slots). Null when memory ran out.
AT_LT44* at_lt44_from_fso(FSOBJECT* fso);
// Writes the body; installs a new INT alphabet first when there is none.
// Returns 1, or 0 when the alphabet could not be made or written.
int write_at_lt44(FILE* file, AT_LT44* a);
// Reads a body written by write_at_lt44. Returns a new record (count 0,
// owner 0), or null after raising code 0 "Incorrect object type\n" (second
// header word other than 9995), "Incorrect AT_LT44 body\n" (counts the
// stream cannot hold, capacities below the counts, lists that do not lie
// in state order or end in their marker, arrivals not below the state
// count, a transition count that differs from the lists, or a truncated
// body), or the alphabet or properties reader's message.
AT_LT44* read_at_lt44(FILE* file);
// The AT_L44-style display ("AUTOMATON OF TYPE AT_LT44.\n\n", levels 0 to
// 3); display_at_lt44 prints the counts and states on standard output.
// Labels print through the alphabet, or as numbers without one.
void fdisplay_at_lt44(FILE* file, const AT_LT44* a, int level);
void display_at_lt44(const AT_LT44* a);
// Checks the properties and the lists (ordered, ended, arrivals in range,
// transition count). Returns 1, or 0 after raising code 0 "AT_LT44: %s\n".
int assert_struct_at_lt44(const AT_LT44* a);
// The structural check behind the reader, the image relocation and
// assert_struct_at_lt44, without raising: null when the lists lie in state
// order, each ends with its marker, the last at the last index, arrivals are
// below the state count and the transitions are counted right; else a short
// text naming the fault. REQUIRES: the tables hold the capacities stated.
const char* verify_at_lt44(const AT_LT44* a);

// ---- the finite-state object (kind 9995) ----
//
// Transition handles are the address of a pair (8 bytes in the extended
// interface; the legacy interface passes the address itself, 0 for none).
// Walking: nextTransX at the last pair returns null and leaves the handle on
// that pair. States are dense (0 .. nb_states - 1).
//
// Building through the object: addState opens the next state; addTrans
// appends to the state opened last, which is the only state that can still
// take transitions: a transition for any other state (or with no state open,
// or with the label 100000001) is refused with code 0 and addTrans returns 0.
// An object made from a memory image is read-only: the slots that would
// change it raise code 0 ("AT_LT44 mapped from an image is read-only\n") and
// change nothing.

// A zeroed object of kind 9995 with the slots filled and no automaton. Null
// when memory ran out. Caller owns one reference; release with free_fso.
FSOBJECT* new_at_lt44_fso();
// A new object over a: counts copied, a reference taken on a when its owner
// is 0. Null when memory ran out (a untouched). Caller owns the object.
FSOBJECT* at_lt44_fso_wrap(AT_LT44* a);

// ---- memory image ----
//
// Kind image (after the 544-byte object record): the 72-byte record, the
// alphabet part (when there is an alphabet), the properties image, the state
// table (state count words), the pair array (last index + 1 words), the type
// table (state count words); each part at a multiple of 8.

// Bytes of the kind image, or 0 when the alphabet has no image form (only
// CHAR and STRING alphabets have one).
uint64_t serialized_size_at_lt44(const AT_LT44* a);
// Writes the kind image at dst and returns its size; 0 (nothing written)
// after serialize_alph_o's refusal when the alphabet has no image form.
// REQUIRES: dst 8-aligned with room for serialized_size_at_lt44(a) bytes.
uint64_t serialize_at_lt44(void* dst, const AT_LT44* a);
// A heap copy of the image's record (owner -1, count 0) whose tables lie in
// the image, its properties and alphabet relocated on the heap, after
// checking every pointer and length and the lists (verify_at_lt44); the
// capacities become the sizes of the tables in the image. Null after
// image_refuse() (or the alphabet relocation's message), or when memory ran
// out. Release with free_at_lt44_builder(a, -1).
AT_LT44* offset_pointers_at_lt44(const void* image, const image_reloc* r);
// A new kind-9995 object over the automaton of an object image (the kind
// image's address at offset 512). Null as offset_pointers_at_lt44. Caller
// owns the object (free_fso); the image must outlive it.
FSOBJECT* relocate_at_lt44_fso(const void* image, const image_reloc* r);
