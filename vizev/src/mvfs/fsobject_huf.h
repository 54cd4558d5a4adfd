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
// Thread-safety: reads the object only; one caller per object at a time (the
// slots may use the object's scratch).
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_L13;
struct ALPHA0;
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
// (indexes 0 ..); returns how many (0 also when the list cannot grow).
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
// build_code_o(arrival distances of all transitions, count, 0).
code_o* arr_diff_code_fso(FSOBJECT* fso);
// An ALPHA0 (favoured-value code) over all arrival distances. Release with
// free_alpha0.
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
