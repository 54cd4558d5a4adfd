// Statistics and codes behind the Huffman-coded multi-band kind: counting
// the label bytes, labels, state types and arrival distances (arrival state
// minus source state) of a finite-state object or of a raw AT_L13, and
// turning the counts into a code: a canonical byte Huffman code (HF_ASCII)
// for byte-sized symbols, or the cheapest integer code of build_code_o for
// other values (mvzp/code_o.h).
//
// Transitions are visited state by state (states 0 .. nb_states - 1), in the
// order the kind gives them, through the extended transition slots.
//
// It also holds the memory images of the MUL_HF record (mvfs/mul_hf.h): the
// 88-byte record, then at successive multiples of 8 the properties, the
// state stream, the type code, the table of band-code addresses and each
// band code, the target code, the state positions and the table of
// alphabet addresses (doc/formats/mul_hf.md). Only HF_ASCII and ALPHA0 codes
// have images, and no band alphabet is imaged: a record holding another
// code kind or a stored alphabet has no image (size 0).
//
// Thread-safety: reads the object only; one caller per object at a time (the
// slots may use the object's scratch).
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_L13;
struct ALPHA0;
struct MUL_HF;
struct image_reloc;
struct plmr;
struct code_o;
struct d_int;
struct FSOBJECT;
struct HF_ASCII;

// HF_ASCII of the low bytes of the labels on the listed bands (a list ended
// by 100000001) over all transitions. Raises code 0 and returns null: "The
// band %d is too large for the dimension : %d" for a band not below
// spaceDim; "The band %d has not an alphabet of type T_ALP_ASCIId" for a band
// whose alphabet is not CHAR. Release with free_hf_ascii.
HF_ASCII* hf_ascii_of_fso(FSOBJECT* fso, const uint32_t* bands);
// HF_ASCII of the labels on one band. A label of 256 or more cannot be a
// byte symbol: raises code 0 "The label %u of the band %u is bigger than 255
// and cannot be encoded with a HF_ASCII code" and returns null.
HF_ASCII* hf_ascii_of_band_fso(FSOBJECT* fso, uint32_t band);
// Writes the label on band of every transition, in order, into list
// (indexes 0 ..); returns how many (0 also when the list cannot grow or no
// transition buffer could be had).
uint32_t band_labels_fso(d_int* list, FSOBJECT* fso, uint32_t band);
// HF_ASCII of the state types of all states. A type above 255 raises code 0
// "The type %d of the state %d is bigger than 255 and cannot be encoded with
// a HF_ASCII code" and is not counted.
HF_ASCII* build_hf_ascii_stype_fso(FSOBJECT* fso);
// Writes the type of every state into list; returns the number of states.
uint32_t stype_list_fso(d_int* list, FSOBJECT* fso);
// The state-type code: an HF_ASCII code_o when every type is below 256,
// else build_code_o(types, number of states, 1). Null when memory ran out.
// The result has count 0 (holders count their references).
code_o* stype_code_fso(FSOBJECT* fso);
// build_code_o(arrival distances of all transitions, count, 0). Null when
// memory ran out.
code_o* arr_diff_code_fso(FSOBJECT* fso);
// An ALPHA0 (favoured-value code) over all arrival distances, or null when
// memory ran out. Release with free_alpha0.
ALPHA0* arr_diff_fixed_code_fso(FSOBJECT* fso);
// Total bits of all arrival distances under `code`, or under one built with
// arr_diff_fixed_code_fso (and freed) when code is null.
uint64_t arr_diff_bits_fso(FSOBJECT* fso, const ALPHA0* code);
// Writes every arrival distance as "%d\n".
void print_arr_diffs_fso(FILE* stream, FSOBJECT* fso);

// ---- raw AT_L13 ----
// HF_ASCII of the label bytes of all transitions.
HF_ASCII* hf_ascii_of_at_l13(const AT_L13* at);
// The same with the smallest byte 1..254 that no label uses reserved as an
// end-of-state symbol (its count is the number of states); that byte goes
// to *end, or 0 when every byte 1..254 is used (nothing reserved).
HF_ASCII* hf_ascii_of_at_l13_with_end(const AT_L13* at, uint32_t* end);
// The fso operations on a raw AT_L13 (wrapped for the call).
code_o* arr_diff_code_of_at_l13(AT_L13* at);
code_o* stype_code_of_at_l13(AT_L13* at);
void print_arr_diffs_at_l13(FILE* stream, AT_L13* at);

// ---- memory images of a MUL_HF record ----
// Bytes of the image, or 0 when the record has no image form (a code other
// than HF_ASCII or ALPHA0, or a stored alphabet).
uint64_t serialized_size_mul_hf(const MUL_HF* m);
// Lays the image out at buffer (8-aligned, room for serialized_size_mul_hf
// bytes), pointers holding addresses inside it. Returns the bytes used, 0
// (nothing written) for a record without an image form.
uint64_t serialize_mul_hf(void* buffer, const MUL_HF* m);
// Writes the image at the stream's position (a multiple of 8), pointers
// holding file positions. Returns the bytes written; 0 for a record without
// an image form, an unaligned position or a write error.
uint64_t serialize_to_file_mul_hf(FILE* stream, const MUL_HF* m);
// A working record over the image record at `image` (inside r's bounds):
// a copy of the record (owner -1, count 0) whose properties, stream and
// positions are relocated by their own functions and whose codes are fresh
// code objects over the image; the tables and bytes stay in the image.
// Every pointer, length and alignment is checked and the whole stream is
// decoded once (verify_mul_hf): null after raising code 0 "Invalid memory
// image.\n" when a check fails, or when memory ran out. A heap record is
// released with release_mul_hf / destroy_mul_hf. With a pool every record
// but the code objects comes from the pool: call release_codes_mul_hf
// before the pool goes, and never release_mul_hf.
MUL_HF* offset_pointers_mul_hf(const void* image, const image_reloc* r);
MUL_HF* offset_pointers_mul_hf_with_plmr(const void* image, const image_reloc* r, plmr* pool);
// Releases the type, label and target codes of a record and clears them.
void release_codes_mul_hf(MUL_HF* m);
