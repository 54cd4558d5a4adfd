// li_classifier: the front stage of an entity rule object. It carries the
// tools that cut a text into words (word, sentence and paragraph
// tokenizers, tagger, tokenizer set, case semantic), four pattern matchers
// over the slash-joined words and an automaton over the raw text, and the
// tables that turn a match class into class names and learned-rule strings.
// The classifier match table gathers the rows its patterns produce.
//
// File form (type 9283749, versions 1 to 7, the version the compatibility
// date selects: 7 when the date is unset or not before 20100511, 6 after
// 20100505, 5 after 20100324, 4 from 20100105, 3 after 20090514, 2 from
// 20090303, else 1); see li_classifier.cpp for the steps. Readers refuse
// truncated or inconsistent records with "Incorrect file type (%u)" (class
// names, entry tables, rule-string offsets and flag offsets are checked against
// their arrays). A tokenizer set (versions 3 on) is read and written with
// the set's own reader and writer.
//
// References: owner first, then count; a loaded classifier is read-only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct FSOBJECT;
struct case_semantic;
struct d_string;
struct fpat;
struct hash_long;
struct htagger;
struct static_d_int2;
struct static_d_strings;
struct tokenizer;
struct tokenizer_o;
struct tokenizer_set;

inline constexpr uint32_t LI_CLASSIFIER_TYPE = 9283749;
inline constexpr uint32_t LI_CLASSIFIER_VERSION = 7;
// Rank of items whose label the rank table does not hold.
inline constexpr uint32_t LI_DEFAULT_RANK = 10;

// An array stored as a count and values, or as the single word 100000000.
struct li_optional_words {
  bool present = false;
  std::vector<uint32_t> values;
};

struct li_classifier {
  int32_t owner = 0;
  int32_t refcount = 0;
  tokenizer_o* word_tokenizer = nullptr;
  tokenizer* sentence_tokenizer = nullptr;
  htagger* tagger = nullptr;
  tokenizer_set* token_set = nullptr;
  tokenizer* paragraph_tokenizer = nullptr;
  uint32_t class_count = 0;
  static_d_strings* class_names = nullptr;
  hash_long* ranks = nullptr;
  std::vector<uint32_t> token_class_name_counts;
  static_d_int2* token_class_names = nullptr;
  li_optional_words token1_classes;
  li_optional_words text_class_entry_counts;
  static_d_int2* text_class_entries = nullptr;
  uint32_t entry_count = 0;
  std::vector<uint32_t> entry_class, entry_rule_count, entry_spec_offset;
  std::vector<uint32_t> spec_words;
  std::string spec_strings;
  li_optional_words text1_classes;
  bool entry_flags_present = false;  // offsets present (version 7: presence word)
  std::vector<uint32_t> entry_flag_offsets;
  bool entry_flag_bytes_present = false;
  std::string entry_flag_bytes;
  case_semantic* case_sem = nullptr;
  fpat* token1 = nullptr;
  fpat* text1 = nullptr;
  fpat* token2 = nullptr;
  fpat* text2 = nullptr;
  li_optional_words token2_classes;
  li_optional_words text2_classes;
  uint32_t suffix_flag = 0;
  hash_long* suffix_classes = nullptr;
  d_string* suffix = nullptr;
  FSOBJECT* automaton = nullptr;
  bool info_present = false;
  std::vector<uint32_t> info_offsets;
  std::string info_bytes;
};

li_classifier* li_classifier_alloc();
void free_li_classifier(li_classifier* c, int32_t owner);
li_classifier* read_li_classifier(FILE* stream);
// 1, or 0 when a write failed (or the record holds a tokenizer set).
int write_li_classifier(FILE* stream, const li_classifier* c);
// The version written for a compatibility date (0: unset).
uint32_t li_classifier_version_for_date(uint32_t date);

