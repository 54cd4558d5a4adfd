// qa_query: what a question asks of the term index: mandatory terms,
// weighted terms (each also per document), a pattern automaton and four
// bounds, read from the line-oriented query text (qa_query_text.h); and the
// builders that write that text from a question.
//
// Term texts are looked up in the query's vocabulary without adding:
// mandatory terms that it lacks are reported and flagged, pattern terms it
// lacks get ids of the request (they match nothing).
//
// Thread safety: a query belongs to one request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mvqa/qa_pattern.h"

struct FSOBJECT;
struct qa_config;
struct qa_cursor_set;
struct question;
struct syndic;
struct syndic_question;
struct syndic_work;

struct qa_pattern_holder {
  FSOBJECT* pattern = nullptr;  // one reference
  uint32_t vocabulary_limit = 0;
};

struct qa_query {
  int32_t refcount = 0;
  int32_t owner = 0;
  qa_pattern_holder holder;
  int32_t pattern_flag = 0;
  qa_cursor_set* cursors = nullptr;
  qa_vocabulary vocabulary;  // terms: one count when set
  int32_t not_found = 0;
  std::vector<uint32_t> mandatory;
  std::vector<uint32_t> weight_terms;
  std::vector<float> weights;
  std::vector<uint32_t> doc_mandatory;
  std::vector<uint32_t> doc_weight_terms;
  std::vector<float> doc_weights;
  int32_t docs = 0;
  int32_t bounds[4] = {0, 2, 0, 2};
};

qa_query* new_qa_query();
// Owner first, then count; at the last release the lists, the vocabulary,
// the pattern and the cursor set.
void free_qa_query(qa_query* query, int32_t owner);
// Not-found flag, the four counts and the docs flag to 0.
void reset_qa_query(qa_query* query);
// Sets the vocabulary (one count taken; the previous one released).
void set_vocabulary_qa_query(qa_query* query, alph_o* terms, const uint32_t* kinds,
                             uint32_t nb_kinds);
// Reads the query text (see qa_query_text.h for the keywords) until "ENDQ"
// or its end. Writes "RAW INPUT: %s\n" and "TERM_NOT_FOUND: %s\n" /
// "TERM_NOT_FOUND_HERE3: %s\n" for missing mandatory terms through the
// diagnostic route. Returns 1.
int parse_qa_query_text(qa_query* query, const char* text);
// Compiles a pattern expression (elements "<term/weight/flag>",
// juxtaposition, "|", postfix "?", "+", "*", parentheses, blanks ignored)
// into a three-band automaton stored in the holder, band 0's default
// symbol "?". Returns 1, or 0 (holder unchanged) when the expression does
// not parse.
int compile_qa_query_pattern(qa_pattern_holder* holder, const char* text,
                             qa_vocabulary* vocabulary);

// Term groups "[words:tag]".
struct term_group {
  std::string words;
  std::string tag;
};
struct term_group_list {
  uint32_t count = 0;
  uint32_t high_water = 0;
  std::vector<term_group> groups;
};
// 1 when item is "[" words ":" tag "]" (the "]" reached); 0 otherwise.
int parse_term_group(term_group* group, const char* item);
// Empties the list, then adds every well-formed item of the ","-separated
// text; returns the number added.
uint32_t parse_term_groups(term_group_list* list, const char* text);
// Slot i (null beyond the slots ever filled); copied into copy when given.
const term_group* get_term_group(term_group* copy, uint32_t i, const term_group_list* list);
// For a group tagged exactly "AFF": the question's equivalent wordings
// (generate_equic_syndic, mode 1). Returns 0.
int apply_syndic_aff(syndic_question* question, const term_group* group, const syndic* dict,
                     syndic_work* work);

// The question's words: lower-cased, question-class stretches taken out
// (their class texts kept), tokenized, noise words dropped. Returns the
// word count; the words are stored in words.
uint32_t analyze_question_words(std::vector<std::string>* words, std::string* classes,
                                const char* text, const qa_config* config);
// The same, with the first field of the class texts written where the
// first class stretch began (so it is kept as a word).
uint32_t analyze_question_words_marked(std::vector<std::string>* words, std::string* classes,
                                       const char* text, const qa_config* config);
// The "key,pattern" lines of "<dir>/<name>.concepts" whose key is the first
// field of the class texts, appended to out. Lines without "," are passed
// over; a missing file adds nothing.
void append_concept_patterns(std::string* out, const std::string& classes, const char* dir,
                             const char* name);
// plain != 0: the kept words separated by blanks. Otherwise
// "PLUS_TERMS:" words ",", "\nWEIGHT_TERMS:\nPAT: " and the matching
// concept patterns. Returns the word count.
uint32_t write_question_query_text(std::string* out, const char* text, const qa_config* config,
                                   const char* dir, const char* name, int plain);
// write_question_query_text then parse_qa_query_text. Returns the word
// count.
uint32_t question_to_qa_query(qa_query* query, const char* text, const qa_config* config,
                              const char* dir, const char* name);
