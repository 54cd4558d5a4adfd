// TR_D143: the read-only packed form of a deterministic byte-input
// transducer whose integer outputs add up along a path. Its main use is
// word numbering at run time: lookup_tr_d143 turns a word into its rank.
//
// Layout: row displacement. Every state is a base offset b into three
// parallel arrays of `size` cells (check bytes, 32-bit outputs, targets).
// A transition on byte c from the state at base b sits in cell b + c and
// exists when check[b + c] == c; the target is the base of the arrival
// state. A state is final when check[b + final_marker] == final_marker; the
// target word of that cell holds its final value (terminal type). Unused
// cells hold empty_marker. The start state has base 0. The two markers are
// the smallest two byte values that no transition uses.
//
// Lookup texts: a text byte equal to either marker never matches a cell, so
// such a text is simply not accepted (the table is never mis-walked).
//
// Targets are 32-bit (target32) or 16-bit (target16, final values then
// keep their low 16 bits); exactly one array is present. 32-bit targets are
// used when asked for or when the table has 65,536 cells or more.
//
// File body (after the kind's own header): 164, version 1, properties,
// empty marker, final marker, numbers of states and transitions, size n,
// n check bytes, n signed 32-bit outputs, width word (1: 32-bit, 2:
// 16-bit), n targets. Format history: v1 is the only version.
//
// References: created with count 0 and owner 0; holders raise the count
// when the owner is 0 and release with free_tr_d143. A record relocated out
// of a memory image has owner -1: its arrays belong to the mapping, and a
// release with owner 0 never frees it.
//
// Thread safety: read-only after construction; lookups keep no state and
// may run on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct TR_L143;
struct d_int;
struct fso_props;
struct image_reloc;
struct plmr;

inline constexpr uint32_t TR_D143_TAG = 164;
inline constexpr uint32_t TR_D143_VERSION = 1;
// Tables of this many cells or more need 32-bit targets.
inline constexpr uint32_t TR_D143_WIDE_CELLS = 65536;

// The record; also the head of its memory image (64 bytes).
struct TR_D143 {
  int32_t refcount;
  int32_t owner;         // -1 in a relocated image
  fso_props* props;      // 2 bands
  uint8_t empty_marker;  // check byte of every unused cell
  uint8_t final_marker;  // letter of the pseudo-transition of final states
  uint8_t padding[2];
  uint32_t nb_states;
  uint32_t nb_transitions;
  uint32_t size;       // cells: highest base + 256
  uint8_t* check;      // size bytes
  int32_t* output;     // size values
  uint32_t* target32;  // size values, or null
  uint16_t* target16;  // size values, or null
};
static_assert(sizeof(TR_D143) == 64);
static_assert(offsetof(TR_D143, owner) == 4 && offsetof(TR_D143, props) == 8 &&
              offsetof(TR_D143, empty_marker) == 16 && offsetof(TR_D143, final_marker) == 17 &&
              offsetof(TR_D143, nb_states) == 20 && offsetof(TR_D143, nb_transitions) == 24 &&
              offsetof(TR_D143, size) == 28 && offsetof(TR_D143, check) == 32 &&
              offsetof(TR_D143, output) == 40 && offsetof(TR_D143, target32) == 48 &&
              offsetof(TR_D143, target16) == 56);

// The target word of cell i (either width). REQUIRES: i < t->size.
inline uint32_t target_tr_d143(const TR_D143* t, uint32_t i) {
  return t->target32 != nullptr ? t->target32[i] : t->target16[i];
}

// 1 when a table of `size` cells must use 32-bit targets (wide asked for, or
// size >= TR_D143_WIDE_CELLS), else 0.
int wide_targets_tr_d143(uint32_t size, int wide);

// ---- packing ----

// Packs the TR_L143 t (a trimmed copy is packed unless t's properties say
// pruned and accessible; t is not changed). state_bases, when given,
// receives each state's base, indexed by the state numbers of the packed
// transducer (t's own numbers when t was not trimmed). REQUIRES: t
// deterministic on its input bytes (of two transitions on one byte from a
// state, the later in list order is kept). wide = 1 forces 32-bit targets. Returns a new record
// (count 0, caller owns it; release with free_tr_d143). When fewer than two byte values are unused,
// raises code 0 "The input automaton should have at least one ASCII character not used." and, if
// the handler returns, packs with the markers found (a missing marker is 0; lookups stay in
// bounds). Null when memory ran out or trimming failed.
TR_D143* tr_l143_to_tr_d143(TR_L143* t, d_int* state_bases, int wide);

