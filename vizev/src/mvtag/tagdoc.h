// The part-of-speech tagger as the rest of the system holds it (htagger)
// and the tagged document through which callers read its results.
//
// htagger file body: 430240, version 1..5, [cookie flag and index (v5)],
// [98237483 and the rule-based tagger | 100000000 and the classic body
// (v4+)], classic body (v1..3).
//
// The classic layout is in mvtag/classic.h.
//
// Thread safety: a loaded htagger is read-only and may be shared; a tagdoc
// and its tagger state serve one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mvtag/classic.h"
#include "mvtag/hntagger.h"
#include "mvtag/sentence_tags.h"

struct alph_o;
struct classifier;
struct mdic;
struct mdic_context;
struct chmap;
struct d_int;
struct d_string;
struct static_hash_string;

inline constexpr uint32_t HTAGGER_TYPE = 430240u;
inline constexpr uint32_t HTAGGER_NO_RULE_TAGGER = 100000000u;

struct htagger {
  int32_t refcount = 0;
  int32_t owner = 0;
  hntagger* rules = nullptr;  // the rule-based layout
  uint32_t encoding = 0;
  // The classic layout (each one reference): morphological dictionary,
  // phrase automaton (final output: phrase number + 1), word tokenizer,
  // classifier of multi-word units and the phrase table.
  mdic* dictionary = nullptr;
  FSOBJECT* phrase_automaton = nullptr;
  tokenizer_o* tokenizer = nullptr;
  classifier* unit_classifier = nullptr;
  phrase_table* phrases = nullptr;
  // Syntax classes: names of classes and tags (ids 0, 1, 2 are "##", "WORD"
  // and "CAN"); class c has the members from starts[c] up to starts[c + 1].
  alph_o* syntax = nullptr;
  d_int* syntax_starts = nullptr;
  d_int* syntax_members = nullptr;
  uint32_t syntax_member_count = 0;
  static_hash_string* tag_map = nullptr;  // output tag name -> replacement
};

htagger* new_htagger_of_hntagger(hntagger* rules);
// Count-first: a count of 0 or 1 frees the tagger whatever the owner; a
// higher count is decremented when the owner matches.
void free_htagger(htagger* t, int32_t owner);
// Null after raising "Incorrect file type" or "Unknown version" (code 0).
htagger* read_htagger(FILE* stream);
int write_htagger(FILE* stream, htagger* t);
uint32_t htagger_write_version();
// Null after "Unable to open %s." or "Unknown file type in %s.".
htagger* load_htagger(const char* path);

// The rule-based tagger's encoding, else the tagger's encoding word.
uint32_t get_encoding_htagger(const htagger* t);
// The rule-based tagger (null for the classic layout).
hntagger* get_first_member_htagger(const htagger* t);
// The character-set map of the rule-based dictionary's extended case
// semantic; null when there is none or for the classic layout.
chmap* get_chmap_htagger(const htagger* t);
// Replaces the word tokenizer; 0 when the new one is null (the old one is
// released all the same), else 1.
int set_tokenizer_htagger(htagger* t, tokenizer_o* tokenizer);
// add_tokenizer_file_hntagger on the word tokenizer (the rule-based
// tagger's, else the classic layout's).
int add_tokenizer_file_htagger(htagger* t, const char* path);

// Fills out with the tag ids a name stands for (a tag class of the
// rule-based tagger's class map, or a syntax class), between two markers
// 100000001. An empty name stands for "inc".
void add_tag_htagger(d_int* out, const char* name, const htagger* t);
// Reads syntax classes, one per line: a class name, blanks, tags separated
// by "/". Null-free failure: raises code 0 ("Unable to open %s." or
// "%s redefined.") and leaves the tagger as it was.
void set_syntax_htagger(htagger* t, const char* path);
// Loads a tagger and gives it the tag map of a file of FROM=TO lines. Null
// after raising code 0 ("Couldn't open %s" for the map file).
htagger* load_tagmap_htagger(const char* tagger_path, const char* map_path);

// Per-thread context of tagging calls.
struct htagger_context {
  int32_t refcount = 0;
  int32_t owner = 0;
  tagging_context* tagging = nullptr;
  std::string scratch;
  // The classic layout's lookup context and work records.
  mdic_context* mdic = nullptr;
  classic_phrase_work* phrase_work = nullptr;
  classic_sentence_work* sentence_work = nullptr;
  // Conversion of texts given in another encoding: the converted text and,
  // per converted byte, its offset in the original (one more for the end).
  d_string* converted = nullptr;
  d_int* positions = nullptr;
};
htagger_context* new_htagger_context();
void free_htagger_context(htagger_context* c, int32_t owner);
void set_no_proper_noun_htagger_context(htagger_context* c, int flag);

struct tagdoc {
  int32_t refcount = 0;
  int32_t owner = 0;
  // Classic layout: the tokens of the last text, their tags and the tagger's
  // tokenizer (borrowed; it releases the token records).
  sentence* words = nullptr;
  sentence_tags* tags = nullptr;
  tokenizer_o* tokenizer = nullptr;
  tagger_state* state = nullptr;  // rule-based layout; one reference held
};

tagdoc* tagdoc_new(const htagger* t);
tagdoc* tagdoc_ref_new(tagger_state* state);
void tagdoc_release(tagdoc* d, int32_t owner);
void tagdoc_flush(tagdoc* d);
// Tags text (never changed); returns the number of tokens.
uint32_t tagdoc_tag_text(tagdoc* d, const char* text, void* analysis_table, const htagger* t,
                         htagger_context* c, tokenizer_o* word_tokenizer,
                         tokenizer* sentence_tokenizer);
// An encoding code for tagdoc_tag_text_encoded (0 when made).
uint32_t* new_tag_encoding();
void set_tag_encoding(uint32_t* holder, uint32_t encoding);
uint32_t get_tag_encoding(const uint32_t* holder);
void free_tag_encoding(uint32_t* holder);
// As tagdoc_tag_text for a text in the holder's encoding: when the tagger
// declares another encoding the text is converted into it first (a failed
// conversion tags the text as given); offsets and token texts refer to the
// text as given.
uint32_t tagdoc_tag_text_encoded(tagdoc* d, const char* text, void* analysis_table,
                                 const htagger* t, const uint32_t* encoding, htagger_context* c,
                                 tokenizer_o* word_tokenizer, tokenizer* sentence_tokenizer);
uint32_t tagdoc_count(const tagdoc* d);
uint32_t tagdoc_token_offset(const tagdoc* d, uint32_t i);
uint32_t tagdoc_token_end(const tagdoc* d, uint32_t i);
const char* tagdoc_token_text(const tagdoc* d, uint32_t i);
const char* tagdoc_token_tag(const tagdoc* d, uint32_t i);
int tagdoc_token_lemma(d_string* out, const tagdoc* d, uint32_t i);
