/*
 * Builds an hterm_info over an alphabet, writes it to memory and reads it back, then checks that
 * the original and the copy answer the same lookups. A second test feeds the reader cut and
 * foreign streams and expects a null result, with the matching error for the foreign ones. Both
 * tests hold a count on the alphabet, which they release only after the infos are freed.
 */
#include "mvqa/hterm_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvqa/qa_marks.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "testing/prefix_cuts.h"
#include "testing/recording_handler.h"

namespace {

// The stream sets buffer and size for good only when it is closed, so the copy is taken after
// fclose_file. It goes by length because the binary words contain zero bytes.
std::string written(const hterm_info* info) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  EXPECT_EQ(write_hterm_info(f, info), 1);
  fclose_file(f);
  std::string out(buffer, size);
  free(buffer);
  return out;
}

TEST(HtermInfo, SkipsAndNhumSurviveTheFile) {
  alph_o* a = new_string_alph_o(100);
  ++a->refcount;  // the test's own count
  const uint32_t word = a->find_or_add(a, "word");
  // Added before the build, so SKIP5 gets a symbol outside the run of the other SKIP names. Its
  // number must still come out as 5, in the copy too.
  const uint32_t five = a->find_or_add(a, "SKIP5");  // reused, not added again
  hterm_info* info = build_hterm_info(a);
  EXPECT_EQ(skip_number_hterm_info(five, info), 5u);
  const std::string bytes = written(info);
  FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  hterm_info* back = read_hterm_info(f);
  fclose_file(f);
  ASSERT_NE(back, nullptr);
  for (const hterm_info* x : {info, back}) {
    alph_o* xa = x->alphabet;
    for (uint32_t n = 0; n < 1000; ++n) {
      const std::string text = "SKIP" + std::to_string(n);
      ASSERT_EQ(skip_number_hterm_info(find_alph_o(xa, text.c_str()), x), n) << text;
    }
    // The names stop at SKIP999, so the lookup finds no symbol for 1000.
    EXPECT_EQ(find_alph_o(xa, "SKIP1000"), MV_NONE);
    EXPECT_EQ(skip_number_hterm_info(word, x), MV_NONE);
    EXPECT_FALSE(is_nhum_hterm_info(word, x));
    uint32_t nhum_symbols = 0;
    for (uint32_t s = 0; s < xa->size(xa); ++s) nhum_symbols += is_nhum_hterm_info(s, x) ? 1 : 0;
    EXPECT_EQ(nhum_symbols, 1u);
    EXPECT_TRUE(is_nhum_hterm_info(find_alph_o(xa, "NHUM"), x));
  }
  free_hterm_info(back, 0);
  free_hterm_info(info, 0);
  release_alph_o(a, 0);
}

TEST(HtermInfo, RefusesOtherFiles) {
  alph_o* a = new_string_alph_o(10);
  ++a->refcount;
  hterm_info* info = build_hterm_info(a);
  const std::string bytes = written(info);
  auto r = prefix_cuts::check(
      bytes, [](FILE* f) { return read_hterm_info(f); },
      [](hterm_info* x) { free_hterm_info(x, 0); }, false, 40);
  EXPECT_TRUE(r.whole_accepted);
  prefix_cuts::expect_all_refused(r);
  vizev_testing::recording_handler rec;
  // A thesaurus speller's file: the same type and version, then a
  // thesaurus (type 30987) where the alphabet should be.
  const uint32_t speller[] = {HTERM_INFO_TYPE, 1, 30987, 1, 0, 0};
  const uint32_t other_version[] = {HTERM_INFO_TYPE, 2, 8533};
  const uint32_t other_type[] = {SYNDIC_TYPE, 1, 8533};
  struct row {
    const void* data;
    size_t size;
    const char* message;
  } rows[] = {{speller, sizeof speller, "Incorrect file type"},
              {other_version, sizeof other_version, "Unknown version"},
              {other_type, sizeof other_type, "Incorrect file type"}};
  for (const row& x : rows) {
    // Cleared for each row, so that a message from the row before cannot satisfy this one.
    rec.clear();
    FILE* f = fmemopen(const_cast<void*>(x.data), x.size, "rb");
    EXPECT_EQ(read_hterm_info(f), nullptr);
    fclose_file(f);
    EXPECT_TRUE(rec.saw(MV_ERROR, x.message)) << x.message;
  }
  free_hterm_info(info, 0);
  release_alph_o(a, 0);
}

}  // namespace
