#include "mvfs/fso_apply_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_apply.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_transduce.h"
#include "mvfs/tests/fso_testkit.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using namespace fso_testkit;

// A unique temporary folder with an input file; removed at the end.
class FsoApplyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.dir();
  }
  // Runs the driver over `input` and returns what it wrote.
  template <class F>
  std::string run(const std::string& input, F driver) {
    const std::string in_path = dir_ + "/in.txt", out_path = dir_ + "/out.txt";
    FILE* in = std::fopen(in_path.c_str(), "wb");
    std::fwrite(input.data(), 1, input.size(), in);
    std::fclose(in);
    in = std::fopen(in_path.c_str(), "rb");
    FILE* out = std::fopen(out_path.c_str(), "wb");
    driver(out, in);
    std::fclose(in);
    std::fclose(out);
    out = std::fopen(out_path.c_str(), "rb");
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(out);
    return text;
  }
  vizev_testing::temp_dir tmp_{"fso_apply_file"};
  std::string dir_;
};

// a -> z, ab -> zy
spec char_transducer() {
  return {2, 3, {{0, {'a', 'z'}, 1}, {1, {'b', 'y'}, 2}}, {{1, 1}, {2, 1}}};
}

TEST_F(FsoApplyFile, DeterministicLines) {
  FSOBJECT* f = build_test_kind(char_transducer());
  const std::string long_line(5000, 'a');  // longer than any fixed buffer
  const std::string input = "a\r\n\nab\nq\n" + long_line + "\n";
  EXPECT_EQ(run(input, [&](FILE* o, FILE* i) { apply_trans_det_to_file_fso(o, i, f, 0, ' ', 1); }),
            "a,z\nab,zy\nq,OUT\n" + long_line + ",OUT\n");
  EXPECT_EQ(
      run("ab\nb", [&](FILE* o, FILE* i) { apply_trans_det_to_file_fso(o, i, f, 0, ' ', 0); }),
      "zy\nOUT\n");
  EXPECT_EQ(run("", [&](FILE* o, FILE* i) { apply_trans_det_to_file_fso(o, i, f, 0, ' ', 1); }),
            "");
  // A non-CHAR input band: nothing read or written.
  release_alph_o(tk(f)->alphs[0], 0);
  tk(f)->alphs[0] = alp_int_as_alph_o(new_alp_int(0));
  ++tk(f)->alphs[0]->refcount;
  EXPECT_EQ(run("a\n", [&](FILE* o, FILE* i) { apply_trans_det_to_file_fso(o, i, f, 0, ' ', 1); }),
            "");
  free_fso(f);
}

TEST_F(FsoApplyFile, NumbersToWords) {
  // Words a (rank 0) and b (rank 1): band 0 characters, band 1 integers.
  FSOBJECT* f = build_test_kind({2, 2, {{0, {'a', 0}, 1}, {0, {'b', 1}, 1}}, {{1, 1}}});
  release_alph_o(tk(f)->alphs[1], 0);
  tk(f)->alphs[1] = alp_int_as_alph_o(new_alp_int(0));
  ++tk(f)->alphs[1]->refcount;
  EXPECT_EQ(
      run("0\n1\n7\n", [&](FILE* o, FILE* i) { nb_file_to_strings_fso(o, i, f, 1, 0, 0, 1); }),
      "0,a\n1,b\n7,OUT\n");
  EXPECT_EQ(run("1\n9", [&](FILE* o, FILE* i) { nb_file_to_strings_fso(o, i, f, 1, 0, 0, 0); }),
            "b\nOUT\n");
  free_fso(f);
}

TEST_F(FsoApplyFile, BoundedPaths) {
  // a -> x or y
  FSOBJECT* f = build_test_kind({2, 2, {{0, {'a', 'x'}, 1}, {0, {'a', 'y'}, 1}}, {{1, 1}}});
  EXPECT_EQ(run("a\nq\n",
                [&](FILE* o, FILE* i) { apply_trans_n_paths_to_file_fso(o, i, f, 0, 1, 4, 1); }),
            "a: x,y\nq: OUT\n");
  EXPECT_EQ(run("a\nq\n",
                [&](FILE* o, FILE* i) { apply_trans_n_paths_to_file_fso(o, i, f, 0, 1, 4, 0); }),
            "x,y\nOUT\n");
  free_fso(f);
}

// ---- complete application, TR_L143 lines, the dispatcher, objects ----

