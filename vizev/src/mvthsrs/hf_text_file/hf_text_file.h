// hf_text_file: a Huffman-coded text whose coded bytes stay in the file they
// were read from and are read on demand (the same stream bytes as hf_text).
// It holds its own duplicate of the file's descriptor and reads with pread,
// so the stream it was read from may be closed.
//
// Thread safety: read-only after reading; get_text may run on any thread.
#pragma once

#include <cstdint>
#include <cstdio>

struct HF_ASCII;
struct d_string;
struct text_o;

struct hf_text_file {
  int32_t refcount;
  HF_ASCII* code;
  uint32_t nbits;   // number of bits of the coded text
  int fd;           // own descriptor of the file, -1 when none
  int64_t start;    // file position of the coded bytes
  int64_t after;    // file position after them
  uint32_t nbytes;  // number of coded bytes
};

// Reads type, version and the code, remembers where the coded bytes are and
// skips them. Null after raising code 0 (function "read_hf_text_file"):
// "Incorrect file type.", "Unknown version.", the code's reader message, or
// "Bad hf_text_file data." when the stream has no descriptor or ends early.
hf_text_file* read_hf_text_file(FILE* stream);
// Closes the descriptor and frees the record.
void free_hf_text_file(hf_text_file* t);
uint32_t get_text_hf_text_file(const hf_text_file* t, d_string* result, uint32_t position,
                               uint32_t n);

text_o* new_text_o_hf_text_file();
text_o* text_o_over_hf_text_file(hf_text_file* t);
