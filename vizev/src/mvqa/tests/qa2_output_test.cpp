// Relevance classes, answer-results texts and the cont_result dump.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "mvqa/qa_output.h"
#include "mvqa/qa_request.h"
#include "mvstd/p_catch.h"
#include "mvstd/varint.h"

namespace {

// 6·√(s/m) rounded the same way, from the squares of the class bounds.
int reference_class(uint32_t s, uint32_t m) {
  // Compares 36·s/m with the squared bounds, so no root is needed. 69 of 100 gives 24.84, rounded
  // to 25 and class 5; 68 of 100 gives 24.48, rounded to 24 and class 4. The 36.0 keeps the
  // division out of integers.
  float q = std::nearbyint(static_cast<float>(s) / static_cast<float>(m / 36.0));
  const float bounds[] = {25, 16, 9, 4, 1};
  for (int k = 0; k < 5; ++k)
    if (q >= bounds[k]) return 5 - k;
  return 0;
}

TEST(QaOutput, RelevanceClasses) {
  struct row {
    uint32_t s, m;
    int five, million;
  };
  // The two scales agree up to class 4. Where the first gives 5 for a high ratio, the second stays
  // at 4, and its 5 appears in the rows with s at 1000000, even when m is 0. On the five scale a
  // zero m gives class 0.
  const row rows[] = {{69, 100, 5, 4},    {68, 100, 4, 4},         {2, 100, 1, 1}, {100, 100, 5, 4},
                      {0, 36, 0, 0},      {1, 36, 1, 1},           {4, 36, 2, 2},  {9, 36, 3, 3},
                      {16, 36, 4, 4},     {25, 36, 5, 4},          {24, 36, 4, 4}, {5, 0, 0, 0},
                      {1000000, 0, 0, 5}, {1000000, 2000000, 4, 5}};
  for (const row& r : rows) {
    EXPECT_EQ(relevance_class_five(r.s, r.m), r.five) << r.s << "/" << r.m;
    EXPECT_EQ(relevance_class_million(r.s, r.m), r.million) << r.s << "/" << r.m;
  }
  // Leaves out m = 0, for which the reference would divide by zero; the rows above cover it.
  for (uint32_t m : {7u, 36u, 100u, 12345u})
    for (uint32_t s = 0; s <= m; ++s) ASSERT_EQ(relevance_class_five(s, m), reference_class(s, m));
}

// Three terms: 0 "paris" (number 0), 1 "Paris" (a variant of 0), 2 "capital"
// (number 2), 3 a concept term; two documents of one window each.
answer_index_view small_view() {
  answer_index_view v;
  v.term_texts = {"paris", "Paris", "capital", "CITY", "france"};
  v.term_numbers = {0, 0, 2, 100000004, 4};
  v.first_context = {0, 1};
  // Notes where a window starts before appending its ids. One more offset is added after the last
  // window, so each window ends where the next offset begins. Five bytes are enough for a 32-bit
  // varint.
  auto code = [&v](std::initializer_list<uint32_t> ids) {
    v.context_offsets.push_back(static_cast<uint32_t>(v.context_data.size()));
    for (uint32_t id : ids) {
      uint8_t buf[5];
      int n = encode_varint(buf, id);
      v.context_data.insert(v.context_data.end(), buf, buf + n);
    }
  };
  // The ids are capital, CITY and Paris, but the expected context is "capital Paris": the concept
  // term is not printed.
  code({2, 3, 1});
  code({4, 2});
  v.context_offsets.push_back(static_cast<uint32_t>(v.context_data.size()));
  // The zero that ends the first record is added as a character, because a literal holding it
  // would be cut there. The second record has only a url, so its title, date and path come out
  // empty.
  v.info_text = std::string("PATH: /d/a.txt\nTITLE:Doc A\nPDATE:20010101\nurl=http://a\n") + '\0' +
                "url=http://b\n";
  v.info_offsets = {0, static_cast<uint32_t>(v.info_text.find("url=http://b"))};
  return v;
}

qa_answer_list two_answers() {
  // The totals exceed the listed counts on purpose: the texts print both, as in "NB_ANSWERS 2 3"
  // and "NB_DOCS = 2 5". In a document entry the first number is printed as the ID and the last as
  // the document's relevance.
  qa_answer_list l;
  l.nb_answers = 2;
  l.total_answers = 3;
  l.max_weight = 100;
  l.answer_numbers = {4, 7};
  l.weights = {100, 2};
  l.answer_terms = {{0, 2, QA_LIST_END}, {4, QA_LIST_END}};
  l.nb_documents = {1, 2};
  l.total_documents = {1, 5};
  l.document_entries = {{{0, 0, 9}}, {{1, 0, 3}, {0, 0, 1}}};
  return l;
}

TEST(QaOutput, AnswerResultsGoldenTexts) {
  answer_index_view v = small_view();
  qa_answer_list l = two_answers();
  const std::string docs2 =
      "\nDOC 0\nID = 1\nDOC_REL = 3\nURL = %U1\nTITLE = \nDATE = \nCONTEXT = france capital"
      "\nEND_DOC\nDOC 1\nID = 0\nDOC_REL = 1\nURL = %U0\nTITLE = Doc A\nDATE = 20010101"
      "\nCONTEXT = capital Paris\nEND_DOC\nEND_ANSWER\nEND_RESULTS\n";
  // The first answer lists term 0, "paris", yet the text shows "Paris": the variant with the same
  // term number in the document's window supplies the spelling.
  std::string golden =
      "ANSWER_RESULTS\nNB_ANSWERS 2 3\nANSWER 4\nSTR = Paris,capital\nREL = %R\nNB_DOCS = 1 1"
      "\nDOC 0\nID = 0\nDOC_REL = 9\nURL = %U0\nTITLE = Doc A\nDATE = 20010101"
      "\nCONTEXT = capital Paris\nEND_DOC\nEND_ANSWER\nANSWER 7\nSTR = france\nREL = 1"
      "\nNB_DOCS = 2 5" +
      docs2;
  // Each search starts again from the beginning of the text, so a value must not contain its own
  // key or the loop would not end.
  auto fill = [](std::string text, const char* rel, const char* u0, const char* u1) {
    for (auto [key, value] : {std::pair{"%R", rel}, {"%U0", u0}, {"%U1", u1}})
      for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, std::strlen(key), value);
    return text;
  };
  // With false the URL is the PATH field, including the space after its colon, and the weight 100
  // of 100 is class 5. With true the url field is used and the same weight gives 4. The second
  // answer, 2 of 100, is class 1 on both scales, so its REL is fixed in the golden text.
  EXPECT_EQ(format_answer_results(l, v, false), fill(golden, "5", " /d/a.txt", ""));
  EXPECT_EQ(format_answer_results(l, v, true), fill(golden, "4", "http://a", "http://b"));
  v.path_prefix = "/srv";
  // The prefix is put before the path as it stands; the document without a path shows the prefix
  // alone.
  EXPECT_EQ(format_answer_results(l, v, false), fill(golden, "5", "/srv /d/a.txt", "/srv"));

