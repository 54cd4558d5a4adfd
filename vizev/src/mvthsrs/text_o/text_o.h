// text_o: a coded text read at bit positions, behind one record of
// operations. Two kinds share the stream form (kind word 30293, then the
// hf_text stream): hf_text keeps the coded bits in memory, hf_text_file
// (kind 302913) leaves them in the file and reads them on demand.
//
// The engine-wide switch use_streamed_texts makes read_text_o build
// hf_text_file objects for kind 30293. A streamed text holds its own
// descriptor of the file (a duplicate taken when it is read), so the caller
// may close its stream after reading; the file must stay in place while the
// text is used.
//
// Thread safety: the switch is atomic. A text is read-only after reading;
// get_text may run on several threads (the streamed kind reads with pread).
#pragma once

#include <cstdint>
#include <cstdio>

struct d_string;
struct text_o;

inline constexpr uint32_t TEXT_O_HF_TEXT = 30293;
inline constexpr uint32_t TEXT_O_HF_TEXT_FILE = 302913;

struct text_o_ops {
  // Decodes at most n characters from bit position `position` into result
  // (zero-terminated); returns their number.
  uint32_t (*get_text)(text_o* self, d_string* result, uint32_t position, uint32_t n);
  // Writes the kind word and the body; null for kinds that cannot be
  // written. Returns 1, or 0 on a write error.
  int (*write)(text_o* self, FILE* stream);
  // Reads the body (after the kind word). Returns 1, or 0 after raising.
  int (*read)(text_o* self, FILE* stream);
  void (*free)(text_o* self);
};

struct text_o {
  int32_t refcount;
  uint32_t kind;
  void* impl;  // hf_text* or hf_text_file*
  const text_o_ops* ops;
};

void use_streamed_texts(int on);
int streamed_texts_enabled();

// Reads the kind word and hands it to read_internal_text_o.
text_o* read_text_o(FILE* stream);
// Kind 30293: a text of the kind the switch selects, filled by its read
// operation (null when that failed). Another kind raises code 0 "Unknown
// object type: the link between read_fsobject andfso->read might be
// missing. You should probably update thefunction read_fsobject" and gives
// null.
text_o* read_internal_text_o(FILE* stream, uint32_t kind);
// A count of 2 or more is decremented; otherwise the implementation is
// released and the record freed. Null is allowed.
void free_text_o(text_o* t);
// Through the get_text slot.
uint32_t get_text_text_o(text_o* t, d_string* result, uint32_t position, uint32_t n);
// Opens path for writing and closes it again, writing nothing. Returns 1, or
// 0 after raising code 0 "I can't open %s in write mode.".
int save_text_o(const char* path);
// For every input line that reads as an unsigned decimal, writes the text at
// that bit position (at most n characters) and "\n".
void dump_texts_text_o(FILE* out, FILE* in, uint32_t n, text_o* t);
