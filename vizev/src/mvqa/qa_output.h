// The answer-results text, the reply of the question-answering service:
// "ANSWER_RESULTS", the number of answers, per answer its text, a relevance
// class from 0 to 5 and its documents (id, relevance, URL, title, date and
// the words of the context window the answer was found in), "END_RESULTS".
// Also the dump of a cont_result.
//
// Relevance class of a weight s against the maximum m: q = s / (m / 36)
// in single precision, rounded to the nearest integer (ties to even); the
// five-class rule gives 5 from q >= 25, 4 from 16, 3 from 9, 2 from 4, 1 from
// 1; the million rule gives 5 only from s >= 1,000,000 and otherwise at
// most 4.
//
// Sockets: "no socket" is QA_NO_SOCKET (-1) for every writer.
//
// Thread safety: the writers only read the list and the view.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct cont_result;

// The answers to write; rows indexed by answer position f, entries by
// (f, document position k).
struct qa_answer_list {
  uint32_t nb_answers = 0;
  uint32_t total_answers = 0;
  uint32_t max_weight = 0;
  std::vector<int32_t> answer_numbers;
  std::vector<int32_t> weights;
  std::vector<std::vector<int32_t>> answer_terms;  // index numbers, ended by 100000001
  std::vector<int32_t> nb_documents;
  std::vector<int32_t> total_documents;
  struct entry {
    uint32_t document = 0;
    uint32_t context = 0;  // window number within the document
    uint32_t relevance = 0;
  };
  std::vector<std::vector<entry>> document_entries;
};

// What the writers read from the term index of a collection.
struct answer_index_view {
  std::vector<std::string> term_texts;    // text of each term id
  std::vector<uint32_t> term_numbers;     // index number or kind (from 100000001) per term id
  std::vector<uint32_t> first_context;    // per document, its first window
  std::vector<uint32_t> context_offsets;  // per window, start in context_data (+ one end)
  std::vector<uint8_t> context_data;      // prefix varints, one term id per token
  std::vector<uint32_t> info_offsets;     // per document, start of its info text
  std::string info_text;                  // NUL-separated info texts of "KEY:value" lines
  std::string path_prefix;
  std::vector<std::string> urls;  // per document
  std::vector<uint32_t> dates;    // per document
};

int relevance_class_five(uint32_t s, uint32_t m);
int relevance_class_million(uint32_t s, uint32_t m);

// The whole text of the answers: URL from "PATH:" and the five-class rule,
// or (url_form) URL from "url=" and the million rule.
std::string format_answer_results(const qa_answer_list& list, const answer_index_view& view,
                                  bool url_form);
// Write the text onto socket first (unless QA_NO_SOCKET), then onto file
// (when given); with a path prefix, "PATH: <prefix>\n" goes to standard
// error. 1, or 0 when a write failed.
int write_answer_results(FILE* file, const qa_answer_list& list, const answer_index_view& view);
int write_answer_results_url(FILE* file, const qa_answer_list& list, const answer_index_view& view);
int write_answer_results_socket(FILE* file, const qa_answer_list& list,
                                const answer_index_view& view, int socket);
int write_answer_results_url_socket(FILE* file, const qa_answer_list& list,
                                    const answer_index_view& view, int socket);
void print_answer_results(const qa_answer_list& list, const answer_index_view& view);
// The streaming writer: each piece goes at once onto file (when given) and
// socket (unless QA_NO_SOCKET; after a failed write the socket is left
// alone). URL from the document's urls entry, date its dates number, the
// five-class rule, "REL" for the document relevance, the title cut after
// 993 characters, no "PATH:" line; a term without a variant in the window
// is written in its own text after "No case map for %d %s\n" on the
// diagnostic route. 1, or 0 when a write failed.
int stream_answer_results(FILE* file, const qa_answer_list& list, const answer_index_view& view,
                          int socket);

void display_cont_result(FILE* file, const cont_result* cr);

// Appends a formatted piece (at most 255 bytes) to out.
void qa_appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print_cont_result(const cont_result* cr);
