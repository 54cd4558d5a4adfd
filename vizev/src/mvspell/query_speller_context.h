// query_speller_context: the per-caller settings of one query correction,
// and rspeller_options, the switches the rule speller's query correction
// reads.
//
// A context tells the encoding of the queries, the bytes that block
// correction, the languages identification may choose from, the switches of
// the corrections and which named speller the caller selected
// (match_special_dictionaries, query_speller.h). A query speller may carry a
// default context; callers copy it (get_query_speller_context) and change
// their copy freely.
//
// Binary form (type 93278638, version 1; little-endian u32 words): type,
// version, the 256 bytes of blocking_chars, nb_languages and the ids,
// own_spellers_only, apply_special_dictionaries, min_word_length. Encoding,
// selection and switch fields are not stored.
//
// Configuration text: one key a line ("BLOCKING_CHAR:", "LANGUAGES:",
// "APPLY_SPECIAL_DICTIONARIES:", "MIN_WORD_LENGTH_SPELLING:"), the last
// occurrence wins.
//
// Thread safety: a context is plain per-caller state, never shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

inline constexpr uint32_t QUERY_SPELLER_CONTEXT_TYPE = 93278638;
inline constexpr int32_t LANGUAGE_LIST_END = 1;

struct rspeller_options {
  int32_t refcount;
  int32_t owner;
  int32_t min_word_length;      // words not longer than this count as known
  int32_t plain_spelling;       // the speller only, without the rule lists
  int32_t join_words;           // also try joining each word with the one before
  int32_t correct_known_words;  // suggestions even for known words
};
static_assert(sizeof(rspeller_options) == 24);

struct query_speller_context {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t encoding = 0;  // 0: the spellers' own encoding; 85 UTF-8
  uint8_t blocking_chars[256] = {};
  uint32_t nb_languages = 0;
  std::vector<int32_t> languages;
  // The ids followed by LANGUAGE_LIST_END; empty (absent) until set.
  std::vector<int32_t> language_list;
  bool has_language_list = false;
  int32_t single_language = 0;
  int32_t own_spellers_only = 0;
  int32_t apply_special_dictionaries = 1;
  int32_t min_word_length = 0;
  int32_t use_named_multi_entry = 0;
  int32_t use_named_rspeller_entry = 0;
  uint32_t named_entry_index = 0;
  int32_t correction_switch = 0;
  int32_t protect_dotted_words = 1;
  int32_t use_speller_tokenizer = 0;
  int32_t spell_digit_words = 0;
  rspeller_options* options = nullptr;
};

rspeller_options* new_rspeller_options();
void free_rspeller_options(rspeller_options* o, int32_t owner);
// Sets plain_spelling, join_words and correct_known_words to 0.
void clear_switches_rspeller_options(rspeller_options* o);

query_speller_context* new_query_speller_context();
void free_query_speller_context(query_speller_context* c, int32_t owner);
// Copies the blocking table, the languages, own_spellers_only,
// apply_special_dictionaries and min_word_length.
void copy_query_speller_context(query_speller_context* target, const query_speller_context* source);
// 1, or 0 when a write failed.
int write_query_speller_context(FILE* stream, const query_speller_context* c);
// Null after raising code 0 "Incorrect file type in read_query_speller_context.",
// "Unknown file type in read_query_speller_context." or, for a truncated or
// altered form, "Incorrect query speller context\n".
query_speller_context* read_query_speller_context(FILE* stream);
// The configuration text. Null after raising code 0 "Unable to open %s.".
// An unknown language raises code 0 "Unknown language: %s." and stores 0.
query_speller_context* load_from_config_file_query_speller_context(const char* path);

void set_languages_query_speller_context(query_speller_context* c, const int32_t* ids,
                                         uint32_t count);
void set_language_query_speller_context(query_speller_context* c, int32_t id);

void set_min_word_length_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_min_word_length_query_speller_context(const query_speller_context* c);
void set_encoding_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_encoding_query_speller_context(const query_speller_context* c);
void set_correction_switch_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_correction_switch_query_speller_context(const query_speller_context* c);
void set_protect_dotted_words_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_protect_dotted_words_query_speller_context(const query_speller_context* c);
void set_use_speller_tokenizer_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_use_speller_tokenizer_query_speller_context(const query_speller_context* c);
void set_spell_digit_words_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_spell_digit_words_query_speller_context(const query_speller_context* c);
void set_plain_spelling_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_plain_spelling_query_speller_context(const query_speller_context* c);
void set_join_words_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_join_words_query_speller_context(const query_speller_context* c);
void set_correct_known_words_query_speller_context(query_speller_context* c, int32_t v);
int32_t get_correct_known_words_query_speller_context(const query_speller_context* c);
void set_blocking_chars_query_speller_context(query_speller_context* c, const char* text);
const uint8_t* get_blocking_chars_query_speller_context(const query_speller_context* c);
void enable_special_dictionaries_query_speller_context(query_speller_context* c);
