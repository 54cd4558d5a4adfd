// TR_L143: the editable two-band list transducer.
//
// Band 0 carries one input byte per transition, band 1 one 32-bit output;
// states are 24-bit numbers. Its main use is word numbering: an acyclic
// AT_L13 becomes a transducer whose integer outputs, summed along a word's
// path, give the word's rank (tr_l143_from_at_l13), and a rank walks back
// to its word (nb_to_dstring_tr_l143). Through the finite-state object
// record it is kind 154 (new_tr_l143_fso, tr_l143_fso_wrap).
//
// - States are numbered 0 .. nb_states - 1; state 0 is the start state; a
//   state's final value is 0 (not final) or its terminal type.
// - Each state's transitions are a linked list of cells sorted by (label,
//   output) as unsigned numbers, equal keys in insertion order, never two
//   cells equal in label, output and target. Cells and rho nodes come from
//   the transducer's pool and are freed only by clearing or freeing it.
// - At most TR_L143_MAX_STATES states: a 24-bit target can name no more.
//   Adding a state beyond it, or a transition to a target beyond it, is
//   refused with an error (code 0), never truncated.
// - Rho lists: per band and state a set of 32-bit values, newest first;
//   on band 1 the final outputs of a final state.
// - Output kinds: 72923 CHAR (byte outputs, the default), 77927 INT
//   (outputs add up along a path), 9977 (ids of strings of the output
//   ALP_DIC_D143, written and read inside the body), 8533 (ids of the
//   output alph_o).
//
// File body: doc/formats/tr_l143.md.
//
// References: created with count 0 and owner 0; holders raise the count
// when the owner is 0 and release with free_tr_l143.
//
// Thread safety: one writer at a time; a finished transducer may be looked
// up by several threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "mvstd/mem.h"

struct alph_o;
struct d_string;
struct fso_props;
struct plmr;
struct FSOBJECT;
struct ALP_DIC_D143;

inline constexpr uint32_t TR_L143_TAG = 154;
// Largest capacity of the state table.
inline constexpr uint32_t MAX_TR_L143_STATES = 2147483547u;
// Largest number of states: targets are stored in 24 bits.
inline constexpr uint32_t TR_L143_MAX_STATES = 16777216u;
// Output kinds (alphabet tags).
inline constexpr uint32_t TR_L143_OUT_CHAR = 72923;
inline constexpr uint32_t TR_L143_OUT_INT = 77927;
inline constexpr uint32_t TR_L143_OUT_STRING = 9977;
inline constexpr uint32_t TR_L143_OUT_ALPH = 8533;

// A transition cell: target in the low 24 bits of `word`, input label in
// its top byte; the output; the next cell of the list.
struct tr_l143_cell {
  uint32_t word;
  int32_t output;
  tr_l143_cell* next;
};
static_assert(sizeof(tr_l143_cell) == 16);

struct tr_l143_state {
  uint32_t final_value;  // 0 = not final
  tr_l143_cell* first;
};
static_assert(sizeof(tr_l143_state) == 16);

struct tr_l143_rho {
  uint32_t value;
  tr_l143_rho* next;
};

struct TR_L143 {
  int32_t refcount;
  int32_t owner;
  fso_props* props;  // 2 bands
  uint32_t nb_states;
  uint32_t nb_transitions;
  tr_l143_state** state;  // `capacity` pointers into one block of records
  uint32_t capacity;
  plmr* pool;            // cells and rho nodes
  tr_l143_rho** rho[2];  // per band, one head per state of capacity
  uint32_t output_kind;
  alph_o* output_alph;       // output kind 8533 only
  ALP_DIC_D143* output_dic;  // output kind 9977 only
};

// ---- cells ----

