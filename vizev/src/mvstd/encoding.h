// The engine's registry of character-encoding names and their integer ids,
// and three helpers bound to encodings: the quotation marks of an encoding,
// the map from byte offsets of a UTF-8 text to character indexes, and the
// printed list of encoding names.
//
// Ids are stored and compared by other subsystems (85 UTF-8, 84 UCS-2, 67, 75
// and 76 Japanese, 58, 59 and 63 Chinese, 79 Korean, ...); 0 means unknown.
// Names are compared without regard to case; an id without a name is "xx".
//
// Thread safety: the tables are constant; everything here is thread-safe.
#ifndef MVSTD_ENCODING_H
#define MVSTD_ENCODING_H

#include <cstdint>
#include <cstdio>

struct d_int;
struct d_string;
struct d_strings;

inline constexpr int32_t ENCODING_UNKNOWN = 0;
inline constexpr int32_t ENCODING_ASCII = 1;
inline constexpr int32_t ENCODING_LATIN1 = 3;
inline constexpr int32_t ENCODING_CP1252 = 4;
inline constexpr int32_t ENCODING_BIG5 = 58;
inline constexpr int32_t ENCODING_GB = 59;
inline constexpr int32_t ENCODING_CNS = 63;
inline constexpr int32_t ENCODING_JIS = 67;
inline constexpr int32_t ENCODING_EUCJP = 75;
inline constexpr int32_t ENCODING_SJIS = 76;
inline constexpr int32_t ENCODING_EUCKR = 79;
inline constexpr int32_t ENCODING_UCS2 = 84;
inline constexpr int32_t ENCODING_UTF8 = 85;

// The id of an encoding name or alias (case-insensitive); 0 for a name not in
// the table, the empty name and null.
int32_t encoding_id(const char* name);
// The canonical lower-case name of an id, or "xx" for an id without one.
// The text is static.
const char* encoding_name(int32_t id);
// Replaces the content of d with encoding_name(id). Returns 1, or 0 when d
// could not grow.
int copy_encoding_name_d_string(d_string* d, int32_t id);
// Writes the display names of the encodings, one per line (79 lines).
void print_encoding_names(FILE* fp);
// Fills list from index 0 with the quotation marks of the encoding: the
// double quote and the apostrophe, then « and » for ids 3 and 4 (single
// bytes), or ten marks in UTF-8 for id 85. Returns their number (2, 4 or 12).
uint32_t quote_strings_of_encoding(d_strings* list, int32_t id);
// Zero-fills map over its capacity, then stores at every byte offset of the
// NUL-terminated UTF-8 text the index of the character that the byte belongs
// to (a character's length comes from its first byte). The walk never passes
// the terminating NUL. A null text leaves the map zeroed. Returns the number
// of characters, or stops early (returning the characters mapped) when the
// map cannot grow.
uint32_t utf8_char_index_map(const char* text, d_int* map);

#endif  // MVSTD_ENCODING_H
