// The records of one question-answering request: the request state
// (qa_state), the answers handed back (qa_result), the line-oriented answer
// request text ("GSEARCH:", "ANSWER_RANGE:", "DOC_RANGE:", "ENDQ") with its
// readers, the matches of a pattern in one context window (cont_result) and
// one match offered to an answer table (answer_candidate).
//
// Term lists are ended by QA_LIST_END (100000001).
//
// Socket readers: "no socket" is QA_NO_SOCKET (-1), since descriptor 0 is a
// valid socket. Lines from a peer are bounded (QA_REQUEST_MAX_LINE) and so is
// the whole request (QA_REQUEST_MAX_BYTES); past either bound the reader
// shuts the connection down and reports nothing read.
//
// Thread safety: every record belongs to one request at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct answer_set;
struct qa_pattern;
struct term_slots;

inline constexpr int32_t QA_LIST_END = 100000001;
inline constexpr int QA_NO_SOCKET = -1;
inline constexpr size_t QA_REQUEST_MAX_LINE = 4096;
inline constexpr size_t QA_REQUEST_MAX_BYTES = 65536;

// Number of ids before the QA_LIST_END of a term list.
inline size_t qa_list_length(const int32_t* terms) {
  size_t n = 0;
  while (terms[n] != QA_LIST_END) ++n;
  return n;
}

struct qa_state {
  int32_t refcount = 0;
  int32_t owner = 0;
  // 0 nothing yet, 1 error (final), 2 pattern prepared, 3 question to
  // prepare, 4 no pattern could be prepared.
  int32_t status = 0;
  int32_t first_answer = 0;
  int32_t last_answer = 0;  // inclusive
  int32_t first_document = 0;
  int32_t end_document = 0;  // exclusive
  std::string question;
  std::string query;
  std::vector<int32_t> term_ids;  // ended by QA_LIST_END
  term_slots* slots = nullptr;    // one reference
  qa_pattern* pattern = nullptr;  // owned
  int32_t use_concepts = 0;
  int32_t all_concepts = 0;
  int32_t nb_concepts = 0;
  std::vector<std::string> concepts;
  int32_t template_mode = 0;
  int32_t max_instances = 20;
  int32_t max_concepts = 10;
  std::vector<uint8_t> concept_flags;  // byte t: term id t is requested
  uint32_t nb_concept_flags = 0;
  std::string bsearch_and;
  // The names of the fields whose contexts the question's words are looked
  // for in (a request's FIELDS); empty: every field.
  std::vector<std::string> fields;
};

qa_state* new_qa_state();
// Owner first, then count; at the last release the pattern, the slots and
// the record.
void free_qa_state(qa_state* qs, int32_t owner);
// Clears the concept selection, the boolean constraint and the template
// mode and restores the limits (20 instances, 10 concepts); the status, the
// ranges, the question texts, the term ids, pattern and slots stay.
void reset_qa_state(qa_state* qs);
// Status 1 is final; 2 does not replace 3; other values than 1, 2, 3 are
// ignored.
void set_status_qa_state(qa_state* qs, int32_t s);

struct qa_result {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t nb_answers = 0;
  uint32_t total_answers = 0;
  uint32_t max_weight = 0;
  std::vector<int32_t> answer_numbers;
  std::vector<int32_t> weights;
  std::vector<std::string> answer_texts;
  std::vector<int32_t> nb_documents;
  std::vector<int32_t> total_documents;
  std::vector<std::vector<int32_t>> document_relevances;
  std::vector<std::vector<std::string>> document_infos;
  std::vector<std::vector<std::string>> document_urls;
  std::vector<std::vector<std::string>> document_contexts;
  std::string debug_text;
  answer_set* answers = nullptr;  // owned
};

qa_result* new_qa_result();
void free_qa_result(qa_result* qr, int32_t owner);
// Counts 0, debug text empty, answer set reset; the lists keep their entries.
void reset_qa_result(qa_result* qr);

struct answer_request_line {
  int32_t kind = 0;  // 1 GSEARCH:, 2 ANSWER_RANGE:, 3 DOC_RANGE:
  std::string text;
  int32_t first = 0;
  int32_t second = 0;
  int32_t refcount = 0;
  int32_t owner = 0;
};

answer_request_line* new_answer_request_line();
void free_answer_request_line(answer_request_line* line, int32_t owner);
// One line (without its line feed): 1 when valid; end becomes 1 for "ENDQ".
int parse_answer_request_line(answer_request_line* line, const char* text, int* end);
// Applies the lines of text to qs; 0 when a line was invalid or text
// followed the point where reading stopped (status 1 in the latter case).
int parse_answer_request(qa_state* qs, const char* text);
// Lines of file (CR and LF removed), each written followed by "\n", up to
// and including the first line that begins with "ENDQ". 1 when a line was
// read.
int read_answer_request_file(std::string* out, FILE* file);
// From file when given, else from socket (unless QA_NO_SOCKET): lines up to
// a line feed, which is dropped (a CR before it stays). A line cut short by
// the peer is not written. A line or request past its bound shuts the
// connection down and leaves out empty (result 0).
int read_answer_request(std::string* out, FILE* file, int socket);

struct cont_result {
  uint32_t count = 0;
  std::vector<std::vector<int32_t>> term_lists;  // each ended by QA_LIST_END
  std::vector<int32_t> starts;
  std::vector<int32_t> ends;
  std::vector<int32_t> first_weights;
  std::vector<int32_t> second_weights;
  int32_t document = 0;
  int32_t context_offset = 0;
  int32_t document_weight = 0;
  int32_t context_weight = 0;
};

cont_result* new_cont_result();
void free_cont_result(cont_result* cr, int32_t owner);
void clear_cont_result(cont_result* cr);
// A match with the same term list keeps the values of the larger first
// weight (unsigned comparison; an equal weight keeps the first); a new list
// is appended.
void add_cont_result(cont_result* cr, int32_t first_weight, int32_t second_weight,
                     const int32_t* terms, int32_t start, int32_t end);

struct qa_answer_table;
struct hquery_text;

struct answer_candidate {
  int32_t refcount = 0;
  int32_t owner = 0;
  float score = 0.0f;
  int32_t weight = 0;
  std::vector<int32_t> term_list;  // ended by QA_LIST_END
  qa_answer_table* table = nullptr;
  hquery_text* window = nullptr;
  int32_t keyed_by_document = 0;
  int32_t start = 0;
  int32_t end = 0;
};

answer_candidate* new_answer_candidate();
void free_answer_candidate(answer_candidate* c, int32_t owner);
void clear_answer_candidate(answer_candidate* c);
void set_answer_candidate(answer_candidate* c, int32_t weight, const int32_t* terms);
