// Canonical normalization over the Unicode character database: brings 16-bit
// texts to one composed form so that texts that differ only in how accented
// characters are written compare equal, and searches in that form.
//
// The form is reached in four steps: two levels of canonical decomposition,
// the canonical ordering of combining marks, and the composition of
// neighbouring pairs. It is a simplified composed form: decompositions are
// expanded two levels deep, composition joins only adjacent codes (a mark
// never composes across another mark) and every two-code canonical
// decomposition composes back (no composition exclusions). Hangul syllables
// are not decomposed.
//
// Inputs are 0-terminated 16-bit texts; outputs are written into a d_ustring
// from position 0 and ended with the unit 0.
//
// Thread-safety: the database is only read; calls may run in parallel on
// distinct outputs.
#ifndef MVUNI_UNICODE_NORM_H
#define MVUNI_UNICODE_NORM_H

#include <cstdint>

struct d_ustring;
struct unicode_db;

// One level of canonical decomposition: a code with a decomposition becomes
// its codes, or nothing when the exclusion table gives 1 for it.
void decompose_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db);
// Sorts every run of codes of non-zero combining class by class, keeping the
// order of equal classes; codes of class 0 never move.
void canonical_order_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db);
// Joins each code flagged as a second code with the code written before it
// when the pair composes; chains, never skips a code.
void compose_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db);
// Decompose, decompose again, order, compose.
void normalize_unicode_db(d_ustring* out, const uint16_t* text, const unicode_db* db);

// Normalizes both texts and compares them unit by unit while they agree and
// the first text has neither ended nor reached a line feed: 0 when the first
// text ended (or reached a line feed) in agreement, else 1 or -1 by the first
// differing unit of the first text against the second's. So a first text
// that is a prefix of the second compares equal to it.
int compare_unicode_db(const uint16_t* first, const uint16_t* second, const unicode_db* db);
// Upper-cases both (upper_text_unicode_db), then compare_unicode_db.
int compare_upper_unicode_db(const uint16_t* first, const uint16_t* second, const unicode_db* db);

// The position of the first (last) unit equal to `unit` in the normalized
// text, or -1 when it does not occur there.
int32_t find_unit_unicode_db(const uint16_t* text, uint16_t unit, const unicode_db* db);
int32_t find_last_unit_unicode_db(const uint16_t* text, uint16_t unit, const unicode_db* db);
// The first position of the normalized text at which the whole normalized
// pattern occurs, or -1 when it does not (and for an empty pattern).
int32_t find_text_unicode_db(const uint16_t* text, const uint16_t* pattern, const unicode_db* db);

#endif  // MVUNI_UNICODE_NORM_H
