// The language tokenizer: a word tokenizer whose splitting is a compiled
// lexer built from a lexer rule text. Every rule that does not
// name "__ignore" yields a token.
//
// Two rule texts are built in: a general one for ASCII text (words of
// letters and digits, runs of , . ; : as separators) and one for Cyrillic
// text in UTF-8 (language 15). A byte that no rule of the current lexer
// state accepts ends the walk.
//
// This file holds the kind's own record, its construction, its binary
// section, its token finding over a small token view, and the tokenizer
// object of kind 8265028 that wraps it.
//
// Thread safety: the record's own walk (first/next_token_lang_tokenizer)
// keeps its lexer cursor in the record, so it walks one text at a time. The
// tokenizer object keeps each walk's position in its token record instead:
// a built or read object may be walked by several threads at once, each
// with its own token record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "mvtkzo/tokenizer_kind.h"  // LANG_TOKENIZER_KIND

struct tlex;
struct tlex_token;
struct tlex_state_holder;
struct case_semantic;
struct plmr;
struct tokenizer_o;

inline constexpr uint32_t LANG_TOKENIZER_VERSION = 1;
inline constexpr uint32_t LANG_TOKENIZER_LEXER_MARKER = 23897438;
inline constexpr uint32_t LANG_TOKENIZER_CASE_MARKER = 1;
inline constexpr uint32_t LANG_TOKENIZER_RUSSIAN = 15;

// The built-in rule texts.
extern const char* const kGeneralLangSpec;
std::string cyrillic_lang_spec();

struct lang_tokenizer {
  int32_t refcount;
  int32_t owner;
  uint32_t language;
  tlex* lexer;
  tlex_state_holder* holder;
  tlex_token* cursor;
  case_semantic* case_sem;  // one reference held, or null
};

// What a found token carries (the fields the tokenizer object's token
// record receives).
struct lang_token_view {
  int32_t char_start;
  int32_t char_end;  // inclusive
  std::string text;
  int32_t word_start;
  int32_t word_end;
  int32_t case_class;    // 7: unknown
  int32_t type_id;       // 1
  int32_t virtual_flag;  // 0
  int32_t sentence_end;  // 1 for a lone "!", "." or "?"
};

// Language 0 becomes 2; a null description is the general one. Null
// when the description does not compile.
lang_tokenizer* new_lang_tokenizer_from_spec(uint32_t language, const char* spec);
lang_tokenizer* new_cyrillic_lang_tokenizer_record();
void free_lang_tokenizer(lang_tokenizer* record, int32_t owner);

// 1 when a token was found (view filled), 0 at the end of the text or where
// no rule matches.
int first_token_lang_tokenizer(lang_tokenizer* record, lang_token_view* view, const char* text);
int next_token_lang_tokenizer(lang_tokenizer* record, lang_token_view* view);

// The section after the kind code: version, language, the lexer (marker
// 23897438 and its stream, or 100000000) and the case semantics (1 and its
// stream, or 100000000). write_ writes the kind code first.
int write_lang_tokenizer(FILE* stream, const lang_tokenizer* record);
// Reads the section after the kind code. Null after raising "[%s,%d,%s]
// error 0.\nUnknown input version.\n" for another version, or a read error.
lang_tokenizer* read_lang_tokenizer(FILE* stream);

// A record for a language id alone: no rule text, so no rules and no
// tokens (language 0 becomes 2).
lang_tokenizer* new_lang_tokenizer_of_language(uint32_t language);

// ---- the tokenizer object (kind 8265028) ----
// A tokenizer object for the record (one reference added when its owner is
// 0). Null when memory ran out.
tokenizer_o* wrap_lang_tokenizer(lang_tokenizer* record);
// An empty object ready for its read slot (the registry's constructor).
tokenizer_o* new_lang_tokenizer();
tokenizer_o* new_empty_lang_tokenizer(plmr* pool);
// The Cyrillic tokenizer (language 15) as a tokenizer object; null when its
// rule text does not compile.
tokenizer_o* new_cyrillic_lang_tokenizer();
// The registry's tokenizer for a language id: the Cyrillic one for 15, else
// null.
tokenizer_o* new_lang_tokenizer_for_language(int32_t language);
