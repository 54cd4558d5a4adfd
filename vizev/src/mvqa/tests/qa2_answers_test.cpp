// Answer sets and their ranking over a concept tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvdt/path_tree.h"
#include "mvqa/kqd.h"
#include "mvqa/qa_answers.h"
#include "mvqa/qa_request.h"

namespace {

// Lists the paths by ascending id, so a comparison with the result checks the numbering of the
// nodes as well as their names.
std::vector<std::string> tree_paths(const path_tree* t) {
  std::vector<std::string> out;
  for (uint32_t id = 0; id < t->count; ++id) out.emplace_back(path_of_path_tree(t, id));
  return out;
}

// Takes the terms by value in order to append the end mark, which callers therefore leave out.
void add(answer_set* as, int32_t concept_id, const char* name, std::vector<int32_t> terms,
         int32_t document) {
  terms.push_back(QA_LIST_END);
  add_answer_occurrence(as, concept_id, name, terms.data(), document, 0);
}

// Holds a dictionary with only a concept tree, a request state and an empty answer set. The tree
// belongs to dict_ and has no pointer of its own to free here.
class RankAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    dict_ = new_kqd();
    dict_->concept_tree = new_path_tree();
    for (const char* p :
         {"/T", "/T/LOC", "/T/LOC/CITY", "/T/LOC/COUNTRY", "/T/PERSON", "/T/ORG", "/T/ORG/COMPANY"})
      add_path_tree(dict_->concept_tree, p);
    qs_ = new_qa_state();
    as_ = new_answer_set();
  }
  void TearDown() override {
    free_answer_set(as_, 0);
    free_qa_state(qs_, 0);
    free_kqd(dict_, 0);
  }
  // Equal term lists share an instance, numbered at first sight. {1} occurs three times, {3}
  // twice, {2} and {4, 5} once, which gives 4 instances from 7 occurrences.
  void fill() {
    add(as_, 10, "CITY_", {1}, 0);    // instance 0
    add(as_, 11, "COUNTRY", {3}, 0);  // instance 1
    add(as_, 10, "CITY_", {1}, 1);
    add(as_, 10, "CITY_", {2}, 1);  // instance 2
    add(as_, 11, "COUNTRY", {3}, 2);
    add(as_, 10, "CITY_", {1}, 2);
    add(as_, 12, "COMPANY", {4, 5}, 3);  // instance 3
  }
  kqd* dict_ = nullptr;
  qa_state* qs_ = nullptr;
  answer_set* as_ = nullptr;
};

