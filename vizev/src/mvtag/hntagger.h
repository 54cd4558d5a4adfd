// The rule-based part-of-speech tagger: the object, its file record, the
// per-call records in which tagging runs, and the tagging itself.
//
// A tagger bundles a word tokenizer (any tokenizer_o kind), a tag
// dictionary with suffix guessing, weighted grammatical rules over an
// automaton and an optional tag class map. Every word gets candidate tags
// from the dictionary or, when it is unknown, from fixed rules on its token
// type and shape; the heaviest candidate wins, else the default tag; the
// lemma comes from the dictionary analysis of the chosen tag.
//
// File body: 98237483, version 1..4, [encoding (v3+)], word tokenizer,
// [9238743 and sentence tokenizer | 100000000 (v4)], dictionary, rule count
// and rules, [23873778 lexical rules | 100000000], [20394893 concept rules |
// 100000000], [1 class map and members | 100000000 (v2+)].
//
// Thread safety: a loaded tagger is read-only while tagging and may be
// shared; each thread tags through its own tagging_context and states.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvfs/fso_byte_table.h"
#include "mvtag/hntagger_dic.h"
#include "mvtag/hntagger_lexical.h"

struct FSOBJECT;
struct sentence;
struct static_d_int2;
struct token;
struct tokenizer_o;

inline constexpr uint32_t HNTAGGER_TYPE = 98237483u;
inline constexpr uint32_t HNTAGGER_SENTENCE_TOKENIZER_MARK = 9238743u;
inline constexpr uint32_t HNTAGGER_LEXICAL_TYPE = 23873778u;
inline constexpr uint32_t HNTAGGER_CONCEPT_TYPE = 20394893u;

// The sentence splitter of a tagger (mvltk/sentence_token.h): with one, a
// text is tagged sentence by sentence; without, as one sentence.
struct tokenizer;
struct static_hash_long;
struct d_int;
struct d_string;

struct hntagger {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t encoding = 3;
  tokenizer_o* word_tokenizer = nullptr;    // one reference held
  tokenizer* sentence_tokenizer = nullptr;  // or null; one reference held
  hntagger_dic* dic = nullptr;
  uint32_t dic_weight = 0;  // not stored in the file
  std::vector<uint32_t> rule_weights, rule_lengths;
  static_d_int2* rule_outputs = nullptr;
  static_d_int2* rule_inputs = nullptr;
  FSOBJECT* grammar = nullptr;
  // The grammar's transitions on labels below 256 and its state types, filled
  // at load: the rule walk follows the grammar for every word and candidate
  // tag. Empty when the grammar is too large for it or not loaded yet.
  fso_byte_table grammar_table;
  // Filled with grammar_table: for each grammar state, the start in
  // rule_records of the rule the state ends (MV_NONE for none), a record
  // being the rule's number, weight and length and its output tags
  // (MV_NONE where it has none); the walk then reads one record where the
  // rule's weight, length and outputs lie in three tables. rule_record_count
  // is the number of rules they were made from.
  std::vector<uint32_t> state_rules;
  std::vector<uint32_t> rule_records;
  size_t rule_record_count = 0;
  hntagger_lexical* lexical = nullptr;   // or null; one reference held
  hntagger_concept* concepts = nullptr;  // carried, not used by tagging
  // Tag classes: tag id -> start of its list in class_members; each list
  // ends with MV_NONE. Both null when the tagger has none.
  static_hash_long* class_map = nullptr;
  d_int* class_members = nullptr;
};

// Fills t->grammar_table, t->state_rules and t->rule_records from t->grammar
// and its rules (cleared when there is none or it is too large). Called at
// load; call again after replacing or changing the grammar or the rules.
void build_grammar_table_hntagger(hntagger* t);

hntagger* new_hntagger();
void free_hntagger(hntagger* t, int32_t owner);
// Null after raising "Incorrect file type" or "Unknown version" (code 0).
hntagger* read_hntagger(FILE* stream);

