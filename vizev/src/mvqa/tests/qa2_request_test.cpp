// Request state, answer request texts and their readers, window matches.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "mvqa/qa_answers.h"
#include "mvqa/qa_request.h"

namespace {

// Answer request texts are parsed into a qa_state, read from files and sockets, and followed by
// checks of the containers for matches, candidates and results. A request_case row holds a text,
// the status set before parsing and the values expected afterwards, and a new state is made for
// each row. The readers gather text up to and including the ENDQ line; turning it into fields is
// left to parse_answer_request. Term lists end with QA_LIST_END throughout.
struct request_case {
  const char* text;
  int32_t status_before;
  int result;
  int32_t status;
  const char* question;
  int32_t first_answer, last_answer, first_document, end_document;
};

TEST(QaRequest, AnswerRequestTexts) {
  // An answer range is kept as first and last, but a document range is a start and a count:
  // "DOC_RANGE:2-3" gives first 2 and end 2 + 3 = 5. Missing or unreadable numbers count as 0, so
  // "-7" gives 0 and 7.
  const request_case cases[] = {
      {"GSEARCH:who\nANSWER_RANGE:0-4\nDOC_RANGE:2-3\nENDQ\n", 0, 1, 3, "who", 0, 4, 2, 5},
      // Invalid last line: result 0, status unchanged.
      {"GSEARCH:q\nANSWER_RANGE:5", 0, 0, 3, "q", 0, 0, 0, 0},
      // Text after ENDQ: status 1, the question not taken.
      {"ENDQ\nGSEARCH:x\n", 0, 0, 1, "", 0, 0, 0, 0},
      {"DOC_RANGE:-7\n", 0, 1, 0, "", 0, 0, 0, 7},
      {"ANSWER_RANGE: 3 - 9\n", 0, 1, 0, "", 3, 9, 0, 0},
      {"", 0, 1, 0, "", 0, 0, 0, 0},
      // Carriage returns stay at the end of the question only.
      {"GSEARCH:who\r\nANSWER_RANGE:1-2\r\nENDQ\r\n", 0, 1, 3, "who\r", 1, 2, 0, 0},
      // An invalid line followed by more text: status 1, lines before applied.
      {"ANSWER_RANGE:1-2\nbad\nDOC_RANGE:1-1\n", 0, 0, 1, "", 1, 2, 0, 0},
      {"\nGSEARCH:x\n", 0, 0, 1, "", 0, 0, 0, 0},
      // A question does not lift status 1.
      {"GSEARCH:who\n", 1, 1, 1, "who", 0, 0, 0, 0},
      {"gsearch:who\n", 0, 0, 0, "", 0, 0, 0, 0},
      {"DOC_RANGE:x-y\n", 0, 1, 0, "", 0, 0, 0, 0},
  };
  for (const request_case& c : cases) {
    SCOPED_TRACE(c.text);
    qa_state* qs = new_qa_state();
    qs->status = c.status_before;
    EXPECT_EQ(parse_answer_request(qs, c.text), c.result);
    EXPECT_EQ(qs->status, c.status);
    EXPECT_EQ(qs->question, c.question);
    EXPECT_EQ(qs->query, c.question);
    EXPECT_EQ(qs->first_answer, c.first_answer);
    EXPECT_EQ(qs->last_answer, c.last_answer);
    EXPECT_EQ(qs->first_document, c.first_document);
    EXPECT_EQ(qs->end_document, c.end_document);
    free_qa_state(qs, 0);
  }
}

TEST(QaRequest, StatusRulesAndReset) {
  qa_state* qs = new_qa_state();
  // Rows are status before, status set, status after. Status 1 holds against 2 and 3, 3 holds
  // against 2 and 4, and the value 7 is ignored, so 2 stays 2.
  const int32_t table[][3] = {{0, 2, 2}, {3, 2, 3}, {2, 3, 3}, {1, 3, 1}, {1, 2, 1},
                              {4, 1, 1}, {2, 7, 2}, {0, 0, 0}, {3, 4, 3}};
  for (const auto& row : table) {
    qs->status = row[0];
    set_status_qa_state(qs, row[1]);
    EXPECT_EQ(qs->status, row[2]) << row[0] << " <- " << row[1];
  }
  qs->status = 2;
  qs->use_concepts = qs->all_concepts = 1;
  qs->concepts = {"PERSON", "PLACE"};
  qs->nb_concepts = 2;
  qs->concept_flags.assign(100, 0);
  qs->concept_flags[7] = qs->concept_flags[40] = 1;
  // One past the highest flag set, 40, so a reset that clears the flags below this count reaches
  // both.
  qs->nb_concept_flags = 41;
  qs->max_instances = qs->max_concepts = 3;
  qs->template_mode = 1;
  qs->bsearch_and = "a AND b";
  qs->question = "who";
  reset_qa_state(qs);
  EXPECT_EQ(qs->use_concepts + qs->all_concepts + qs->nb_concepts + qs->template_mode, 0);
  EXPECT_TRUE(qs->concepts.empty());
  EXPECT_EQ(std::count(qs->concept_flags.begin(), qs->concept_flags.end(), 1), 0);
  EXPECT_EQ(qs->nb_concept_flags, 0u);
  // The limits return to 20 and 10, not to 0.
  EXPECT_EQ(qs->max_instances, 20);
  EXPECT_EQ(qs->max_concepts, 10);
  EXPECT_TRUE(qs->bsearch_and.empty());
  // Status and question outlive the reset, so code that reuses a state has to replace them itself.
  EXPECT_EQ(qs->status, 2);
  EXPECT_EQ(qs->question, "who");
  free_qa_state(qs, 0);
}

TEST(QaRequest, LineParser) {
  answer_request_line* line = new_answer_request_line();
  // Starts at a value that is neither 0 nor 1, which shows that the parser writes the flag itself.
  int end = 7;
  EXPECT_EQ(parse_answer_request_line(line, "ENDQ trailing", &end), 1);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(line->kind, 0);
  // 4294967297 is 2^32 + 1, so 1 remains in the low 32 bits.
  EXPECT_EQ(parse_answer_request_line(line, "ANSWER_RANGE:4294967297-12", &end), 1);
  EXPECT_EQ(end, 0);
  EXPECT_EQ(line->first, 1);  // a 32-bit long keeps the low bits
  EXPECT_EQ(line->second, 12);
  // The hyphen is required even though the numbers around it may be missing.
  EXPECT_EQ(parse_answer_request_line(line, "DOC_RANGE:3", &end), 0);
  free_answer_request_line(line, 0);
}

TEST(QaRequest, FileReaderStopsAfterEndq) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("GSEARCH:who\r\nANSWER_RANGE:0-4\nENDQ and more\nGSEARCH:no\n", f);
  std::rewind(f);
  std::string out = "old";
  EXPECT_EQ(read_answer_request(&out, f, QA_NO_SOCKET), 1);
  // From a file the carriage return is dropped, while the socket reader keeps it. The ENDQ line is
  // kept whole, with its trailing words.
  EXPECT_EQ(out, "GSEARCH:who\nANSWER_RANGE:0-4\nENDQ and more\n");
  std::fclose(f);
  f = std::tmpfile();
  EXPECT_EQ(read_answer_request_file(&out, f), 0);
  EXPECT_EQ(out, "");
  std::fclose(f);
  EXPECT_EQ(read_answer_request(&out, nullptr, QA_NO_SOCKET), 0);
}

