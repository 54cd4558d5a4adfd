// Segmenters stored by kind code: records that hold a word segmenter
// (the CJK tokenizer adapter, utkzo, tokenizer sets) write a u32 code and
// then the segmenter's body, and read the body that the code names.
//
// Codes: 12354039 dictionary and template, 252342356 Japanese, 32120324
// Chinese, 230498235 Thai, 329084798 a segmenter wrapping a tokenizer object,
// and the file magics 89134133 / 28394847 for the lattice Chinese and
// Japanese kinds (which share the plain kinds' type codes), so that every
// segmenter reads back as its own kind. The plain Chinese and Japanese write
// slots begin with their code themselves; for the other kinds the code is
// written in front of the write slot's output.
//
// Thread safety: stateless.
#pragma once

#include <cstdint>
#include <cstdio>

struct u_tokenizer_o;

// The code under which s is stored, or 0 for a kind this build cannot read
// back as itself (the Korean code among them: no Korean kind is built).
uint32_t stored_code_u_tokenizer_o(const u_tokenizer_o* s);
// Writes the code and the body. 1, or 0 after a failed write or for a kind
// without code (nothing written then, nothing raised).
int write_stored_u_tokenizer_o(FILE* stream, u_tokenizer_o* s);
// Reads the body the code names. Returns a new segmenter (count 0), or null
// after raising code 0: "utkzo file is not supported\n" for a code outside
// the list, "Incorrect file type (%u)\n" when the plain kinds' repeated code
// differs, or what the body's reader raised.
u_tokenizer_o* read_stored_u_tokenizer_o(FILE* stream, uint32_t code);
// Releases a segmenter whatever its count (through its free slot once it
// has data; an empty shell is freed directly). Null is ignored.
void release_u_tokenizer_o(u_tokenizer_o* s);