int write_hntagger(FILE* stream, const hntagger* t);
uint32_t hntagger_write_version();
// Null after "Unable to open %s." or "Incorrect file type in %s.".
hntagger* load_hntagger(const char* path);
uint32_t get_encoding_hntagger(const hntagger* t);
// Replaces the word tokenizer (taking a reference).
void set_tokenizer_hntagger(hntagger* t, tokenizer_o* tokenizer);
// Loads the multi-word terms at path ("text:type:tag" lines) so that each
// such term comes out of the word tokenizer as one token carrying the
// line's type and tag: an automaton tokenizer (kind 23987483) takes them
// into its known-term list; a tokenizer of another kind is replaced by the
// multi-word term layer over it (mvtag/multiterm_tokenizer.h). 1, or 0 when
// the file cannot be opened or the tagger has no word tokenizer (nothing
// changes then). A setup step: call it before the tagger is shared between
// threads.
int add_tokenizer_file_hntagger(hntagger* t, const char* path);
// The terms into a tokenizer that holds such a list itself (an automaton
// tokenizer or a multi-word term layer); 0 for another kind or none.
int add_known_terms_tokenizer_o(tokenizer_o* tokenizer, const char* path);
// The tokenizer that gives the terms at path: tokenizer itself when it holds
// such a list (loaded into it), else a new layer over it (no reference
// held). Null when the file cannot be opened or tokenizer is null.
tokenizer_o* with_multiword_terms_tokenizer_o(tokenizer_o* tokenizer, const char* path);

// A record that holds one reference to a tagger for a caller that keeps
// taggers in records of this size.
struct hntagger_holder {
  int32_t refcount;
  int32_t owner;
  hntagger* tagger;
  uint8_t reserved[80];
};
static_assert(sizeof(hntagger_holder) == 96);
// Null when no memory.
hntagger_holder* new_hntagger_holder(hntagger* t);
// Owner-first; the last release drops the tagger reference.
void free_hntagger_holder(hntagger_holder* h, int32_t owner);

// The result of tagging one text.
struct tagger_state {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::string text;
  sentence* tokens = nullptr;        // the token records
  tokenizer_o* tokenizer = nullptr;  // borrowed: releases the records
  uint32_t count = 0;
  std::vector<uint32_t> tag_ids;
  std::vector<std::string> words, tags, lemmas;  // tags keep their colon
  std::vector<uint32_t> offsets;                 // start at 2i, end at 2i+1
  std::vector<uint32_t> sentence_numbers;        // sentence of each token, from 0
  // Spans registered by concept matchers.
  uint32_t span_count = 0;
  std::vector<uint32_t> span_tokens;   // first and last token at 2s, 2s+1
  std::vector<uint32_t> span_offsets;  // start of the first, end of the last
  std::string span_marks;              // one 0 byte per span
  std::vector<std::vector<uint32_t>> spans_of_token;
};

tagger_state* new_tagger_state(const hntagger* t);
void free_tagger_state(tagger_state* s, int32_t owner);
void reset_tagger_state(tagger_state* s);
uint32_t start_tagger_state(const tagger_state* s, uint32_t i);
uint32_t end_tagger_state(const tagger_state* s, uint32_t i);
const char* word_tagger_state(const tagger_state* s, uint32_t i);
// The tag name without its first character.
const char* tag_tagger_state(const tagger_state* s, uint32_t i);
const char* info_tagger_state(const tagger_state* s, uint32_t i);
// One line per token through the host's trace route:
// "[index(start-end)] word:tag (ROOT=lemma)".
void print_tagger_state(const tagger_state* s);
// Appends the tokens of a sentence state: offsets shifted by the sentence
// offset, words, tags, lemmas and the token records (word positions
// renumbered in the output).
void append_tagger_state(tagger_state* out, const tagger_state* sentence_state,
                         uint32_t sentence_offset, uint32_t sentence_number);
// Registers the span of tokens a..b (b < the token count). Returns its number,
// or MV_NONE when the tokens are out of range.
uint32_t add_span_tagger_state(tagger_state* s, uint32_t a, uint32_t b);
int get_span_tokens_tagger_state(uint32_t* first, uint32_t* last, const tagger_state* s,
                                 uint32_t span);
int get_span_offsets_tagger_state(uint32_t* start, uint32_t* end, const tagger_state* s,
                                  uint32_t span);
// The text of the span (end inclusive). 0 for an unknown span.
int get_span_text_tagger_state(std::string& out, const tagger_state* s, uint32_t span);

// Per-sentence analysis table, indexed by word number.
struct tagging_chart {
  int32_t refcount = 0;
  int32_t owner = 0;
  std::string framed;                 // "/" w1 "/" ... "/", lower-cased
  std::vector<uint32_t> word_of_pos;  // word number of each framed byte
  std::vector<uint32_t> offsets;      // 2w, 2w+1
  std::vector<uint32_t> lookup_entry, first_entry;
  std::vector<uint32_t> chosen_tag, chosen_weight, default_tag, word_symbol;
  std::vector<uint32_t> token_type, preset;  // preset: number of tokenizer tags
  std::vector<std::vector<uint32_t>> cand_tags, cand_weights;
  uint32_t words = 0;
  // Multi-word units found by lexical rules: per word position (0..words)
  // the compound that begins there or MV_NONE; per compound its equivalent
  // tag and last word.
  uint32_t compound_count = 0;
  std::vector<uint32_t> compound_link, compound_tag, compound_last;
  // Concept matches of lexical rules: value (concept name id), first and
  // last word; per word the matches starting and ending there.
  uint32_t concept_count = 0;
  std::vector<uint32_t> concept_value, concept_first, concept_last;
  std::vector<std::vector<uint32_t>> concepts_starting, concepts_ending;
};