TEST_F(RankAnswers, KeepsConceptsAndBranchingNodes) {
  fill();
  EXPECT_EQ(as_->nb_answers, 3u);
  EXPECT_EQ(as_->nb_instances, 4u);
  EXPECT_EQ(as_->instance_counts[0], 3);
  // The lists are stored one after the other with their end marks: 2 + 2 + 2 + 3 = 9. The fourth
  // therefore starts at 6.
  EXPECT_EQ(as_->instance_terms_fill, 9u);
  EXPECT_EQ(as_->instance_starts[3], 6);
  EXPECT_EQ(as_->last_document, 3);
  qs_->max_concepts = 2;
  EXPECT_EQ(rank_answers(as_, dict_, qs_), 1);
  // Ordered by falling count, 3, 2, 1, 1; the two equal ones keep the order of their numbers.
  EXPECT_EQ(as_->best_instances, (std::vector<int32_t>{0, 1, 2, 3}));
  // CITY: one record per kept instance, whatever the occurrences.
  ASSERT_EQ(as_->records_by_answer[0].size(), 2u);
  EXPECT_EQ(as_->records_by_answer[0][0], (answer_record{0, 0, 0}));
  EXPECT_EQ(as_->records_by_answer[0][1], (answer_record{0, 1, 2}));
  // CITY occurred four times but with two different instances, and COUNTRY twice with a single
  // one.
  EXPECT_EQ(as_->own_counts[0], 2);
  EXPECT_EQ(as_->own_counts[1], 1);
  // The underscore name meets its node; tree-only names get numbers from 3.
  EXPECT_EQ(as_->answer_index_by_name.at("CITY"), 0u);
  uint32_t loc = as_->answer_index_by_name.at("LOC");
  uint32_t org = as_->answer_index_by_name.at("ORG");
  EXPECT_GE(loc, 3u);
  EXPECT_EQ(as_->nb_child_answers[loc], 2);
  EXPECT_EQ(as_->nb_child_answers[org], 1);
  EXPECT_EQ(as_->own_counts[as_->answer_index_by_name.at("PERSON")], 0);
  // Seven entries: the three names from occurrences, then T, LOC, PERSON and ORG from the tree.
  // With max_concepts at 2, CITY and COUNTRY are kept and COMPANY is not, so instance 3, seen only
  // under COMPANY, drops out below.
  EXPECT_EQ(as_->kept_answers, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(as_->kept_instances, (std::vector<int32_t>{1, 1, 1, 0}));
  EXPECT_EQ(tree_paths(as_->output_tree),
            (std::vector<std::string>{"/T", "/T/LOC", "/T/LOC/CITY", "/T/LOC/COUNTRY"}));
}

TEST_F(RankAnswers, SingleChildNodesArePassedOver) {
  fill();
  qs_->max_concepts = 3;
  rank_answers(as_, dict_, qs_);
  // ORG has one child with records: COMPANY attaches to the root.
  EXPECT_EQ(
      tree_paths(as_->output_tree),
      (std::vector<std::string>{"/T", "/T/LOC", "/T/LOC/CITY", "/T/LOC/COUNTRY", "/T/COMPANY"}));
  EXPECT_EQ(as_->kept_instances[3], 1);
}

TEST_F(RankAnswers, TiesAndLimits) {
  // Each k makes a new instance with the same number, so the list {107} is instance 7. The two
  // additions after the loop bring it to three occurrences.
  for (int32_t k = 0; k < 25; ++k) add(as_, 20, "CITY", {100 + k}, k);
  add(as_, 20, "CITY", {107}, 30);
  add(as_, 21, "COUNTRY", {107}, 31);  // same list under a second concept
  EXPECT_EQ(as_->nb_instances, 25u);
  EXPECT_EQ(as_->instance_counts[7], 3);
  EXPECT_EQ(as_->occurrences_by_instance[7].size(), 3u);
  rank_answers(as_, dict_, qs_);
  ASSERT_EQ(as_->nb_best_instances, 20u);
  // The most frequent instance comes first, then the ties by number: 7, then 0 to 6 and 8 to 19.
  // That fills the limit of 20 and leaves out 20 to 24.
  std::vector<int32_t> expected{7};
  for (int32_t k = 0; static_cast<int>(expected.size()) < 20; ++k)
    if (k != 7) expected.push_back(k);
  EXPECT_EQ(as_->best_instances, expected);
  EXPECT_EQ(as_->records_by_answer[1].size(), 1u);  // COUNTRY via instance 7

  // Numbering starts again from 0 after the reset, and the counts of the first round must not
  // affect the new order.
  reset_answer_set(as_);
  for (int32_t k = 0; k < 3; ++k) add(as_, 20, "CITY", {k}, k);
  rank_answers(as_, dict_, qs_);
  EXPECT_EQ(as_->best_instances, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(RankAnswers, NoOccurrences) {
  rank_answers(as_, dict_, qs_);
  EXPECT_EQ(as_->nb_best_instances, 0u);
  EXPECT_EQ(tree_paths(as_->output_tree), (std::vector<std::string>{"/T"}));
  for (int32_t c : as_->own_counts) EXPECT_EQ(c, 0);
  // Without a concept tree the output tree stays empty.
  kqd* bare = new_kqd();
  // Ranks the same set again, so the root left in the output tree by the first ranking must be
  // gone.
  rank_answers(as_, bare, qs_);
  EXPECT_EQ(as_->output_tree->count, 0u);
  free_kqd(bare, 0);
}

}  // namespace
