// thsrs_speller: proposes a variation of one word of a query when the
// variation, read with the words around it, forms a known phrase. A
// thesaurus lists the variations of a word; `phrases` (and the optional
// `user_phrases`) hold the known phrases, their words joined by '/'.
//
// File form (type 2938743, version 1): u32 type, u32 version, the thesaurus
// in its own form (type 30987), the phrase classifier in its own form.
// `user_phrases` is not stored. A file for load_thsrs_speller carries the
// two-word prefix (106, 2938743) before that form. The term information
// table of question answering uses the same type code; the reader tells the
// two apart by the thesaurus type that must follow the version.
//
// References: records start with count 0 and owner 0; the record holds one
// count of each member.
// Thread safety: a finished thesaurus speller is only read; each caller of
// the variation check brings its own outputs. User additions must not
// overlap with checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct classifier;
struct sentence;
struct thesaurus;
struct tokenizer_o;

inline constexpr uint32_t THSRS_SPELLER_TYPE = 2938743;
inline constexpr uint32_t THSRS_SPELLER_VERSION = 1;

struct thsrs_speller {
  int32_t refcount;
  int32_t owner;  // -1 for a mapped image
  thesaurus* thesaurus_;
  classifier* phrases;       // known phrases, words joined by '/'
  classifier* user_phrases;  // the same form, or null
};

// A zeroed record. Null when memory ran out.
thsrs_speller* new_thsrs_speller();
// A record holding one count of each (either may be null).
thsrs_speller* new_thsrs_speller_from_parts(thesaurus* t, classifier* phrases);
// Nothing when owner differs from the stored owner and that is not -1; a
// count of 2 or more is decremented; else the thesaurus and both
// classifiers are released and the record freed. Null is allowed.
void free_thsrs_speller(thsrs_speller* ts, int32_t owner);

// Null after raising code 0 "Unable to open %s.\n" when the file does not
// open, "Incorrect file type in %s.\n" when the prefix does not name a
// thesaurus speller, or after the reader's message.
thsrs_speller* load_thsrs_speller(const char* path);
// Reads at the type word. Null after raising code 0 "Incorrect file
// type.\n" (another type code, or a file of the same code that holds no
// thesaurus), "Unknown version.\n", or a member reader's message (a
// truncated or altered member).
thsrs_speller* read_thsrs_speller(FILE* stream);
// Writes the file form (without the two-word prefix). 1, or 0 when a write
// failed or a member is missing or cannot be written.
int write_thsrs_speller(FILE* stream, const thsrs_speller* ts);

// Adds every line of the text file to the thesaurus (see
// add_entry_thesaurus). 0 after raising code 0 "Unable to open %s.\n" when it
// does not open.
int add_user_thsrs_thsrs_speller(thsrs_speller* ts, const char* path);
// Builds a string classifier of phrases (words joined by '/', information
// after ',') from the text file and stores it as `user_phrases` in place of
// the previous ones. 0 when it cannot be built (after raising code 0 "%s:
// cannot open file\n" when the file does not open).
int set_user_phrases_thsrs_speller(thsrs_speller* ts, const char* path);

// The variation check over the tokens of s: for the first token that has
// variations, does not already stand in a known phrase with its up to five
// neighbours on each side, and has a variation that forms a known phrase
// covering its position, 1 with the matched phrase (words separated by
// blanks) in *out and its first and last token positions in *first and
// *last. 0 when no token gets a variation.
int find_variation_thsrs_speller(std::string* out, uint32_t* first, uint32_t* last,
                                 const sentence* s, const thsrs_speller* ts);
// The same over text split by tokenizer; *start and *end are the byte
// offsets of the first byte of the first and the last byte of the last
// token.
int find_variation_text_thsrs_speller(std::string* out, uint32_t* start, uint32_t* end,
                                      const char* text, tokenizer_o* tokenizer,
                                      const thsrs_speller* ts);
