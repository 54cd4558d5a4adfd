// wtagger: the weighted word tagger.
//
// Chooses one analysis for every word of a sentence: the sentence's
// analysis automaton, built by the word dictionary (mvmrph/wdic.h), is
// composed with the tagger's weighted transducer (band 0 analysis labels,
// band 1 integer weights) and the path of maximum total weight is kept;
// ties go to the first arc of each state of the best-path automaton. Each
// word's candidates in the sentence tags are then the labels of its chosen
// analysis in path order, the tag first.
//
// Composition matches labels exactly (neither operand has epsilon or
// default arcs) and adds the weights of the two arcs; labels are compared
// by their text when the transducer's band 0 has an alphabet of its own.
//
// File format: doc/formats/wtagger.md (type 430238; version 3 written; 3,
// 2 and 1 read).
//
// A tagger may carry a bottom-up word grammar (botup_gram_word.h), stored
// with it and sharing its label alphabet; tagging does not parse with it:
// the analysis that is scored is the sentence's own, one analysis per token
// (a grammar's units would take the place of several tokens, which the
// per-token tags cannot express). Its own entries parse sentences.
//
// References: read and new taggers have count 0 and owner 0; holders raise
// the count and release with free_wtagger(tagger, owner).
//
// Alphabet turnover: analysis adds strings (words, canonical forms) to the
// code dictionary's alphabet. At the start of tag_text_wtagger and
// tag_text_pool_wtagger the tagger restores that
// alphabet, when it is a string alphabet, to the strings it held when it
// was marked, then marks it (the mark is set once), so that the strings one
// call adds last until the next call and the alphabet stays bounded over a
// long run. Label ids of an earlier call are not valid after the next one.
// tag_fso_wtagger does not turn the alphabet over (its caller analysed the
// text into the alphabet just before); such a caller restores and marks
// the alphabet (alp_dic_mark.h) before its analysis.
//
// Thread-safety: tagging adds strings to the code dictionary's alphabet
// (marked and restored per call): one tagger tags on one thread at a time,
// each caller with its own wtagger_context.
#pragma once

#include <cstdint>
#include <cstdio>

struct alph_o;
struct botup_gram_word;
struct d_int;
struct bup_rtn_pool;
struct pair_lset;
struct d_string;
struct lingp_info;
struct mdic_context;
struct sentence;
struct sentence_tags;
struct tokenizer_o;
struct wdic;
struct FSOBJECT;

inline constexpr uint32_t WTAGGER_TYPE = 430238;
// Versions: 1 dictionary, transducer, a tokenizer (read and dropped);
// 2 adds the grammar marker; 3 drops the tokenizer.
// A grammar (botup_gram_word.h) follows its marker 3930843.
inline constexpr uint32_t WTAGGER_VERSION = 3;

struct wtagger {
  int32_t refcount;
  int32_t owner;
  struct wdic* wdic;
  FSOBJECT* transducer;
  botup_gram_word* grammar;  // or null
};

// Per-caller work state: the lookup context whose pooled automata each
// sentence borrows and gives back, the pool of the networks word grammars
// parse into, and the pair set their matching numbers product states with.
//
// A tagging context (new_wtagger_tagging_context) also keeps the last text
// tagged into it: the tagger's tokenizer (one reference held), the
// sentence and its tags, and the class matches found in that text: their
// number, for match i its first and last token at 2i and 2i + 1 of
// token_pairs and its first and last byte at the same places of
// byte_pairs, the match strings (each NUL-ended, one after the other) and
// the offset of string i in match_strings at i of match_offsets. A plain
// context has none of these (all null, count 0).
struct wtagger_context {
  int32_t refcount;
  int32_t owner;
  mdic_context* lookup;
  bup_rtn_pool* networks;
  pair_lset* pairs;
  tokenizer_o* tokenizer;
  sentence* s;
  sentence_tags* tags;
  uint32_t match_count;
  d_int* token_pairs;
  d_int* byte_pairs;
  d_int* match_offsets;
  d_string* match_strings;
};

// A tagger over the parts (counts raised when their owner is 0). With a
// grammar, the dictionary's code dictionary is first moved onto the alphabet
// of band 0 of the grammar's main automaton. Null when memory ran out.
wtagger* new_wtagger(struct wdic* dictionary, FSOBJECT* transducer,
                     botup_gram_word* grammar = nullptr);
// Below 2 references frees the dictionary, releases the transducer and
// frees the grammar; otherwise, when the owner matches, decrements. Null
// allowed.
void free_wtagger(wtagger* t, int32_t owner);
// Reads versions 3, 2 and 1 (1 has no grammar). With a grammar, the code
// dictionary is put onto the grammar's alphabet. Null after raising code 0
// "Incorrect file type." (a type word other than 430238, or a grammar
// marker that is neither 3930843 nor 100000000), "Unknown version.", or a
// part's error.
wtagger* read_wtagger(FILE* stream);
// Writes version 3. Returns 1, or 0 when a write failed.
int write_wtagger(FILE* stream, const wtagger* t);
// Opens path, checks that the second header word is 430238 and reads. Null
// (nothing raised for the header) otherwise.
wtagger* load_wtagger(const char* path);
// Writes the words 1 and 430238 and the tagger to a temporary file renamed
// over path. Returns 1, or 0 (path unchanged) when a write failed.
int save_wtagger(const char* path, const wtagger* t);
// The tagger named by the -set_wtagger parameter of the linguistic
// parameters, read as load_wtagger reads it. Null after raising code 0 "No
// wtagger specified." (the parameter unset), "I can't open the wtagger
// %s." or "Unknown wtagger file type in %s." (the second header word is not
// 430238), or a part's error. Caller owns it (count 0, owner 0).
wtagger* read_wdic_lingp_info(const lingp_info* info);
// The dictionary's tokenizer.
tokenizer_o* tokenizer_wtagger(const wtagger* t);

