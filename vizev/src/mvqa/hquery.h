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

struct answer_candidate;
struct cont_result;
struct hterm_info;
struct qa_query;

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
