// gram_tokenizer: the hand-written word tokenizer (kind 243359), driven by
// three byte classes (alphabetic, separator, digit), a list of
// abbreviations, case semantics and a language.
//
// It finds hyphen runs, numbers with separators, punctuation with sentence
// ends, dotted abbreviations (U.S.A.), listed abbreviations, web addresses,
// words (optionally hyphenated) and English-style apostrophe endings. A
// listed abbreviation that begins with a digit ("1.º") is found where a
// number starts, when it reaches further than the number. It is
// built from a text configuration (read_text_gram_tokenizer) or read from its
// binary section inside a tokenizer-object file (doc/formats/tokenizer_o.md).
// The character-set description parser (the bracket notation of byte sets)
// lives here too; the character-set tokenizer uses it.
//
// A tokenizer without an abbreviation automaton scans words without listed
// abbreviations; one without case semantics leaves word tokens in case class
// CASE_STR_UNKNOWN.
//
// Thread safety: a built or loaded tokenizer is read-only; each walk uses its
// own token record (which holds the walk's transition cursor).
#pragma once

#include <cstdint>
#include <cstdio>

struct FSOBJECT;
struct case_semantic;
struct fso_byte_table;
struct plmr;
struct token;
struct tokenizer_o;

// v1: no hyphen mode (written when the compatibility date is before
//     20040305); v2: hyphen mode after the language; v3: v2 and then the
//     blank sequences (written only when the tokenizer has some); v4: v3
//     (its blank count may be 0) and then the separator sequences (written
//     only when the tokenizer has some).
inline constexpr uint32_t GRAM_TOKENIZER_VERSION = 2;
inline constexpr uint32_t GRAM_TOKENIZER_BLANKS_VERSION = 3;
inline constexpr uint32_t GRAM_TOKENIZER_SEPARATORS_VERSION = 4;
// Blank sequences: at most this many, each of 1 to 4 bytes.
inline constexpr uint32_t GRAM_TOKENIZER_MAX_BLANKS = 8;
// Separator sequences: at most this many, each of 2 to 4 bytes, the first
// one at least 0x80.
inline constexpr uint32_t GRAM_TOKENIZER_MAX_SEPARATORS = 16;
// The bits of gram_tokenizer::sequence_lead.
inline constexpr uint8_t GRAM_LEADS_BLANK = 1;
inline constexpr uint8_t GRAM_LEADS_SEPARATOR = 2;

struct gram_tokenizer {
  int32_t refcount;
  int32_t owner;
  uint8_t* alphabetic;  // 256 bytes each
  uint8_t* separator;
  uint8_t* digit;
  FSOBJECT* abbreviations;  // or null
  case_semantic* cases;     // or null
  uint32_t language;        // 2 and 4 switch on the apostrophe endings
  uint32_t hyphen_mode;     // nonzero: "-" between word characters continues a word
  // The abbreviation list's transitions in flat arrays, made when the
  // tokenizer is read (or null): every word walks the list.
  fso_byte_table* abbreviation_table;
  // Made with the table, from the alphabetic table of that time: the bytes
  // (bits of 256) that the list may read after a run of alphabetic bytes
  // from its start, and whether a word of alphabetic bytes followed by none
  // of them is known to be no abbreviation (1: no listed entry is made of
  // alphabetic bytes alone). Such a word need not walk the list.
  uint64_t abbreviation_after_letters[4];
  uint32_t abbreviation_letters_filter;
  // Byte sequences read as blanks (a UTF-8 no-break space, say): each ends
  // a word and belongs to no token, as a space does. The first
  // nb_blank_sequences are set; blank_lengths[k] bytes of blank_bytes[k].
  uint32_t nb_blank_sequences;
  uint8_t blank_lengths[GRAM_TOKENIZER_MAX_BLANKS];
  uint8_t blank_bytes[GRAM_TOKENIZER_MAX_BLANKS][4];
  // Multi-byte sequences read as punctuation (a typographic quote, a dash,
  // an ellipsis): each ends a word and is a token of its own, as the ASCII
  // separator (or "-") separator_for[k] is, with its case class and
  // sentence end. The first nb_separator_sequences are set.
  uint32_t nb_separator_sequences;
  uint8_t separator_lengths[GRAM_TOKENIZER_MAX_SEPARATORS];
  uint8_t separator_bytes[GRAM_TOKENIZER_MAX_SEPARATORS][4];
  uint8_t separator_for[GRAM_TOKENIZER_MAX_SEPARATORS];
  // For each byte, which kinds of sequence begin with it (GRAM_LEADS_*
  // bits): the scan looks for a sequence only where this is nonzero.
  uint8_t sequence_lead[256];
};

