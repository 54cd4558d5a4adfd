// AT_L44: the editable one-band automaton with 32-bit labels and states.
//
// The working form of every automaton whose labels do not fit a byte: labels
// are ids of the band alphabet (a string alphabet, an INT alphabet, ...), or
// bare integers when the automaton has no alphabet; states are full 32-bit
// numbers. AT_L13 sends its users here when they need more.
//
// - States are numbered 0 .. nb_states - 1; state 0 is the start state.
// - A state's type is 0 (not final) or its final value (word lists use 5,
//   numbered lists the number plus 1).
// - Each state's transitions are a singly linked list sorted by label as
//   unsigned 32-bit values; equal labels may occur (a cell added with a label
//   equal to existing ones goes after them).
// - Cells (16 bytes) come from a pool (rewound on clear, never freed one by
//   one) or, when one is given at creation, from a block_pool whose free
//   list takes back the cells of merged states (the incremental builder).
// - State records live in one block; growing the table moves them, so
//   pointers to state records do not survive a call that may add states.
//
// File body (write_at_l44; doc/formats/at_l44.md): 106, 649345, the
// alphabet marker (8533 and the alphabet's own form, or 0), the properties,
// the state count, transition count and capacity, then per state its type,
// its (label, arrival) pairs and 100000001.
//
// References: created with count 0 and owner 0; holders take a reference when
// the owner is 0 and release with free_at_l44. The automaton holds one
// reference on its alphabet and releases it with its own owner id.
//
// Thread safety: one writer at a time; a finished automaton may be read by
// several threads.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct block_pool;
struct fso_props;
struct hash_lset;
struct plmr;
struct AT_L13;
struct FSOBJECT;

inline constexpr uint32_t AT_L44_TAG = 649345;
// Marker before an alphabet in the file body.
inline constexpr uint32_t AT_L44_ALPH_MARKER = 8533;
// Type of the final state of plain lists of paths.
inline constexpr uint32_t AT_L44_LIST_TYPE = 5;

struct at_l44_trans {
  uint32_t label;
  uint32_t arrival;
  at_l44_trans* next;
};
static_assert(sizeof(at_l44_trans) == 16);

struct at_l44_state {
  uint32_t type;
  at_l44_trans* first;
};

struct AT_L44 {
  int32_t refcount;
  int32_t owner;
  alph_o* alph;      // null: labels are bare integers
  fso_props* props;  // one band
  uint32_t nb_states;
  uint32_t nb_transitions;
  at_l44_state** state;  // `capacity` pointers into one block of records
  uint32_t capacity;
  plmr* pool;             // cell storage, or null
  block_pool* allocator;  // cell storage when given at creation, or null
};

// ---- creation and release ----

// new_at_l44_with_allocator(capacity, null).
AT_L44* new_at_l44(uint32_t capacity);
// A new empty automaton with room for `capacity` states (types 0, no
// transitions), fresh one-band properties with the tree flag 1, no alphabet.
// Cells come from `allocator` when given (the automaton takes it over and
// releases it with owner 0 when freed), else from a new pool. Null after the
// memory handler returned. Caller owns it; release with free_at_l44.
AT_L44* new_at_l44_with_allocator(uint32_t capacity, block_pool* allocator);
// Nothing for another owner; when the count is at most 1 frees the automaton
// (releasing its alphabet with its owner id); otherwise decrements the count.
void free_at_l44(AT_L44* a, int32_t owner);
// Frees everything whatever the count and owner; the alphabet's free
// operation is called instead of its release.
void destroy_at_l44(AT_L44* a);
// Empties the automaton: properties reset, every current state type 0 with
// no list, pool rewound, counts 0. Capacity, alphabet and cell storage stay.
// Returns 0.
int clear_at_l44(AT_L44* a);

// ---- building ----

// Adds a state (type 0, no transitions); returns the new state count (the
// new state's number plus 1). The table doubles first when the count plus 1
// reaches the capacity (10 records from capacity 0). Returns the unchanged
// count after the memory handler returned.
uint32_t add_state_at_l44(AT_L44* a);
// Grows the table to n records. n below the state count raises the warning
// (code 1) of adjust_to_size_atl13, changes nothing and returns 0; n at most
// the capacity changes nothing. Returns 1, or 0 when memory ran out.
int adjust_to_size_at_l44(AT_L44* a, uint32_t n);
// Links a new cell (label, arrival) into the state's list before the first
// cell with a greater label. No duplicate check. Returns 1, or 0 when memory
// ran out. REQUIRES: state < nb_states.
int add_trans_at_l44(AT_L44* a, uint32_t state, uint32_t label, uint32_t arrival);
// Adds the path of `labels` (ended by 100000001) from `start`, following the
// first cell of each label, and gives the last state `type`. An empty path
// adds nothing. When the path already ends in a state of another non-zero
// type, raises code 0 ("The automaton already contains a path labeled ...")
// and returns 0 with the state's type kept. Returns 1 otherwise (0 also when
// memory ran out). REQUIRES: start < nb_states.
int add_path_tree_at_l44(AT_L44* a, uint32_t start, const uint32_t* labels, uint32_t type);
// The same with the 16-bit units of a UTF-16 text ended by unit 0.
int add_path_utf16_at_l44(AT_L44* a, uint32_t start, const uint16_t* text, uint32_t type);
// A lookup table for adding many paths to one automaton: (state, label) to
// the arrival of the state's first cell of that label, as the state lists
// give it, so that each step of a path is found at once where
// add_path_tree_at_l44 walks the state's list (a word list's start state
// has thousands of cells). Made from the automaton's cells; it then follows
// the paths added through it, and cells added otherwise are not in it. Null
// after the memory handler returned. Release with free_at_l44_path_index.
struct at_l44_path_index;
at_l44_path_index* new_at_l44_path_index(const AT_L44* a);
void free_at_l44_path_index(at_l44_path_index* index);
// add_path_tree_at_l44 and add_path_utf16_at_l44 through the table: the same
// states, cells, types, messages and results.
int add_path_indexed_at_l44(AT_L44* a, at_l44_path_index* index, uint32_t start,
                            const uint32_t* labels, uint32_t type);
