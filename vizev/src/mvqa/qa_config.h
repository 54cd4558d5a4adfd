// qa_config: the question-answering configuration of one collection, loaded
// from a directory of resource files: noise words "<name>.noise", an
// optional tokenizer "tkzo.bin", question patterns ("<name>.qpattern" and
// the class matcher "qpattern.cm"), an optional language package
// "english.tlp" with its context "tlp_context.config"; the router attaches
// the synonym dictionary. With it a question becomes a list of term slots:
// the stretch that a question class matches becomes one slot holding the
// class name, every other word that is not a noise word a word slot, whose
// alternatives are the word's variants from the language package.
//
// Thread safety: read-only once loaded.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

struct clmatcher;
struct language_pkg;
struct language_pkg_context;
struct language_pkg_work;
struct syndic;
struct syndic_question;
struct syndic_work;
struct term_list;
struct tokenizer_o;

struct qa_int_pair {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t first = 0;
  int32_t second = 5;
};
void set_qa_int_pair(qa_int_pair* pair, int32_t first, int32_t second);

struct qa_config {
  int32_t refcount = 0;
  int32_t owner = 0;
  int32_t noise_loaded = 0;
  std::unordered_set<std::string> noise_words;
  tokenizer_o* tokenizer = nullptr;  // one count
  int32_t has_question_patterns = 0;
  clmatcher* question_patterns = nullptr;  // one count
  syndic* dict = nullptr;                  // attached by the router; one count
  qa_int_pair* pair = nullptr;
  language_pkg* package = nullptr;                  // one count, or null
  language_pkg_context* package_context = nullptr;  // one count
};

// Loads the configuration of collection `name` from dir. Null without a
// message when "<name>.noise" cannot be opened; null after raising code 0
// "Unknown file type in tkzo.bin\n" when tkzo.bin is not a tokenizer file
// (or the tokenizer reader's message), the class matcher loader's message,
// or the language package loader's when english.tlp is there but does not
// load (a missing english.tlp leaves the configuration without a package;
// the context of a missing tlp_context.config is empty). The notices
// "external tokenizer: tkzo.bin\n\n" and "simple tokenizer\n\n" go through
// the diagnostic route. Caller owns the result (free_qa_config).
qa_config* load_qa_config(const char* dir, const char* name);
// Owner first, then count; at the last release every member.
void free_qa_config(qa_config* config, int32_t owner);

// Per-request resources of a collection: the synonym-dictionary scratch.
struct qa_collection {
  int32_t refcount = 0;
  int32_t owner = 0;
  syndic_work* work = nullptr;
  language_pkg_work* package_work = nullptr;  // made on the first word analysis
};
qa_collection* new_qa_collection();
void free_qa_collection(qa_collection* collection, int32_t owner);

// The analysed question: its term slots, its synonym-dictionary side and
// the results of the last word analysis.
struct question {
  int32_t refcount = 0;
  int32_t owner = 0;
  term_list* terms = nullptr;
  syndic_question* dict_side = nullptr;
  uint32_t word_count = 0;
  uint32_t match_count = 0;
  std::string lower_text;
};
question* new_question();
void free_question(question* q, int32_t owner);

// Fills the question's term list from text: false (empty list) when the
// configuration has no question patterns or no question class matches;
// true otherwise, also for a text without tokens. Each word slot holds the
// word, then, with a language package, every variant the package's
// analysis gives (the word itself among them).
bool extract_question_terms(question* q, const char* text, const qa_config* config,
                            qa_collection* collection);
// parse_syndic with the question's dictionary side, the configuration's
// dictionary and the collection's scratch; false without a dictionary.
bool parse_syndic_question(question* q, const char* text, const qa_config* config,
                           qa_collection* collection);
// When the record's second word is 1: the equivalent wordings of the parsed
// question (generate_equic_syndic, mode 1, with the same three); nothing
// otherwise, or without a dictionary. The record's first word is not read.
// Returns 1.
int generate_equic_syndic_question(const uint32_t* record, question* q, const qa_config* config,
                                   qa_collection* collection);
