// TR_LT113: a read-only letter-to-letter transducer (kind 29) laid out as
// one run of bytes per state, states named by their byte position.
//
// A state is: 0xFF (IS_TERMINAL_TR_LT113) when final; per transition 5
// bytes (input label, output byte, target position as 3 little-endian
// bytes); 0xFE (END_TRANSI_TR_LT113). State 0 (position 0) is the start
// state. Final states read as type 1 (the terminal type is not kept). Input
// labels 0xFE and 0xFF cannot be held, nor positions past 16,777,215.
//
// File body (write_tr_lt113 / read_tr_lt113): 106, 29, the properties, the
// number of states, the number of state bytes, the state bytes. The reader
// recounts the transitions and checks every state run and target.
//
// References: created with count 0 and owner 0; holders raise the count
// when the owner is 0 and release with free_tr_lt113. A record relocated
// out of a memory image has owner -1; its bytes lie in the image.
//
// Thread safety: read-only once built or read (chgArrStateX writes);
// walkers each use their own transition buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct TR_L143;
struct fso_props;
struct image_reloc;
struct plmr;

inline constexpr uint32_t TR_LT113_TAG = 29;
inline constexpr uint8_t IS_TERMINAL_TR_LT113 = 0xFF;
inline constexpr uint8_t END_TRANSI_TR_LT113 = 0xFE;
inline constexpr uint32_t TR_LT113_MAX_BYTES = 16777216;

struct TR_LT113 {
  int32_t refcount;
  int32_t owner;
  fso_props* props;  // 2 bands
  uint32_t nb_states;
  uint32_t nb_transitions;
  uint8_t* bytes;  // the state runs
  uint32_t nb_bytes;
  uint32_t pad;
};
static_assert(sizeof(TR_LT113) == 40);
static_assert(offsetof(TR_LT113, props) == 8 && offsetof(TR_LT113, nb_states) == 16 &&
              offsetof(TR_LT113, nb_transitions) == 20 && offsetof(TR_LT113, bytes) == 24 &&
              offsetof(TR_LT113, nb_bytes) == 32);

// A record with a zero-filled state-byte array of `size` bytes, counts 0,
// new properties for 2 bands. Null when memory ran out.
TR_LT113* new_tr_lt113(uint32_t size);
// When the count is below 2 frees properties, state bytes (not for owner -1)
// and record whatever the owner; otherwise decrements when the owner
// matches. Null is allowed.
void free_tr_lt113(TR_LT113* t, int32_t owner);

// Converts a TR_L143 with byte outputs (a trimmed copy unless it is known
// to be accessible and trimmed). What the form cannot hold is refused with
// code 0 and null: an input label 0xFE ("Conflict at state %d with
// END_TRANSI_TR_LT113.\n") or 0xFF ("Conflict at state %d with
// IS_TERMINAL_TR_LT113.\n"), an output outside 0..255 or another output
// kind, or a state past position 16,777,215 ("Unable to do 3-byte tr_lt113
// conversion\n"). Caller owns the result.
TR_LT113* tr_l143_2_tr_lt113(TR_L143* t);

int write_tr_lt113(FILE* stream, const TR_LT113* t);
// Null after raising code 0: "Incorrect object type\n" for another header,
// "Incorrect TR_LT113 body\n" for runs, counts or targets that do not fit.
TR_LT113* read_tr_lt113(FILE* stream);
// Walks the runs: counts states and transitions (into the out arguments
// when not null) and checks that every target is a state position. Returns
// 1, else 0.
int verify_tr_lt113(const TR_LT113* t, uint32_t* states, uint32_t* transitions);

// Prints the object ("Transducer of type TR_L113\n", the properties, the
// counts, one line per state).
void display_tr_lt113(FILE* stream, const TR_LT113* t);
void display_tr_lt113_state(FILE* stream, const TR_LT113* t, uint32_t position);

// ---- as a finite-state object ----
FSOBJECT* new_tr_lt113_fso();
FSOBJECT* new_tr_lt113_fso_in_plmr(plmr* pool);
FSOBJECT* tr_lt113_fso_wrap(TR_LT113* t);
int assert_struct_tr_lt113(TR_LT113* t);

// ---- memory images ----
uint64_t serialized_size_tr_lt113(const TR_LT113* t);
uint64_t serialize_tr_lt113(void* dst, const TR_LT113* t);
// The stream form: the image written at the stream's position (a multiple
// of 8) with file positions for pointers. Returns the bytes written, 0 when
// the write failed.
uint64_t serialize_to_file_tr_lt113(FILE* stream, const TR_LT113* t);
TR_LT113* offset_pointers_tr_lt113_with_plmr(const void* image, const image_reloc* r, plmr* pool);
FSOBJECT* relocate_tr_lt113_fso(const void* image, const image_reloc* r, plmr* pool);
