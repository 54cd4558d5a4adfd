// entity_table: character entities of marked-up text ("&eacute;" for byte
// 233), read from a text file of "value:entity" lines, with the decoding of
// the entities of a text into bytes and the encoding of special bytes into
// entities.
//
// File: one entry a line, a decimal byte value (1 to 255), a colon and the
// entity text, which starts with '&' and runs to the end of the line (a
// carriage return before the line feed is not part of it), for example
// "233:&eacute;". Other lines are passed over. A later line for a byte or an
// entity text replaces the earlier one.
//
// References: the table owns its buffer and hash table; nothing is shared.
// Thread safety: a loaded table is read-only and may be shared.
#pragma once

#include <cstdint>
#include <cstdio>

struct d_string;
struct hash_string;

struct entity_table {
  d_string* texts;      // every entity text, zero-separated
  int64_t offset[256];  // offset of the text of each byte value in texts, -1 for none
  hash_string* values;  // entity text -> byte value
};

// Longest entity text that match_entity looks for after its '&'.
inline constexpr uint32_t ENTITY_LOOKAHEAD = 7;

// Reads the table from an open text stream (read to its end; the caller
// closes it). Null when memory ran out.
entity_table* load_entity_table(FILE* in);
void free_entity_table(entity_table* t);

// At text[0] == '&': the byte value of the longest entity text of the table
// that text starts with, looking at most ENTITY_LOOKAHEAD bytes past the
// '&', with *length its length in bytes; 0 (and *length 0) when there is
// none.
int match_entity(const char* text, const entity_table* t, uint32_t* length);

// out = text with every entity of the table replaced by its byte. 1, or 0
// when memory ran out.
int decode_entities(d_string* out, const char* text, const entity_table* t);

// out = text with '"', '&', '<', '>' and the bytes 160 to 255 written as
// their entity of the table (its text up to its ';', then a ';'); a byte
// without an entity is copied as it is. 1, or 0 when memory ran out.
int encode_entities(d_string* out, const char* text, const entity_table* t);
