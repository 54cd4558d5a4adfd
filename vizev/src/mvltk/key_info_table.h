// key_info_table: a text or a number per word of a dictionary automaton, the
// word's number in the dictionary being the index.
//
// File form (type 7763782, u32 little-endian): version 1 (coded form only),
// 2 (coded flag, tail), 3 (coded flag, numbers, tail); the version written
// follows the compatibility date. Tables are read-only once built or read
// and may be shared between threads.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct d_string;
struct TR_D143;

inline constexpr uint32_t KEY_INFO_TABLE_TYPE = 7763782;

struct key_info_table {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::vector<int32_t> numbers;   // number form
  std::vector<uint32_t> offsets;  // text forms: start of each index's value
  int32_t coded = 1;              // 1: coded form, 0: plain bytes
  // Coded form: the character coder's stream and the bit vector, kept as
  // read (the engine has no coder to decode them with).
  std::vector<uint8_t> coder_bytes;
  std::vector<uint8_t> bits;
  std::string text;  // plain form: each value followed by a zero byte
};

key_info_table* new_key_info_table();
// Owner rule: a foreign owner leaves the table alone; a count of 2 or more
// is decremented; else the table is freed.
void free_key_info_table(key_info_table* table, int32_t owner);

// 1, or 0 when a write failed.
int write_key_info_table(FILE* stream, const key_info_table* table);
// Null after raising code 0 "Incorrect file type.", "Unknown version" or
// "Invalid key information table data." (counts or offsets that do not fit
// the bytes, a coded form, which this engine cannot decode).
key_info_table* read_key_info_table(FILE* stream);

// 1 and the index's value in out (plain form: up to its zero byte), or 0
// when the index is outside the offset table (out untouched).
int text_key_info_table(d_string* out, uint32_t index, const key_info_table* table);
// The number, or 100000000 outside the number table.
int32_t number_key_info_table(uint32_t index, const key_info_table* table);
// Whether the table holds texts / numbers.
int has_texts_key_info_table(const key_info_table* table);
int has_numbers_key_info_table(const key_info_table* table);

// Builders from "key,value" lines; the dictionary numbers the keys. Text
// builders store values in the plain form (the coded flag is accepted but no
// coder is available to encode with). Null when the file cannot be opened
// ("Unable to open %s." raised).
key_info_table* build_text_key_info_table(const char* path, const TR_D143* dictionary, int reversed,
                                          int coded, int lower);
key_info_table* build_text_key_info_table_exact(const char* path, const TR_D143* dictionary,
                                                int reversed, int coded);
key_info_table* build_text_key_info_table_lower(const char* path, const TR_D143* dictionary,
                                                int reversed, int coded);
key_info_table* build_number_key_info_table(const char* path, const TR_D143* dictionary,
                                            int reversed);
key_info_table* build_number_key_info_table_lower(const char* path, const TR_D143* dictionary,
                                                  int reversed);
key_info_table* build_number_key_info_table_escaped(const char* path, const TR_D143* dictionary,
                                                    int reversed, int lower, int escaped);

// The same builders over a lookup function (index of a key, or 100000000
// when absent), for dictionaries of other kinds.
using key_index_fn = uint32_t (*)(const char* key, const void* dictionary);
key_info_table* build_text_key_info_table_with(const char* path, key_index_fn lookup,
                                               const void* dictionary, int reversed, int lower);
key_info_table* build_number_key_info_table_with(const char* path, key_index_fn lookup,
                                                 const void* dictionary, int reversed, int lower,
                                                 int escaped);
