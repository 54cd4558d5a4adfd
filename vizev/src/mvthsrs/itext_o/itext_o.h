// itext_o: the text-and-index object of a thesaurus, one record of
// operations over a t_i_combo: the positions of a key, then the text at a
// position.
//
// Stream: the kind word 88347428, then the t_i_combo stream.
//
// Thread safety: read-only after building or reading.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_string;
struct index_o;
struct itext_o;
struct t_i_combo;
struct text_o;

inline constexpr uint32_t ITEXT_O_KIND = 88347428;

struct itext_o_ops {
  int (*write)(itext_o* self, FILE* stream);
  int (*read)(itext_o* self, FILE* stream);
  void (*free)(itext_o* self);
  uint32_t (*count)(itext_o* self, const char* key);
  uint32_t (*positions)(itext_o* self, d_int* result, const char* key);
  uint32_t (*get_text)(itext_o* self, d_string* result, uint32_t position, uint32_t n);
  // Image operations: the kind has none (null).
  uint64_t (*image_size)(const itext_o* self);
  void* (*image_clone)(const void* image);
  uint64_t (*image_relocate)(void* destination, const itext_o* self);
};

struct itext_o {
  int32_t refcount;
  uint32_t kind;  // ITEXT_O_KIND
  t_i_combo* combo;
  const itext_o_ops* ops;
};

// A new object without a combo (count 0).
itext_o* new_itext_o();
// An object over a combo (its count + 1).
itext_o* itext_o_over_combo(t_i_combo* combo);
// An object over a new combo of the two parts (each count + 1).
itext_o* itext_o_from_parts(text_o* text, index_o* index);
// Reads the kind word and hands it to read_internal_itext_o.
itext_o* read_itext_o(FILE* stream);
// Kind 88347428: a new object filled by its read operation (null when that
// failed). Another kind raises code 0 "Unknown object type." (function
// "read_internal_itext_o") and gives null.
itext_o* read_internal_itext_o(FILE* stream, uint32_t kind);
// Writes the kind word and the combo. Returns 1, or 0 on a failure.
int write_itext_o(FILE* stream, itext_o* x);
// A count of 2 or more is decremented; otherwise the combo is released and
// the record freed. Null is allowed.
void free_itext_o(itext_o* x);
// Always raises code 0 "NOT IMPLEMENTED" and returns 0: the object has no
// image form.
uint64_t serialize_to_file_itext_o(FILE* stream, const itext_o* x);
