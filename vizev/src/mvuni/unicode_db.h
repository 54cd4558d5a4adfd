// The Unicode character database: for every code of the Basic Multilingual
// Plane the general category, the canonical combining class, the simple
// upper-, lower- and title-case mappings and the canonical decompositions
// with the pairs that compose. It is built from the Unicode character data
// file (UnicodeData.txt), written as a binary file and loaded from it; the
// build compiles "unicode_db.bin" from Debian's unicode-data package
// (tools/unicode_db_build). It answers category questions, maps 16-bit texts
// to upper or lower case and carries the tables of the canonical
// normalization (unicode_norm.h).
//
// Build rules: a line whose code field is not four hexadecimal digits is
// skipped (codes beyond the plane); a "<..., First>" line and its
// "<..., Last>" line give their category and class to every code of the
// range; a compatibility decomposition (field 5 beginning with "<") is
// ignored. The decomposition store begins with one 0 unit, so that index 0
// always means "no decomposition" and every decomposition is findable.
//
// Binary file: an unchecked word, 34348273, then the body; the body layout is
// in doc/formats/unicode_db.md.
//
// Ownership: reference count and owner id; free_unicode_db with the matching
// owner frees at a count of 0 or 1, else decrements.
//
// Thread-safety: a built or loaded database is read-only; lookups and the
// text operations may run in parallel.
#ifndef MVUNI_UNICODE_DB_H
#define MVUNI_UNICODE_DB_H

#include <cstdint>
#include <cstdio>

struct lltab;
struct ddim_lltab;
struct d_string;
struct d_ustring;

inline constexpr uint32_t UNICODE_DB_TYPE = 34348273;
// v1: the only version.
inline constexpr uint32_t UNICODE_DB_VERSION = 1;
inline constexpr uint32_t UNICODE_DB_CODES = 65536;

struct unicode_db {
  uint32_t refcount;
  int32_t owner;
  char* categories;        // 2 x 65536 letters; "XX" for a code the data does not list
  lltab* decomp_index;     // code -> start in decomp_store; 0 or LLTAB_ABSENT: none
  uint32_t decomp_length;  // units of decomp_store
  uint16_t* decomp_store;  // decompositions, each ended by a 0 unit
  lltab* exclusion;        // code -> 1: its decomposition produces nothing
  uint8_t* second_flags;   // 65536 bytes, 1 for the second code of a pair; may be null
  int32_t* classes;        // 65536 canonical combining classes
  uint16_t* upper;         // 65536 simple mappings, 0 for none
  uint16_t* lower;
  uint16_t* title;
  ddim_lltab* pairs;  // (first, second) -> composed code; may be null
};

// An empty database: every category XX, every class, flag and mapping 0, no
// decompositions. Null when no memory. Release with free_unicode_db(db, 0).
unicode_db* new_unicode_db();
// Builds a database from the text data file. Raises code 0
// "Unable to open %s.\n" and returns the empty database when the file
// cannot be opened; a badly written code raises "Incorrect format in \"%s\"."
// and counts as 0. Null only when no memory.
unicode_db* load_from_txt_unicode_db(const char* path);
// Opens the binary file (an unchecked word, 34348273, the body). Null after
// raising code 0 "Unable to open %s.\n" or "Incorrect file type in %s.\n";
// otherwise the result of read_unicode_db.
unicode_db* load_unicode_db(const char* path);
// Reads a body at its type word. After raising code 0 ("Incorrect file type"
// for a wrong type word, a truncated body or a table that does not hold
// together, "Unknown version") returns the empty database. Null only when no
// memory.
unicode_db* read_unicode_db(FILE* stream);
// Writes the body. Returns 1, or 0 on a write error.
int write_unicode_db(FILE* stream, const unicode_db* db);
void free_unicode_db(unicode_db* db, int32_t owner);

// The two category letters of the code ("XX" when unlisted); not terminated.
const char* category_unicode_db(uint32_t code, const unicode_db* db);

