// hterm_info: the term information table of pattern matching. It marks, in
// an alphabet of pattern terms, the skip symbols "SKIP0" ... "SKIP999" (a
// gap of that many terms) and the symbol "NHUM".
//
// File form (type 2938743, version 1): type, version, the alphabet
// (write_alph_o), the NHUM table and the skip table (write_hash_long). The
// thesaurus speller's files share the type code; the reader tells them apart
// by the alphabet's envelope that must follow the version.
//
// Thread safety: read-only once built or read.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct hash_long;

struct hterm_info {
  int32_t refcount = 0;
  int32_t owner = 0;
  alph_o* alphabet = nullptr;  // counted reference
  hash_long* nhum = nullptr;   // symbol of "NHUM" -> 1
  hash_long* skips = nullptr;  // symbol of "SKIP<n>" -> n
};

// Both tables made for 1,000 entries; no alphabet. Caller owns it.
hterm_info* new_hterm_info();
// Owner first, then count; at the last release the alphabet and both tables.
void free_hterm_info(hterm_info* info, int32_t owner);
// A new table on alphabet (one more count): the symbols of "SKIP0" to
// "SKIP999" and of "NHUM", added to the alphabet when absent.
hterm_info* build_hterm_info(alph_o* alphabet);
// The skip number of a symbol, MV_NONE when it is not a skip symbol.
uint32_t skip_number_hterm_info(uint32_t symbol, const hterm_info* info);
bool is_nhum_hterm_info(uint32_t symbol, const hterm_info* info);
// 1, or 0 when a write failed.
int write_hterm_info(FILE* f, const hterm_info* info);
// Null after raising code 0 "Incorrect file type" (another type code, or a
// file of the same code whose body is not a term table), "Unknown version",
// or "Bad term information table" when a member is truncated or a table
// names a symbol outside the alphabet or a skip number above 999.
hterm_info* read_hterm_info(FILE* f);
