// The classic tagging layout of an htagger: a morphological dictionary, a
// classifier of multi-word units over the lower-cased text, and a phrase
// automaton with its phrase table. Every word gets its dictionary analyses
// and a score (1 for the fallback rules, 49999 for one analysis, 0 for
// several); classifier units and phrase matches override the tags of the
// words they cover when their score is higher. Results go into a
// sentence_tags record: per word the chosen tag (first name) and the lemma
// (second name).
//
// Thread safety: a loaded tagger is read-only; each thread tags through its
// own htagger_context (its classic work records).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct d_int;
struct d_strings;
struct FSOBJECT;
struct hash_string;
struct htagger;
struct htagger_context;
struct sentence;
struct sentence_tags;
struct tokenizer_o;

// Known phrases: per phrase its words, its tag sequence ("/"-separated) and
// its priority.
struct phrase_table {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  d_strings* phrases = nullptr;
  d_strings* tags = nullptr;
  d_int* priorities = nullptr;
};

phrase_table* new_phrase_table();
void free_phrase_table(phrase_table* p, int32_t owner);
// Lines "phrase$tags$priority"; a line without its second "$" is skipped.
// Null when the file cannot be opened.
phrase_table* read_text_phrase_table(const char* path);

// Work records of the classic step, one of each per htagger_context.
struct classic_phrase_work {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t classifier_count = 0;  // analyses found by the classifier
  uint32_t total = 0;             // with the phrase matches after them
  std::vector<uint32_t> spans;    // first and last word of analysis a at 2a, 2a+1
  std::vector<uint32_t> scores;
  std::vector<std::string> tags;   // "/"-separated
  std::vector<std::string> infos;  // classifier analyses only
};

struct classic_sentence_work {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t word_count = 0;
  uint32_t unit_count = 0;
  std::vector<uint32_t> scores;       // per word
  std::vector<uint32_t> unit_starts;  // per unit token: its first word
  std::vector<std::string> chosen, lemmas, analyses;
  sentence* words = nullptr;              // word 0 is the leading "."
  sentence* units = nullptr;              // words with several-word units joined
  tokenizer_o* tokenizer = nullptr;       // one reference
  hash_string* analysis_table = nullptr;  // from the first call that gives one
};

classic_phrase_work* new_classic_phrase_work();
void free_classic_phrase_work(classic_phrase_work* w, int32_t owner);
classic_sentence_work* new_classic_sentence_work();
void free_classic_sentence_work(classic_sentence_work* w, int32_t owner);

// The lemma part of a second name: the name without the ",WORD" that
// follows a lemma differing from its word.
std::string lemma_of_second_name(const std::string& second, const std::string& word);

// The classic step on a tokenized sentence into tags. analysis_table (a
// hash_string with values, words to "lemma:tag,..." lists) may be null.
void classic_step_htagger(sentence_tags* tags, const sentence* s, hash_string* analysis_table,
                          const htagger* t, htagger_context* c);

// A record holding a sentence and its tags for tag_text_classic.
struct classic_result {
  sentence* words = nullptr;
  sentence_tags* tags = nullptr;
};
// Tokenizes text with the tagger's tokenizer into r->words and, when it has
// tokens, tags and names them. Returns the token count.
uint32_t tag_text_classic(classic_result* r, const char* text, const htagger* t,
                          htagger_context* c);
// Tags in lines of in, each line with tokens printed to out as
// "text(tag,lemma) ..." (print_sentence_tags). Returns 1, or 0 when a
// context or sentence could not be made.
int tag_file_classic(FILE* in, FILE* out, const htagger* t);
// Runs the classic step on s and writes its tag lattice into the automaton
// under construction: from state 0, per word and per tag id of its tag's
// class (add_tag_htagger), a new state and a transition labelled with the
// lemma (class "CAN"), the word ("WORD") or the tag name; "num" of a number
// up to 3000 also gets "year". The last state is final with the value 5.
void add_tag_lattice(FSOBJECT* lattice, const sentence* s, const htagger* t, htagger_context* c);
// A classic tagger from its files (tokenizer, morphological dictionary,
// classifier, phrase table text, phrase automaton, syntax classes). Null
// when the tokenizer, dictionary or classifier cannot be loaded.
htagger* tagger_pipeline_new(const char* tokenizer_path, const char* dictionary_path,
                             const char* classifier_path, const char* phrase_table_path,
                             const char* phrase_automaton_path, const char* syntax_path);

// The classic body of the tagger file (versions 1 to 5). 1, or 0.
int write_classic_htagger(FILE* f, const htagger* t, uint32_t version);
// Reads the body into t; 0 after a part failed.
int read_classic_htagger(FILE* f, htagger* t, uint32_t version);