// The input label (top byte) and target (low 24 bits) of a cell.
uint32_t label_tr_l143_cell(const tr_l143_cell* c);
uint32_t arr_state_tr_l143_cell(const tr_l143_cell* c);
// Replaces the low 24 bits by the state's low 24 bits, keeping the label;
// returns the label shifted into the top byte.
uint32_t set_arr_state_tr_l143_cell(tr_l143_cell* c, uint32_t state);
// Replaces the top byte by the label's low byte.
void set_label_tr_l143_cell(tr_l143_cell* c, uint32_t label);
// 1 when (label, output) sorts before the cell's key, -1 after, 0 equal;
// labels first, then outputs, both unsigned.
int compare_tr_l143_cell(const tr_l143_cell* c, uint32_t label, int32_t output);
// A cell (from the pool, else the heap) put at the front of *head; its word
// is the arrival state with the label written into the top byte. Null when
// memory ran out.
tr_l143_cell* push_tr_l143_cell(tr_l143_cell** head, uint32_t label, int32_t output,
                                uint32_t arrival, plmr* pool);
tr_l143_cell* push_copy_tr_l143_cell(tr_l143_cell** head, const tr_l143_cell* cell, plmr* pool);
// Reverses *head in place; returns null.
tr_l143_cell* reverse_tr_l143_cells(tr_l143_cell** head);
// Frees every cell of a heap-allocated list; *head becomes null.
void free_tr_l143_cells(tr_l143_cell** head);

// ---- creation and release ----

// A new empty transducer with room for `capacity` states (capped at
// MAX_TR_L143_STATES): output kind CHAR, no output alphabet, fresh 2-band
// properties. Null when memory ran out. Release with free_tr_l143.
TR_L143* new_tr_l143(uint32_t capacity);
// Nothing for another owner; above count 1 the count drops; otherwise the
// output alphabet and output dictionary are released with the owner
// (release_alph_o, rm_alp_dic_d143) and everything freed.
void free_tr_l143(TR_L143* t, int32_t owner);
// Frees everything (output alphabet included; the output dictionary through
// free_alp_dic_d143, which warns) whatever the count.
void destroy_tr_l143(TR_L143* t);
// Sole owner of a transducer, destroyed whatever its counts.
using tr_l143_own = std::unique_ptr<TR_L143, free_fn<destroy_tr_l143>>;
// Empties the transducer: unknown properties, states and rho lists reset,
// pool reset, counts 0; capacity and output kind stay.
void clear_tr_l143(TR_L143* t);
// Enlarges the state arrays to `capacity` (a smaller one does nothing).
// Returns 1, or 0 when memory ran out (the transducer unchanged).
int grow_tr_l143(TR_L143* t, uint32_t capacity);
// With flag set: a new empty transducer with t's capacity, a copy of its
// properties, its output kind and the same output alphabet (shared, count
// not raised). With flag clear: null.
TR_L143* new_tr_l143_like(const TR_L143* t, int flag);

// ---- building ----

// Adds a state (final value 0) and returns the new number of states. When
// the transducer already holds TR_L143_MAX_STATES states, raises code 0
// "The number of states in a single automaton is bounded by
// MAX_TR_L143_STATES=%d, it is thus impossible to add a new state.\n" and
// returns the unchanged count; likewise (memory handler) when growth fails.
uint32_t add_state_trl143(TR_L143* t);
// Adds the transition in (label, output) order and returns it; returns the
// existing cell when one with the same label, output and target is there.
// A target of TR_L143_MAX_STATES or more raises code 0 "Target state %u
// does not fit in a TR_L143 transition\n" and returns null.
// REQUIRES: state < nb_states.
tr_l143_cell* add_trans_tr_l143(TR_L143* t, uint32_t state, uint32_t label, int32_t output,
                                uint32_t target);
// Adds value to the rho list of (band, state) unless it is there. Returns
// the list head, or null when memory ran out. REQUIRES: band < 2, state <
// nb_states.
tr_l143_rho* add_rho_tr_l143(TR_L143* t, uint32_t band, uint32_t state, uint32_t value);

// Fills t with the numbering transducer of the acyclic AT_L13 a (outputs
// summed along a word's path give its rank). Returns 1; 0 after raising the
// warning (code 1) "The input automaton should be acyclic.\n" when a is not
// marked acyclic (t untouched), or after the cycle error of the word
// counter.
struct AT_L13;
int tr_l143_from_at_l13(TR_L143* t, AT_L13* a);

// ---- lookups ----

