// AT_L13: the editable one-band automaton over bytes.
//
// One-byte labels and three-byte state numbers packed into one 32-bit
// transition word (label in bits 24-31, arrival in bits 0-23). It is the
// working form in which word lists, dictionaries and patterns are built
// before they are minimized, merged or packed into the read-only kinds.
//
// - States are numbered 0 .. nb_states - 1; state 0 is the start state.
// - A state's type is 0 (not final) or its final value; word lists use 5.
// - Each state's transitions are a linked list in ascending label order
//   (equal labels keep their insertion order); nodes come from one pool per
//   automaton and are freed only when it is cleared or destroyed.
// - At most AT_L13_MAX_STATES states.
//
// File body (write_at_l13): 106, 24, the properties, the counts and
// capacity, then per state its type, its transition words and 100000001.
//
// References: created with count 0; holders raise the count when the owner
// is 0 and release with free_at_l13.
//
// Thread safety: one writer at a time; a finished automaton may be read by
// several threads.
#pragma once

#include <cstdint>
#include <cstdio>

struct fso_props;
struct plmr;
struct d_string;
struct FSOBJECT;

inline constexpr uint32_t AT_L13_TAG = 24;
inline constexpr uint32_t AT_L13_MAX_STATES = 16777215;    // 24-bit states, one kept back
inline constexpr uint32_t MAX_AT_L13_STATES = 1000000000;  // largest state table
inline constexpr uint32_t AT_L13_WORD_TYPE = 5;            // type of plain word lists

struct atl13_trans {
  uint32_t word;      // label << 24 | arrival
  atl13_trans* next;  // next transition of the same state
};
static_assert(sizeof(atl13_trans) == 16);

struct atl13_state {
  uint32_t type;
  atl13_trans* first;
};

struct AT_L13 {
  int32_t refcount;
  int32_t owner;
  fso_props* props;
  uint32_t nb_states;
  uint32_t nb_transitions;
  atl13_state** state;  // `capacity` pointers into one block of records
  uint32_t capacity;
  plmr* pool;  // transition nodes
};

inline uint32_t label_atl13_trans(const atl13_trans* t) { return t->word >> 24; }
inline uint32_t arrival_atl13_trans(const atl13_trans* t) { return t->word & 0xFFFFFFu; }
inline void set_label_atl13_trans(atl13_trans* t, uint32_t label) {
  t->word = (label & 0xFFu) << 24 | (t->word & 0xFFFFFFu);
}
inline void set_arrival_atl13_trans(atl13_trans* t, uint32_t arrival) {
  t->word = (t->word & 0xFF000000u) | (arrival & 0xFFFFFFu);
}
// Reverses a node list in place; returns the new head.
atl13_trans* reverse_atl13_trans_list(atl13_trans* head);

// ---- creation and release ----

// A new empty automaton with room for `capacity` states. Null after raising
// "Number of states %d is greater than 16777216 which is the maximum of
// AT_L13. Please use AT_L44\n" when capacity >= 16777216, or when memory ran
// out. Caller owns it; release with free_at_l13.
AT_L13* init_at_l13(uint32_t capacity);
// Empties the automaton (types 0, no transitions, counts 0, fresh flags);
// capacity and table stay. Returns 1.
int clear_at_l13(AT_L13* aut);
// Sets the fresh flags (tree, deterministic, trimmed, acyclic, minimal, and
// band 0 subsequential) without touching the states.
void reset_props_at_l13(AT_L13* aut);
// Nothing for another owner; destroys at count <= 1; else decrements.
void free_at_l13(AT_L13* aut, int32_t owner);
// Frees everything whatever the count.
void destroy_at_l13(AT_L13* aut);

// ---- building ----

// Adds a state (type 0, no transitions) and returns the new state count.
// The 16777216th state raises "Reached the maximum number of states in
// AT_L13 (3 bytes). Please use AT_L44." (code 0) and is not added; the
// count is returned unchanged.
uint32_t add_state_atl13(AT_L13* aut);
// Grows the table to n slots (never shrinks). n below the state count is
// refused: raises the warning (code 1) "WARNING adjust_to_size_atl13 0.\nI
// can't make the size of the automaton smaller than the number of states +
// 1.\n" and returns 0, changing nothing. Returns 1, or 0 when memory ran out.
int adjust_to_size_atl13(AT_L13* aut, uint32_t n);
// Adds a transition in label order (after existing equal labels). No check
// of the arrival, no duplicate check, no property change. Returns 1, or 0
// when memory ran out.
int add_trans_atl13(AT_L13* aut, uint32_t state, uint32_t label, uint32_t arrival);
// Adds the NUL-terminated text as a path from `state` whose last state gets
// `type`. An existing final state of another type raises the "incompatible"
// error and keeps its type. Clears the minimal flag. Returns 1, or 0 on an
// error.
int add_path_tree_atl13(AT_L13* aut, uint32_t state, const char* text, uint32_t type);
// Clears and builds the single path of text (last state type 5).
int build_path_at_l13(AT_L13* aut, const char* text);

// ---- lookup and checks ----

// The type of the state reached by text from state 0, or 100000000.
uint32_t lookup_at_l13(const char* text, const AT_L13* aut);
int is_ordered_at_l13(const AT_L13* aut);
int first_unordered_state_at_l13(const AT_L13* aut, uint32_t* state);
int is_state_ordered_at_l13(const AT_L13* aut, uint32_t state);
int assert_struct_at_l13(const AT_L13* aut);
// Runs the structural checks, including the transition count. Returns 1, or
// 0 after raising code 0 when the count differs from the lists.
int check_at_l13(AT_L13* aut);
uint64_t mem_size_at_l13(const AT_L13* aut);

// ---- copying ----

AT_L13* copy_at_l13(const AT_L13* aut);
// A new automaton from any one-band finite-state object through its slots.
AT_L13* at_l13_of_fso(FSOBJECT* fso);

// ---- files ----

// Writes the body and flushes the stream. Returns 1 when every byte reached
// the system, 0 when a write or the flush failed (a full disk).
int write_at_l13(FILE* file, const AT_L13* aut);
// Reads a body written by write_at_l13. Null after raising code 0 ("Incorrect
// object type\n", "nb_states doesn't fit on three bytes, please use AT_L44
// instead.", or "Incorrect AT_L13 body\n" for counts, types or arrivals that
// the stream or the table cannot hold).
AT_L13* read_at_l13(FILE* file);
// Saves 106, 24 and the body, replacing the file only once everything was
// written. Returns 1, or 0 after raising code 0 "%s: cannot open file\n" or
// "%s: cannot write file\n" (a failed write, flush, close or rename; an
// existing file is then left as it was).
int save_at_l13(const char* path, const AT_L13* aut);
AT_L13* load_at_l13(const char* path);

// ---- text ----

void display_at_l13(FILE* file, const AT_L13* aut, int mode);
void print_at_l13(const AT_L13* aut, int mode);
void print_state_at_l13(FILE* file, const AT_L13* aut, uint32_t state);
void dump_at_l13(FILE* file, const AT_L13* aut);
void write_c_at_l13(FILE* file, const AT_L13* aut, const char* name);

// ---- as a finite-state object (kind 24) ----

// A new empty kind-24 object (no automaton yet).
FSOBJECT* new_at_l13_fso();
// Wraps an automaton (its count raised when its owner is 0).
FSOBJECT* at_l13_fso_wrap(AT_L13* aut);
// A kind-24 object around a new automaton of `capacity` states.
FSOBJECT* new_at_l13_fso_with_capacity(uint32_t capacity);
