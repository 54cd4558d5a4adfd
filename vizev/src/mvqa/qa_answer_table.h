// qa_answer_table: the answers of a question-answering search, one entry per
// distinct answer (a term list, or a document in document-keyed use).
//
// Two uses fill a table:
// - accumulation (accumulate_qa_answers): the matches of one window add
//   their first weights to their answer and a seven-integer row each
//   (document, context offset, first weight, second weight, 0, start, end);
//   a match that only repeats a run of the question's own term ids founds
//   no answer;
// - candidates (add_candidate_qa_answer_table): one answer_candidate at a
//   time; per answer its best score (score x 1000 rounded ties-to-even, plus
//   the candidate's weight) and the windows of its candidates as context
//   records in one byte area of at most QA_CONTEXTS_MAX bytes.
//
// Context record: seven u32 (next record of the answer or 100000000,
// document, the window's first and second further value, start, end, third
// further value), the window's coded token block, the window's NUL-ended
// text. Coded token block, all prefix varints: the byte count that follows
// this first varint, the number c of distinct term ids, the ids in
// increasing order as differences, the number t of tokens, then per token
// its index among the distinct ids: one byte when c <= 256, else a varint.
//
// The QA_RESULT text lists the answers (heaviest first) with their context
// records.
//
// Thread safety: a table belongs to one search.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

struct alph_o;
struct answer_candidate;
struct cont_result;
struct qa_state;

inline constexpr uint32_t QA_CONTEXTS_MAX = 10000000;
inline constexpr int32_t QA_NO_RECORD = 100000000;

struct qa_answer_table {
  int32_t refcount = 0;
  int32_t owner = 0;
  // 0 none, 1 term not in vocabulary, 2 no content term, 3 no concept term
  int32_t status = 0;
  int32_t row_size = 28;
  uint32_t nb_answers = 0;
  std::vector<int32_t> weights;
  uint32_t keys_fill = 0;
  std::vector<std::vector<int32_t>> answer_terms;         // accumulation
  std::vector<std::vector<std::array<int32_t, 7>>> rows;  // accumulation
  int32_t keyed_by_document = 0;
  std::vector<int32_t> key_starts;                         // candidates
  std::vector<int32_t> keys;                               // candidates
  std::unordered_map<std::string, uint32_t> answer_index;  // key bytes -> answer
  std::vector<int32_t> order;
  std::vector<int32_t> chain_heads;  // candidates; QA_NO_RECORD when none
  uint32_t contexts_fill = 0;
  std::vector<int32_t> best_scores;  // pairs (answer, best score)
  uint32_t nb_best_scores = 0;
  std::string contexts;  // context records
};

qa_answer_table* new_qa_answer_table();
void free_qa_answer_table(qa_answer_table* table, int32_t owner);
void clear_qa_answer_table(qa_answer_table* table);
void accumulate_qa_answers(qa_answer_table* table, const cont_result* cr, const qa_state* qs);
// The answer of terms, or 100000000; allowed is 1 when it has one or may get
// one (it does not repeat a run of the question).
uint32_t find_answer_qa_answer_table(int* allowed, const qa_answer_table* table,
                                     const int32_t* terms, const qa_state* qs);
// 0 when terms occurs as a contiguous run of the question's term ids.
int is_not_in_question(const int32_t* terms, const qa_state* qs);
uint32_t add_answer_qa_answer_table(qa_answer_table* table, const int32_t* terms);
void add_candidate_qa_answer_table(qa_answer_table* table, const answer_candidate* c);
// Answers by weight (unsigned), heaviest first.
void order_qa_answer_table(qa_answer_table* table);

// The coded token block of a window of term ids.
std::string encode_window_block(const uint32_t* ids, uint32_t count);
// The term ids of a coded token block; false when it is malformed.
bool decode_window_block(std::vector<uint32_t>* ids, const uint8_t* block, size_t size);

// QA_RESULT texts. alphabet gives a term's text; case_map a term id's
// canonical id (may be null: every id is its own). The log text goes to
// standard error, the socket text to socket (unless QA_NO_SOCKET).
void write_qa_result(int socket, const qa_answer_table* table, alph_o* alphabet,
                     const std::vector<int32_t>* case_map);
void write_qa_result_range(int socket, const qa_answer_table* table, alph_o* alphabet,
                           const std::vector<int32_t>* case_map, int32_t first_answer,
                           int32_t last_answer, int32_t first_context, int32_t last_context);
int write_qa_result_file(FILE* file, const qa_answer_table* table, alph_o* alphabet,
                         const std::vector<int32_t>* case_map);
void print_qa_result(const qa_answer_table* table, alph_o* alphabet,
                     const std::vector<int32_t>* case_map);
// The texts the writers send: (standard error, socket) for the socket
// writers (range: all answers and records when first > last is not asked),
// the file text for write_qa_result_file.
struct qa_result_texts {
  std::string log;
  std::string socket;
};
qa_result_texts format_qa_result(const qa_answer_table* table, alph_o* alphabet,
                                 const std::vector<int32_t>* case_map, int32_t first_answer,
                                 int32_t last_answer, int32_t first_context, int32_t last_context);
std::string format_qa_result_file(const qa_answer_table* table, alph_o* alphabet,
                                  const std::vector<int32_t>* case_map);
// Relevance class of the socket writers: x = w * (1 / (m / 36)), no
// rounding.
int qa_result_class(uint32_t w, uint32_t m);
// The rows of an accumulated table, to a file or through the host's print
// route.
void display_qa_answer_rows(FILE* file, const qa_answer_table* table);
void print_qa_answer_rows(const qa_answer_table* table);
