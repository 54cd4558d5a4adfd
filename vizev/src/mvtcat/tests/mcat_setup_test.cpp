// Set-up and tear-down of the shared grammars by use count; the category
// engine's concept storage and the work context's members and release.
#include "mvtcat/concepts/mcat_setup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mvltk/parse_repository.h"
#include "mvltk/xml_reader.h"
#include "mvstd/base.h"
#include "mvtag/hntagger.h"
#include "mvtcat/catmatch/mcat_concept_matcher.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcat_engine.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tx/tx_context.h"
#include "testing/recording_handler.h"

namespace {

// This program makes category engines, so it sets up the shared grammars
// once before its tests, as every program using the engine does.
class shared_grammars : public ::testing::Environment {
 public:
  void SetUp() override { init_mcat(); }
  void TearDown() override { term_mcat(); }
};
::testing::Environment* const g_shared_grammars =
    ::testing::AddGlobalTestEnvironment(new shared_grammars);

TEST(McatSetup, CountsUses) {
  // Drop the program's own uses for this test; they are given back after.
  uint32_t held = 0;
  for (; get_parse_repository() != nullptr; ++held) term_mcat();
  EXPECT_EQ(get_xml_grammar_set(), nullptr);
  term_mcat();  // nothing to drop: no failure
  EXPECT_EQ(get_parse_repository(), nullptr);
  init_mcat();
  init_mcat();
  term_mcat();
  EXPECT_NE(get_parse_repository(), nullptr);
  EXPECT_NE(get_xml_grammar_set(), nullptr);
  term_mcat();
  EXPECT_EQ(get_parse_repository(), nullptr);
  EXPECT_EQ(get_xml_grammar_set(), nullptr);
  for (; held > 0; --held) init_mcat();
}

// Set-up and tear-down on several threads at once, each parsing XML while
// it holds its use: every parse sees the whole shared set, and after the
// last tear-down both objects are gone.
TEST(McatSetup, UsesCountAcrossThreads) {
  uint32_t held = 0;
  for (; get_parse_repository() != nullptr; ++held) term_mcat();
  std::atomic<int> parsed{0}, incomplete{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      xml_reader* reader = new_xml_reader();
      xml_builder* builder = new_xml_builder();
      for (int i = 0; i < 3; ++i) {
        init_mcat();
        const xml_grammar_set* set = get_xml_grammar_set();
        if (set == nullptr || set->tree_grammar == nullptr || get_parse_repository() == nullptr)
          ++incomplete;
        parsed += parse_xml_reader(reader, "<a><b>x</b></a>", builder);
        term_mcat();
      }
      free_xml_builder(builder, 0);
      free_xml_reader(reader, 0);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(parsed.load(), 12);
  EXPECT_EQ(incomplete.load(), 0);
  EXPECT_EQ(get_parse_repository(), nullptr);
  EXPECT_EQ(get_xml_grammar_set(), nullptr);
  for (; held > 0; --held) init_mcat();
}

// A category object holds a use of the shared grammars for its life, so
// that engines categorizing with it find them.
TEST(McatSetup, CategoryObjectsHoldTheSharedGrammars) {
  uint32_t held = 0;
  for (; get_parse_repository() != nullptr; ++held) term_mcat();
  mcatobj* first = new_mcatobj();
  mcatobj* second = new_mcatobj();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(get_parse_repository(), nullptr);
  EXPECT_NE(get_xml_grammar_set(), nullptr);
  {
    vizev_testing::recording_handler rec;
    free_mcat_engine(new_mcat_engine(), 0);
    EXPECT_EQ(rec.count(), 0u);
  }
  free_mcatobj(first, 0);
  EXPECT_NE(get_xml_grammar_set(), nullptr);
  free_mcatobj(second, 0);
  EXPECT_EQ(get_parse_repository(), nullptr);
  EXPECT_EQ(get_xml_grammar_set(), nullptr);
  for (; held > 0; --held) init_mcat();
}

// An engine made without the shared grammars raises the set-up message
// (code 0) and, when the handler returns, is made all the same; with them
// it raises nothing.
TEST(McatSetup, EngineWithoutTheSharedGrammarsRaisesTheSetUpMessage) {
  uint32_t held = 0;
  for (; get_parse_repository() != nullptr; ++held) term_mcat();
  {
    vizev_testing::recording_handler rec;
    mcat_engine* e = new_mcat_engine();
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(rec.count(), 1u);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Call init_mcat() before initializing engine\n"));
    free_mcat_engine(e, 0);
    init_mcat();
    rec.clear();
    e = new_mcat_engine();
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(rec.count(), 0u);
    free_mcat_engine(e, 0);
    term_mcat();
  }
  for (; held > 0; --held) init_mcat();
}

}  // namespace

namespace {

// The engine's concept storage (made at its first concept match): format
// text, case folding on, default priority 10, a result for no concept set
// and a work context.
TEST(McatEngine, ConceptStorageHasTheEngineDefaults) {
  mcat_engine* e = new_mcat_engine();
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->matcher_work, nullptr);
  EXPECT_EQ(e->matcher_work->concept_work, nullptr);
  mcat_concept_matcher_work* c = new_mcat_concept_matcher_work();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->spare_context->format, 0);
  EXPECT_EQ(c->spare_context->tx->fold_case, 1);
  EXPECT_EQ(c->spare_context->default_priority, 10);
  EXPECT_EQ(get_priority_concepts_context(c->spare_context, "ANY"), 10);
  ASSERT_NE(c->result, nullptr);
  EXPECT_EQ(c->result->tagger_state_ref, nullptr);
  ASSERT_NE(c->tx_work, nullptr);
  free_mcat_concept_matcher_work(c);
  EXPECT_NE(e->categories, nullptr);
  // A count of 3 drops to 2; another owner leaves it; the last frees.
  e->refcount = 3;
  free_mcat_engine(e, 0);
  EXPECT_EQ(e->refcount, 2);
  free_mcat_engine(e, 5);
  EXPECT_EQ(e->refcount, 2);
  e->refcount = 1;
  free_mcat_engine(e, 0);
}

TEST(TxWorkContext, MembersAndReleaseByCount) {
  tx_work_context* w = new_tx_work_context();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->refcount, 0);
  EXPECT_EQ(w->tagging->refcount, 1);
  EXPECT_NE(w->output_names, nullptr);
  EXPECT_NE(w->html_state, nullptr);
  EXPECT_EQ(w->document, nullptr);
  EXPECT_EQ(w->document_busy, 0);
  w->refcount = 3;
  free_tx_work_context(w, 0);
  EXPECT_EQ(w->refcount, 2);
  free_tx_work_context(w, 1);
  EXPECT_EQ(w->refcount, 2);
  w->refcount = 0;
  free_tx_work_context(w, 0);  // never ran with a category object: no document
}

}  // namespace
