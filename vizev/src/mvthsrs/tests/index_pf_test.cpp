// Key position index: builders against a std::map reference, the stream form
// and its refusals.
#include "mvthsrs/index_pf/index_pf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvthsrs/index_o/index_o.h"
#include "mvthsrs/tests/mvthsrs_test_util.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using vizev_testing::recording_handler;
using positions = std::map<std::string, std::vector<int32_t>>;

// Writes the lines to a temporary file, builds an index from it, and releases both at the end of
// the scope. The index stays null when the builder refuses the lines, so a test checks x before
// using it.
struct built {
  std::string path;
  index_pf* x = nullptr;
  built(const std::string& name, const std::string& lines, bool multiple) {
    path = vizev_testing::temp_path(name);
    EXPECT_TRUE(stream_bytes::write_file(path, lines));
    x = multiple ? file_multiple_to_index_pf(path.c_str(), ':')
                 : file_uniqu_to_index_pf(path.c_str(), ':');
  }
  ~built() {
    free_index_pf(x);
    std::remove(path.c_str());
  }
};

// write_index_pf writes only the body. The kind word is put in front here because read_index_o
// expects it first.
std::string bytes_of(index_pf* x) {
  return stream_bytes::written([&](FILE* f) {
    write_u32(f, INDEX_O_KIND);
    EXPECT_EQ(write_index_pf(f, x), 1);
  });
}

// Puts each key through the three query functions, which must agree with one another and with the
// reference. Positions are compared in order, not as a set.
void expect_answers(const index_pf* x, const positions& ref, const char* what) {
  for (const auto& [key, want] : ref) {
    EXPECT_EQ(positions_of_index_pf(key.c_str(), x), want) << what << " key " << key;
    EXPECT_EQ(count_index_pf(key.c_str(), x, nullptr), want.size()) << what << " key " << key;
    EXPECT_EQ(exists_index_pf(key.c_str(), x), 1) << what;
  }
  // "a1x" begins with the real key "a" in some references, so a match on a mere prefix would show
  // up here. The guard below leaves out a string that the reference does hold.
  for (const char* absent : {"", "zz", "absent", "a1x"})
    if (ref.count(absent) == 0) {
      EXPECT_EQ(count_index_pf(absent, x, nullptr), 0u) << what << " key " << absent;
      EXPECT_EQ(exists_index_pf(absent, x), 0) << what;
    }
}

}  // namespace

TEST(IndexPf, RepeatedKeysFromTheIssue) {
  // The empty line between the entries must be passed over without ending the build or adding a
  // key.
  built b("ipf_a", "a:5\nb:7\na:9\n\na:12\n", true);
  ASSERT_NE(b.x, nullptr);
  EXPECT_EQ(b.x->type, INDEX_PF_REPEATED);
  // One repeated key in 4 lines: not below a tenth, so no repeat transducer.
  EXPECT_EQ(b.x->repeat, nullptr);
  expect_answers(b.x, {{"a", {5, 9, 12}}, {"b", {7}}}, "built");
  d_int* list = new_d_int(1);
  // The return value is the number of positions. List elements count from 0, so element 2 is the
  // third and last one.
  EXPECT_EQ(positions_index_pf(list, "a", b.x), 3u);
  EXPECT_EQ(get_d_int(list, 2), 12);
  free_d_int(list);
}

// The repeat transducer exists only when repeated keys are few against the lines. Both sides of
// the rule are covered, here and in the test above: with 4 lines, 4 / 10 is 0 in integers and 1 is
// not below it; with 22 lines the limit is 2.
TEST(IndexPf, RepeatTransducerFollowsTheTenthRule) {
  // 1 repeated key among 22 lines: 1 < 22 / 10, so a repeat transducer.
  std::string lines = "a:5\na:9\n";
  positions ref{{"a", {5, 9}}};
  for (int i = 0; i < 20; ++i) {
    lines += "k" + std::to_string(i) + ":" + std::to_string(100 + i) + "\n";
    ref["k" + std::to_string(i)] = {100 + i};
  }
  built b("ipf_r", lines, true);
  ASSERT_NE(b.x, nullptr);
  EXPECT_NE(b.x->repeat, nullptr);
  EXPECT_EQ(b.x->starts.size(), 1u);  // indexed by the number among repeated keys
  expect_answers(b.x, ref, "repeat");
  // The same position twice adds nothing.
  built d("ipf_d", "a:5\na:5\na:8\nb:1\n", true);
  ASSERT_NE(d.x, nullptr);
  expect_answers(d.x, {{"a", {5, 8}}, {"b", {1}}}, "duplicate");
}

