// query_speller: corrects whole queries. It bundles special spellers that
// trigger words switch on, a multi speller with per-language and named
// spellers, rule-speller entries, the tokenizers and case data that prepare
// a query, an optional character map and case mapping, and an optional
// default context. It is built once and then shared read-only by every
// correction (correct_query), each caller bringing its own context, holder
// and spelling.
//
// Binary form (after the two-word file prefix 106, 3843902): u32 3843902,
// u32 version 1, u32 n; per special speller its thread speller, u32
// max_query_words, its first-words and next-words triggers (finite-state
// objects, each u32 100000000 when absent); u32 max_words_trigger; the
// multi speller; the tokenizer; the case semantic; u32 93278638 and the
// default context, or u32 100000000. Rule-speller entries, named spellers,
// the character map and the case mapping come from a text description.
//
// Text description (load_txt_query_speller): "BINDATA=" (the binary form),
// "CHMAP=", "CASE_MAPPING=", rule-speller lines (containing ".rs"), and
// named-speller lines "name: speller, EXCLUDED_WORDS=..., USER_DIC=...,
// PREDEFINED=...". Bare file names are taken from the description's folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct FSOBJECT;
struct case_mapping;
struct case_semantic;
struct chmap;
struct language_id;
struct multi_speller;
struct query_speller_context;
struct query_speller_holder;
struct query_spelling;
struct rspeller;
struct speller;
struct thread_speller;
struct tokenizer_o;

inline constexpr uint32_t QUERY_SPELLER_TYPE = 3843902;

struct query_speller {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint64_t image[4] = {};
  uint32_t nb_special_spellers = 0;
  std::vector<thread_speller*> special_spellers;
  std::vector<int32_t> max_query_words;
  std::vector<FSOBJECT*> first_words_triggers;
  std::vector<FSOBJECT*> next_words_triggers;
  int32_t max_words_trigger = 3;
  multi_speller* multi = nullptr;
  tokenizer_o* tokenizer = nullptr;
  tokenizer_o* speller_tokenizer = nullptr;
  case_semantic* semantic = nullptr;
  query_speller_context* default_context = nullptr;
  int32_t has_rspeller_entries = 0;
  int32_t has_named_spellers = 0;
  int32_t rspeller_entries_by_name = 0;
  std::unordered_map<std::string, uint32_t> rspeller_names;
  uint32_t nb_rspeller_entries = 0;
  std::vector<int32_t> rspeller_languages;
  std::vector<rspeller*> rspeller_entries;
  chmap* char_map = nullptr;
  case_mapping* mapping = nullptr;
};

query_speller* new_query_speller();
void free_query_speller(query_speller* qs, int32_t owner);
// The configuration text. Null after raising code 0 "%s: cannot open
// file\n", "No MULTI_SPELLER was specified\n", "No TOKENIZER was
// specified\n", "No CASE_SEMANTIC was specified\n", or a named file's
// failure to load ("%s: cannot load\n").
query_speller* load_from_config_file_query_speller(const char* path);
query_speller* load_txt_query_speller(const char* path);
// Null after raising code 0 "%s: cannot open file\n" or "%s: unknown file
// type\n".
query_speller* load_query_speller(const char* path, int32_t owner);
// Null after raising code 0 "Unknown object type\n", "Unknown version
// (%d)\n" or, for a truncated or altered form, "Incorrect query speller
// file\n".
query_speller* read_query_speller(FILE* stream);
// 1, or 0 when a write failed or a member the form needs is missing.
int write_query_speller(FILE* stream, const query_speller* qs);
// Writes the file prefix and the binary form to path through a checked
// save. 1, or 0 after raising code 0 "%s: cannot open file for writing\n".
int save_query_speller(const char* path, const query_speller* qs);

void add_rspeller_entry_query_speller(query_speller* qs, const char* name, rspeller* rs);
void add_speller_query_speller(query_speller* qs, const char* name, thread_speller* ts);
language_id* get_language_identifier_query_speller(const query_speller* qs);
rspeller* get_rspeller_entry_query_speller(const query_speller* qs, uint32_t index);
rspeller* find_rspeller_entry_query_speller(const query_speller* qs, const char* name);
uint32_t find_speller_index_query_speller(const query_speller* qs, const char* name);
speller* get_speller_query_speller(const query_speller* qs, const char* name);
int get_selected_name_query_speller(const query_speller_context* ctx, const query_speller* qs,
                                    std::string* name);

// ---- query correction ----
// The UTF-8 text with every character the case mapping's lower table maps
// replaced by its mapping (map_utf8_case_mapping) into target: the folding
// a query gets before its words are looked up when its encoding is UTF-8.
// 1, or 0 when memory ran out (target unchanged).
int map_case_utf8_query_speller(std::string* target, const char* text, const case_mapping* m);
query_speller_context* get_query_speller_context(const query_speller* qs);
int match_special_dictionaries(query_speller_context* ctx, const char* name,
                               const query_speller* qs);
uint32_t correct_query(query_spelling* spelling, const char* query, const query_speller* qs,
                       query_speller_context* ctx, query_speller_holder* holder);
uint32_t correct_query_flagged(query_spelling* spelling, const char* query, const query_speller* qs,
                               query_speller_context* ctx, query_speller_holder* holder, int flag);
uint32_t correct_query_flag_on(query_spelling* spelling, const char* query, const query_speller* qs,
                               query_speller_context* ctx, query_speller_holder* holder);
// Appends the query with every correction replaced by its first suggestion.
uint32_t correct_query_to_text(std::string* text, const char* query, const query_speller* qs,
                               query_speller_context* ctx, query_speller_holder* holder, int flag);
int check_word_query_speller(const char* word, const query_speller* qs, query_speller_context* ctx,
                             query_speller_holder* holder);
uint32_t correct_query_with_speller(const thread_speller* ts, const char* query,
                                    query_spelling* spelling, query_speller_holder* holder,
                                    int flag);
int32_t identify_language_query_speller(const char* text, const query_speller* qs,
                                        const query_speller_context* ctx,
                                        query_speller_holder* holder);
rspeller* find_rspeller_entry_by_language(const query_speller* qs, int32_t language);
// 1 when the query is protected by a blocking character or a dotted word.
int protected_query_speller(const char* text, const query_speller_context* ctx);
