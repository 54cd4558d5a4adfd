// The tag code map: a table from tag names to numeric codes, looked up by
// the longest tag name that starts a text.
//
// File body: 23987398, version 1, the AT_DIR_13 record (tag name to code
// plus one).
//
// Thread safety: read-only after building or reading.
#pragma once

#include <cstdint>
#include <cstdio>

struct AT_DIR_13;

inline constexpr uint32_t TAG_MAP_TYPE = 23987398u;

struct tag_map {
  int32_t refcount;
  int32_t owner;
  AT_DIR_13* dir;
};
static_assert(sizeof(tag_map) == 16);

// From a map file of "tag,code name" lines and a code file of "code
// name,number" lines. Null after raising the error.
tag_map* build_tag_map(const char* map_path, const char* code_path);
tag_map* load_tag_map(const char* path);
tag_map* read_tag_map(FILE* stream);
int write_tag_map(FILE* stream, const tag_map* map);
void free_tag_map(tag_map* map, int32_t owner);
// code: the code of the longest key that is a prefix of text, 16 when none.
// Result: code - 10000 when the code exceeds 10000, else 2.
uint32_t lookup_tag_map(uint32_t* code, const char* text, const tag_map* map);