// Scratch of one thread's tagging; reused across sentences and calls.
struct tagging_context {
  int32_t refcount = 0;
  int32_t owner = 0;
  int no_proper_noun = 0;
  tagging_chart chart;
  std::string lower, first_lower, tail_w, tail_l, tail_f, lemma;
  std::vector<uint32_t> found;
  struct item {
    uint32_t state, prev, next, compound, word, cand;
  };
  std::vector<item> items;             // grammatical rule traversal
  std::vector<uint32_t> rule_outputs;  // one rule's output tags
  std::vector<uint32_t> active, next;
  std::string normalized;
  std::vector<uint32_t> position_map;  // normalized byte -> original offset
  token* work_token = nullptr;
  tokenizer_o* work_tokenizer = nullptr;  // the tokenizer that made work_token
  // Sentence walk: the state of one sentence (made at the first call; its
  // token records are released through the last word tokenizer used, which
  // must outlive the context) and the current sentence's text.
  tagger_state* sentence_state = nullptr;
  std::string sentence_text;
  // Lexical rule matching: match positions and types, word pairs and text
  // offsets of the matches, the word-of-position map and word offsets.
  d_int* match_positions = nullptr;
  d_int* match_types = nullptr;
  d_int* match_words = nullptr;
  d_int* match_offsets = nullptr;
  d_int* word_of_pos = nullptr;
  d_int* word_offsets = nullptr;
  // Extended lower-casing: result and scratch (made at first use).
  d_string* case_out = nullptr;
  d_string* case_work = nullptr;
  // The dictionary results of words seen before, in slots chosen by a hash
  // of the word (a new word takes its slot's place): most words of a text
  // repeat, and their look-ups walk the dictionary byte by byte. A slot is
  // one cache line and holds words of up to kMemoText bytes with up to
  // kMemoTags tags. The memo answers only for the dictionary and settings
  // of its key. It is made once the context has looked up kMemoAfter words:
  // a context made for one short text does not pay for it.
  static constexpr uint32_t kMemoSlots = 1u << 15;
  static constexpr uint32_t kMemoText = 23;
  static constexpr uint32_t kMemoTags = 6;
  static constexpr uint64_t kMemoAfter = 4096;
  struct word_memo_result {
    uint32_t symbol, first_entry, entry, count;
    bool lower_start;
  };
  struct alignas(64) word_memo {
    char text[kMemoText];
    uint8_t length;
    uint8_t flags;  // 0: empty; else 1 | initial << 1 | tail initial << 2
    uint8_t count;
    uint8_t lower_start;
    uint8_t unused;
    uint32_t symbol, first_entry, entry;
    uint32_t tags[kMemoTags];
  };
  static_assert(sizeof(word_memo) == 64);
  struct word_memo_key {
    const void* dic = nullptr;
    const void* words = nullptr;
    size_t entries = 0;
    int no_proper_noun = 0;
    int suffix_mode = 0;
    bool operator==(const word_memo_key&) const = default;
  };
  std::vector<word_memo> memo;
  word_memo_key memo_key;
  uint64_t words_looked_up = 0;
};

tagging_context* new_tagging_context();
void free_tagging_context(tagging_context* c, int32_t owner);
void set_no_proper_noun_tagging_context(tagging_context* c, int flag);

// Tags text into out; null tokenizers select the tagger's own. Returns the
// number of tokens.
uint32_t tag_sentence_htagger(tagger_state* out, char* text, const hntagger* t, tagging_context* c,
                              tokenizer_o* word_tokenizer, tokenizer* sentence_tokenizer);

// As tag_sentence_htagger after converting UTF-8 text to one byte per
// character (a character below 256 becomes that byte, any other a blank);
// offsets and words refer to the original text.
uint32_t tag_normalized_hntagger(tagger_state* out, const char* text, const hntagger* t,
                                 tagging_context* c, tokenizer_o* word_tokenizer,
                                 tokenizer* sentence_tokenizer);
// For every dictionary analysis of one word: lemma ":" tag (without its
// colon) ",". 1 when there is at least one analysis.
int analyses_hntagger(std::string& out, const char* word, const hntagger* t, tagging_context* c);

void set_trace_hntagger(int flag);
void set_no_lexical_hntagger(int flag);
void set_no_grammar_hntagger(int flag);
