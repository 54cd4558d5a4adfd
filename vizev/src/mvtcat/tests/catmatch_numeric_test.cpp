// Numeric matcher: comparisons, offsets, storage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtcat/catmatch/mcat_matcher.h"
#include "mvtcat/catmatch/mcat_matcher_build.h"
#include "mvtcat/catmatch/mcat_numeric_matcher.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Builds numeric matchers from small term files, applies them to text and checks which comparisons
// hold, what span is reported for the number, and how the stored bytes are read back. A fixture
// owns one matcher together with the folder and action set buffers used to build it. Applying a
// matcher copies the results into plain vectors, so results from a built matcher and a reloaded
// one can be compared after the work buffers are gone.
struct numeric_run {
  int count = 0;
  std::vector<int32_t> chars;
  std::vector<std::string> sets;
};

// For match j, cs holds the first and last character at 2j and 2j + 1, and ts is expected to hold
// 0 at 2j, since the number has to open the text.
numeric_run run(const mcat_numeric_matcher* m, const char* text) {
  d_int* ts = new_d_int(10);
  d_int* cs = new_d_int(10);
  d_string* as = new_d_string(10);
  numeric_run r;
  r.count = match_mcat_numeric_matcher(ts, cs, as, text, m);
  const char* s = get_d_string(as);
  for (int j = 0; j < r.count; ++j) {
    r.chars.push_back(get_d_int(cs, 2 * static_cast<uint32_t>(j)));
    r.chars.push_back(get_d_int(cs, 2 * static_cast<uint32_t>(j) + 1));
    EXPECT_EQ(get_d_int(ts, 2 * static_cast<uint32_t>(j)), 0);
    r.sets.emplace_back(s);
    // The action strings lie back to back, each ended by a zero byte: "0", "1" and "4" start at
    // offsets 0, 2 and 4.
    s += r.sets.back().size() + 1;
  }
  free_d_string(as);
  free_d_int(cs);
  free_d_int(ts);
  return r;
}

struct numeric_fixture {
  catmatch_test::folder dir;
  catmatch_test::action_sets sets;
  mcat_numeric_matcher* m = nullptr;
  explicit numeric_fixture(const std::string& terms) {
    const std::string path = dir.write("n.txt", terms);
    m = build_mcat_numeric_matcher(path.c_str(), dir.path.c_str(), &sets.next_id, sets.offsets,
                                   &sets.next_index, sets.lists);
    dir.files.push_back(dir.path + "/numeric.m1.tmp");
    dir.files.push_back(dir.path + "/numeric.m2.tmp");
  }
  ~numeric_fixture() { free_mcat_numeric_matcher(m, 0); }
};

TEST(CatmatchNumeric, ComparisonTable) {
  // Sorted terms: MVNUMGT0.1 (set 0), MVNUMGT40 (1), MVNUMGT42 (2),
  // MVNUMLT0.1 (3), MVNUMLT50 (4), Mvnumgt1 (5, not a comparison), mvnumlt7
  // (6).
  numeric_fixture f(
      "MVNUMGT40,1\nMVNUMLT50,2\nMVNUMGT42,3\nMVNUMGT0.1,4\nMVNUMLT0.1,5\nMvnumgt1,6\n"
      "mvnumlt7,7\n");
  ASSERT_NE(f.m, nullptr);
  // Seven terms give six comparisons, because Mvnumgt1 is not one. It still uses up set 5, so
  // mvnumlt7 reports set 6.
  EXPECT_EQ(f.m->count, 6u);
  struct row {
    const char* text;
    std::vector<std::string> sets;
    std::vector<int32_t> span;  // of the number, when any comparison holds
  };
  const row rows[] = {
      {"42", {"0", "1", "4"}, {0, 1}},  // 42 = 42 holds neither way
      {"  42kg", {"0", "1", "4"}, {2, 3}},
      {"\t50.5 units", {"0", "1", "2"}, {1, 4}},
      // 0.1 rounds to the stored threshold: neither comparison holds.
      {"0.1", {"4", "6"}, {0, 2}},
      {"0.2", {"0", "4", "6"}, {0, 2}},
      {"-3", {"3", "4", "6"}, {0, 1}},
      {"kg 42", {}, {}},
      {"", {}, {}},
  };
  for (const row& r : rows) {
    const numeric_run got = run(f.m, r.text);
    EXPECT_EQ(got.sets, r.sets) << r.text;
    for (size_t j = 0; j < got.sets.size(); ++j) {
      EXPECT_EQ(got.chars[2 * j], r.span[0]) << r.text;
      EXPECT_EQ(got.chars[2 * j + 1], r.span[1]) << r.text;
    }
  }
}

TEST(CatmatchNumeric, StoredFormRoundTripAndRefusals) {
  numeric_fixture f("MVNUMGT40,1\nMVNUMLT50,2\n");
  ASSERT_NE(f.m, nullptr);
  // Layout that the edits below rely on: type at byte 0, version at 4, count at 8, then 12 bytes
  // for each comparison.
  const std::string bytes =
      stream_bytes::written([&](FILE* out) { EXPECT_EQ(write_mcat_numeric_matcher(out, f.m), 1); });
  EXPECT_EQ(bytes.size(), 12u + 2 * 12u);
  auto read = [](const std::string& b) {
    FILE* s = stream_bytes::stream_of(b);
    mcat_numeric_matcher* m = read_mcat_numeric_matcher(s);
    fclose(s);
    return m;
  };
  mcat_numeric_matcher* again = read(bytes);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(run(again, "45").sets, run(f.m, "45").sets);
  free_mcat_numeric_matcher(again, 0);

  vizev_testing::recording_handler rec;
  std::string wrong = bytes;
  // Replaces only the low byte of the type, hence 456449 (0x6F701) in the message.
  wrong[0] = 1;
  EXPECT_EQ(read(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type (456449)\n"));
  wrong = bytes;
  wrong[4] = 2;
  EXPECT_EQ(read(wrong), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown MCAT_NUMERIC_MATCHER version (2)\n"));
  wrong = bytes;
  wrong[12] = 9;  // a comparison kind that does not exist
  EXPECT_EQ(read(wrong), nullptr);
  // Starts at 8 so that type and version stay whole and the cut itself is what gets reported.
  for (size_t n = 8; n < bytes.size(); ++n) {
    rec.clear();
    EXPECT_EQ(read(bytes.substr(0, n)), nullptr) << n;
    EXPECT_TRUE(rec.saw(MV_ERROR, "Truncated MCAT_NUMERIC_MATCHER data\n")) << n;
  }
  // A count far beyond the data allocates nothing.
  wrong = bytes;
  // Byte 11 stays 0, so the count reads as 0x00FFFFFF, or 16777215, with data for just two.
  wrong[8] = wrong[9] = wrong[10] = static_cast<char>(0xff);
  EXPECT_EQ(read(wrong), nullptr);
}

}  // namespace
