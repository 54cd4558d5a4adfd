// AT_LT12: a small dense automaton over byte labels (kind 20394), grown state
// by state and transition by transition. Transitions live in two parallel
// arrays indexed by position, labels (bytes) and links (16-bit); each state
// owns runs of consecutive positions starting at its state-table entry. A
// position holding the marker label ends a run; its link is 0 (no more
// transitions) or the position where the state's transitions continue.
// Position 0 is never used.
//
// Every state carries a value whose kind is fixed per automaton (the value
// type): 0 a byte, 1 a 16-bit number, 2 a 32-bit integer, 3 a float weight
// (types 2 and 3 through a 16-bit index into a value table, 0 meaning none).
// A state is final when its value (or index) is non-zero. Readers hand a
// float weight out as its 32-bit pattern.
//
// Limits: arrivals and continuation links are 16-bit and so are value
// indexes: at most 65536 states, continuations at positions below 65536 and
// 65535 valued states of types 2 and 3. Calls that would pass a limit raise
// code 0 and change nothing.
//
// File body (write_at_lt12 / read_at_lt12, little-endian): 20394, the state
// and transition counts, the properties, the state capacity and that many
// state-table entries, the current state and the last position, the marker
// byte, the position capacity and that many labels and u16 links, the value
// type and its tables (type 0: n and n bytes; 1: n and n u16 values; 2 and
// 3: n and n u16 indexes, the next value index, m and m i32 or f32 values).
// Whole tables are written, capacity entries each. save_at_lt12 writes 106
// and 20394 before the body, so the tag stands twice in a row.
//
// References: created with count 0 and owner 0; holders raise the count when
// the owner is 0.
//
// Thread safety: one writer at a time; a finished automaton may be walked by
// several threads, each with its own path buffer or transition handle.
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_L13;
struct FSOBJECT;
struct d_string;
struct fso_props;

inline constexpr uint32_t AT_LT12_TAG = 20394;
inline constexpr uint32_t AT_LT12_NONE = 100000000u;  // no state, no path
inline constexpr uint32_t AT_LT12_MAX_STATES = 65536;

enum at_lt12_value_type : uint32_t {
  AT_LT12_BYTE_VALUES = 0,
  AT_LT12_U16_VALUES = 1,
  AT_LT12_INT_VALUES = 2,
  AT_LT12_FLOAT_WEIGHTS = 3,
};

struct AT_LT12 {
  int32_t refcount;
  int32_t owner;
  uint32_t nb_states;
  uint32_t nb_transitions;
  fso_props* props;       // one band
  uint32_t* state_table;  // first position of each state; 0: no transition
  uint32_t state_capacity;
  uint32_t current;  // the state whose run ends at `last`, AT_LT12_NONE when none
  uint32_t last;     // position of the last run end written; 1 when empty
  uint8_t* labels;
  uint8_t marker;   // label of run ends
  uint16_t* links;  // arrival of a transition; continuation of a run end
  uint32_t pos_capacity;
  uint32_t value_type;
  uint16_t* value_index;  // types 1-3: the value (1) or the index (2, 3)
  uint32_t value_index_capacity;
  uint32_t next_value_index;  // starts at 1
  int32_t* int_values;
  uint32_t int_capacity;
  float* weights;
  uint32_t weight_capacity;
  uint8_t* byte_values;  // type 0
  uint32_t byte_capacity;
};

// An empty automaton of value type `type` with tables of 5000 states and
// 5000 positions (value tables of types 2 and 3: 200 entries), all zeroed.
// Null after raising code 0 "Unknown type.\n" for another type, or when
// memory ran out.
AT_LT12* new_at_lt12(uint32_t type);
// Count below 2: frees everything whatever the owner; otherwise decrements
// the count when the owner matches. Null allowed.
void free_at_lt12(AT_LT12* a, int32_t owner);
// Empties the automaton and resets its properties; capacities stay. 0.
int clear_at_lt12(AT_LT12* a);
// Adds a state without transition and without value; returns the new state
// count, or AT_LT12_NONE (after raising code 0, or when memory ran out) when
// the automaton already holds AT_LT12_MAX_STATES states.
uint32_t add_state_at_lt12(AT_LT12* a);
// Adds the transition state --label--> arrival at the end of state's
// transitions (a continuation run when another state became current since).
// A label equal to the marker is ignored (returns 1). Returns 0 after
// raising code 0 when a state is out of range or a continuation would need a
// position above 65535, or when memory ran out; the automaton is unchanged.
int add_trans_at_lt12(AT_LT12* a, uint32_t state, uint8_t label, uint32_t arrival);
// Type 2 / type 3: gives the state the value (0 makes it non-final). A
// state that already has an index keeps it; otherwise it takes the next
// index. Returns 1; 0 for another type, a state out of range, memory out, or
// (after raising code 0) when the 16-bit index space is used up.
int set_int_value_at_lt12(AT_LT12* a, uint32_t state, int32_t value);
int set_weight_at_lt12(AT_LT12* a, uint32_t state, float weight);
// The value of a state as readers hand it out (byte, u16, integer, float
// pattern); 0 for a state that is not final or out of range.
uint32_t state_value_at_lt12(const AT_LT12* a, uint32_t state);
// Sorts the first run of every state by unsigned label; continuation runs
// are not touched.
void finish_at_lt12(AT_LT12* a);

