// MUL_L4: the editable finite-state object of any number of bands.
//
// Every transition carries one 32-bit label per band and a 32-bit arrival
// state. The transitions of a state form a list kept in ascending order of
// their label tuples (compared band by band as unsigned numbers; equal
// tuples keep their order of addition), and no two transitions of a state
// are equal in every label and the arrival. Per band and per state a small
// set of integers (the rho list: the final outputs of the state on that
// band) may be attached. States are numbered 0 .. nb_states - 1; state 0 is
// the start state; a type of 0 means not final.
//
// It is the working form in which multi-band automata (three or more bands,
// or band alphabets no one-band or two-band kind suits) are built before
// they are packed into a read-only kind.
//
// File body (write_mul_l4 / read_mul_l4, doc/formats/mul_l4.md): 106,
// 17765, counts, the band alphabets, the properties, then per state its
// type, its rho lists and its transitions. Reading sorts every state's
// transitions and drops exact duplicates.
//
// References: created with count 0 and owner 0; holders raise the count
// when the owner is 0 and release with release_mul_l4.
//
// Thread safety: one writer at a time; a finished automaton may be read by
// several threads, each with its own transition buffer.
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct alph_o;
struct fso_props;
struct hash_lset;
struct pair_lset;
struct plmr;

inline constexpr uint32_t MUL_L4_TAG = 17765;
// Block size of the pool that holds transitions and rho cells.
inline constexpr uint32_t MUL_L4_POOL_BLOCK = 10000;

struct mul_l4_trans {
  uint32_t* labels;    // nb_bands labels, then the arrival state
  mul_l4_trans* next;  // next transition of the same state
};

struct mul_l4_state {
  uint32_t type;        // 0 = not final
  mul_l4_trans* first;  // transition list
};

struct mul_l4_rho {
  uint32_t value;
  mul_l4_rho* next;
};

struct MUL_L4 {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_transitions;
  uint32_t nb_bands;
  alph_o** alphs;    // nb_bands entries, null where not set
  fso_props* props;  // for nb_bands bands
  uint32_t nb_states;
  mul_l4_state** state;  // `capacity` pointers into one block of records
  uint32_t capacity;
  plmr* pool;         // transitions, their label words and rho cells
  mul_l4_rho*** rho;  // per band: `capacity` list heads
};

// ---- core ----

// An empty automaton of b bands with room for `capacity` states (0 states,
// 0 transitions, no alphabets, fresh properties whose ordered flag is 1).
// Null when memory ran out (the memory handler returned) or b is 0.
// Caller owns it; release with release_mul_l4(m, 0).
MUL_L4* new_mul_l4(uint32_t capacity, uint32_t b);
// Adds a state (type 0, no transitions) and returns the new number of
// states. Grows first (doubling; a capacity of 0 becomes 10) when the number
// of states is at least capacity - 1. Returns the unchanged count when the
// table could not grow.
uint32_t add_state_mul_l4(MUL_L4* m);
// Grows the state table and the rho heads to `capacity` records; nothing
// when capacity is not above the current one. A capacity below the number
// of states raises code 0 "Cannot reduce automaton capacity to less than the
// current number of states\n" and changes nothing. Returns 1, or 0 after an
// error or when memory ran out (code 2 raised, nothing changed).
int adjust_to_size_mul_l4(MUL_L4* m, uint32_t capacity);
// Adds the transition (labels: nb_bands words) from state to target in its
// sorted place and returns it; returns the existing transition when one with
// the same labels and target exists (nothing added). Null when memory ran
// out. REQUIRES: state < nb_states.
mul_l4_trans* add_trans_mul_l4(MUL_L4* m, uint32_t state, const uint32_t* labels, uint32_t target);
// Empties the automaton: fresh properties, every state type 0 without
// transitions, every rho list empty, the pool rewound, counts 0. The
// capacity and the alphabets stay.
void clear_mul_l4(MUL_L4* m);
// With a count above 1, decrements it when owner matches; otherwise, when
// owner matches, releases the alphabets and frees everything. Null is
// accepted.
void release_mul_l4(MUL_L4* m, int32_t owner);
// Frees everything without count or owner test (alphabets released with the
// record's owner). Null is accepted.
void destroy_mul_l4(MUL_L4* m);
// Checks the pool and the structure (through a temporary wrapper: the
// transition count and the arrival states). Returns 1.
int assert_struct_mul_l4(MUL_L4* m);
// The image size estimate of the kind (properties image + 16b + 24 capacity
// + 72 + 8 b b capacity + the pool's size).
uint64_t memory_size_mul_l4(const MUL_L4* m);

// ---- files ----

