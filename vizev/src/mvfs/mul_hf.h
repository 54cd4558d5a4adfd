// MUL_HF: the compressed, read-only form of a finite-state object of any
// number of bands (kind 28343; its printed name is "MUL_LH").
//
// Every state is a run of bits in one bit_vector: its type, then for each
// transition (in the order the source enumerated them) the label of every
// band and the distance target - source. Each of these streams is written
// with its own code_o, chosen by measuring the values (mvzp/code_o.h); a
// REG_MAPPING gives the bit position at which each state begins, so finding
// a state costs one fixed-width read. Transitions are decoded on demand
// through the finite-state object slots, into a caller-owned cursor; nothing
// is decoded before it is asked for.
//
// Ownership: every code_o the record holds carries one reference of it;
// every stored alphabet one reference when its owner id is 0. Alphabets are
// stored only for bands whose alphabet is neither CHAR (72923) nor INT
// (77927); getAlph makes those on demand.
//
// References: a record starts with count 0 and owner 0; holders raise the
// count when the owner is 0 and release with release_mul_hf. Owner -1 marks
// a record relocated out of a memory image (its arrays lie in the image).
//
// File body (write_mul_hf / read_mul_hf; doc/formats/mul_hf.md): 28343,
// version 2, bands, properties, reserved 0, states, transitions, the state
// stream, the type code, the label codes, the target code, the state
// positions, the source kind and one alphabet or 100000000 per band.
//   v2: the only version read and written.
// Memory images of the record are in mvfs/fsobject_huf.h.
//
// Thread safety: read-only after building or reading; any number of threads
// may walk one object, each with its own cursor. The getAlph cache of a
// wrapper is filled on first use: one thread per wrapper. The build trace
// switch is process-wide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct AT_L13;
struct FSOBJECT;
struct REG_MAPPING;
struct alph_o;
struct bit_vector;
struct code_o;
struct fso_props;
struct image_reloc;

inline constexpr uint32_t MUL_HF_TAG = 28343;
inline constexpr uint32_t MUL_HF_VERSION = 2;
// Source kinds: built from a raw AT_L13, or from any finite-state object.
inline constexpr uint32_t MUL_HF_SOURCE_AT_L13 = 24;
inline constexpr uint32_t MUL_HF_SOURCE_FSO = 543;
// Presence word of a stored band alphabet in the body.
inline constexpr uint32_t MUL_HF_ALPH_PRESENT = 1;

struct MUL_HF {
  int32_t refcount;
  int32_t owner;
  fso_props* props;
  uint32_t reserved;   // written as 0, read back, not used
  uint32_t nb_states;  // n
  uint32_t nb_transitions;
  uint32_t nb_bands;       // b
  bit_vector* stream;      // the state stream
  code_o* type_code;       // state types
  code_o** label_codes;    // b codes, one per band
  code_o* target_code;     // target - source, signed
  REG_MAPPING* positions;  // n + 1 bit positions; the last is the stream's end
  uint32_t source_kind;    // 24 or 543
  alph_o** alphs;          // b alphabets, null for CHAR and INT bands
};
static_assert(sizeof(MUL_HF) == 88);
static_assert(offsetof(MUL_HF, props) == 8 && offsetof(MUL_HF, reserved) == 16 &&
              offsetof(MUL_HF, nb_states) == 20 && offsetof(MUL_HF, nb_transitions) == 24 &&
              offsetof(MUL_HF, nb_bands) == 28 && offsetof(MUL_HF, stream) == 32 &&
              offsetof(MUL_HF, type_code) == 40 && offsetof(MUL_HF, label_codes) == 48 &&
              offsetof(MUL_HF, target_code) == 56 && offsetof(MUL_HF, positions) == 64 &&
              offsetof(MUL_HF, source_kind) == 72 && offsetof(MUL_HF, alphs) == 80);

// ---- building ----