// Sends text on one end of a socket pair (then closes it) and reads the
// request from the other.
int read_from_peer(const std::string& text, std::string* out) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  // Sending runs in its own thread because a text larger than the socket buffer would block until
  // the other end reads. The lambda refers to text, which stays valid because the thread is joined
  // before the function returns.
  std::thread writer([&text, fd = fds[0]] {
    size_t done = 0;
    // send may take part of the data, so the loop goes on from the bytes already sent.
    while (done < text.size()) {
      ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Closing gives the reader its end of input; a text without ENDQ would otherwise leave it
    // waiting.
    close(fd);
  });
  int r = read_answer_request(out, nullptr, fds[1]);
  writer.join();
  close(fds[1]);
  return r;
}

TEST(QaRequest, SocketReaderBoundsAndCutLines) {
  std::string out;
  EXPECT_EQ(read_from_peer("GSEARCH:who\r\nENDQ\nextra\n", &out), 1);
  EXPECT_EQ(out, "GSEARCH:who\r\nENDQ\n");
  // The last line has no newline when the peer closes, so it is dropped and the complete line
  // before it is kept.
  EXPECT_EQ(read_from_peer("GSEARCH:who\nANSWER_RAN", &out), 1);
  EXPECT_EQ(out, "GSEARCH:who\n");
  EXPECT_EQ(read_from_peer("", &out), 0);
  // With the 8 characters of "GSEARCH:" in front, the line is 8 over the limit.
  std::string line(QA_REQUEST_MAX_LINE, 'x');
  EXPECT_EQ(read_from_peer("GSEARCH:" + line + "\nENDQ\n", &out), 0);
  EXPECT_EQ(out, "");
  std::string many;
  while (many.size() <= QA_REQUEST_MAX_BYTES) many += "ANSWER_RANGE:1-2\n";
  // The lines are short here, so it is the bound on total bytes that refuses the text, and nothing
  // of it is handed back.
  EXPECT_EQ(read_from_peer(many, &out), 0);
  EXPECT_EQ(out, "");
  // Leaves room for the 8 characters of "GSEARCH:", so the line is exactly as long as allowed.
  std::string fits(QA_REQUEST_MAX_LINE - 8, 'y');
  EXPECT_EQ(read_from_peer("GSEARCH:" + fits + "\nENDQ\n", &out), 1);
}

