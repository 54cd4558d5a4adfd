// TR_LT114: a read-only letter-to-letter transducer (kind 2308039) with
// dense state numbers and parallel arrays. Built from a TR_L143 whose
// outputs are bytes; saved, loaded and mapped from memory images.
//
// - States 0 .. n-1, state 0 is the start state; final values are kept.
// - Entries: the transitions of state i occupy the entries from first[i],
//   in the transducer's list order, followed by one end entry whose label
//   pair is (0, 0) and whose target is 100000000. There are m + n entries.
// - labels holds two bytes per entry (input, output); targets one signed
//   32-bit state number per entry.
//
// File body (write_tr_lt114 / read_tr_lt114): 2308039, version 1, the
// properties, n, m, n final values, n first entries, the label-byte count,
// the label bytes, the entry count, the entry targets.
//   v1: the only version read and written.
//
// References: created with count 0 and owner 0; holders raise the count
// when the owner is 0 and release with free_tr_lt114. A record relocated
// out of a memory image has owner -1; its arrays lie in the image.
//
// Thread safety: read-only once built or read; walkers each use their own
// transition buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct TR_L143;
struct fso_props;
struct image_reloc;
struct plmr;

inline constexpr uint32_t TR_LT114_TAG = 2308039;
inline constexpr uint32_t TR_LT114_VERSION = 1;

struct TR_LT114 {
  int32_t refcount;
  int32_t owner;
  fso_props* props;         // 2 bands
  uint32_t nb_states;       // n
  uint32_t nb_transitions;  // m
  uint32_t* finals;         // n final values
  uint32_t* firsts;         // n first entries
  uint32_t nb_label_bytes;  // 2 (m + n)
  uint32_t pad0;
  uint8_t* labels;      // input byte, output byte per entry
  uint32_t nb_entries;  // m + n
  uint32_t pad1;
  int32_t* targets;  // one per entry; 100000000 for end entries
};
static_assert(sizeof(TR_LT114) == 72);
static_assert(offsetof(TR_LT114, props) == 8 && offsetof(TR_LT114, nb_states) == 16 &&
              offsetof(TR_LT114, finals) == 24 && offsetof(TR_LT114, firsts) == 32 &&
              offsetof(TR_LT114, nb_label_bytes) == 40 && offsetof(TR_LT114, labels) == 48 &&
              offsetof(TR_LT114, nb_entries) == 56 && offsetof(TR_LT114, targets) == 64);

// Converts a TR_L143 with byte outputs. What the form cannot hold is
// refused: an input label 0 (it would read as the end entry), an output
// outside 0..255, or an output kind other than 72923 raise code 0 and give
// null. Caller owns the result (count 0); release with free_tr_lt114.
TR_LT114* tr_l143_to_tr_lt114(TR_L143* t);

// Nothing when the owner differs; when the count is below 2 frees the
// properties, the four arrays (not for owner -1: they lie in an image) and
// the record; otherwise decrements. Null is allowed.
void free_tr_lt114(TR_LT114* t, int32_t owner);

int write_tr_lt114(FILE* stream, const TR_LT114* t);
// Null after raising code 0: "Incorrect object type (%u)\n", "Unknown
// version (%u)\n", or "Incorrect TR_LT114 body\n" when a count, entry or
// target is inconsistent or the stream ends early.
TR_LT114* read_tr_lt114(FILE* stream);
// Checks counts, entry runs and targets. Returns 1, else 0.
int verify_tr_lt114(const TR_LT114* t);

// ---- as a finite-state object ----
FSOBJECT* new_tr_lt114_fso();
FSOBJECT* new_tr_lt114_fso_in_plmr(plmr* pool);
// Wraps t (counts copied; t's count raised when its owner is 0).
FSOBJECT* tr_lt114_fso_wrap(TR_LT114* t);
int assert_struct_tr_lt114(TR_LT114* t);

// ---- memory images ----
uint64_t serialized_size_tr_lt114(const TR_LT114* t);
uint64_t serialize_tr_lt114(void* dst, const TR_LT114* t);
// The stream form: the image written at the stream's position (a multiple
// of 8) with file positions for pointers. Returns the bytes written, 0 when
// the write failed.
uint64_t serialize_to_file_tr_lt114(FILE* stream, const TR_LT114* t);
// A record copy (owner -1, from the pool or the heap) over the image's
// arrays, after checking every pointer, count, entry and target. Null after
// image_refuse().
TR_LT114* offset_pointers_tr_lt114_with_plmr(const void* image, const image_reloc* r, plmr* pool);
FSOBJECT* relocate_tr_lt114_fso(const void* image, const image_reloc* r, plmr* pool);
