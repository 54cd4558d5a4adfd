/*
 * Normalizes number and year phrases with a matcher that finds stretches of text and a transducer
 * that rewrites them, both taken from a fixture together with a tokenizer. One table of texts and
 * expected outputs runs against the built, the compact and the loaded normalizer, so the three
 * must agree. The remaining tests cover bad files, the marked and concordance output, long input
 * lines and the trip through pattern data.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvcfg/fso_matches.h"
#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtag/wtagger.h"
#include "mvtcat/cpset/normalizer.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "mvtcat/tests/tx_names_fixture.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

using cpset_fixture::fixture;

// Frees the normalizer at the end of the scope, also when a failed ASSERT returns early.
struct norm_own {
  normalizer* n;
  explicit norm_own(normalizer* x) : n(x) {}
  ~norm_own() { free_normalizer(n, 0); }
};

struct context_own {
  wtagger_context* c = new_wtagger_context();
  ~context_own() { free_wtagger_context(c, 0); }
};

// (result, text) of normalizing text; result 0 keeps the previous text.
std::pair<bool, std::string> run(normalizer* n, const char* text) {
  context_own ctx;
  // The starting text tells a refusal from an empty result: "none none" succeeds and gives an
  // empty string, while "hello" fails and leaves "unchanged" in place.
  d_string* out = new_copy_d_string("unchanged");
  const bool ok = normalize_text_normalizer(out, text, n, ctx.c) != 0;
  std::string s = get_d_string(out);
  free_d_string(out);
  return {ok, s};
}

void expect_cases(normalizer* n) {
  struct row {
    const char* text;
    uint32_t year_mode;
    bool ok;
    const char* out;
  };
  const row rows[] = {
      {"2009", 1, true, "[Y:2009]"},
      {"2009", 0, true, "_YEAR"},
      {"09", 1, true, "[Y:09]"},
      {"twenty five", 1, true, "25"},
      {"none none", 1, true, ""},        // every output is the default
                                         // symbol
      {"hello", 1, false, "unchanged"},  // the transducer accepts nothing
      {"123", 1, false, "unchanged"},    // three digits give no year
      {"", 1, false, "unchanged"},       // no token
  };
  for (const row& r : rows) {
    n->year_mode = r.year_mode;
    auto [ok, text] = run(n, r.text);
    EXPECT_EQ(ok, r.ok) << r.text;
    EXPECT_EQ(text, r.out) << r.text;
  }
  // Later steps of a test go on with the same normalizer, so the mode returns to the 1 it was
  // built with.
  n->year_mode = 1;
}

TEST(CpsetNormalizer, NormalizesTokensThroughTheTransducer) {
  fixture fx;
  norm_own n(new_normalizer(fx.matcher.get(), fx.transducer.get(), fx.tokenizer, 1));
  ASSERT_NE(n.n, nullptr);
  EXPECT_EQ(n.n->matcher->refcount, 2);
  EXPECT_EQ(n.n->reserved, 0u);
  // Both bands of the transducer now use the matcher's alphabet.
  EXPECT_EQ(fx.transducer->getAlph(fx.transducer.get(), 1),
            fx.matcher->getAlph(fx.matcher.get(), 0));
  expect_cases(n.n);
}

TEST(CpsetNormalizer, CompactFormNormalizesAlike) {
  fixture fx;
  // The compact build stores both automata as FSO_MUL_HF; the shared table then shows that the
  // other storage gives the same answers.
  norm_own n(new_compact_normalizer(fx.matcher.get(), fx.transducer.get(), fx.tokenizer, 1));
  ASSERT_NE(n.n, nullptr);
  EXPECT_EQ(n.n->transducer->type, FSO_MUL_HF);
  EXPECT_EQ(n.n->matcher->type, FSO_MUL_HF);
  expect_cases(n.n);
}

TEST(CpsetNormalizer, WrittenAndLoadedWithHandleNormalizer) {
  fixture fx;
  norm_own made(new_normalizer(fx.matcher.get(), fx.transducer.get(), fx.tokenizer, 1));
  ASSERT_NE(made.n, nullptr);
  const std::string path = vizev_testing::temp_path("cpset_normalizer.bin");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write_normalizer_file(f, made.n), 1);
  // Closing flushes the buffered bytes, so the file is complete before handle_normalizer opens it
  // by name.
  fclose(f);
  norm_own loaded(handle_normalizer(path.c_str()));
  ASSERT_NE(loaded.n, nullptr);
  EXPECT_EQ(loaded.n->year_mode, 1u);
  expect_cases(loaded.n);
  context_own ctx;
  d_int* pairs = new_d_int(8);
  // Stretches: (first byte of the first token, byte after the last token).
  ASSERT_EQ(find_spans_normalizer(pairs, "in 2009 and twenty five", loaded.n, ctx.c), 2u);
  // Offsets count bytes of the text: "2009" fills 3 to 6, giving (3, 7), and "twenty five" fills
  // 12 to 22, giving (12, 23). The pairs are sorted before the comparison, so the test does not
  // depend on the order in which stretches are found.
  std::vector<std::pair<int, int>> got;
  for (uint32_t i = 0; i < 2; ++i)
    got.emplace_back(get_d_int(pairs, 2 * i), get_d_int(pairs, 2 * i + 1));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{3, 7}, {12, 23}}));
  free_d_int(pairs);
  std::remove(path.c_str());
}

TEST(CpsetNormalizer, BadFilesAreEngineErrors) {
  vizev_testing::recording_handler rec;
  const std::string missing = vizev_testing::temp_path("cpset_no_such_normalizer");
  EXPECT_EQ(handle_normalizer(missing.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "I can't open " + missing + "\n"));
  // A foreign type word, and a bare record without the file marker.
  const std::string path = vizev_testing::temp_path("cpset_bad_normalizer.bin");
  // The version case below gets as far as the record because it puts the words 1 and
  // NORMALIZER_TYPE in front. Here the file begins with 7, 99 or directly with NORMALIZER_TYPE, 1,
  // and both end in the same message, which names the path.
  for (uint32_t first : {7u, NORMALIZER_TYPE}) {
    rec.clear();
    FILE* f = fopen(path.c_str(), "wb");
    write_two_u32(f, first, first == 7 ? 99u : 1u);
    fclose(f);
    EXPECT_EQ(handle_normalizer(path.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type in " + path + ".\n")) << first;
  }
  // Version 2 inside the record.
  rec.clear();
  FILE* f = fopen(path.c_str(), "wb");
  write_two_u32(f, 1, NORMALIZER_TYPE);
  write_two_u32(f, NORMALIZER_TYPE, 2);
  fclose(f);
  EXPECT_EQ(handle_normalizer(path.c_str()), nullptr);
  // The count is asserted first so that last() has a message to return, and so that one bad
  // version gives one report.
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_NE(rec.last().message.find("read_normalizer] error 0.\nUnknown file type.\n"),
            std::string::npos);
  std::remove(path.c_str());
}

TEST(CpsetNormalizer, MarkedLinesShowMaximalStretches) {
  fixture fx;
  norm_own n(new_normalizer(fx.matcher.get(), fx.transducer.get(), fx.tokenizer, 1));
  context_own ctx;
  const char* line = "in twenty five 2009 x";
  // (3, 9) lies inside (3, 14) with the same start: only the longer shows.
  // (20, 21) "x" cannot be normalized: an empty form before ">>".
  const int32_t raw[] = {3, 9, 3, 14, 15, 19, 20, 21};
  d_int* pairs = new_d_int(8);
  for (int i = 0; i < 8; ++i) set_d_int(pairs, i, raw[i]);
  FILE* out = tmpfile();
  print_marked_line_normalizer(out, line, 4, pairs, n.n, ctx.c);
  rewind(out);
  char buffer[200] = {0};
  ASSERT_NE(fgets(buffer, sizeof buffer, out), nullptr);
  fclose(out);
  EXPECT_STREQ(buffer, "in <<twenty five25>> <<2009[Y:2009]>> <<x>>\n");
  free_d_int(pairs);
}

TEST(CpsetNormalizer, StreamLinesLongerThanTheBufferAreCut) {
  fixture fx;
  norm_own n(new_normalizer(fx.matcher.get(), fx.transducer.get(), fx.tokenizer, 1));
  FILE* in = tmpfile();
  fputs("since 2009\n", in);
  // 1030 bytes do not fit a piece of 1023, so this line is cut. The first printed line accounts
  // for 23 bytes of the total: 6 for "since ", 2 for "<<", 4 for "2009", 8 for "[Y:2009]", 2 for
  // ">>" and the line feed.
  fputs(std::string(1030, 'a').c_str(), in);
  fputs("\n", in);
  rewind(in);
  testing::internal::CaptureStdout();
  // With a null first argument the output goes to stdout, hence the capture around the call.
  const uint32_t found = normalize_stream_normalizer(nullptr, in, n.n);
  const std::string printed = testing::internal::GetCapturedStdout();
  fclose(in);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(printed.substr(0, printed.find('\n') + 1), "since <<2009[Y:2009]>>\n");
  // The long line: a piece of 1023 bytes, then the rest (7 bytes), then the
  // empty piece left by its line feed.
  EXPECT_EQ(printed.size(), 23u + 1024u + 8u);
}

// The matcher calls serve any matcher and tokenizer: the normalizer's own
// give its stretches, printed one concordance line per maximal stretch.
TEST(CpsetNormalizer, MatcherCallsFindAndPrintStretches) {
  fixture fx;
  norm_own n(new_normalizer(fx.matcher.get(), fx.transducer.get(), fx.tokenizer, 1));
  ASSERT_NE(n.n, nullptr);
  context_own ctx;
  d_int* pairs = new_d_int(8);
  ASSERT_EQ(find_spans_normalizer_matcher(pairs, "since 2009", n.n->matcher, n.n->tokenizer, ctx.c),
            1u);
  EXPECT_EQ(get_d_int(pairs, 0), 6);
  EXPECT_EQ(get_d_int(pairs, 1), 10);
  EXPECT_EQ(find_spans_normalizer_matcher(pairs, "since 2009", nullptr, n.n->tokenizer, ctx.c), 0u);
  free_d_int(pairs);
  // Up to 3 bytes of left context and 4 of right: "ce " comes before the match, but only " or"
  // after it, because the line ends there. The line "nothing" has no stretch and prints nothing.
  match_print_options* options = new_match_print_options(1, 3, 4, "[", "]");
  ASSERT_NE(options, nullptr);
  FILE* in = tmpfile();
  fputs("since 2009 or\nnothing\n", in);
  rewind(in);
  testing::internal::CaptureStdout();
  const uint32_t found =
      print_spans_normalizer_matcher(nullptr, in, n.n->matcher, n.n->tokenizer, options);
  const std::string printed = testing::internal::GetCapturedStdout();
  fclose(in);
  free_match_print_options(options);
  EXPECT_EQ(found, 1u);
  EXPECT_EQ(printed, "ce [2009] or\n");
}

TEST(CpsetNormalizer, TravelsWithThePatternData) {
  fixture fx;
  tx_data* d = new_tx_data();
  tx_fixture::set_two_names(d);
  d->pattern_types[1] = TX_PATTERN_NORMALIZER;
  // The tables run in parallel with one entry for each of the two names, so 8 bytes hold two
  // uint32_t. Zero filling leaves entry 0 without a normalizer, which must come back null.
  d->pattern_symbols = static_cast<uint32_t*>(mem_calloc(8));
  d->pattern_compiled = static_cast<uint8_t*>(mem_calloc(2));
  d->grammar_code_sizes = static_cast<uint32_t*>(mem_calloc(8));
  d->grammar_int_counts = static_cast<uint32_t*>(mem_calloc(8));
  d->normalizers = static_cast<normalizer**>(mem_calloc(2 * sizeof(normalizer*)));
  d->normalizers[1] = new_normalizer(fx.matcher.get(), fx.transducer.get(), fx.tokenizer, 1);
  ASSERT_NE(d->normalizers[1], nullptr);
  // The table holds a counted reference of its own; the loaded copy shows the same as a refcount
  // of 1.
  ref_take(d->normalizers[1]->refcount);
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_tx_data(f, d), 1); });
  // The first record is released before the bytes are read, so the copy cannot lean on its tables.
  free_tx_data(d, 0);
  tx_data* back = stream_bytes::read_back(bytes, read_tx_data);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->normalizers[0], nullptr);
  ASSERT_NE(back->normalizers[1], nullptr);
  EXPECT_EQ(back->normalizers[1]->refcount, 1);
  EXPECT_EQ(run(back->normalizers[1], "2009"), (std::pair<bool, std::string>{true, "[Y:2009]"}));
  free_tx_data(back, 0);
}

}  // namespace