int add_path_utf16_indexed_at_l44(AT_L44* a, at_l44_path_index* index, uint32_t start,
                                  const uint16_t* text, uint32_t type);
// The same with the pieces of `text` cut at each separator byte, each piece
// turned into a label by the alphabet's find-or-add (adjacent separators give
// an empty piece, a leading one an empty first piece, a trailing one none).
// REQUIRES: the automaton has an alphabet that can add symbols.
int add_path_text_at_l44(AT_L44* a, uint32_t start, const char* text, char separator,
                         uint32_t type);
// Clears the automaton and makes it the single path of the pieces of text (a
// run of separators counts as one; a leading separator gives one empty
// piece, trailing separators none); the last state gets type 5. Pieces go
// through a string of the call's own (the caller supplies no buffer).
// REQUIRES: the automaton has an alphabet that can add symbols.
int set_path_text_at_l44(AT_L44* a, const char* text, char separator);
// Clears `a` (or creates an automaton of capacity 1000 when a is null),
// installs `alphabet` (the caller's reference passes to the automaton; none
// taken), and builds the single path of the pieces of text (two adjacent
// separators give an empty piece, a trailing separator none); the last state
// gets type 5. Returns the automaton, null when memory ran out.
AT_L44* new_at_l44_path_text(AT_L44* a, const char* text, char separator, alph_o* alphabet);

// ---- alphabets ----

// Releases the current alphabet (with the automaton's owner id), installs
// `alphabet` and takes a reference when its owner id is 0. Installing the
// alphabet already held changes nothing.
void set_alph_at_l44(AT_L44* a, alph_o* alphabet);
// When `alphabet` differs from the current one and both are string
// alphabets (tag 9977), relabels every transition by the new alphabet's id of
// the label's text and installs it; otherwise nothing. Returns 0.
int remap_alph_at_l44(AT_L44* a, alph_o* alphabet);

// ---- conversions and algorithms ----

// A new automaton without alphabet holding the AT_L13's states, types and
// transitions (labels are the label bytes). Null when memory ran out.
AT_L44* at_l44_from_at_l13(const AT_L13* t);
// A new AT_L13 with the same states, types and transitions. Null after
// raising code 0 when a label is above 255 or the states do not fit AT_L13.
AT_L13* at_l13_from_at_l44(const AT_L44* a);
// Puts every list back into ascending (unsigned) label order; the order
// among equal labels is not kept.
void sort_trans_at_l44(AT_L44* a);
// Minimizes in place by partition refinement (gmnm_fso) with the given work
// structures (each may be null). Merged-away states stay, unreachable.
void minimize_at_l44(AT_L44* a, plmr* pool1, plmr* pool2, hash_lset* work);
// Determinizes src into dest (cleared; created with src's state count and
// alphabet when null) and returns dest; null when no automaton can be made.
AT_L44* det_at_l44(AT_L44* dest, AT_L44* src);
// Runs the structural checks: transition count, arrivals below the state
// count, lists sorted, states beyond the count empty. Returns 1, or 0 after
// raising code 0 with what failed.
int assert_struct_at_l44(AT_L44* a);

// ---- files ----

// Writes the file body (see the header comment). Returns 1.
int write_at_l44(FILE* file, const AT_L44* a);
// Reads a body written by write_at_l44. Null after raising code 0 from
// "read_at_l44": "Incorrect object type\n" when the second header word is not
// 649345, "Incorrect AT_L44 body\n" when the properties are not one band's,
// or a count, arrival or list runs past what the stream holds or the state
// count allows, or the alphabet reader's message. Caller owns the result.
AT_L44* read_at_l44(FILE* file);

// ---- text ----

// "AUTOMATON OF TYPE AT_L44." and, by level, the properties (0, 3), the
// counts (0, 1, 2) and the states (0, 1).
void fdisplay_at_l44(FILE* file, const AT_L44* a, int level);
void display_at_l44(const AT_L44* a, int level);

// ---- as a finite-state object (kind 649345) ----

// A new empty kind-649345 object (no automaton yet), ready for its read slot.
FSOBJECT* new_at_l44_fso();
// Wraps an automaton: counts copied, a reference taken when its owner is 0.
// Release a wrapper made for one operation with free_fso_surface.
FSOBJECT* at_l44_fso_wrap(AT_L44* a);
// A kind-649345 object owning a new automaton of `capacity` states (and, when
// given, the alphabet, on which it takes a reference). Null when memory ran
// out. Caller owns one reference; release with free_fso.
FSOBJECT* new_at_l44_fso_with_capacity(uint32_t capacity, alph_o* alphabet);