// CRLF ends, blank lines and a 5000-byte line; the lines as the drivers see
// them (CR and LF removed, blank ones skipped).
const std::string long_input_line = std::string(4999, 'b') + "a";
std::string awkward_input() { return "ab\r\n\r\n\nq\nbb\r\n" + long_input_line + "\n\nba"; }
const std::vector<std::string> awkward_lines = {"ab", "q", "bb", long_input_line, "ba"};

std::string text_of(d_string* s) { return std::string(get_d_string(s), length_d_string(s)); }

// Splits the outputs of the per-string function into lines.
std::vector<std::string> output_lines(const std::string& text) {
  std::vector<std::string> v;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    v.push_back(text.substr(start, nl - start));
  return v;
}

// a -> x or y, b -> b, everywhere; the empty word is accepted.
spec choice_transducer() {
  return {2, 1, {{0, {'a', 'x'}, 0}, {0, {'a', 'y'}, 0}, {0, {'b', 'b'}, 0}}, {{0, 1}}};
}

TEST_F(FsoApplyFile, CompleteApplicationLinesMatchThePerStringFunction) {
  FSOBJECT* f = build_test_kind(choice_transducer());
  d_string* out = new_d_string(16);
  for (int with_input = 0; with_input < 2; ++with_input) {
    std::string want;
    for (const std::string& l : awkward_lines) {
      const uint32_t n = apply_trans_all_outputs_fso(out, f, 0, l.c_str(), ' ');
      if (n == 0 && with_input) want += l + ",OUT\n";
      for (const std::string& o : output_lines(text_of(out)))
        want += (with_input ? l + ":" : std::string()) + o + "\n";
    }
    EXPECT_EQ(run(awkward_input(),
                  [&](FILE* o, FILE* i) { apply_trans_to_file_fso(o, i, f, 0, ' ', with_input); }),
              want);
  }
  // The shape of the lines.
  EXPECT_EQ(run("ab\nq\n", [&](FILE* o, FILE* i) { apply_trans_to_file_fso(o, i, f, 0, ' ', 1); }),
            "ab:xb\nab:yb\nq,OUT\n");
  EXPECT_EQ(run("", [&](FILE* o, FILE* i) { apply_trans_to_file_fso(o, i, f, 0, ' ', 1); }), "");
  // Three bands: both other bands are kept, ":" between them and the
  // separator after each position.
  FSOBJECT* three =
      build_test_kind({3, 3, {{0, {'a', 'x', 'y'}, 1}, {1, {'b', 'u', 'v'}, 2}}, {{2, 1}}});
  EXPECT_EQ(
      run("ab\nb\n", [&](FILE* o, FILE* i) { apply_trans_to_file_fso(o, i, three, 0, ';', 1); }),
      "ab:x:y;u:v;\nb,OUT\n");
  free_fso(three);
  // A subsequential input band takes the deterministic walk: first choice only.
  tk(f)->props->subsequential[0] = FSO_YES;
  EXPECT_EQ(run("ab\nq\n", [&](FILE* o, FILE* i) { apply_trans_to_file_fso(o, i, f, 0, ' ', 1); }),
            "ab,xb\nq,OUT\n");
  free_d_string(out);
  free_fso(f);
}

TR_L143* choice_tr_l143() {
  TR_L143* t = new_tr_l143(0);
  add_state_trl143(t);
  t->state[0]->final_value = 5;
  add_trans_tr_l143(t, 0, 'a', 'x', 0);
  add_trans_tr_l143(t, 0, 'a', 'y', 0);
  add_trans_tr_l143(t, 0, 'b', 'b', 0);
  return t;
}

TEST_F(FsoApplyFile, TrL143LinesInEveryMode) {
  TR_L143* t = choice_tr_l143();
  FSOBJECT* f = tr_l143_fso_wrap(t);
  d_string* out = new_d_string(16);
  for (int mode = 0; mode < 4; ++mode) {
    std::string want;
    for (const std::string& l : awkward_lines) {
      apply_tr_l143_to_string(out, t, 0, l.c_str(), 0);
      std::string outputs = text_of(out);
      if (mode == 0) want += outputs;
      if (mode == 1) want += l + ":" + outputs + "\n";
      if (mode == 2) {
        for (char& c : outputs)
          if (c == '\n') c = ',';
        want += l + ":" + outputs + "\n";
      }
    }
    // Through the dispatcher (kind 154) and directly.
    EXPECT_EQ(run(awkward_input(),
                  [&](FILE* o, FILE* i) { apply_trans_to_file_fso(o, i, f, 0, ' ', mode); }),
              want)
        << "mode " << mode;
    EXPECT_EQ(run(awkward_input(),
                  [&](FILE* o, FILE* i) { apply_trans_to_file_tr_l143(o, i, t, 0, ' ', mode); }),
              want)
        << "mode " << mode;
  }
  // Mode 2: each output followed by a comma, one newline.
  EXPECT_EQ(run("ab\n", [&](FILE* o, FILE* i) { apply_trans_to_file_tr_l143(o, i, t, 0, ' ', 2); }),
            "ab:xb,yb,\n");
  free_d_string(out);
  free_fso(f);
}