// The same packing for any acyclic FSOBJECT with byte labels on band 0,
// computing numbering outputs on the way (each word's rank, siblings in the
// object's transition order). States are 0..nb_states-1 for kinds with
// dense states, else the states reachable from state 0; transitions whose
// band-0 label is not a byte are left out. Raises code 0 "The input
// FSOBJECT must have at least one unused ASCII character.\n" when fewer
// than two byte values are free (packing goes on when the handler returns).
// Null for a null object, when memory ran out, or after raising code 0
// "order_fso_tr_d143: the automaton is cyclic\n".
TR_D143* order_fso_tr_d143(FSOBJECT* fso, d_int* state_bases, int wide);

// ---- lookups ----

// Follows the NUL-terminated text from base 0. Returns the sum of the
// outputs (wrapping unsigned 32-bit), or 100000000 when a byte has no cell
// (a byte equal to a marker never has one). When the state reached is
// final, stores its final value in *final_value (final_value may be null);
// otherwise leaves it unchanged. Callers that need membership set
// *final_value to 0 first and test it afterwards.
uint32_t lookup_tr_d143(uint32_t* final_value, const char* text, const TR_D143* t);

// ---- files ----

// Writes the body (164, 1, properties, markers, counts, size, arrays).
// Returns 1, or 0 when a write failed.
int write_tr_d143(FILE* stream, const TR_D143* t);
// Reads a body written by write_tr_d143. Null after raising code 0
// "Unknown data type." (first word not 164), "Unknown version" (version
// not 1), or "Incorrect TR_D143 body\n" (a size, marker or count the stream
// cannot hold, a base or target outside the table, truncated data).
// Caller owns the result (count 0); release with free_tr_d143.
TR_D143* read_tr_d143(FILE* stream);

// Structural check of a record: markers distinct, size at least 256, one
// target array, every transition's target a base whose whole row lies in
// the table, the start row in the table, transition count matching the
// cells. Returns 1 or 0; raises nothing.
int verify_tr_d143(const TR_D143* t);

// ---- creation and release ----

// An empty record (all fields 0, fresh properties for 2 bands). Null when
// memory ran out.
TR_D143* new_tr_d143();
// Nothing when owner differs from t's owner; when the count is below 2
// frees the properties, the arrays and the record; otherwise decrements the
// count. A relocated record (owner -1) released with owner -1 frees only
// the record and properties made by the relocation (never the arrays).
void free_tr_d143(TR_D143* t, int32_t owner);

// Wraps t, runs assert_struct_fsobject, frees the wrapper. Returns 1.
int assert_struct_tr_d143(TR_D143* t);

// ---- memory image ----

// Bytes of the record's image: the 64-byte record, the properties image,
// the check bytes, the outputs and the present target array, each rounded
// up to 8.
uint64_t serialized_size_tr_d143(const TR_D143* t);
// Lays the image out at dst (8-aligned, room for serialized_size_tr_d143
// bytes), pointers being addresses inside dst. Returns the bytes used.
uint64_t serialize_tr_d143(void* dst, const TR_D143* t);
// A new record (owner -1, count 0) whose arrays lie in the image at
// `image`, after checking every pointer, alignment, length, marker and
// target. Null after image_refuse() ("Invalid memory image.\n", code 0) or
// when memory ran out. The _with_plmr form takes the record and properties
// from the pool (heap when null).
TR_D143* offset_pointers_tr_d143(const void* image, const image_reloc* r);
TR_D143* offset_pointers_tr_d143_with_plmr(const void* image, const image_reloc* r, plmr* pool);

// ---- as a finite-state object (kind 164) ----

// A new empty kind-164 object (no record yet), in the pool when given.
FSOBJECT* new_tr_d143_fso();
FSOBJECT* new_tr_d143_fso_in_plmr(plmr* pool);
// A kind-164 object over t with t's counts; t's count is raised when its
// owner is 0. Caller owns the object; release with free_fso.
FSOBJECT* tr_d143_fso_wrap(TR_D143* t);
// A new kind-164 object (in the pool when given) over the relocated record
// of the object image at `image` (inside r's bounds). Null after the image
// refusal or when memory ran out. A heap object is the only holder of its
// record copy: free_fso frees the copy and the relocated properties (never
// the arrays, which stay in the mapping). A pool object and its record go
// with the pool. The mapping must outlive the object.
FSOBJECT* relocate_tr_d143_fso(const void* image, const image_reloc* r, plmr* pool);