// Lower-cases the word (the case semantic's mapping is the standard one).
void case_map_li_classifier(d_string* out, const char* word, const li_classifier* c);
int is_suffix_class_li_classifier(const li_classifier* c, uint32_t label);
uint32_t rank_li_classifier(const li_classifier* c, uint32_t label);
htagger* tagger_li_classifier(const li_classifier* c);
uint32_t token_class_name_count_li_classifier(const li_classifier* c, uint32_t klass);
uint32_t token_class_name_li_classifier(const li_classifier* c, uint32_t klass, uint32_t j);
uint32_t text_class_entry_count_li_classifier(const li_classifier* c, uint32_t klass);
uint32_t text_class_entry_li_classifier(const li_classifier* c, uint32_t klass, uint32_t j);
uint32_t entry_class_li_classifier(const li_classifier* c, uint32_t entry);
uint32_t entry_subrule_count_li_classifier(const li_classifier* c, uint32_t entry);
// Copies rule string k of the entry (its words) into out and returns its class-name
// index, or MV_NONE beyond the tables.
uint32_t entry_subrule_li_classifier(const li_classifier* c, uint32_t entry, uint32_t k,
                                     std::vector<uint32_t>* out);
const char* entry_flags_li_classifier(const li_classifier* c, uint32_t entry);
const char* class_name_li_classifier(const li_classifier* c, uint32_t klass);

// The words a match maps to: per word its start and end byte offsets and
// its sentence number.
struct li_word_view {
  const uint32_t* starts;
  const uint32_t* ends;
  const uint32_t* sentences;
  uint32_t count;
};

struct classifier_match_table;

// Fills the table with the rows of the five patterns, in order: token and
// text pattern 1 over "/" + joined + "/", the automaton over the raw text
// (kept matches aligned on word starts and ends, with their info templates
// expanded), token and text pattern 2 over the wrapped case-mapped text. The
// maps are those of joined_text_ti.
void match_patterns_li_classifier(classifier_match_table* table, const char* text,
                                  const std::string& joined,
                                  const std::vector<uint32_t>& char_to_word,
                                  const std::vector<uint32_t>& joined_map,
                                  const std::string& mapped,
                                  const std::vector<uint32_t>& mapped_map,
                                  const li_word_view& words, const li_classifier* c);
// An info template with each "$n" (n from 1) replaced by the text of capture
// group n (bytes first..last of text, nothing when first > last); a
// reference beyond the groups is written back as it stands.
void expand_info_template_li_classifier(std::string* out, const char* templ, const char* text,
                                        const std::vector<std::pair<uint32_t, uint32_t>>& groups);

// ---- classifier match table ----

struct classifier_text_row {
  uint32_t klass, start_word, end_word, start_offset, end_offset, sentence, aligned;
  std::string info;
};
struct classifier_token_row {
  uint32_t klass, start_word, end_word, start_offset, end_offset, sentence;
  std::string info;
};
struct classifier_match_table {
  uint32_t text_count = 0;
  std::vector<classifier_text_row> text_rows;
  uint32_t token_count = 0;
  std::vector<classifier_token_row> token_rows;
};

classifier_match_table* new_classifier_match_table();
void free_classifier_match_table(classifier_match_table* t);
void clear_classifier_match_table(classifier_match_table* t);
void add_text_match(classifier_match_table* t, uint32_t klass, uint32_t start_word,
                    uint32_t end_word, uint32_t start_offset, uint32_t end_offset,
                    uint32_t sentence, uint32_t aligned, const char* info);
void add_token_match(classifier_match_table* t, uint32_t klass, uint32_t start_word,
                     uint32_t end_word, uint32_t start_offset, uint32_t end_offset,
                     uint32_t sentence, const char* info);
uint32_t text_match_class(const classifier_match_table* t, uint32_t i);
uint32_t token_match_class(const classifier_match_table* t, uint32_t i);
const char* text_match_info(d_string* out, const classifier_match_table* t, uint32_t i);
const char* token_match_info(d_string* out, const classifier_match_table* t, uint32_t i);
