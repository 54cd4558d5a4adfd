// Tests of the distance of a word to a target under a rule speller, and of
// memory images of the spellers that correct whole queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "mvspell/query_speller.h"
#include "mvspell/query_speller_context.h"
#include "mvspell/query_spelling.h"
#include "mvspell/rule_speller.h"
#include "mvspell/speller.h"
#include "mvspell/speller_distance.h"
#include "mvspell/speller_suggestions.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/tests/query_speller_fixture.h"
#include "mvspell/thread_speller.h"
#include "mvstd/ref_count.h"
#include "testing/recording_handler.h"

using namespace query_speller_fixture;

TEST(SpellerDistance, CostOfOneTargetMatchesTheFullCorrection) {
  rspeller* rs = small_rspeller();
  rspeller_options* options = new_rspeller_options();
  speller_call_context* cc = new_speller_call_context();
  // Every suggestion of the full correction costs what its distance says.
  for (const char* word : {"teh", "qiuck", "brwn", "lazzy", "the"}) {
    speller_output out;
    const uint32_t n = correct_word_speller_word_state(
        &out, true, '\n', word, rs->thread->sp, nullptr, cc->check->word_state, cc->check->matrix);
    ASSERT_GT(n, 0u) << word;
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t a = out.offsets[j];
      uint32_t b = out.offsets[j + 1];
      if (j + 1 < n) --b;
      const std::string target = out.text.substr(a, b - a);
      EXPECT_FLOAT_EQ(distance_rspeller(word, target.c_str(), rs, options, cc), out.costs[j])
          << word << " -> " << target;
    }
  }
  // No dictionary for an empty target.
  EXPECT_EQ(distance_rspeller("teh", "", rs, options, cc), 0.0f);
  // A target outside the speller's words is measured all the same.
  EXPECT_FLOAT_EQ(distance_rspeller("catt", "cat", rs, options, cc), 0.6f);

  // Through a query speller: the entry the context selects.
  query_speller* qs = new_query_speller();
  query_speller_context* ctx = get_query_speller_context(qs);
  query_speller_holder* holder = new_query_speller_holder();
  EXPECT_EQ(distance_query_speller("teh", "the", qs, ctx, holder), 0.0f);
  ref_take(rs->refcount);
  add_rspeller_entry_query_speller(qs, "en", rs);
  ASSERT_EQ(match_special_dictionaries(ctx, "en", qs), 1);
  EXPECT_FLOAT_EQ(distance_query_speller("teh", "the", qs, ctx, holder),
                  distance_rspeller("teh", "the", rs, ctx->options, holder->call_context));
  EXPECT_GT(distance_query_speller("teh", "the", qs, ctx, holder), 0.0f);
  free_query_speller_holder(holder, 0);
  free_query_speller_context(ctx, 0);
  free_query_speller(qs, 0);
  free_speller_call_context(cc, 0);
  free_rspeller_options(options, 0);
  free_rspeller(rs, 0);
}
