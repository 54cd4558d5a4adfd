// The tags of the words of one sentence: candidate tag codes per word (codes
// of a tag alphabet) and, once tagging is done, each word's chosen tag name
// (first name) and lemma or second tag (second name). Reused sentence after
// sentence: reset, then filled.
//
// Thread safety: a record serves one thread at a time; its alphabet is
// shared read-only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct alph_o;
struct d_string;
struct sentence;
struct mdic_context;

struct sentence_tags {
  int32_t refcount = 0;
  int32_t owner = 0;
  alph_o* alph = nullptr;  // names of the codes
  uint32_t word_count = 0;
  std::string word_flags;                // one byte per word
  std::vector<std::string> word_values;  // one optional string per word
  std::string text;
  std::vector<uint32_t> counts, starts;  // per word: candidates and the first one's slot
  uint32_t next_slot = 1;
  std::vector<uint32_t> codes;  // the candidates of all words, from slot 1
  int names_ready = 0;
  // Names, each ended by a zero byte, and the offset of each word's name.
  std::vector<uint32_t> first_offsets, second_offsets;
  std::string first_names, second_names;
};

sentence_tags* new_sentence_tags();
// Owner-first; the last release also releases the alphabet.
void free_sentence_tags(sentence_tags* t, int32_t owner);
// Word count 0, next slot 1, word flags zeroed, word values cleared; the
// names and the candidate codes stay as they are.
void reset_sentence_tags(sentence_tags* t);
// Releases the previous alphabet; takes a reference on the new one when its
// owner is 0.
void set_alph_sentence_tags(sentence_tags* t, alph_o* alph);
// The word count becomes at least w + 1; w has no candidate yet.
void open_word_sentence_tags(sentence_tags* t, uint32_t w);
void add_tag_sentence_tags(sentence_tags* t, uint32_t w, uint32_t code);
void set_text_sentence_tags(sentence_tags* t, uint32_t word_count, const char* text);
// The code of w's first candidate, MV_NONE when w has none.
uint32_t first_tag_sentence_tags(uint32_t w, const sentence_tags* t);
// For each token of s: the names of its first and second candidates.
void name_tags_sentence_tags(sentence_tags* t, const sentence* s);
// "text(first,second) " per token when the names are ready, else
// "text(name,name,...) " with every candidate; then "\n". The context is
// not needed here (may be null).
void print_sentence_tags(FILE* stream, const sentence* s, const sentence_tags* t,
                         mdic_context* context);
// The name of w's first candidate; 0 (out empty) when it has none.
int first_tag_name_sentence_tags(d_string* out, uint32_t w, const sentence_tags* t);
// The name of the candidate before w's last one, or of code 0 when w has
// fewer than two. Returns 1.
int prior_tag_name_sentence_tags(d_string* out, uint32_t w, const sentence_tags* t);
// The first and second name of word w (empty past the named words).
const char* first_name_sentence_tags(const sentence_tags* t, uint32_t w);
const char* second_name_sentence_tags(const sentence_tags* t, uint32_t w);
