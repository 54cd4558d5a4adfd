// AT_LT14: a read-only one-band automaton over bytes in compressed-row form
// (kind 9997). offsets[s] .. offsets[s + 1] - 1 index the transitions of
// state s in two parallel arrays, labels (bytes) and arrivals (32-bit
// states). State types are kept either as bytes or as 32-bit numbers
// (exactly one table exists). Built from any one-band finite-state object.
//
// File body (write_at_lt14 / read_at_lt14): 106, 9997, the properties, the
// state and transition counts, 1 and the byte types or 0, 1 and the number
// types or 0, the state count + 1 offsets, the labels, the arrivals.
//
// References: created with count 0 and owner 0; holders raise the count
// when the owner is 0 and release with release_at_lt14. A record relocated
// out of a memory image has owner -1; its arrays lie in the image.
//
// Thread safety: read-only once built or read (the chg and set slots
// write); walkers each use their own 12-byte transition handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct fso_props;
struct image_reloc;
struct plmr;

inline constexpr uint32_t AT_LT14_TAG = 9997;

struct AT_LT14 {
  int32_t refcount;
  int32_t owner;
  fso_props* props;  // one band
  uint32_t nb_states;
  uint32_t pad0;
  uint8_t* byte_types;  // per state, or null
  uint32_t* types;      // per state, or null
  uint32_t* offsets;    // nb_states + 1
  uint32_t nb_transitions;
  uint32_t pad1;
  uint8_t* labels;          // per transition
  uint32_t* arrivals;       // per transition
  uint32_t state_capacity;  // entries of the type table (offsets: + 1)
  uint32_t trans_capacity;  // entries of labels and arrivals
};
static_assert(sizeof(AT_LT14) == 80);
static_assert(offsetof(AT_LT14, props) == 8 && offsetof(AT_LT14, nb_states) == 16 &&
              offsetof(AT_LT14, byte_types) == 24 && offsetof(AT_LT14, types) == 32 &&
              offsetof(AT_LT14, offsets) == 40 && offsetof(AT_LT14, nb_transitions) == 48 &&
              offsetof(AT_LT14, labels) == 56 && offsetof(AT_LT14, arrivals) == 64 &&
              offsetof(AT_LT14, state_capacity) == 72 && offsetof(AT_LT14, trans_capacity) == 76);

// An empty automaton with a number-type table and offsets for `states`
// states (1000 for 100000000) and arrays for `transitions` transitions
// (10000 for 100000000), all zero-filled. Null when memory ran out.
AT_LT14* new_at_lt14(uint32_t states, uint32_t transitions);
// Grow the tables in use to n entries (offsets n + 1), keeping contents.
// Return 1, or 0 when memory ran out (the automaton unchanged).
int reserve_states_at_lt14(AT_LT14* a, uint32_t n);
int reserve_trans_at_lt14(AT_LT14* a, uint32_t n);
// A new automaton with the states, types (numbers) and transitions of a
// one-band object (states 0 .. nb_states - 1, transitions in slot order).
// Null after raising code 0 for an object that is not one-band or whose
// arrivals leave its states, or when memory ran out.
AT_LT14* at_lt14_from_fso(FSOBJECT* fso);
// Replaces the number types by a byte table holding their low bytes.
// Returns 1, or 0 when memory ran out.
int byte_types_at_lt14(AT_LT14* a);
// Resets the properties and both counts; returns 0.
int clear_at_lt14(AT_LT14* a);
// Owner -1: frees its record and properties copies; else count below 2:
// destroy_at_lt14; else decrements when the owner matches. Null allowed.
void release_at_lt14(AT_LT14* a, int32_t owner);
void destroy_at_lt14(AT_LT14* a);

int write_at_lt14(FILE* file, const AT_LT14* a);
// Null after raising code 0: "Incorrect object type\n" (second header word
// not 9997) or "Incorrect AT_LT14 body\n" (counts, flags, offsets or
// arrivals inconsistent, or the stream ends early).
AT_LT14* read_at_lt14(FILE* file);
// Checks offsets, arrivals and the type tables. Returns 1, else 0.
int verify_at_lt14(const AT_LT14* a);
int assert_struct_at_lt14(AT_LT14* a);

// ---- as a finite-state object ----
FSOBJECT* new_at_lt14_fso();
FSOBJECT* new_at_lt14_fso_in_plmr(plmr* pool);
FSOBJECT* at_lt14_fso_wrap(AT_LT14* a);

// ---- memory images ----
uint64_t serialized_size_at_lt14(const AT_LT14* a);
uint64_t serialize_at_lt14(void* dst, const AT_LT14* a);
// The stream form: the image written at the stream's position (a multiple
// of 8) with file positions for pointers. Returns the bytes written, 0 when
// the write failed.
uint64_t serialize_to_file_at_lt14(FILE* stream, const AT_LT14* a);
AT_LT14* offset_pointers_at_lt14_with_plmr(const void* image, const image_reloc* r, plmr* pool);
FSOBJECT* relocate_at_lt14_fso(const void* image, const image_reloc* r, plmr* pool);
