// Weighted categorizer: build from a weights file, application, storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvcl/huf_hash_string.h"
#include "mvdt/d_float2.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"
#include "mvtcat/catmatch/wcat.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Builds weighted categorizers from a weights text, applies them to short texts and checks scores,
// spans and reported ids, then stores and reloads them in two layouts. The fixture first writes
// the tokenizer and case files that the build takes by path, and keeps both paths for the tests
// that call the build directly. Most tests share one small weights example whose sums are easy to
// follow by hand. Tests that expect messages from the build set up the recording handler before
// the fixture.
struct wcat_fixture {
  catmatch_test::folder dir;
  std::string tokenizer_file;
  std::string case_file;
  wcat* w = nullptr;
  explicit wcat_fixture(const std::string& weights) {
    set_verbose_build(0);
    tokenizer_o* t = catmatch_test::word_tokenizer();
    tokenizer_file = dir.name("t.tkz");
    FILE* f = fopen(tokenizer_file.c_str(), "wb");
    // The build expects these two words ahead of the tokenizer data; a file without them is
    // refused as an unknown type, as BuildRefusals shows.
    write_two_u32(f, 1, 8872393);
    write_tokenizer_o(t, f);
    // Closing flushes the data, which has to be on disk before build_wcat opens the path.
    fclose(f);
    free_tokenizer_o(t, 0);
    case_file = dir.write("case.txt", "CASE_STANDARD\nAa\n");
    const std::string path = dir.write("weights.txt", weights);
    w = build_wcat(path.c_str(), tokenizer_file.c_str(), case_file.c_str());
  }
  ~wcat_fixture() { free_wcat(w, 0); }
};

wcat_result apply(const wcat* w, const char* text) {
  wcat_result r;
  // A new context for each call, so no match state carries over from one text to the next.
  wcat_match_context* c = new_wcat_match_context();
  const int n = apply_wcat(&r, text, nullptr, w, c);
  EXPECT_EQ(n, static_cast<int>(r.entries.size()));
  free_wcat_match_context(c, 0);
  return r;
}

std::string stored(const wcat* w) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_wcat(f, w), 1); });
}

wcat* wcat_from_bytes(const std::string& b) {
  FILE* f = stream_bytes::stream_of(b);
  wcat* w = read_wcat(f);
  fclose(f);
  return w;
}

// A __threshold line opens a category, and the lines after it give term weights. The suffix _C
// keeps the case of a term and is not part of the stored name, so Goal_C is found as "Goal".
const char kSports[] = "__threshold,sports:0.4\ngoal,sports:1.5\nGoal_C,sports:2.0\n";

TEST(CatmatchWcat, BuildsTheWeightsExample) {
  wcat_fixture f(kSports);
  ASSERT_NE(f.w, nullptr);
  EXPECT_EQ(f.w->category_count, 1u);
  EXPECT_FLOAT_EQ(f.w->thresholds[0], 0.4f);
  EXPECT_EQ(find_static_hash_string("sports", f.w->category_index), 0u);
  EXPECT_EQ(f.w->term_count, 2u);
  EXPECT_EQ(find_static_hash_string("goal", f.w->term_index), 0u);
  EXPECT_EQ(find_static_hash_string("Goal", f.w->term_index), 1u);
  EXPECT_FLOAT_EQ(get_d_float2(f.w->weights, 0, 0), 1.5f);
  EXPECT_FLOAT_EQ(get_d_float2(f.w->weights, 1, 0), 2.0f);
  EXPECT_NE(f.w->term_pattern, nullptr);
  EXPECT_NE(f.w->term_pattern_cs, nullptr);
}

