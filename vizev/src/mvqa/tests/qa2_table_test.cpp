// Answer tables (accumulation, candidates, QA_RESULT texts) and pattern
// matching over windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvqa/hquery.h"
#include "mvqa/hterm_info.h"
#include "mvqa/qa_answer_table.h"
#include "mvqa/qa_query.h"
#include "mvqa/qa_request.h"
#include "mvstd/varint.h"
#include "testing/host_capture.h"

namespace {

// Answers are followed from matches or scored candidates into a qa_answer_table and out again as
// QA_RESULT text, and a compiled pattern is matched over windows of term ids.
// accumulate_qa_answers adds the matches of one document at a time, while
// add_candidate_qa_answer_table also takes the window of a candidate. order_qa_answer_table runs
// after the answers are in and before the texts are formatted. Both fixtures turn words into ids
// through an alphabet filled in SetUp, so expected values are built from looked-up ids.
std::string file_text(void (*write)(FILE*, const qa_answer_table*), const qa_answer_table* t) {
  FILE* f = std::tmpfile();
  write(f, t);
  std::rewind(f);
  std::string text;
  // The character is held in an int so that EOF stays distinct from a byte of value 255.
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

TEST(QaAnswerTable, AccumulationSkipsQuestionRuns) {
  qa_state* qs = new_qa_state();
  qs->term_ids = {5, 6, 7, QA_LIST_END};
  qa_answer_table* table = new_qa_answer_table();
  cont_result* cr = new_cont_result();
  // Against the question's 5, 6, 7, run is a consecutive part of it and is skipped; tail starts
  // inside it but leaves it at 8, so it counts as an answer.
  const int32_t run[] = {6, 7, QA_LIST_END}, answer[] = {9, QA_LIST_END},
                tail[] = {7, 8, QA_LIST_END};
  add_cont_result(cr, 10, 1, run, 0, 1);
  add_cont_result(cr, 4, 2, answer, 3, 3);
  add_cont_result(cr, 3, 0, tail, 4, 5);
  cr->document = 2;
  cr->context_offset = 1;
  accumulate_qa_answers(table, cr, qs);
  cr->document = 8;
  accumulate_qa_answers(table, cr, qs);
  ASSERT_EQ(table->nb_answers, 2u);  // the question's own run founds nothing
  // The weight 4 is added once for document 2 and once for document 8, which gives 8 and two rows.
  EXPECT_EQ(table->weights[0], 8);
  EXPECT_EQ(table->rows[0].size(), 2u);
  // A row such as <2,1,4,2,3,3> reads document 2, context offset 1, weights 4 and 2, start 3 and
  // end 3.
  EXPECT_EQ(file_text(display_qa_answer_rows, table),
            "QA_RESULT 2 outputs.\n"
            "WRITES <DOC,CONTEXT_OFFSET,RELEVANCY1,RELEVANCY2,START,END> for each document.\n"
            "ANSWER 0: 2 documents:\n<2,1,4,2,3,3>,<8,1,4,2,3,3>,\n"
            "ANSWER 1: 2 documents:\n<2,1,3,0,4,5>,<8,1,3,0,4,5>,\n");
  {
    vizev_testing::host_capture capture;
    print_qa_answer_rows(table);
    EXPECT_EQ(vizev_testing::host_capture::text(), file_text(display_qa_answer_rows, table));
  }
  // Once the run is an answer, it adds to it.
  add_answer_qa_answer_table(table, run);
  // The document is still 8, and the run now adds its weight of 10, since it has an entry of its
  // own at index 2.
  accumulate_qa_answers(table, cr, qs);
  EXPECT_EQ(table->weights[2], 10);
  // Preset to 7 so that the 0 checked below must come from the call. The list {5} lies inside the
  // question and is not in the table, hence no index and not allowed.
  int allowed = 7;
  const int32_t unseen[] = {5, QA_LIST_END}, empty[] = {QA_LIST_END};
  EXPECT_EQ(find_answer_qa_answer_table(&allowed, table, unseen, qs), 100000000u);
  EXPECT_EQ(allowed, 0);
  // An empty list counts as lying outside the question.
  EXPECT_EQ(is_not_in_question(empty, qs), 1);
  EXPECT_EQ(is_not_in_question(tail, qs), 1);
  // The order list holds answer indexes, heaviest first, so the run, added last, moves ahead of
  // index 1.
  order_qa_answer_table(table);
  EXPECT_EQ(table->order, (std::vector<int32_t>{0, 2, 1}));  // 12, 10, 6
  clear_qa_answer_table(table);
  EXPECT_EQ(table->nb_answers, 0u);
  free_cont_result(cr, 0);
  free_qa_answer_table(table, 0);
  free_qa_state(qs, 0);
}

TEST(QaAnswerTable, TokenBlocks) {
  // The two counts lie on either side of the change from byte entries to varints.
  for (uint32_t c : {256u, 257u}) {
    std::vector<uint32_t> ids;
    // The ids are distinct and rising, so the entry expected for token i is i itself.
    for (uint32_t i = 0; i < c; ++i) ids.push_back(1000 + 3 * i);
    std::string block = encode_window_block(ids.data(), c);
    // The token entries close the block: bytes up to 256 distinct ids,
    // varints from 257.
    std::string tail;
    for (uint32_t i = 0; i < c; ++i) {
      uint8_t buf[5];
      // The comma expression stores the byte and yields its length 1; the other branch takes the
      // length from encode_varint. Five bytes are enough for a 32-bit varint.
      int n = c <= 256 ? (buf[0] = static_cast<uint8_t>(i), 1) : encode_varint(buf, i);
      tail.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    }
    // Has to hold before the next check, whose subtraction would wrap around if the block were
    // shorter than the tail.
    ASSERT_GT(block.size(), tail.size());
    EXPECT_EQ(block.substr(block.size() - tail.size()), tail) << c;
    std::vector<uint32_t> back;
    ASSERT_TRUE(
        decode_window_block(&back, reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    EXPECT_EQ(back, ids);
    // A block cut short by one byte is refused as a whole, not decoded into fewer ids.
    EXPECT_FALSE(decode_window_block(&back, reinterpret_cast<const uint8_t*>(block.data()),
                                     block.size() - 1));
  }
}

class QaCandidates : public ::testing::Test {
 protected:
  void SetUp() override {
    terms_ = new_string_alph_o(20);
    for (const char* w : {"paris", "Paris", "capital", "france", "is"})
      terms_->find_or_add(terms_, w);
    table_ = new_qa_answer_table();
    c_ = new_answer_candidate();
    c_->table = table_;
    window(&a_, {id("capital"), id("is"), id("Paris")}, "capital is Paris", 3, {1, 2, 3},
           &block_a_);
    window(&b_, {id("france"), id("capital")}, "france capital", 4, {0, 0, 0}, &block_b_);
    // Every term is its own canonical form but "Paris", whose form is "paris".
    for (uint32_t i = 0; i <= id("is") || i <= id("Paris"); ++i)
      case_map_.push_back(static_cast<int32_t>(i == id("Paris") ? id("paris") : i));
  }
  void TearDown() override {
    // The candidate points to the table, so it is freed while the table still exists.
    free_answer_candidate(c_, 0);
    free_qa_answer_table(table_, 0);
    release_alph_o(terms_, 0);
  }
  static void window(hquery_text* w, std::vector<uint32_t> ids, const char* text, uint32_t doc,
                     std::array<uint32_t, 3> values, std::string* block) {
    *block = encode_window_block(ids.data(), static_cast<uint32_t>(ids.size()));
    set_hquery_text(w, ids.data(), static_cast<uint32_t>(ids.size()), nullptr);
    // The window keeps a pointer to the string, so the string must live as long as the window;
    // that is why the blocks are members of the fixture.
    w->block = block;
    w->text = text;
    w->document = doc;
    for (int i = 0; i < 3; ++i) w->values[i] = values[static_cast<size_t>(i)];
  }
  uint32_t id(const char* w) { return find_alph_o(terms_, w); }
  int32_t sid(const char* w) { return static_cast<int32_t>(id(w)); }
  void offer(std::vector<int32_t> terms, float score, int32_t weight, hquery_text* w, int32_t start,
             int32_t end) {
    // The list is taken by value, so the end mark can be appended without touching the caller's
    // list.
    terms.push_back(QA_LIST_END);
    set_answer_candidate(c_, weight, terms.data());
    c_->score = score;
    c_->window = w;
    c_->start = start;
    c_->end = end;
    add_candidate_qa_answer_table(table_, c_);
    // Clears the terms and score, so that nothing carries over into the next offer.
    clear_answer_candidate(c_);
  }
  alph_o* terms_ = nullptr;
  qa_answer_table* table_ = nullptr;
  answer_candidate* c_ = nullptr;
  hquery_text a_, b_;
  std::string block_a_, block_b_;
  // Indexed by term id; the value is the id of the canonical form.
  std::vector<int32_t> case_map_;
};

TEST_F(QaCandidates, QaResultGoldenTexts) {
  // The stored score is 1000 times the score plus the weight: 0.5 and 2 give 502, and 0.25 and 0
  // give 250 below.
  offer({sid("paris")}, 0.5f, 2, &a_, 2, 3);
  offer({sid("france")}, 0.25f, 0, &b_, 0, 1);
  offer({sid("paris")}, 0.125f, 0, &b_, 0, 0);  // lower score: nothing changes
  // Two answers take four entries; the score of answer 0 is the one at index 1.
  EXPECT_EQ(table_->nb_best_scores, 4u);
  order_qa_answer_table(table_);
  const std::vector<int32_t>& case_map = case_map_;
  // The first 3 is the document; the five numbers after it are the window's values 1, 2, 3
  // together with the start 2 and end 3. The line ends with the window's text twice.
  const std::string tcx_a = "\tTCX 3 1 2 2 3 3 capital is Paris capital is Paris\n";
  const std::string tcx_b = "\tTCX 4 0 0 0 1 0 france capital france capital\n";
  // The log shows the score and its class, the socket text the class alone, and the file text the
  // score alone. The answer was offered as "paris" but prints as "Paris", the spelling in its
  // window, which the case map ties to it.
  qa_result_texts all = format_qa_result(table_, terms_, &case_map, 0, INT32_MAX, 0, INT32_MAX);
  EXPECT_EQ(all.log, "QA_RESULT, 2 OUTPUTS\n\n[0 WEIGHT=502 5] (Paris)\n" + tcx_a +
                         "\n[1 WEIGHT=250 4] (france)\n" + tcx_b + "ENDR\n");
  EXPECT_EQ(all.socket, "QA_RESULT, 2 OUTPUTS\n\n[0 WEIGHT=5] (Paris)\n" + tcx_a +
                            "\n[1 WEIGHT=4] (france)\n" + tcx_b + "ENDR\n");
  EXPECT_EQ(format_qa_result_file(table_, terms_, &case_map),
            "QA_RESULT, 2 OUTPUTS\n\n[0 WEIGHT=502] (Paris)\n" + tcx_a +
                "\n\n[1 WEIGHT=250] (france)\n" + tcx_b + "\nENDR\n");
  // The range 1 to 1 selects one answer, yet the heading still counts both.
  qa_result_texts one = format_qa_result(table_, terms_, &case_map, 1, 1, 0, INT32_MAX);
  EXPECT_EQ(one.log, "QA_RESULT, 2 OUTPUTS\n\n[1 WEIGHT=250 4] (france)\n" + tcx_b + "ENDR\n");
  // A status of 2 replaces the answers with an error line, whose wording differs between the two
  // formatters.
  table_->status = 2;
  EXPECT_EQ(format_qa_result(table_, terms_, &case_map, 0, 9, 0, 9).socket,
            "QA_RESULT ERROR NO_CONTENT_TERM\nENDR\n");
  EXPECT_EQ(format_qa_result_file(table_, terms_, &case_map),
            "QA_RESULT ERROR QUERY_PARSE_ERROR\nENDR\n");
  EXPECT_EQ(qa_result_class(69, 100), 4);
  EXPECT_EQ(qa_result_class(2, 100), 0);
  EXPECT_EQ(qa_result_class(100, 100), 5);
  // A best weight of 0 gives class 0.
  EXPECT_EQ(qa_result_class(5, 0), 0);
}

TEST_F(QaCandidates, ContextAreaBound) {
  // The 16 is the length of "capital is Paris", so a change to the text of window a_ has to be
  // made here too.
  const uint32_t record = static_cast<uint32_t>(28 + block_a_.size() + 16 + 1);
  for (uint32_t end_fill : {QA_CONTEXTS_MAX - 1, QA_CONTEXTS_MAX}) {
    clear_qa_answer_table(table_);
    // Fills the area so that one more record would end exactly at end_fill. The bound is
    // exclusive: a record ending at QA_CONTEXTS_MAX - 1 is stored, one ending at QA_CONTEXTS_MAX
    // is not.
    table_->contexts.assign(end_fill - record, '\0');
    table_->contexts_fill = end_fill - record;
    offer({sid("paris")}, 0.5f, 0, &a_, 0, 2);
    bool stored = end_fill < QA_CONTEXTS_MAX;
    EXPECT_EQ(table_->chain_heads[0],
              stored ? static_cast<int32_t>(end_fill - record) : QA_NO_RECORD);
    EXPECT_EQ(table_->contexts_fill, stored ? end_fill : end_fill - record);
    // The score is kept even when there was no room for the record.
    EXPECT_EQ(table_->best_scores[1], 500);
    // A better candidate of the same answer raises the score, adds no record.
    uint32_t fill = table_->contexts_fill;
    offer({sid("paris")}, 0.75f, 0, &a_, 0, 2);
    EXPECT_EQ(table_->best_scores[1], 750);
    EXPECT_EQ(table_->contexts_fill, fill);
  }
}

class HqueryMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    terms_ = new_string_alph_o(20);
    for (const char* w : {"?", "capital", "is", "paris", "the", "x"})
      terms_->find_or_add(terms_, w);
    info_ = build_hterm_info(terms_);
    query_ = new_qa_query();
    // The vocabulary must be set before the pattern is compiled, because the compiler reads it.
    set_vocabulary_qa_query(query_, terms_, nullptr, 0);
    // The term matched by "?" is the one whose last number is 1, and it alone appears in the term
    // lists of the matches.
    ASSERT_EQ(compile_qa_query_pattern(&query_->holder, "<capital/1/0><is/1/0><?/1/1>",
                                       &query_->vocabulary),
              1);
  }
  void TearDown() override {
    free_qa_query(query_, 0);
    free_hterm_info(info_, 0);
  }
  std::vector<uint32_t> ids(std::initializer_list<const char*> words) {
    std::vector<uint32_t> out;
    for (const char* w : words) out.push_back(find_alph_o(terms_, w));
    return out;
  }
  // Writes a match as "start-end wWEIGHT: ids;", where the end is one past the last position. The
  // return value of the matcher goes to result, as it can be 0 although matches were found.
  std::string matches(std::initializer_list<const char*> words, int* result) {
    std::vector<uint32_t> w = ids(words);
    hquery_text text;
    set_hquery_text(&text, w.data(), static_cast<uint32_t>(w.size()), info_);
    cont_result cr;
    *result = match_hquery_text_cont(&cr, &text, query_);
    std::string out;
    for (uint32_t i = 0; i < cr.count; ++i) {
      out += std::to_string(cr.starts[i]) + "-" + std::to_string(cr.ends[i]) + " w" +
             std::to_string(cr.first_weights[i]) + ":";
      for (int32_t id : cr.term_lists[i])
        if (id != QA_LIST_END) out += " " + std::to_string(id);
      out += ";";
    }
    return out;
  }
  alph_o* terms_ = nullptr;
  hterm_info* info_ = nullptr;
  qa_query* query_ = nullptr;
};

TEST_F(HqueryMatch, CandidatesOverWindows) {
  const std::string paris = std::to_string(find_alph_o(terms_, "paris"));
  int result = -1;
  EXPECT_EQ(matches({"the", "capital", "is", "paris", "the"}, &result),
            "1-4 w2997: " + paris + ";");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(matches({"capital", "is", "paris"}, &result), "0-3 w2997: " + paris + ";");
  // The result is 1 here because the match covers the whole window; above, words were left over on
  // both sides. The weight depends on the length: 2997 for three positions, 2995 for five below.
  EXPECT_EQ(result, 1);
  // A skip symbol passes over its term with the term's transition.
  EXPECT_EQ(matches({"capital", "SKIP1", "is", "x", "paris"}, &result),
            "0-5 w2995: " + paris + ";");
  EXPECT_EQ(result, 1);
  // Starts at skip symbols move on two at a time; NHUM is not a content term.
  EXPECT_EQ(matches({"SKIP0", "SKIP0", "capital", "is", "NHUM"}, &result), "0-5 w2995:;");
  // Without "capital" the pattern cannot start, so there is no match.
  EXPECT_EQ(matches({"is", "paris"}, &result), "");
  EXPECT_EQ(result, 0);

  std::vector<uint32_t> w = ids({"the", "the", "capital", "capital"});
  hquery_text text;
  set_hquery_text(&text, w.data(), 4, info_);
  EXPECT_EQ(text.nb_local_terms, 2u);
  // Repeated terms share a local number, and the numbers do not follow first appearance: "capital"
  // comes later but is 0.
  EXPECT_EQ(text.sequence, (std::vector<uint32_t>{1, 1, 0, 0}));
}

}  // namespace
