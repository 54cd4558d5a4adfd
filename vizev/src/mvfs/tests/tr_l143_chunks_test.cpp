// Chunked transducer building equals a direct build.
#include "mvfs/tr_l143_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_l143_lines.h"
#include "mvfs/tr_lt113_paths.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// Two transducers can hold the same relation with different state numbers or sharing, so the tests
// compare the set of path strings instead of the structure. A path met twice counts once in the
// set. Only the wrapper made here is freed; the transducer stays with the caller.
std::set<std::string> paths_of(TR_L143* t) {
  std::set<std::string> out;
  FSOBJECT* f = tr_l143_fso_wrap(t);
  tr_lt113_paths* p = new_tr_lt113_paths(100, f);
  d_string* s = new_d_string(32);
  d_string* scratch = new_d_string(16);
  for (uint32_t v = first_tr_lt113_paths(p, f, 0); v != MV_NONE; v = next_tr_lt113_paths(p, f)) {
    dstring_of_tr_lt113_paths(s, scratch, p, f, ":", "/");
    out.insert(get_d_string(s));
  }
  free_d_string(scratch);
  free_d_string(s);
  free_tr_lt113_paths(p, 0);
  free_fso_surface(&f);
  return out;
}

// The stream must be seekable, because the builds read it from the start again and again. The
// caller closes it.
FILE* file_of(const std::vector<std::string>& lines) {
  FILE* f = tmpfile();
  for (const std::string& l : lines) fprintf(f, "%s\n", l.c_str());
  rewind(f);
  return f;
}

// The progress hook is a plain function without a context argument, so the text is gathered in a
// global and appended piece by piece.
std::string g_progress;
void record_progress(const char* text) { g_progress += text; }

TEST(TrL143Chunks, EqualsDirectBuild) {
  std::mt19937 rng(5);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    std::string key, info;
    // The length is drawn once, in the loop's initializer, so keys and infos have 1 to 5 letters
    // each and often differ in length. Lines can repeat, which is why the path count below is only
    // bounded from below.
    for (int k = 0, n = 1 + rng() % 5; k < n; ++k) key += "abcd"[rng() % 4];
    for (int k = 0, n = 1 + rng() % 5; k < n; ++k) info += "xyz"[rng() % 3];
    lines.push_back(key + "," + info);
  }
  FILE* f = file_of(lines);
  TR_L143* direct = new_tr_l143(1000);
  plmr* pool = new_plmr(10000);
  ASSERT_EQ(lst_tr_l143_buff(direct, f, ',', 0, pool, FSO_NONE), 1);
  gmnm_tr_l143(direct, 1, nullptr, nullptr, nullptr);
  const std::set<std::string> expected = paths_of(direct);
  ASSERT_GT(expected.size(), 200u);
  set_p_diag(record_progress);
  // One chunk, a few chunks (binary-counter merges), an exact multiple (an
  // empty last chunk), and chunks of one line.
  for (uint32_t chunk : {1000u, 64u, 100u, 75u, 1u}) {
    // The direct build or the round before has left the stream at its end.
    rewind(f);
    clearerr(f);
    g_progress.clear();
    TR_L143* chunked = build_tr_l143_in_chunks(f, chunk, ',', 0);
    ASSERT_NE(chunked, nullptr) << chunk;
    EXPECT_EQ(paths_of(chunked), expected) << chunk;
    EXPECT_EQ(chunked->props->acyclic, 1);
    EXPECT_EQ(chunked->props->minimal, 1);
    // Progress counts the chunk size for every chunk read.
    std::string want = "0...";
    // With 300 lines, chunks of 64 take 300 / 64 + 1 = 5 reads and report 64 up to 320. Chunks of
    // 100 take 4, the last one empty, and still report 400.
    const uint32_t reads = 300 / chunk + 1;
    for (uint32_t k = 1; k <= reads; ++k) want += std::to_string(k * chunk) + "...";
    EXPECT_EQ(g_progress, want + "done.\n") << chunk;
    free_tr_l143(chunked, 0);
  }
  set_p_diag(nullptr);
  free_plmr(pool);
  free_tr_l143(direct, 0);
  fclose(f);
}

TEST(TrL143Chunks, SegmentLinesEqualDirectBuild) {
  std::mt19937 rng(9);
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) {
    std::string line;
    // The order of the two draws within this expression is not fixed by the language, so the lines
    // may vary between compilers. Both builds read the same file, so the comparison holds either
    // way.
    for (int k = 0, n = 1 + rng() % 4; k < n; ++k)
      line += std::string(1, "abc"[rng() % 3]) + ":" + std::string(1, "xyz"[rng() % 3]) + ";";
    lines.push_back(line);
  }
  FILE* f = file_of(lines);
  TR_L143* direct = new_tr_l143_of_lines(f, ':', ';', 0, nullptr, nullptr, FSO_NONE);
  ASSERT_NE(direct, nullptr);
  gmnm_tr_l143(direct, 1, nullptr, nullptr, nullptr);
  set_p_diag(record_progress);
  // The 40 lines give five chunks of 7 and a rest of 5, while a chunk of 40 is filled exactly by
  // the last line.
  for (uint32_t chunk : {7u, 40u}) {
    rewind(f);
    clearerr(f);
    TR_L143* chunked = build_mul_l4_in_chunks(f, chunk, ':', ';', 0, nullptr, nullptr);
    ASSERT_NE(chunked, nullptr);
    EXPECT_EQ(paths_of(chunked), paths_of(direct)) << chunk;
    free_tr_l143(chunked, 0);
  }
  set_p_diag(nullptr);
  free_tr_l143(direct, 0);
  fclose(f);
}

}  // namespace