TEST(CatmatchWcat, ReportsOnceWithTheFinalScore) {
  wcat_fixture f(kSports);
  ASSERT_NE(f.w, nullptr);
  const wcat_result r = apply(f.w, "Goal goal goal");
  ASSERT_EQ(r.entries.size(), 1u);
  // Three folded matches of 1.5 and the case-kept "Goal" of 2.0.
  EXPECT_FLOAT_EQ(r.entries[0].score, 6.5f);
  EXPECT_EQ(r.entries[0].id, 0);
  // Pairs of first and last character, both inclusive: the folded matches at 0, 5 and 10 come
  // first, then the case-kept one at 0 again.
  EXPECT_EQ(r.entries[0].char_spans, (std::vector<int32_t>{0, 3, 5, 8, 10, 13, 0, 3}));
  EXPECT_EQ(r.triples, (std::vector<float>{0.0f, 6.5f, 0.0f}));
  EXPECT_TRUE(apply(f.w, "nothing here").entries.empty());
}

TEST(CatmatchWcat, CategoriesThresholdsAndRules) {
  vizev_testing::recording_handler rec;
  // Categories are numbered in the order of their threshold lines: a is 0, b is 1, c is 2. The
  // name "whatever" adds none, so the count stays 3.
  wcat_fixture f(
      "orphan,none:5\n"  // before any category: skipped with a warning
      "__THRESHOLD,a:2\n"
      "alpha,a:1\n"
      "zero,a:0\n"
      "__threshold,b:0\n"  // a threshold of 0 is never crossed
      "beta,whatever:3\n"
      "__threshold,c:1\n"
      "alpha,c:1\n"
      "alpha,c:4\n");  // the last weight given counts
  ASSERT_NE(f.w, nullptr);
  EXPECT_EQ(f.w->category_count, 3u);
  // Row 0 is alpha, the first term kept, and column 2 is c; the later weight 4 replaces 1 and is
  // not added to it.
  EXPECT_FLOAT_EQ(get_d_float2(f.w->weights, 0, 2), 4.0f);
  wcat_result r = apply(f.w, "alpha beta zero alpha");
  // c crosses at the first alpha (4 >= 1), a at the second (2 >= 2).
  ASSERT_EQ(r.entries.size(), 2u);
  // Entries come in the order in which thresholds are crossed, not by id. Scores still run to the
  // end of the text: c gets 4 + 4 = 8.
  EXPECT_EQ(r.entries[0].id, 2);
  EXPECT_FLOAT_EQ(r.entries[0].score, 8.0f);
  EXPECT_EQ(r.entries[1].id, 0);
  EXPECT_FLOAT_EQ(r.entries[1].score, 2.0f);
  // The threshold rule list gives the reported ids.
  f.w->threshold_rules = static_cast<int32_t*>(mem_calloc(3 * sizeof(int32_t)));
  f.w->threshold_rule_count = 3;
  // Entry i is the id reported for category i, so a becomes 17 and c becomes 40. Entry 1 stays 0
  // from mem_calloc and is not seen, as b is not reported.
  f.w->threshold_rules[0] = 17;
  f.w->threshold_rules[2] = 40;
  r = apply(f.w, "alpha alpha");
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].id, 40);
  EXPECT_EQ(r.entries[1].id, 17);
}

TEST(CatmatchWcat, WarnsAboutLinesWithoutCategory) {
  vizev_testing::recording_handler rec;
  // The first line names sports but comes before any __threshold line, so it has no category to go
  // to. The build still succeeds with both bad lines skipped.
  wcat_fixture f("goal,sports:1\n__threshold,sports:1\nno colon here,x\n");
  ASSERT_NE(f.w, nullptr);
  EXPECT_TRUE(rec.saw(MV_WARNING, "Weight line skipped: goal,sports:1\n"));
  EXPECT_TRUE(rec.saw(MV_WARNING, "Weight line skipped: no colon here,x\n"));
}