TEST(QaRequest, ContResultKeepsTheBestOfEqualLists) {
  cont_result* cr = new_cont_result();
  const int32_t ab[] = {7, 9, QA_LIST_END};
  const int32_t a[] = {7, QA_LIST_END};
  add_cont_result(cr, 10, 1, ab, 2, 3);
  add_cont_result(cr, 10, 2, ab, 4, 5);  // equal weight keeps the first values
  EXPECT_EQ(cr->count, 1u);
  EXPECT_EQ(cr->starts[0], 2);
  // A greater weight replaces the whole entry, with second weight, start and end, and the count
  // stays 1.
  add_cont_result(cr, 12, 3, ab, 6, 7);
  EXPECT_EQ(cr->first_weights[0], 12);
  EXPECT_EQ(cr->second_weights[0], 3);
  EXPECT_EQ(cr->ends[0], 7);
  add_cont_result(cr, -1, 0, ab, 8, 8);  // unsigned: -1 is the largest
  EXPECT_EQ(cr->starts[0], 8);
  add_cont_result(cr, 1, 0, a, 0, 0);  // a prefix is a new match
  EXPECT_EQ(cr->count, 2u);
  EXPECT_EQ(cr->term_lists[1], (std::vector<int32_t>{7, QA_LIST_END}));
  clear_cont_result(cr);
  EXPECT_EQ(cr->count, 0u);
  add_cont_result(cr, 1, 0, a, 0, 0);
  EXPECT_EQ(cr->count, 1u);
  free_cont_result(cr, 5);
}

TEST(QaRequest, CandidatesAndResults) {
  answer_candidate* c = new_answer_candidate();
  const int32_t terms[] = {3, 4, 5, QA_LIST_END};
  set_answer_candidate(c, 9, terms);
  EXPECT_EQ(c->term_list, (std::vector<int32_t>{3, 4, 5, QA_LIST_END}));
  EXPECT_EQ(c->weight, 9);
  c->score = 1.5f;
  clear_answer_candidate(c);
  // A cleared list still holds its end mark, so code that reads up to QA_LIST_END stops at once.
  EXPECT_EQ(c->term_list, (std::vector<int32_t>{QA_LIST_END}));
  EXPECT_EQ(c->score, 0.0f);
  free_answer_candidate(c, 0);

  qa_result* qr = new_qa_result();
  qr->nb_answers = 2;
  qr->max_weight = 9;
  qr->debug_text = "trace";
  const int32_t inst[] = {1, QA_LIST_END};
  add_answer_occurrence(qr->answers, 5, "PERSON", inst, 0, 0);
  reset_qa_result(qr);
  EXPECT_EQ(qr->nb_answers + qr->max_weight, 0u);
  EXPECT_TRUE(qr->debug_text.empty());
  // The reset empties the answer table in place; qr->answers can still be used afterwards.
  EXPECT_EQ(qr->answers->nb_answers, 0u);
  free_qa_result(qr, 0);
}

}  // namespace