TEST_F(FsoApplyFile, NumberingTrL143AndTrD143) {
  AT_L13* a = init_at_l13(10);
  add_state_atl13(a);
  for (const char* w : {"a", "ab", "b"}) add_path_tree_atl13(a, 0, w, 5);
  minimize_at_l13(a, 1, nullptr, nullptr);
  a->props->acyclic = FSO_YES;
  TR_L143* t = new_tr_l143(0);
  ASSERT_EQ(tr_l143_from_at_l13(t, a), 1);
  destroy_at_l13(a);
  t->props->subsequential[0] = FSO_YES;
  // Word to number on band 0, number to word on band 1.
  EXPECT_EQ(run("a\r\nab\n\nzz\n",
                [&](FILE* o, FILE* i) { apply_trans_to_file_tr_l143(o, i, t, 0, ' ', 1); }),
            "a,0\nab,1\nOUT\n");
  {
    vizev_testing::recording_handler rec;  // a rank without word is reported
    EXPECT_EQ(run("2\n1\n9\n",
                  [&](FILE* o, FILE* i) { apply_trans_to_file_tr_l143(o, i, t, 1, ' ', 0); }),
              "b\nab\nOUT\n");
    EXPECT_TRUE(rec.saw(MV_ERROR));
  }
  // The packed form adds its outputs; a rejected line prints nothing.
  TR_D143* d = tr_l143_to_tr_d143(t, nullptr, 0);
  ASSERT_NE(d, nullptr);
  FSOBJECT* f = tr_d143_fso_wrap(d);
  EXPECT_EQ(
      run("ab\nzz\nb\n", [&](FILE* o, FILE* i) { apply_trans_to_file_fso(o, i, f, 0, ' ', 1); }),
      "1\n2\n");
  free_fso(f);
  free_tr_l143(t, 0);
}

TEST_F(FsoApplyFile, ComposeEveryObjectOfAFile) {
  // a -> x, b -> y, any number of times.
  TR_L143* t = new_tr_l143(0);
  add_state_trl143(t);
  t->state[0]->final_value = 5;
  add_trans_tr_l143(t, 0, 'a', 'x', 0);
  add_trans_tr_l143(t, 0, 'b', 'y', 0);
  FSOBJECT* f = tr_l143_fso_wrap(t);
  FILE* in = std::tmpfile();
  FILE* out = std::tmpfile();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  auto put_words = [&](std::vector<const char*> words) {
    AT_L13* a = init_at_l13(10);
    add_state_atl13(a);
    for (const char* w : words) add_path_tree_atl13(a, 0, w, 5);
    FSOBJECT* w = at_l13_fso_wrap(a);
    write_fso(in, w);
    free_fso(w);
  };
  put_words({"ab"});
  write_two_u32(in, 106, 7);  // an unknown object pair: passed over
  put_words({"ba", "q"});
  put_words({"q"});  // no common word: nothing written
  std::rewind(in);
  compose_file_fso(out, in, f, 0);
  std::rewind(out);
  std::vector<std::set<std::string>> got;
  for (;;) {
    uint32_t pair[2];
    if (std::fread(pair, 4, 2, out) != 2) break;
    ASSERT_EQ(pair[0], 106u);
    ASSERT_EQ(pair[1], FSO_CONTAINER_TAG);
    FSOBJECT* r = read_fsobject(out);
    ASSERT_NE(r, nullptr);
    std::set<std::string> words;
    for (const char* w : {"xy", "yx", "x", "y", "q"})
      if (lookup_string_fso(r, w) != MV_NONE) words.insert(w);
    got.push_back(words);
    free_fso(r);
  }
  EXPECT_EQ(got, (std::vector<std::set<std::string>>{{"xy"}, {"yx"}}));
  std::fclose(in);
  std::fclose(out);
  free_fso(f);
}

}  // namespace
