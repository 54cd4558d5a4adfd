// Phrase matchers of the word speller: the speller file and memory image
// carrying one, and the confirmation of a token's suggestions in its
// context by the thread speller's token correction.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvcl/clmatcher.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller.h"
#include "mvspell/speller_image.h"
#include "mvspell/tests/query_speller_fixture.h"
#include "mvspell/thread_speller.h"
#include "mvstd/options.h"
#include "mvtkzo/sentence.h"
#include "testing/latin1_semantic.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using query_speller_fixture::attach_phrases;
using query_speller_fixture::kWords;
using query_speller_fixture::phrase_matcher;
using query_speller_fixture::words_speller;

// The corrections of the text: "first-last:start-end:s1|s2|..." each.
std::vector<std::string> corrections(const char* text, thread_speller* ts, int phrase_mode,
                                     query_correction* lattice = nullptr) {
  call_sentence s(ts->sp->tokenizer);
  tokenize_sentence(s.s, text, ts->sp->tokenizer);
  speller_check_context* ctx = new_speller_check_context();
  query_spelling* out = new_query_spelling();
  correct_tokens_thread_speller(out, s.s, text, ts, 2, phrase_mode, 0, ctx, lattice);
  std::vector<std::string> v;
  for (uint32_t i = 0; i < nb_corrections_query_spelling(out); ++i) {
    std::string row = std::to_string(first_token_query_spelling(i, out)) + "-" +
                      std::to_string(last_token_query_spelling(i, out)) + ":" +
                      std::to_string(start_query_spelling(i, out)) + "-" +
                      std::to_string(end_query_spelling(i, out)) + ":";
    for (int32_t j = 0; j < out->nb_suggestions[i]; ++j) {
      if (j > 0) row += "|";
      row += out->suggestion_text.c_str() + out->suggestion_offsets[out->first_suggestion[i] + j];
    }
    v.push_back(row);
  }
  free_query_spelling(out, 0);
  free_speller_check_context(ctx, 0);
  return v;
}

}  // namespace

TEST(SpellerPhrases, ConfirmationInContext) {
  thread_speller* ts = new_thread_speller(words_speller(kWords), nullptr);
  // Without a matcher: the speller's own ranking ("teh" -> "the" first).
  const std::vector<std::string> plain = corrections("teh lazy dog", ts, 0);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(plain[0].rfind("0-1:0-2:the|", 0), 0u) << plain[0];
  ASSERT_NE(plain[0].find("|they"), std::string::npos) << plain[0];
  struct row {
    const char* phrases;
    uint32_t phrase_check;
    int phrase_mode;
    const char* text;
    std::vector<std::string> want;
  } rows[] = {
      // A phrase with the right context picks a later suggestion.
      {"they/jumps,1\n", 0, 0, "teh jumps", {"0-1:0-2:they"}},
      // With the left context too; the phrase covers three tokens.
      {"fox/they/jumps,1\n", 0, 0, "fox teh jumps", {"1-2:4-6:they"}},
      // Phrase mode: the phrase replaces the tokens it spans.
      {"fox/they/jumps,1\n", 0, 1, "fox teh jumps", {"0-3:0-12:fox they jumps"}},
      // No phrase covers any suggestion: kept, or dropped under phrase_check.
      {"lazy/fox,1\n", 1, 0, "teh jumps", {}},
      // A phrase that ends before the suggestion confirms nothing.
      {"fox/over,1\n", 1, 0, "fox over teh", {}},
      // A single suggestion is confirmed only under phrase_check.
      {"lazy/dog,1\n", 0, 0, "lazzy fox", {"0-1:0-4:lazy"}},
      {"lazy/dog,1\n", 1, 0, "lazzy fox", {}},
      {"lazy/dog,1\n", 1, 0, "lazzy dog", {"0-1:0-4:lazy"}},
  };
  for (const row& r : rows) {
    clmatcher* m = phrase_matcher(r.phrases);
    attach_phrases(ts->sp, m, r.phrase_check);
    EXPECT_EQ(corrections(r.text, ts, r.phrase_mode), r.want) << r.text << " / " << r.phrases;
  }
  // Capitals: the matcher folds the candidates through its case semantic,
  // so "They" (the typed case restored) is confirmed by "they/jumps".
  attach_phrases(ts->sp,
                 phrase_matcher("they/jumps,1\n", "[A-Za-z]", vizev_testing::latin1_semantic()), 1);
  EXPECT_EQ(corrections("Teh Jumps", ts, 1), std::vector<std::string>{"0-2:0-8:they jumps"});
  EXPECT_EQ(corrections("Teh Jumps", ts, 0), std::vector<std::string>{"0-1:0-2:They"});
  // Not confirmed under phrase_check: the word is left without correction
  // in the lattice.
  attach_phrases(ts->sp, phrase_matcher("lazy/fox,1\n"), 1);
  query_correction* lattice = new_query_correction();
  EXPECT_TRUE(corrections("teh jumps", ts, 0, lattice).empty());
  ASSERT_EQ(lattice->nb_unmatched, 1u);
  EXPECT_EQ(lattice->unmatched_words[0], "teh");
  free_query_correction(lattice, 0);
  // "the" first again when the matcher is gone.
  attach_phrases(ts->sp, nullptr, 0);
  EXPECT_EQ(corrections("teh lazy dog", ts, 0), plain);
  free_thread_speller(ts, 0);
}

TEST(SpellerPhrases, FileAndImageCarryTheMatcher) {
  speller_own sp(words_speller(kWords));
  attach_phrases(sp.get(), phrase_matcher("they/jumps,1\n"), 1);
  for (uint32_t date : {20030728u, 20080427u, 0u}) {
    set_compatibility_date(date);
    const std::string bytes = stream_bytes::written([&](FILE* f) { write_speller(f, sp.get()); });
    set_compatibility_date(0);
    speller* back = stream_bytes::read_back(bytes, [](FILE* f) { return read_speller(f); });
    ASSERT_NE(back, nullptr) << date;
    ASSERT_NE(back->phrases, nullptr);
    EXPECT_EQ(back->phrase_check, 1u);
    thread_speller* ts = new_thread_speller(back, nullptr);
    EXPECT_EQ(corrections("teh jumps", ts, 0), std::vector<std::string>{"0-1:0-2:they"});
    EXPECT_TRUE(corrections("teh lazy", ts, 0).empty());
    free_thread_speller(ts, 0);
    // Every cut of the file is refused.
    if (date == 0)
      prefix_cuts::expect_all_refused(prefix_cuts::check(
          bytes, [](FILE* f) { return read_speller(f); }, [](speller* x) { free_speller(x, 0); },
          true, 60));
  }
  // The memory image carries it too.
  const std::string path = vizev_testing::temp_path("phrases.img");
  ASSERT_EQ(create_mmapfile_speller(sp.get(), path.c_str(), nullptr), 1);
  mapped_speller* mapped = load_mmap_speller(path.c_str());
  ASSERT_NE(mapped, nullptr);
  ASSERT_NE(mapped->sp->phrases, nullptr);
  thread_speller* ts = new_thread_speller(mapped->sp, nullptr);
  EXPECT_EQ(corrections("teh jumps", ts, 0), std::vector<std::string>{"0-1:0-2:they"});
  EXPECT_TRUE(corrections("teh lazy", ts, 0).empty());
  // The thread speller holds a count of the mapped speller: drop it first.
  ts->sp = nullptr;
  free_thread_speller(ts, 0);
  free_mmap_speller(mapped);
}
