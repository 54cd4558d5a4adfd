// hf_text: a Huffman-coded text in memory (an HF_ASCII code and a bit
// vector of code words). Entries are read at bit positions.
//
// Stream: type 30293, version 1, the HF_ASCII body, the bit vector body
// (number of bits, number of bytes, the bytes). doc/formats/thesaurus.md.
//
// Thread safety: read-only after building or reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct HF_ASCII;
struct bit_vector;
struct d_string;
struct text_o;

inline constexpr uint32_t HF_TEXT_TYPE = 30293;
inline constexpr uint32_t HF_TEXT_VERSION = 1;

struct hf_text {
  int32_t refcount;
  HF_ASCII* code;
  bit_vector* bits;
};

// Codes the texts one after the other and returns the text (count 0), the
// bit position of each text going to `positions`. Null when memory ran out
// or a text holds a byte the code cannot hold (after raising).
hf_text* build_hf_text(const std::vector<std::string>& texts, std::vector<uint32_t>* positions);
// Reads type, version and the body. Null after raising code 0 (function
// "read_hf_text"): "Incorrect file type." for a type other than 30293,
// "Unknown version." for a version other than 1, or the code's or bit
// vector's reader message.
hf_text* read_hf_text(FILE* stream);
// Writes the stream form. Returns 1, or 0 on a write error.
int write_hf_text(FILE* stream, const hf_text* t);
void free_hf_text(hf_text* t);
uint32_t get_text_hf_text(const hf_text* t, d_string* result, uint32_t position, uint32_t n);

// Shared by both coded-text kinds. Reads the type and version words;
// returns 1, or 0 after raising "Incorrect file type." / "Unknown version.".
int read_header_hf_text(FILE* stream);
// Decodes at most n characters from bit `position` while it is below `limit`
// into result (cleared first, zero-terminated); returns their number.
uint32_t decode_chars_hf_text(const HF_ASCII* code, const bit_vector* bits, uint32_t position,
                              uint64_t limit, uint32_t n, d_string* result);

// A text_o of kind 30293 without a body, or over an existing hf_text (its
// count + 1).
text_o* new_text_o_hf_text();
text_o* text_o_over_hf_text(hf_text* t);
