// liti: an entity rule object (one per language and rule set), with its
// run-time companions, the working context liti_store and the options
// liti_options.
//
// A rule object holds the classifier stage (main and optional second
// li_classifier), the rule alphabet, an optional word tokenizer, tagger core
// and concept set, the LI automata applied in order and an optional final
// LI, the PLI programs, an output filter and a token-class table.
//
// File (all words little-endian u32): 1, 2093840, then write_liti: 2093840,
// the version (3 when the compatibility date is set and before 20090311,
// else 4), [version 4: 1 and the second li_classifier, or 100000000], the
// main li_classifier, the rule alphabet, 8872393 and the word tokenizer
// object or 100000000, 3254093 and the concept set or 100000000, the
// tokenization mode, 98237483 and the tagger core or 100000000, the LI count
// and per LI 2039839 and the record or 100000000, 2039839 and the final LI
// or 100000000, the PLI program count [names, name index, programs], the
// output filter flag [filter], the class table size [labels, classes].
// Versions 1 and 2 (read only) hold 9283749 and a light concept set (read
// past), or another word for none, instead of the classifier stage. read_liti refuses truncated or
// inconsistent files
// ("Incorrect file type (%u)"): rule files named by a job are outside input.
//
// References: owner first, then count; a loaded rule object is read-only and
// shared by all documents. A working context and options belong to one run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct alph_o;
struct concepts;
struct concepts_context;
struct concepts_result;
struct hash_long;
struct hntagger;
struct htagger;
struct htagger_context;
struct li;
struct li_classifier;
struct li_run;
struct pli_program;
struct pool_holder;
struct classifier_match_table;
struct object_pool_set;
struct static_d_strings;
struct static_hash_string;
struct ti;
struct tokenizer;
struct tokenizer_o;
struct tokenizer_set;
struct token_list_context;
struct tx_work_context;

inline constexpr uint32_t LITI_TYPE = 2093840;
inline constexpr uint32_t LITI_VERSION = 4;
inline constexpr uint32_t LITI_V4_DATE = 20090311;
inline constexpr uint32_t LITI_DEFAULT_CHUNK = 32768;

struct liti {
  int32_t owner = 0;
  int32_t refcount = 0;
  uint32_t debug = 0;
  alph_o* alphabet = nullptr;
  li_classifier* classifier = nullptr;
  li_classifier* second_classifier = nullptr;
  uint32_t li_count = 0;
  std::vector<li*> lis;  // an entry may be null
  li* final_li = nullptr;
  tokenizer_o* word_tokenizer = nullptr;
  hntagger* tagger_core = nullptr;
  concepts* concept_set = nullptr;
  uint32_t program_count = 0;
  static_d_strings* program_names = nullptr;
  static_hash_string* program_index = nullptr;
  std::vector<pli_program*> programs;
  hash_long* output_filter = nullptr;
  uint32_t output_filter_flag = 0;
  uint32_t class_table_size = 0;
  std::vector<int32_t> class_labels;
  std::vector<int32_t> classes;
  uint32_t tokenization_mode = 0;
};

struct liti_store {
  int32_t owner = 0;
  int32_t refcount = 0;
  object_pool_set* pools = nullptr;
  htagger_context* tagging = nullptr;
  ti* items = nullptr;
  classifier_match_table* matches = nullptr;
  pool_holder* classifier_scratch = nullptr;
  concepts_result* concept_result = nullptr;  // made on first use
  tx_work_context* concept_work = nullptr;    // made on first use
  hash_long* predictions = nullptr;
  std::vector<int32_t> prediction_list;
  std::vector<int32_t> sort_buffers[2];
  hash_long* coreference = nullptr;
  // The match context (with the automaton of rules added at run time) and
  // the dynamic-rule match context.
  li_run* run = nullptr;
  li_run* dynamic_run = nullptr;
  token_list_context* token_lists = nullptr;  // segment_ti, made on first use
};

struct liti_options {
  concepts_context* concept_context = nullptr;
  uint32_t context_words = 0;
  uint32_t context_chars = 0;
  uint32_t result_mode = 0;
  uint32_t equal_span = 0;
  uint32_t sort = 0;
  uint32_t unique_facts = 0;
  uint32_t chunk_size = LITI_DEFAULT_CHUNK;
  hash_long* lemma_concepts = nullptr;
  uint32_t arabic = 0;
  uint32_t coreference = 0;
};

// ---- rule object ----
liti* liti_alloc();
void liti_free(liti* x, int32_t owner);
// Null when the file cannot be opened or its second word is not 2093840;
// null after raising code 0 when read_liti refuses it.
liti* load_liti(const char* path);
liti* read_liti(FILE* stream);
// From the object type on; 1, or 0 when a write failed.
int write_liti(FILE* stream, const liti* x);
// 1, 2093840, then write_liti.
int write_liti_file(FILE* stream, const liti* x);
// Through a checked save; 1 when everything reached the file.
int save_liti(const char* path, const liti* x);

alph_o* alphabet_liti(const liti* x);
tokenizer_o* word_tokenizer_liti(const liti* x);
tokenizer* sentence_tokenizer_liti(const liti* x);
htagger* tagger_liti(const liti* x);
htagger* li_classifier_tagger_liti(const liti* x);
tokenizer_set* tokenizer_set_liti(const liti* x);
int is_suffix_class_liti(const liti* x, uint32_t label);
uint32_t token_class_label_liti(const liti* x, uint32_t klass);

// ---- working context ----
liti_store* liti_store_new();
int liti_store_set_owner(liti_store* s, int32_t owner);
int liti_store_reset(liti_store* s);
void liti_store_free(liti_store* s, const liti* rules, int32_t owner);
int liti_store_touch();

// ---- options ----
liti_options* liti_options_new();
void liti_options_free(liti_options* o, int32_t owner);
void liti_options_set_a(liti_options* o, uint32_t mode);
void liti_options_set_b(liti_options* o, uint32_t flag);
void liti_options_set_sort(liti_options* o, uint32_t flag);
uint32_t liti_options_get_sort(const liti_options* o);
void liti_options_set_unique_facts(liti_options* o, uint32_t flag);
void liti_options_set_context_words(liti_options* o, uint32_t n);
void liti_options_set_context_chars(liti_options* o, uint32_t n);
void liti_options_set_chunk_size(liti_options* o, uint32_t n);
uint32_t liti_options_get_chunk_size(const liti_options* o);
void liti_options_set_arabic(liti_options* o, uint32_t flag);
uint32_t liti_options_get_arabic(const liti_options* o);
// Enters the name (found or added in the rule alphabet) in the lemma
// concepts when the main classifier has a tagger or a tokenizer set; 1, or
// 0 otherwise.
int liti_options_add_lemma_concept(const liti* x, liti_options* o, const char* name);