// A type 2 automaton with the states, types (as values) and transitions of
// an AT_L13, one run per state. Null after raising code 0 when the AT_L13
// has more than AT_LT12_MAX_STATES states, or when memory ran out.
AT_LT12* at_lt12_from_at_l13(const AT_L13* t);
// An AT_L13 with the same states, state types (as the stateType slot gives
// them) and transitions. Null when memory ran out.
AT_L13* at_l13_from_at_lt12(AT_LT12* a);
// The size estimate of the speller's memory display.
uint64_t memory_size_at_lt12(const AT_LT12* a);

// Returns 1 when every write succeeded, else 0.
int write_at_lt12(FILE* file, const AT_LT12* a);
// The body written by write_at_lt12, checked while read: counts against the
// bytes left, state-table entries, links and arrivals against the tables,
// every state's runs ending once without sharing a position, and the
// transition count against the runs. Null after raising code 0
// "Incorrect object type (%u)\n" or "Incorrect AT_LT12 body\n".
AT_LT12* read_at_lt12(FILE* file);
// 106, 20394 and the body, through a temporary file renamed into place.
// Returns 1, or 0 after raising code 0.
int save_at_lt12(const char* path, const AT_LT12* a);
// Null after raising code 0: "%s: cannot open file\n",
// "%s: incorrect file type (%u)\n", or what read_at_lt12 raised.
AT_LT12* load_at_lt12(const char* path);
void display_at_lt12(AT_LT12* a);  // on standard output
void fdisplay_at_lt12(FILE* file, AT_LT12* a);
int assert_struct_at_lt12(AT_LT12* a);

// ---- paths ----

struct at_lt12_path_buf {
  uint16_t* states;     // the state left at each step
  uint32_t* positions;  // the position taken at each step
  uint8_t* labels;      // the label of each step, then a zero byte
  uint32_t length;
  uint32_t capacity;
  uint32_t start;  // the state the path starts from
};

at_lt12_path_buf* new_at_lt12_path_buf(uint32_t n);
void free_at_lt12_path_buf(at_lt12_path_buf* buf);
void reset_at_lt12_path_buf(at_lt12_path_buf* buf);
// From `start`, takes first transitions until a final state: returns its
// value and stores it in *final, or AT_LT12_NONE when a state without
// transition (or a cycle of non-final states) is reached first.
uint32_t first_path_at_lt12(at_lt12_path_buf* buf, AT_LT12* a, uint32_t start, uint32_t* final);
// The next path in depth-first stored order (a final state before its
// continuations); AT_LT12_NONE and length 0 when none is left.
uint32_t next_path_at_lt12(at_lt12_path_buf* buf, AT_LT12* a);
// The path's labels (band 0's epsilon left out) into out.
void path_text_at_lt12(d_string* out, const at_lt12_path_buf* buf, const AT_LT12* a);
// Every path from state 0, one per line.
void print_paths_at_lt12(FILE* file, AT_LT12* a);
// 1 when the path in buf is a path of a that ends in a final state;
// otherwise raises code 0 naming the first fault and returns 0.
int is_path_in_at_lt12(const at_lt12_path_buf* buf, const AT_LT12* a);
uint64_t memory_size_at_lt12_path_buf(const at_lt12_path_buf* buf);

// ---- as a finite-state object ----

// A zeroed object of the kind with no automaton, for the object reader.
FSOBJECT* new_at_lt12_fso();
// A new object over a, taking a reference on a when its owner id is 0. A
// temporary wrapper is given up with free_fso_surface, which leaves a to its
// other holders; the release slot frees a with the last reference.
FSOBJECT* at_lt12_fso_wrap(AT_LT12* a);