// Category predicates: 1 when the code's category matches, else 0.
int is_uppercase_letter_unicode_db(uint32_t code, const unicode_db* db);       // Lu
int is_lowercase_letter_unicode_db(uint32_t code, const unicode_db* db);       // Ll
int is_titlecase_letter_unicode_db(uint32_t code, const unicode_db* db);       // Lt
int is_modifier_unicode_db(uint32_t code, const unicode_db* db);               // Lm or Sk
int is_other_letter_unicode_db(uint32_t code, const unicode_db* db);           // Lo
int is_letter_unicode_db(uint32_t code, const unicode_db* db);                 // L
int is_nonspacing_mark_unicode_db(uint32_t code, const unicode_db* db);        // Mn
int is_spacing_mark_unicode_db(uint32_t code, const unicode_db* db);           // Mc
int is_dash_punctuation_unicode_db(uint32_t code, const unicode_db* db);       // Pd
int is_open_punctuation_unicode_db(uint32_t code, const unicode_db* db);       // Ps
int is_close_punctuation_unicode_db(uint32_t code, const unicode_db* db);      // Pe
int is_connector_punctuation_unicode_db(uint32_t code, const unicode_db* db);  // Pc
int is_initial_punctuation_unicode_db(uint32_t code, const unicode_db* db);    // Pi
int is_final_punctuation_unicode_db(uint32_t code, const unicode_db* db);      // Pf
int is_other_punctuation_unicode_db(uint32_t code, const unicode_db* db);      // Po
int is_punctuation_unicode_db(uint32_t code, const unicode_db* db);            // P
int is_decimal_number_unicode_db(uint32_t code, const unicode_db* db);         // Nd
int is_letter_number_unicode_db(uint32_t code, const unicode_db* db);          // Nl
int is_other_number_unicode_db(uint32_t code, const unicode_db* db);           // No
int is_number_unicode_db(uint32_t code, const unicode_db* db);                 // N
int is_math_symbol_unicode_db(uint32_t code, const unicode_db* db);            // Sm
int is_currency_symbol_unicode_db(uint32_t code, const unicode_db* db);        // Sc
int is_modifier_symbol_unicode_db(uint32_t code, const unicode_db* db);        // Sk
int is_other_symbol_unicode_db(uint32_t code, const unicode_db* db);           // So
int is_symbol_unicode_db(uint32_t code, const unicode_db* db);                 // S
int is_space_separator_unicode_db(uint32_t code, const unicode_db* db);        // Zs
int is_line_separator_unicode_db(uint32_t code, const unicode_db* db);         // Zl
int is_paragraph_separator_unicode_db(uint32_t code, const unicode_db* db);    // Zp
int is_separator_unicode_db(uint32_t code, const unicode_db* db);              // Z
int is_control_unicode_db(uint32_t code, const unicode_db* db);                // Cc
int is_format_unicode_db(uint32_t code, const unicode_db* db);                 // Cf
int is_surrogate_unicode_db(uint32_t code, const unicode_db* db);              // Cs
int is_other_unicode_db(uint32_t code, const unicode_db* db);                  // C

// The simple mapping of one code, 0 when it has none.
uint16_t upper_unicode_db(uint32_t code, const unicode_db* db);
uint16_t lower_unicode_db(uint32_t code, const unicode_db* db);
// Appends to out (kept 0-terminated) each unit of the 0-terminated text
// replaced by its mapping, or unchanged when it has none.
void upper_text_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db);
void lower_text_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db);

// Reads the 0-terminated byte text into out from position 0: "\u" and four
// hexadecimal digits (upper-case A-F) become the unit they spell, any other
// byte the unit of its value; "\u" followed by fewer than four such digits
// produces nothing for the escape and its digits. Ends out with the unit 0.
void unescape_u_to_d_ustring(d_ustring* out, const char* text);
// Writes the 0-terminated 16-bit text into out from position 0: a unit up to
// 255 as the byte of its value, a larger one as "\u" and four lower-case
// hexadecimal digits; then a zero byte.
void escape_u_to_d_string(d_string* out, const uint16_t* text);

#endif  // MVUNI_UNICODE_DB_H
