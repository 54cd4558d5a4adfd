// Language identifiers: the one integer numbering of languages, and the
// conversions between identifiers, names and two-letter codes.
//
// 0 is the unknown language; 2 to 142 the languages of the table; id + 142
// (144 to 284) the same language for UTF-8 text; 285 and 286 Chinese
// (simplified) and Chinese (traditional). Names and codes are compared
// without regard to ASCII case.
//
// Thread safety: pure functions over constant tables.
#pragma once

#include <cstdint>

struct d_string;

inline constexpr int32_t LANGUAGE_UNKNOWN = 0;
inline constexpr int32_t LANGUAGE_FIRST = 2;
inline constexpr int32_t LANGUAGE_LAST = 142;
inline constexpr int32_t LANGUAGE_UTF8_OFFSET = 142;
inline constexpr int32_t LANGUAGE_CHINESE_SIMPLIFIED = 285;
inline constexpr int32_t LANGUAGE_CHINESE_TRADITIONAL = 286;

// The identifier of a name ("ENGLISH"), a code ("en"), a UTF-8 form of a
// name ("UTF8_ENGLISH", "ENGLISH-UTF8": id + 142) or a name beginning with
// "CHINESE " (16); 0 for anything else. A shared code gives the lowest
// identifier that carries it.
int32_t language_id_of_name(const char* name);
// Sets out to the display name of id ("LINGP_UNKNOWN_LANGUAGE" for an id
// without one) and returns out's text.
char* language_name_of_id(d_string* out, int32_t id);
// The code of id ("xx" for an id without one). A constant string.
const char* language_code_of_id(int32_t id);
// Sets out to the code of id.
void set_language_code(d_string* out, int32_t id);
// Copies the code with its NUL into buffer (at least 4 bytes); returns buffer.
char* copy_language_code(char* buffer, int32_t id);
