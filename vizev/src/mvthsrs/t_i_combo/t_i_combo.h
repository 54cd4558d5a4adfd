// t_i_combo: a coded text and a key position index kept together.
//
// Stream: type 88347428, version 1, the text_o (kind word, body), the
// index_o (kind word 4393425, body).
//
// Thread safety: read-only after building or reading.
#pragma once

#include <cstdint>
#include <cstdio>

struct index_o;
struct text_o;

inline constexpr uint32_t T_I_COMBO_TYPE = 88347428;
inline constexpr uint32_t T_I_COMBO_VERSION = 1;

struct t_i_combo {
  int32_t refcount;
  text_o* text;
  index_o* index;
};

// A combo holding one more reference of each part.
t_i_combo* t_i_combo_from_parts(text_o* text, index_o* index);
// Null after raising code 0 (function "read_t_i_combo") "Unknown type." or
// "Incorrect version.", or after the text's or the index's reader raised.
t_i_combo* read_t_i_combo(FILE* stream);
// Returns 1, or 0 when a part cannot be written or a write failed.
int write_t_i_combo(FILE* stream, const t_i_combo* c);
// A count of 2 or more is decremented; otherwise both parts are released
// through their free operations and the record freed. Null is allowed.
void free_t_i_combo(t_i_combo* c);
