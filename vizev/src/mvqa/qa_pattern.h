// Question patterns: what an answer passage must look like.
//
// Three textual forms: "FSO[" (an automaton in text form, only recognised
// here), "SCRAMBLE[" (the question's words as slots) and "EXACT[" (word
// sequences followed by rewrite rules "[s/word/replacement,...]"). A parsed
// pattern compiles into a three-band automaton over the collection's term
// vocabulary: band 0 the term, band 1 a float weight, band 2 an integer
// flag; band 0's default symbol is the term "?" (any term for the matchers);
// accepting states have type 5.
//
// The vocabulary is read-only: words a pattern names that it lacks get ids
// of the request (qa_vocabulary), past the vocabulary's ids, so that they
// match no occurrence and the shared vocabulary never grows.
//
// Thread safety: a pattern belongs to one request; the vocabulary's
// alphabet and kind table may be shared.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct alph_o;
struct FSOBJECT;
struct syndic;
struct syndic_question;
struct syndic_work;
struct term_list;

// The term vocabulary of a collection with its kinds (a value below
// 100000000 is the term's number in the index, 100000004 a concept term,
// 100000001 to 100000003 terms that patterns ignore), and the words of one
// request that it lacks.
struct qa_vocabulary {
  alph_o* terms = nullptr;          // not owned
  const uint32_t* kinds = nullptr;  // indexed by term id; not owned
  uint32_t nb_kinds = 0;
  std::vector<std::string> request_words;
  std::unordered_map<std::string, uint32_t> request_ids;
};

// The term's id in the vocabulary, or MV_NONE.
uint32_t find_qa_vocabulary(qa_vocabulary* v, const char* text);
// The term's id, or an id of the request when the vocabulary lacks it.
uint32_t lookup_qa_vocabulary(qa_vocabulary* v, const char* text);
// The text of an id (vocabulary or request); empty when unknown.
std::string text_qa_vocabulary(qa_vocabulary* v, uint32_t id);
// The kind of a vocabulary id; MV_NONE for request ids and ids past the table.
uint32_t kind_qa_vocabulary(const qa_vocabulary* v, uint32_t id);

// What a word of a question slot stands for in the question query.
enum qa_slot_kind { QA_SLOT_NONE = -1, QA_SLOT_TERM = 0, QA_SLOT_CONCEPT = 1, QA_SLOT_IGNORED = 2 };
// The slot kind of a vocabulary id's kind: QA_SLOT_NONE for a vocabulary
// term without a kind (not indexed).
qa_slot_kind slot_kind_qa_vocabulary(uint32_t kind);

// An empty three-band automaton over the vocabulary, a float and an integer
// alphabet. Caller owns one reference (release slot). Null when memory ran
// out.
FSOBJECT* new_qa_pattern_fso(qa_vocabulary* v);
// Band 0's default symbol becomes the id of "?" (default band 0).
void set_qa_pattern_default(FSOBJECT* fso, qa_vocabulary* v);

struct parsed_pattern {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t type = 0;  // 1 SCRAMBLE[, 2 EXACT[, 3 FSO[
  std::string scramble_text;
  uint32_t nb_slots = 0;
  std::vector<std::vector<std::string>> slot_words;
  std::vector<std::vector<int32_t>> values;
  std::vector<std::vector<int32_t>> marks;
  std::vector<uint32_t> nb_alternatives;
  uint32_t nb_groups = 0;
  std::vector<uint32_t> group_sizes;
  std::vector<std::vector<std::string>> group_words;
  uint32_t nb_rules = 0;
  std::vector<uint32_t> rule_sizes;
  std::vector<std::vector<std::string>> rules;  // [0] the word, then replacements
};

parsed_pattern* new_parsed_pattern();
void free_parsed_pattern(parsed_pattern* parsed, int32_t owner);

struct qa_pattern {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t compiled = 0;
  std::string pattern_text;
  std::string second_pattern_text;
  uint32_t has_second_pattern = 0;
  parsed_pattern* parsed = nullptr;
  FSOBJECT* match_fso = nullptr;
  FSOBJECT* work_fso = nullptr;
  FSOBJECT* exact_fso = nullptr;
  FSOBJECT* scramble_fso = nullptr;
};

qa_pattern* new_qa_pattern();
// Owner first, then count; at the last release frees the texts, the parse
// and each automaton.
void free_qa_pattern(qa_pattern* pattern, int32_t owner);
void reset_qa_pattern(qa_pattern* pattern);

// 1 when the text was taken (always for FSO[ and EXACT[, for SCRAMBLE[ when
// it has no syntax fault), 0 otherwise; sets the type whenever the text
// starts with one of the keywords.
int parse_pattern_string(parsed_pattern* parsed, const char* text);
// The replacements of the first rule whose word equals word, stored from
// position 0 of out; returns their number (0 when no rule matches).
uint32_t lookup_pattern_macro(std::vector<std::string>* out, const char* word,
                              const parsed_pattern* parsed);

// Writes "EXACT[" and one group per equivalent wording of the question,
// then the three fixed rewrite rules, into the primary text.
void build_exact_pattern(qa_pattern* pattern, syndic_question* question, const syndic* dict,
                         syndic_work* work);
// Writes "SCRAMBLE[...]" from the term list into the second text
// (has_second_pattern 1) when second is not 0, else into the primary text.
void build_scramble_pattern(qa_pattern* pattern, const term_list* list, int second);

// Compiles the pattern texts into match_fso. Returns 1 (also when the text
// is not a pattern: compiled then stays 0).
int compile_qa_pattern(qa_pattern* pattern, qa_vocabulary* vocabulary);
int compile_exact_pattern(qa_pattern* pattern, qa_vocabulary* vocabulary,
                          const parsed_pattern* parsed);
// 1, or 0 after it reported a fault through the diagnostic route (p_diag):
// "Inconsistent term types: %s %d\n", "No exemplars of term found: %s\n",
// "No concept found\n". The automaton holds what was collected either way.
int compile_scramble_pattern(qa_pattern* pattern, qa_vocabulary* vocabulary,
                             const parsed_pattern* parsed);