// Compresses any finite-state object (source kind 543): per band an HF_ASCII
// label code for a CHAR band, else build_code_o(labels, transitions, 1); the
// state-type code of stype_code_fso; the target code of arr_diff_code_fso.
// The source's properties are copied and its non-CHAR, non-INT alphabets
// stored. Returns a new record (count 0), or null after raising code 0 (a
// code's message, "MUL_HF: the state stream exceeds 4294967295 bits\n") or
// when memory ran out. Caller owns it; release with release_mul_hf(m, 0).
MUL_HF* fso_to_mul_hf_buff(FSOBJECT* fso);
// The same for a raw one-band AT_L13, read directly (source kind 24).
MUL_HF* mul_hf_from_at_l13(AT_L13* a);
// As mul_hf_from_at_l13 with any of the three codes given (null ones are
// built). The record counts one reference of each given code (of its
// final_code); a caller that keeps a code holds its own counted reference
// (code_o counts start at 0). A target code that cannot code signed values
// (HF_ASCII) raises code 0 "MUL_HF: the target code must code signed
// values\n" and gives null.
MUL_HF* mul_hf_from_at_l13_with_codes(AT_L13* a, code_o* label_code, code_o* target_code,
                                      code_o* type_code);
// An empty record for b bands: counts 0, fresh properties for b bands, b
// null label codes, b null alphabets. Null when memory ran out.
MUL_HF* new_mul_hf(uint32_t b);

// ---- reading back ----

// For a record built from an AT_L13 (source kind 24): a new AT_L13 with the
// same states, types and transitions in the same order; 24 goes to *kind
// (may be null). Any other source raises code 0 "Unable to unzip the
// object" and gives null. Caller owns the result (free_at_l13).
AT_L13* unzip_mul_hf(MUL_HF* m, uint32_t* kind);
// The state positions (owned by the record): element i is the bit position
// at which state i begins, element nb_states the end of the stream.
REG_MAPPING* state_positions_mul_hf(MUL_HF* m);

// ---- files and display ----

// Writes the body. Returns 1, or 0 when a part could not be written.
int write_mul_hf(FILE* file, const MUL_HF* m);
// Reads a body written by write_mul_hf through bounded readers and checks it
// whole (verify_mul_hf). Returns a new record (count 0), or null after
// raising code 0: "Incorrect file type." for a kind tag other than 28343;
// "Unknown version." for a version other than 2; "Invalid MUL_HF body.\n"
// for a truncated body, counts the stream cannot hold, or a stream that
// does not decode within its states and counts; or a part reader's message.
MUL_HF* read_mul_hf(FILE* file);
// "AUTOMATON OF TYPE MUL_LH.\n\n" (one band) or "TRANSDUCER OF TYPE
// MUL_LH.\n\n"; levels 0-2 add the counts, levels 0-1 every state.
void display_mul_hf(FILE* file, MUL_HF* m, int level);

// Structural check of a whole record: properties of b bands, codes
// present, n + 1 non-decreasing positions starting at 0 and ending inside
// the stream, every state decoding exactly to its end with every target
// below n, and as many transitions as counted. 1 when it holds, else 0
// (nothing raised).
int verify_mul_hf(const MUL_HF* m);
// Wraps m, runs the finite-state structural check on the wrapper and
// returns 1.
int assert_struct_mul_hf(MUL_HF* m);
// Switches the builders' trace on standard error (process-wide). The state
// positions then go to a new file in the temporary directory, whose name
// the trace prints.
void set_trace_mul_hf(int flag);

// ---- release ----

// When the count is below 2, destroy_mul_hf; otherwise the count drops when
// owner matches.
void release_mul_hf(MUL_HF* m, int32_t owner);
// Releases the codes and stored alphabets with the record's owner id and
// frees properties, positions, stream, arrays and record. A heap record
// relocated out of an image (owner -1) frees only what the relocation made.
// Null is allowed.
void destroy_mul_hf(MUL_HF* m);

// ---- as a finite-state object (kind 28343) ----

// A new empty kind-28343 object, ready for its read slot.
FSOBJECT* new_mul_hf_fso();
// Wraps m (counts copied; m's count raised when its owner is 0). Caller
// owns the wrapper; release with free_fso.
FSOBJECT* mul_hf_fso_wrap(MUL_HF* m);
// Releases the alphabets made by getAlph (record's owner id), frees that
// cache and the object record.
void free_surface_mul_hf(FSOBJECT* fso);
// A new kind-28343 object (owner -1, on the heap) over the record relocated
// from an object image (the 544-byte record, then the MUL_HF image). Null
// after image_refuse() or when memory ran out. Release with free_fso.
FSOBJECT* relocate_mul_hf_fso(const void* image, const image_reloc* r);