// Writes the body. A band without an alphabet first receives a new INT
// alphabet (mode 1), which the automaton keeps. Returns 1, or 0 when an
// alphabet could not be made or written.
int write_mul_l4(FILE* file, MUL_L4* m);
// Reads a body written by write_mul_l4; every transition is added in sorted
// order with duplicates dropped, and the transition count is recounted.
// A stored capacity larger than the states justify is reduced to what they
// need. Returns a new automaton with count 0, or null after raising code 0:
// "Incorrect object type\n" for another header, "Incorrect MUL_L4 body\n"
// for counts the stream cannot hold, no bands, a properties record of
// another band count, arrival states out of range or a truncated body; or
// the alphabet or properties reader's message.
MUL_L4* read_mul_l4(FILE* file);

// ---- bands ----

// A new automaton whose bands band1 and band2 are exchanged (alphabets,
// labels and their per-band properties), with the same states, types and
// arrivals; shared alphabets count one more reference. Null after raising
// code 0 "Argument for first band is %u, but <mul> only has %u bands
// (dimensions)\n" (or "second band") for a band not below nb_bands.
MUL_L4* swb_mul_l4(MUL_L4* m, uint32_t band1, uint32_t band2);
// A new automaton of k bands whose band i is band bands[i] of m. Null after
// raising code 0 "Band %u does not exist: <mul> only has %u bands\n" for a
// band not below nb_bands, or for k = 0.
MUL_L4* select_bands_mul_l4(MUL_L4* m, uint32_t k, const uint32_t* bands);

// ---- order ----

// Re-sorts the transitions of every state by their label tuples.
void sort_trans_mul_l4(MUL_L4* m);
// 1 when every state's transitions are in non-decreasing label order; else
// 0 with the first unsorted state in *state (when state is not null).
int is_sorted_mul_l4(const MUL_L4* m, uint32_t* state);
// 1 when no state has two transitions with equal labels on every band; else
// 0 with the first such state in *state (when state is not null).
int is_deterministic_mul_l4(const MUL_L4* m, uint32_t* state);

// ---- through the finite-state object ----

// Prints "MUL_L4\n" and the level-1 display.
void display_mul_l4(FILE* file, MUL_L4* m);

// The generic algorithms on automata of this kind, each through a temporary
// wrapper (mul_l4_fso_wrap) whose surface is freed afterwards: the
// automata keep their counts.

// Minimizes m in place (gmnm_fso, arguments passed through); returns its
// properties, or null when no wrapper could be made.
fso_props* minimize_mul_l4(MUL_L4* m, int flag, plmr* table_pool, plmr* list_pool,
                           hash_lset* labels);
// Prints every path of m, one a line (print_paths_fso). Returns the number
// printed, or -1 when no wrapper could be made or memory ran out.
int64_t print_paths_mul_l4(FILE* file, MUL_L4* m);
// The union of m1 and m2 (unify_fso, which unifies their alphabets first);
// returns the union's automaton (count 0, caller owns it; release with
// release_mul_l4(u, 0)), or null when the union failed or its kind is not
// MUL_L4 (objects of one or two bands may give another kind).
MUL_L4* unify_mul_l4(MUL_L4* m1, MUL_L4* m2);
// dest (cleared first) becomes the union of a and b (unify_into_fso).
// REQUIRES: pairs is not null.
void unify_into_mul_l4(MUL_L4* dest, MUL_L4* a, MUL_L4* b, pair_lset* pairs);
// The value of the delimited text (isin_fso): the state type reached, or
// 100000000. The text is split in place and restored.
uint32_t isin_mul_l4(char* text, MUL_L4* m, char sep1, char sep2, uint32_t* labels);
// Applies m to every line of in on band in_band (apply_trans_to_file_fso).
void apply_mul_l4_to_lines(FILE* out, FILE* in, MUL_L4* m, uint32_t in_band, char separator,
                           int with_input);
// The minimality test (check_min_fsobject): 1, or 0 with the later and the
// earlier state of equal signature. 0 (both MV_NONE) when no wrapper could
// be made.
int check_min_mul_l4(uint32_t* state, uint32_t* earlier, MUL_L4* m);
// The sequentialization of m on `band` (sequ_fso_buff). Returns the
// result's automaton (count 0, caller owns it; release with
// release_mul_l4(r, 0)); null when sequ_fso_buff gave null, or after
// raising code 0 "Error at line %d in mul_l4.c\n" (737) when the result is
// not of this kind (two-band objects over a CHAR and an INT band give
// another kind).
MUL_L4* sequ_mul_l4(MUL_L4* m, uint32_t band);

// ---- as a finite-state object (kind 17765) ----

// A new empty kind-17765 object (no automaton yet), ready for its read slot.
FSOBJECT* new_mul_l4_fso();
// Wraps an automaton (counts copied; its count raised when its owner is 0).
// Caller owns the wrapper; release with free_fso.
FSOBJECT* mul_l4_fso_wrap(MUL_L4* m);
// A kind-17765 object around new_mul_l4(capacity, b). Null when memory ran
// out. Caller owns one reference; release with free_fso.
FSOBJECT* new_mul_l4_fso_with_capacity(uint32_t capacity, uint32_t b);