// A record with three zeroed tables, no automaton, no case semantics,
// language 0 and hyphen mode 0. Null when memory ran out.
gram_tokenizer* alloc_gram_tokenizer();
// Count below 2 frees the record and releases its members; else the count
// drops by one when the owner matches.
void free_gram_tokenizer(gram_tokenizer* g, int32_t owner);
void set_owner_gram_tokenizer(gram_tokenizer* g, int32_t owner, int force);

// Clears the table, sets the bytes of the description and returns their
// number. A description whose escape or range names a value above 255 is
// refused: code 0 "Invalid character-set description: %s" is raised, the
// table is left empty and -1 returned.
int parse_charset_description(uint8_t* table, const char* description);

// Reads the text configuration (keys ALPHABETIC=, SEPERATOR=, DIGIT=, ABREV=,
// CASE_SEMANTIC=, LANGUAGE= at line starts). Null after a raise (a file that
// cannot be opened, an unknown abbreviation file type, a refused
// description).
gram_tokenizer* read_text_gram_tokenizer(FILE* stream);
// The binary section. Null after a raise ("Unknown input version.", or a
// section that fails a check).
gram_tokenizer* read_gram_tokenizer(FILE* stream);
// 1, or 0 when a write failed.
int write_gram_tokenizer(FILE* stream, const gram_tokenizer* g);
void set_hyphen_mode_gram_tokenizer(gram_tokenizer* g);
// Adds the bytes of `sequence` (1 to 4 bytes, NUL-ended) to g's blank
// sequences. Returns 0, adding nothing, for an empty or longer sequence, one
// already there, or when GRAM_TOKENIZER_MAX_BLANKS are set.
int add_blank_sequence_gram_tokenizer(gram_tokenizer* g, const char* sequence);
// Adds the bytes of `sequence` (2 to 4 bytes, NUL-ended, the first at least
// 0x80) to g's separator sequences, read as the ASCII byte `stands_for`: "-"
// or one of g's separators ('"' for a quotation mark, '.' for an ellipsis,
// which then ends a sentence as "..." does). Returns 0, adding nothing, for
// another sequence or byte, one already there, or when
// GRAM_TOKENIZER_MAX_SEPARATORS are set. Set the separator table first.
int add_separator_sequence_gram_tokenizer(gram_tokenizer* g, const char* sequence, char stands_for);
// Makes g's abbreviation table from its abbreviation automaton when that is
// a list automaton (kind 24), else drops it, and the filter of words of
// letters with it; the readers call it, a caller that replaces or changes
// the automaton or the alphabetic table calls it again. Without the table,
// or when it was made from another automaton, walks go through the
// automaton's slots. Returns 0 when memory ran out (the walks still work
// without the table).
int build_abbreviation_table_gram_tokenizer(gram_tokenizer* g);
// Table helpers: marks the bytes 128 to 252 alphabetic; clears one byte from
// the alphabetic and separator tables.
void set_high_bytes_alphabetic_gram_tokenizer(gram_tokenizer* g);
void clear_byte_gram_tokenizer(gram_tokenizer* g, uint8_t byte);

// A tokenizer object of this kind with a new empty record / for the record g
// (adding a reference when its owner is 0). Null when memory ran out.
tokenizer_o* new_gram_tokenizer();
tokenizer_o* wrap_gram_tokenizer(gram_tokenizer* g);
// The registry's constructor (an empty object ready for its read slot).
tokenizer_o* new_empty_gram_tokenizer(plmr* pool);

// ---- scanning ----
// A scan leaves in kind_words[kGramFurthestRead] of its token the furthest
// byte position it looked at (the token is a function of the bytes up to
// there: a text cut after that position gives the same token).
inline constexpr uint32_t kGramFurthestRead = 0;
// The slots: first token from byte 0 (word 0), next from char_end + 1.
int first_token_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text);
int next_token_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text);
// The same bounded by `limit` bytes of text.
int first_token_count_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text,
                                     uint32_t limit);
int next_token_count_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text,
                                    uint32_t limit);
// The token at byte position p (word 0 when p is 0, else the previous + 1).
int token_at_gram_tokenizer(tokenizer_o* tokenizer, token* t, const char* text, uint32_t p,
                            uint32_t limit);

// ---- counted tokenizing over the byte-oriented kinds ----
// By kind code: the grammar and character-set kinds, and any registered kind
// with counted scans. Other kinds raise code 0 "Incorrect tokenizer type"
// and give no token.
int first_token_count_tokenizer_o(tokenizer_o* tokenizer, token* t, const char* text,
                                  uint32_t limit);
int next_token_count_tokenizer_o(tokenizer_o* tokenizer, token* t, const char* text,
                                 uint32_t limit);
void print_tokens_count_tokenizer_o(FILE* out, FILE* in, tokenizer_o* tokenizer, int format,
                                    uint32_t limit);