TEST(CatmatchWcat, StoredVersions) {
  wcat_fixture f(kSports);
  ASSERT_NE(f.w, nullptr);
  f.w->threshold_rules = static_cast<int32_t*>(mem_calloc(sizeof(int32_t)));
  f.w->threshold_rule_count = 1;
  f.w->threshold_rules[0] = 9;
  const wcat_result original = apply(f.w, "Goal goal goal");
  std::string bytes = stored(f.w);
  // The version is the little-endian word at byte 4. The length 4 is given because the literal
  // contains zero bytes.
  EXPECT_EQ(bytes.substr(4, 4), std::string("\2\0\0\0", 4));
  wcat* again = wcat_from_bytes(bytes);
  ASSERT_NE(again, nullptr);
  const wcat_result r = apply(again, "Goal goal goal");
  EXPECT_EQ(r.triples, original.triples);
  // A triple starts with the reported id as a float, so 9 shows that the threshold rules were
  // stored too.
  EXPECT_EQ(r.triples[0], 9.0f);
  free_wcat(again, 0);

  // With this date the writer uses layout version 1, which drops the case-kept pattern. The date
  // is not tied to f.w, so it is set back to 0 right after the write.
  set_compatibility_date(20050601);
  bytes = stored(f.w);
  set_compatibility_date(0);
  EXPECT_EQ(bytes.substr(4, 4), std::string("\1\0\0\0", 4));
  again = wcat_from_bytes(bytes);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->term_pattern_cs, nullptr);
  // Without the case-kept pattern only the folded matches count.
  EXPECT_FLOAT_EQ(apply(again, "Goal goal goal").entries[0].score, 4.5f);
  free_wcat(again, 0);
}

TEST(CatmatchWcat, ReaderRefusesBadData) {
  wcat_fixture f(kSports);
  ASSERT_NE(f.w, nullptr);
  const std::string bytes = stored(f.w);
  vizev_testing::recording_handler rec;
  std::string wrong = bytes;
  wrong[4] = 3;
  EXPECT_EQ(wcat_from_bytes(wrong), nullptr);  // an unknown version: silently
  EXPECT_EQ(rec.count(), 0u);
  // Starts behind the type and version words, so every cut falls in the data after them.
  for (size_t n = 8; n < bytes.size(); n += (n < 200 ? 1 : 13)) {
    rec.clear();
    wcat* w = wcat_from_bytes(bytes.substr(0, n));
    EXPECT_EQ(w, nullptr) << n;
    EXPECT_TRUE(rec.saw(MV_ERROR, "Bad WCAT data\n")) << n;
    free_wcat(w, 0);
  }
  // load_wcat checks the file header.
  const std::string path = f.dir.write("w.bin", std::string("\1\0\0\0\2\0\0\0", 8) + bytes);
  rec.clear();
  EXPECT_EQ(load_wcat(path.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type in " + path + ".\n"));
}

TEST(CatmatchWcat, BuildRefusals) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(build_wcat(nullptr, "t", "c"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "No weight file specified.\n"));
  EXPECT_EQ(build_wcat("w", nullptr, "c"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "No tokenizer file specified.\n"));
  wcat_fixture f(kSports);
  // No file "w" is needed here: the missing argument is reported all the same.
  EXPECT_EQ(build_wcat("w", f.tokenizer_file.c_str(), nullptr), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "No case semantic file specified.\n"));
  const std::string none = f.dir.path + "/none";
  EXPECT_EQ(build_wcat(none.c_str(), f.tokenizer_file.c_str(), f.case_file.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Could not open file " + none + "\n"));
  // The case file stands in for the tokenizer. Its type error is reported although the weights
  // file does not exist either.
  EXPECT_EQ(build_wcat(none.c_str(), f.case_file.c_str(), f.case_file.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type in " + f.case_file + ".\n"));
}

}  // namespace

namespace {

TEST(CatmatchWcat, BuildLeavesNoWorkFiles) {
  // Declared outside the block so that it outlives the fixture and can be listed once the
  // fixture's folder is gone.
  catmatch_test::private_tmpdir tmp;
  {
    wcat_fixture f(kSports);
    ASSERT_NE(f.w, nullptr);
    EXPECT_EQ(catmatch_test::listing(tmp.path), f.dir.path.substr(tmp.path.size() + 1) + "\n");
  }
  EXPECT_EQ(catmatch_test::listing(tmp.path), "");
}

}  // namespace
