// Band alphabets: the alphabet kinds every band of a finite-state object
// uses, and the generic reader that rebuilds any of them from a file.
//
// Kinds (tag, name in dumps):
//   72923   T_ALP_ASCII  CHAR    ids are bytes; size 256; an epsilon byte
//   77927   alp_int      INT     ids are the decimal values; additive weights
//   77940   alp_float    FLOAT   ids are IEEE single bit patterns
//   9988323 alph_list    STRING  composite: a base alphabet and extensions
// (The string dictionary ALP_DIC_D143 and the token-sequence alphabet have
// their own headers.)
//
// A CHAR, INT or FLOAT alphabet object takes no reference on its record; a
// composite wrapper takes one (on the record's second word) when the
// composite's owner is 0. Release rule of the alphabet objects: when the
// object's count is below 2 the record is released and the object freed,
// whatever the owner; otherwise the count drops only for the object's owner.
//
// File form of a band alphabet (inside the envelope of write_alph_o):
// 106, tag, then the kind's body (CHAR: its epsilon byte; INT and FLOAT:
// nothing; composite: 2309483, 1, its own cookie flag and index, the member
// count, the cumulative sizes and members 1.. as envelopes).
//
// Thread safety: alphabets are shared read-only; adding symbols needs
// exclusive access.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct d_int;
struct d_ptr;
struct plmr;
struct image_reloc;

inline constexpr uint32_t ALPH_TAG_CHAR = 72923;
inline constexpr uint32_t ALPH_TAG_INT = 77927;
inline constexpr uint32_t ALPH_TAG_FLOAT = 77940;
inline constexpr uint32_t ALPH_TAG_STRING_DIC = 9977;
inline constexpr uint32_t ALPH_TAG_TOKEN_SEQ = 11112;
inline constexpr uint32_t ALPH_TAG_LIST = 9988323;
// Type code and version of the composite body.
inline constexpr uint32_t ALPH_LIST_TYPE = 2309483;
inline constexpr uint32_t ALPH_LIST_VERSION = 1;

// ---- CHAR ----
struct alp_ascii {
  int32_t refcount;
  int32_t owner;
  uint8_t epsilon;  // '0' when created with byte 0
};
static_assert(sizeof(alp_ascii) == 12);

// A CHAR record; byte 0 stores 48 ('0') as the epsilon byte. Null when no
// memory. Released through its alphabet object.
alp_ascii* new_alp_ascii(uint8_t epsilon);
// Wraps a record (no reference taken). Null when no memory.
alph_o* alp_ascii_as_alph_o(alp_ascii* r);
// Both at once. Caller owns the object; release with release_alph_o.
alph_o* new_alp_ascii_alph_o(uint8_t epsilon);
// A CHAR record whose epsilon byte is the next byte of the file (whatever it
// is). Null at the end of the file.
alp_ascii* read_alp_ascii(FILE* fp);

// ---- INT ----
struct alp_int {
  int32_t refcount;
  int32_t owner;
  int32_t mode;  // 0, 1 additive weights; 2 multiplicative
};
alp_int* new_alp_int(int32_t mode);
alph_o* alp_int_as_alph_o(alp_int* r);

// ---- FLOAT ----
struct alp_float {
  int32_t refcount;
  int32_t owner;
  int32_t mode;  // 0 additive weights
};
alp_float* new_alp_float(int32_t mode);
alph_o* alp_float_as_alph_o(alp_float* r);