// Even rounds build unique indexes and odd rounds repeated ones, with 30, 70, 110, 150, 190 and
// 230 draws. Keys of 1 to 4 letters out of three give 3 + 9 + 27 + 81 = 120 possible keys, so the
// rounds with 150 and 230 lines are bound to repeat some.
TEST(IndexPf, RandomIndexesMatchAMapAndSurviveWriteReadAndCompression) {
  // A fixed seed gives the same keys and positions in every run, so a failure can be reproduced.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 6; ++round) {
    const bool multiple = round % 2 == 1;
    std::string lines;
    positions ref;
    std::map<std::string, int32_t> last;
    const int n = 30 + round * 40;
    for (int i = 0; i < n; ++i) {
      std::string key;
      const int len = 1 + static_cast<int>(rng() % 4);
      for (int c = 0; c < len; ++c) key += static_cast<char>('a' + rng() % 3);
      // The unique builder gets each key once; a repeated draw is dropped, so these rounds have at
      // most n lines.
      if (!multiple && ref.count(key)) continue;
      // Positions increase per key so that no difference is 0.
      const int32_t pos = (last.count(key) ? last[key] : 0) + 1 + static_cast<int32_t>(rng() % 50);
      last[key] = pos;
      ref[key].push_back(pos);
      lines += key + ":" + std::to_string(pos) + "\n";
    }
    built b("ipf_rand", lines, multiple);
    ASSERT_NE(b.x, nullptr);
    EXPECT_EQ(verify_index_pf(b.x), 1);
    expect_answers(b.x, ref, "built");
    const std::string bytes = bytes_of(b.x);
    index_o* o = stream_bytes::read_back(bytes, read_index_o);
    ASSERT_NE(o, nullptr);
    expect_answers(o->index, ref, "read");
    // Compression works in place on the index held by o, so the answers below come from the
    // changed structure and not from a copy.
    ASSERT_EQ(compress_index_pf(o->index), 1);
    expect_answers(o->index, ref, "compressed");
    // The compressed index is written and read like any other.
    const std::string again = bytes_of(o->index);
    index_o* o2 = stream_bytes::read_back(again, read_index_o);
    ASSERT_NE(o2, nullptr);
    expect_answers(o2->index, ref, "compressed and read");
    // Freeing the index_o also ends the use of its inner index; b.x is separate and is freed by
    // the destructor of built.
    free_index_o(o2);
    free_index_o(o);
  }
}

TEST(IndexPf, ReaderRefusesBadStreams) {
  built b("ipf_bad", "a:5\nb:7\na:9\na:12\n", true);
  ASSERT_NE(b.x, nullptr);
  const std::string bytes = bytes_of(b.x);
  recording_handler rec;
  // Every truncation is refused without a crash.
  for (size_t n = 0; n < bytes.size(); ++n) {
    index_o* o = stream_bytes::read_back(bytes.substr(0, n), read_index_o);
    EXPECT_EQ(o, nullptr) << n;
    free_index_o(o);
  }
  auto with_word = [&](size_t at, uint32_t v) { return mvthsrs_test::with_word(bytes, at, v); };
  // Offset 0 holds the kind word written by bytes_of, 4 the version and 8 the type. Each row
  // damages one word of an otherwise good stream.
  const mvthsrs_test::refusal_row rows[] = {
      {0, 77,
       "Unknown object type: the link between read_fsobject andfso->read might be missing. "
       "You should probably update thefunction read_fsobject"},
      {4, 2, "Unknown version."},
      {8, 3, "Unknown type."},
  };
  for (const auto& row : rows) {
    // Without this, a message recorded for an earlier row or by the truncation loop could satisfy
    // the check.
    rec.clear();
    EXPECT_EQ(stream_bytes::read_back(with_word(row.at, row.value), read_index_o), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, row.message)) << row.message;
  }
  rec.clear();
  EXPECT_EQ(file_uniqu_to_index_pf("/nonexistent/x", ':'), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't open /nonexistent/x."));
  rec.clear();
  // One line without a separator refuses the whole file, although "a:1" before it is well formed.
  built nosep("ipf_nosep", "a:1\nb\n", false);
  EXPECT_EQ(nosep.x, nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}
