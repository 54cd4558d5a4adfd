// hquery: matching a question pattern over a window of term ids. A window
// (hquery_text) keeps its distinct term ids (the local alphabet, in
// increasing order), per position the local index of its term, whether it is
// a content term, a skip symbol ("SKIP<n>": n terms left out) or neither
// (the NHUM symbol), and the window's place and coded form for the answer
// table.
//
// Matching explores, from every start position, the items [position,
// state, score, content terms ...] that the pattern automaton reaches; each
// distinct item is explored once. An item in an accepting state is a match:
// weight = score + start - position, its content terms the answer.
//
// Thread safety: a window and its matcher belong to one request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct alph_o;
struct answer_candidate;
struct cont_result;
struct hterm_info;
struct qa_answer_table;
struct qa_query;
struct qa_state;
struct qa_vocabulary;
struct qa_work;
struct tokenizer_o;

struct hquery_text {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t nb_local_terms = 0;
  std::vector<uint32_t> local_terms;  // distinct ids, increasing
  uint32_t length = 0;
  std::vector<uint8_t> content;        // per position
  std::vector<uint8_t> skip;           // per position
  std::vector<uint32_t> skip_length;   // per position
  std::vector<uint32_t> sequence;      // per position, index in local_terms
  const std::string* block = nullptr;  // coded token block; not owned
  uint32_t document = 0;
  uint32_t context_offset = 0;
  uint32_t values[3] = {0, 0, 0};  // further values stored with a context
  const char* text = nullptr;      // the window's text; not owned
  alph_o* vocabulary = nullptr;    // term texts for the display; not owned
};

// The terms of a window as the search's term occurrences give them: per
// position the term id itself, its content and skip flags and skip length.
struct qa_term_occurrences {
  uint32_t length = 0;
  std::vector<uint8_t> content;
  std::vector<uint8_t> skip;
  std::vector<uint32_t> skip_length;
  std::vector<uint32_t> terms;
  uint32_t document = 0;
  uint32_t context_offset = 0;
};

hquery_text* new_hquery_text();
void free_hquery_text(hquery_text* text, int32_t owner);
void set_hquery_text(hquery_text* text, const uint32_t* ids, uint32_t count,
                     const hterm_info* info);
void update_hquery_text_position(hquery_text* text, uint32_t position, const hterm_info* info);
// Appends the term of every content position in [from, to); their number.
uint32_t collect_content_terms(std::vector<int32_t>* out, uint32_t from, uint32_t to,
                               const hquery_text* text);
// 1 when a match covers the window from a start position to its end. Each
// match is set into the candidate and, when the candidate names a table,
// added to it.
int match_hquery_text(answer_candidate* candidate, const hquery_text* text, const qa_query* query);
// The same, every match added to result.
int match_hquery_text_cont(cont_result* result, const hquery_text* text, const qa_query* query);
// 0 when a mandatory term is missing from the window, else the score of the
// weight terms present and match_hquery_text.
int score_hquery_text(answer_candidate* candidate, const qa_query* query, const hquery_text* text);
// Matches the query's pattern over the occurrences into the work area's
// cont_result (cleared first, with their document and context offset),
// following every transition of a term (a content position follows only
// its term's, another position only the default symbol's) and exploring
// every start position, then folds the matches into the table
// (accumulate_qa_answers with the question's state). Item term lists grow
// as needed. Returns 0.
int apply_hquery_pattern_tocc(qa_answer_table* table, const qa_term_occurrences* occurrences,
                              const qa_query* query, const qa_state* qs, qa_work* work);

// "HTEXT, NB_LOCAL_TERMS n\n", "LOCAL ALPHABET:" and the local terms'
// texts separated by ",", "\n", "SEQUENCE (n TERMS):" and each position's
// term text separated by ",", "\n" (texts from the window's vocabulary).
void display_hquery_text(FILE* file, const hquery_text* text);
void print_hquery_text(const hquery_text* text);
// "HQUERY\n", "BOUNDS: a b c d\n", "n mandatory terms: " and their texts
// separated by ",", "\n", "n weight terms: " and "text:weight" separated by
// ",", "\n", then "PATTERN:\n" and the automaton (display_fso, level 1) or
// "NO PATTERN\n". Term texts from the query's vocabulary.
void display_qa_query(FILE* file, const qa_query* query);
void print_qa_query(const qa_query* query);

// Makes the query ready for the request: the term cursors of the state's
// pattern (an EXACT pattern: one group per term slot with a cursor per
// alternative that is a term of the index; otherwise the SCRAMBLE slots'
// term groups, with the kind checks of the SCRAMBLE compiler written through
// the diagnostic route), the state's compiled automaton as the query's
// pattern (one more reference), and the state's term ids from the
// question's tokens (100000000 for a token the vocabulary lacks, then
// 100000001). False when a SCRAMBLE pattern had no slot, no concept or a
// kind fault ("No concept found\n", "Inconsistent term types: %s %d\n",
// "No exemplars of term found: %s\n"); the query is prepared with what was
// collected in every case.
bool prepare_qa_query(qa_query* query, qa_state* qs, qa_vocabulary* index, tokenizer_o* tokenizer);
// The query's pattern made from its mandatory terms T and the values V of
// its document mandatory list beside them: a term whose value is 1024 or
// more is an anchor that every match passes through; the terms between
// anchors are optional, in order, a term reachable from an earlier one only
// when their values differ, with any terms between them; the terms after
// the last anchor are optional and may be separated by other terms when
// their values differ from the last term's. Labels (term, 1.0, 1) for
// anchors, (term, 1.0, 0) otherwise, ("?", 0.0, 0) for any term.
void build_mandatory_pattern_qa_query(qa_query* query);