  // The file writer writes the same text.
  v.path_prefix.clear();
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(write_answer_results_socket(f, l, v, QA_NO_SOCKET), 1);
  std::rewind(f);
  std::string written;
  for (int c; (c = std::fgetc(f)) != EOF;) written += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(written, fill(golden, "5", " /d/a.txt", ""));

  qa_answer_list none;
  EXPECT_EQ(format_answer_results(none, v, false), "ANSWER_RESULTS\nNB_ANSWERS 0 0\nEND_RESULTS\n");
}

// Kept outside the test because set_p_diag takes a plain function, which cannot capture a local
// string.
std::string diag_text;
void to_diag_text(const char* text) { diag_text += text; }

TEST(QaOutput, StreamedAnswerResults) {
  answer_index_view v = small_view();
  // The streamed URL and date come from these vectors: the second document prints DATE = 7 though
  // its record has no date.
  v.urls = {"http://a/", "http://b/"};
  v.dates = {20010101, 7};
  v.path_prefix = "/srv";  // not used by the streaming writer
  qa_answer_list l = two_answers();
  // The second answer's term "paris" is not in its window.
  l.answer_terms[1] = {4, 0, QA_LIST_END};
  const std::string golden =
      "ANSWER_RESULTS\nNB_ANSWERS 2 3\nANSWER 4\nSTR = Paris,capital\nREL = 5\nNB_DOCS = 1 1\n"
      "DOC 0\nID = 0\nREL = 9\nURL = http://a/\nTITLE = Doc A\nDATE = 20010101\n"
      "CONTEXT =  capital Paris\nEND_DOC\nEND_ANSWER\n"
      "ANSWER 7\nSTR = france,paris\nREL = 1\nNB_DOCS = 2 5\n"
      "DOC 0\nID = 1\nREL = 3\nURL = http://b/\nTITLE = \nDATE = 7\nCONTEXT =  france capital\n"
      "END_DOC\nDOC 1\nID = 0\nREL = 1\nURL = http://a/\nTITLE = Doc A\nDATE = 20010101\n"
      "CONTEXT =  capital Paris\nEND_DOC\nEND_ANSWER\nEND_RESULTS\n";
  int pair[2];
  // The writer finishes before anything is read at the other end, so the whole text has to fit in
  // the socket's buffer.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  diag_text.clear();
  set_p_diag(to_diag_text);
  EXPECT_EQ(stream_answer_results(f, l, v, pair[0]), 1);
  set_p_diag(nullptr);
  EXPECT_EQ(diag_text, "No case map for 0 paris\n");
  // The read loop ends only when the writing end is closed; with it open, the last read would wait
  // for ever.
  close(pair[0]);
  std::string received;
  char buffer[512];
  for (ssize_t n; (n = read(pair[1], buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<size_t>(n));
  close(pair[1]);
  EXPECT_EQ(received, golden);
  std::rewind(f);
  std::string written;
  for (int c; (c = std::fgetc(f)) != EOF;) written += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(written, golden);
  // Titles are cut after 993 characters.
  v.info_text = "TITLE:" + std::string(1200, 't') + "\n";
  // Both documents now point at the same record with the long title.
  v.info_offsets = {0, 0};
  FILE* g = std::tmpfile();
  ASSERT_NE(g, nullptr);
  set_p_diag(to_diag_text);
  EXPECT_EQ(stream_answer_results(g, l, v, QA_NO_SOCKET), 1);
  set_p_diag(nullptr);
  std::rewind(g);
  written.clear();
  for (int c; (c = std::fgetc(g)) != EOF;) written += static_cast<char>(c);
  std::fclose(g);
  // Looking for the line break and DATE right after the 993 characters shows that the title is not
  // longer.
  EXPECT_NE(written.find("TITLE = " + std::string(993, 't') + "\nDATE"), std::string::npos);
}

TEST(QaOutput, ContResultDump) {
  cont_result* cr = new_cont_result();
  const int32_t terms[] = {7, 9, QA_LIST_END};
  // The arguments reappear in the dump as w1=10, w2=0 and the range (2-3). The terms are printed
  // with a slash after each, and the end mark is not shown.
  add_cont_result(cr, 10, 0, terms, 2, 3);
  cr->document = 4;
  cr->context_offset = 1;
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  display_cont_result(f, cr);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  EXPECT_EQ(text,
            "CONT_RESULT 1 matches.\ndoc=4\ncontext_offset=1\ndoc_weight=0\ncontext_weight=0\n"
            "[0(2-3)],w1=10,w2=0:7/9/\n");
  free_cont_result(cr, 0);
}

}  // namespace