wtagger_context* new_wtagger_context();
// A tagging context for tagger's texts. Null when the tagger has no
// tokenizer or memory ran out.
wtagger_context* new_wtagger_tagging_context(wtagger* t);
void free_wtagger_context(wtagger_context* c, int32_t owner);

// Tags a tokenized sentence into tags (reset, given the labels' alphabet).
// A sentence without
// tokens is left alone. Returns 1, or 0 when memory ran
// out or no path reaches a final state (tags then reset and empty).
int tag_sentence_wtagger(const sentence* s, sentence_tags* tags, wtagger* t, wtagger_context* c);
// Composes an analysis automaton (as lookup_fso_wdic writes it) with the
// transducer and keeps the best paths in out (two bands). Returns the best
// total, or 100000000 when no path reaches a final state.
uint32_t tag_fso_wtagger(FSOBJECT* out, FSOBJECT* analysis, wtagger* t, wtagger_context* c);
// Tokenizes text with the dictionary's tokenizer into s and, when it has
// tokens, tags it into tags and names the tags. Returns the token count.
uint32_t tag_text_wtagger(sentence* s, sentence_tags* tags, const char* text, wtagger* t,
                          wtagger_context* c);
// 1 when c is a tagging context for t's texts (made for t or for a tagger
// with t's tokenizer); otherwise 0 after raising code 0 "Not a tagging
// context of this tagger\n".
int check_tagging_context_wtagger(const wtagger_context* c, const wtagger* t);
// Tokenizes and tags text into the tagging context's sentence and tags (as
// tag_text_wtagger); the context's matches are left as they are. Returns
// the token count; 0 when the context is refused (as above).
uint32_t tag_text_into_context_wtagger(wtagger_context* c, const char* text, wtagger* t);
// Tokenizes text into s and, when it has tokens, tags it into tags without
// naming the tags (read each word's tag with first_tag_sentence_tags);
// with prepare_only set the tags are only reset and given the labels'
// alphabet. Returns the token count.
uint32_t tag_text_pool_wtagger(sentence* s, sentence_tags* tags, const char* text, wtagger* t,
                               wtagger_context* c, int prepare_only);

// The result of tagging one text: the tagger's tokenizer (one reference
// held), the sentence and its named tags, the word classes (computed from
// the first names at the first class asked for), and class matches that
// their user fills (a count, for match i its first and last token at 2i and
// 2i + 1 of token_pairs and its two byte offsets at the same places of
// byte_pairs, and its name at i of name_offsets in names). The tagger only
// empties the matches.
struct wtagger_result {
  int32_t refcount;
  int32_t owner;
  tokenizer_o* tokenizer;
  sentence* s;
  sentence_tags* tags;
  int32_t classes_ready;
  d_int* classes;
  uint32_t match_count;
  d_int* token_pairs;
  d_int* byte_pairs;
  d_int* name_offsets;
  d_string* names;
};

// A result for t's texts. Null when the tagger has no tokenizer or memory
// ran out. Release with free_wtagger_result(result, owner).
wtagger_result* new_wtagger_result(wtagger* t);
// Owner first; below 2 references frees the members and the record, else
// decrements. Null allowed.
void free_wtagger_result(wtagger_result* r, int32_t owner);
// Match count := 0.
void reset_wtagger_result(wtagger_result* r);
// Tokenizes the text into the result's sentence and, when it has tokens,
// tags and names it (as above); the matches are emptied. Returns the token
// count.
uint32_t tag_text_wtagger(wtagger_result* r, const char* text, wtagger* t, wtagger_context* c);
uint32_t token_count_wtagger_result(const wtagger_result* r);
// Start and end offsets of token i (0 beyond the count).
uint32_t token_start_wtagger_result(const wtagger_result* r, uint32_t i);
uint32_t token_end_wtagger_result(const wtagger_result* r, uint32_t i);
// Text of token i, or null beyond the count.
const char* token_text_wtagger_result(const wtagger_result* r, uint32_t i);
// First name (the tag) of word i, or null beyond the token count.
const char* tag_wtagger_result(const wtagger_result* r, uint32_t i);
// Class of word i (tag_class_wtagger of its tag); 0 beyond the count.
uint32_t class_wtagger_result(wtagger_result* r, uint32_t i);
uint32_t match_count_wtagger_result(const wtagger_result* r);
// The token and byte pairs of match i; 0 (nothing written) beyond the
// count, else 1.
int match_positions_wtagger_result(const wtagger_result* r, uint32_t i, int32_t* first_token,
                                   int32_t* last_token, int32_t* first_byte, int32_t* last_byte);
// Copies the name of match i into out; 0 beyond the count, else 1.
int match_name_wtagger_result(const wtagger_result* r, uint32_t i, d_string* out);

// "V" 1, "V3s" 2, "N" 3, "Npl" 4, "Pro" 5, anything else 0.
uint32_t tag_class_wtagger(const char* tag);