// The sum of the outputs along text's path (wrapping 32-bit), or
// 100000000 when not accepted. The text ends at NUL, CR or LF.
uint32_t lookup_tr_l143(const char* text, const TR_L143* t);
// Writes the word of rank `number` into out's buffer and returns it, or
// null (for a rank without word after raising code 0 "The remain (%d) is
// inconsistent with the state %d"). The length field is not updated.
char* nb_to_dstring_tr_l143(d_string* out, uint32_t number, const TR_L143* t);

// ---- applying to line files ----

// Lines are read whole, whatever their length; blank lines are skipped.
// Looks every line of `in` up and writes "OUT\n", "%s,%d\n" (with_input)
// or "%d\n" to out. apply_trans_to_file first requires integer outputs
// (output space 1) and global p-subsequentiality 0, else it writes the
// reason to standard error and does nothing.
void apply_trans_to_file(FILE* out, FILE* in, TR_L143* t, int with_input);
void apply_trans_to_lines_tr_l143(FILE* out, FILE* in, TR_L143* t, int with_input);
// Turns the leading decimal number of every line into its word: "%d,%s\n"
// (with_number) or "%s\n", "OUT" for a number without word. Requires output
// kind INT, else raises code 0 "error 0\n".
void apply_trans_n_to_string_file_tr_l143(FILE* out, FILE* in, TR_L143* t, int with_number);

// ---- files ----

// Writes the body (106, 154, properties, states, output kind and alphabet).
// Returns 1; 0 after raising code 0 when a transition word equals the list
// terminator 100000001 (label 5 to state 16113921), which the body cannot
// hold — nothing is written then.
int write_tr_l143(FILE* stream, const TR_L143* t);
// Reads a body. Null after raising code 0 "Incorrect object type\n" (wrong
// header), "Incorrect TR_L143 body\n" (counts, targets, lists or output
// kind the stream or the limits cannot hold, or a list out of (label,
// output) order), or the message of the output dictionary's or alphabet's
// reader. Caller owns the result (count 0).
TR_L143* read_tr_l143(FILE* stream);
// Structural check: targets below the state count, lists sorted by (label,
// output), the transition count equal to the cells. Returns 1 or 0; raises
// nothing.
int verify_tr_l143(const TR_L143* t);
// Bytes held: the record, 40 per state of capacity, the pool, the
// properties, the output alphabet's image size and the output dictionary's
// size (size_alp_dic_d143).
uint64_t size_tr_l143(const TR_L143* t);

// ---- text ----
void display_tr_l143(FILE* stream, TR_L143* t, int level);
void print_tr_l143(TR_L143* t);

// ---- as a finite-state object (kind 154) ----

// A new empty kind-154 object (no transducer yet).
FSOBJECT* new_tr_l143_fso();
// Wraps t (its count raised when its owner is 0); also fills the two
// deleting slots. Caller owns the object; release with free_fso.
FSOBJECT* tr_l143_fso_wrap(TR_L143* t);
// A kind-154 object around a new transducer of `capacity` states whose
// output kind is `output_kind` (72923 or 77927; other values give CHAR).
// Null when memory ran out. Caller owns the object; release with free_fso.
FSOBJECT* new_tr_l143_fso_with_capacity(uint32_t capacity, uint32_t output_kind);
// The kind's structural check on t through a temporary wrapper. Returns 1.
int assert_struct_tr_l143(TR_L143* t);

// Generic algorithms on a TR_L143 through temporary wrappers (the wrappers'
// surfaces are freed; the transducers keep their counts).
struct pair_lset;
struct hash_lset;
// The union of a and b (unify_fso); returns the union's transducer (count
// 0, caller owns it; release with free_tr_l143), or null when the union
// failed or did not give a TR_L143.
TR_L143* unify_tr_l143(TR_L143* a, TR_L143* b);
// dest (cleared first) becomes the union of a and b (unify_into_fso).
void unify_into_tr_l143(TR_L143* dest, TR_L143* a, TR_L143* b, pair_lset* pairs);
// Minimizes t in place (gmnm_fso, arguments passed through); returns its
// properties, or null when no wrapper could be made.
fso_props* gmnm_tr_l143(TR_L143* t, int flag, plmr* table_pool, plmr* list_pool, hash_lset* labels);