// ---- composite ----
struct alph_list {
  int32_t owner;  // in this order: owner first
  int32_t refcount;
  uint32_t count;  // members
  d_ptr* members;  // alph_o*
  d_int* sizes;    // cumulative sizes: entry i = sizes of members 0..i
};
alph_list* new_alph_list();
// Wraps the composite; takes a reference when its owner is 0; the object
// gets the composite's owner.
alph_o* alph_list_as_alph_o(alph_list* l);
// Stores value at p; returns 1.
int set_int_out(int32_t* p, int32_t value);
// Replaces member 0 (releasing the old one with the composite's owner) and
// recomputes the cumulative sizes. Returns 1.
int alph_list_set_first(alph_list* l, alph_o* a);
// Appends an extension. Returns 0 (nothing stored) on an empty composite.
int alph_list_append(alph_list* l, alph_o* a);
// Clears the last member and recomputes its cumulative size. 0 when empty.
int alph_list_release_last(alph_list* l);
// Releases with an owner: nothing for another owner; the members, arrays
// and record freed when the count is below 2; else the count drops.
void release_alph_list(alph_list* l, int32_t owner);
// Writes the list (a cookie reference when the stream already holds it).
// Returns 1, or 0 when a write failed (the stream's error flag).
int write_alph_list(FILE* fp, alph_list* l);
// Reads a composite body; member 0 is `first` (may be null: install one with
// alph_list_set_first before using the composite). Null after raising
// "Incorrect file type" or "Unknown version", or when a member is refused.
alph_list* read_alph_list(alph_o* first, FILE* fp);

// ---- alphabet parts of images (used by the images of several kinds) ----
//
// An alphabet part is the u32 alphabet tag, 4 zero bytes, then the
// implementation's image (its serialize slot) padded to 8. A STRING
// alphabet (tag 9977) is stored as the static hash of its strings with their
// ids, under tag 2987832.

// Bytes serialize_alph_o writes: 8 plus the implementation's image rounded
// up to 8 (24 for a CHAR alphabet); 0 for a kind without an image form.
uint64_t serialized_size_alph_o(alph_o* a);
// Writes the alphabet part at dst (8-aligned) and returns its size, or 0
// after raising code 0 "Alphabets of type %u have no memory image\n".
uint64_t serialize_alph_o(void* dst, alph_o* a);
// A new alphabet (owner -1) from the alphabet part at image: tag 72923 a
// CHAR alphabet whose record is copied out of the image, tag 2987832 a
// read-only string alphabet over the image's static hash. Null after
// raising code 0 "There should be a STATIC_HASH_STRING here.\n" (tag 9977),
// "Unknown ALPH_O inner object type (%u)\n" (other tags) or the image
// refusal. The records are always made on the heap, even when a pool is
// given, so that every relocated alphabet is released alike:
// release_alph_o(a, -1).
alph_o* offset_pointers_alph_o_with_plmr(const void* image, const image_reloc* r, plmr* pool);
alph_o* offset_pointers_alph_o(const void* image, const image_reloc* r);

// ---- generic ----

// Reads a band alphabet envelope. A reference (cookie flag 0) returns the
// object already read from this stream. Null after raising code 0 ("Unknown
// version.", "error read_alph_o :Unknwon alphabet type.", or the kind
// reader's message); a null result is recorded in the cookies too.
alph_o* read_alph_o_fs(FILE* fp);
// The same for the loaders of compressed objects: no composite, "Unknown
// version." / "Unknown alphabet type." for refusals.
alph_o* read_alph_o_compress(FILE* fp);

// A new empty alphabet of a kind: CHAR with epsilon '0', INT of mode 1,
// STRING over a dictionary for 10000 strings, token sequences (100, over a
// fresh dictionary of their own, without values).
// Other tags: null after "I can't create this type of alphabet in
// init_alph_o_from_type" (code 0).
alph_o* init_alph_o_from_type(uint32_t tag);
alph_o* init_alph_o_from_type_of(const alph_o* a);
// A new alphabet of the same kind holding the same symbols (ids kept for
// kinds that number symbols in order of addition). Null as
// init_alph_o_from_type.
alph_o* copy_alph_o_by_type(alph_o* a);
// 1 when the three alphabets are all CHAR.
int all_char_alph_o(const alph_o* a, const alph_o* b, const alph_o* c);
// Prints "ALPH_O: alphabet\n", then for a STRING alphabet the dictionary's
// display with the flag.
void print_alph_o(FILE* stream, const alph_o* a, int flag);
// Lists every id from 0 to size - 1 as its text and a newline; a STRING
// alphabet lists its dictionary instead.
void list_alph_o(FILE* stream, alph_o* a);
// The name of the alphabet's kind in the interchange dump: "CHAR", "INT",
// "FLOAT" or "STRING".
const char* alph_kind_name(const alph_o* a);
