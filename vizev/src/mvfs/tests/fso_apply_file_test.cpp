#include "mvfs/fso_apply_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "mvfs/tests/fso_testkit.h"

namespace {

using namespace fso_testkit;

// A unique temporary folder with an input file; removed at the end.
class FsoApplyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = std::getenv("TMPDIR");
    dir_ = std::string(t != nullptr && *t != '\0' ? t : "/tmp") + "/fso_apply_file_XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override {
    std::remove((dir_ + "/in.txt").c_str());
    std::remove((dir_ + "/out.txt").c_str());
    rmdir(dir_.c_str());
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
  EXPECT_EQ(run("ab\nb", [&](FILE* o, FILE* i) { apply_trans_det_to_file_fso(o, i, f, 0, ' ', 0); }),
            "zy\nOUT\n");
  EXPECT_EQ(run("", [&](FILE* o, FILE* i) { apply_trans_det_to_file_fso(o, i, f, 0, ' ', 1); }), "");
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
  EXPECT_EQ(run("0\n1\n7\n", [&](FILE* o, FILE* i) { nb_file_to_strings_fso(o, i, f, 1, 0, 0, 1); }),
            "0,a\n1,b\n7,OUT\n");
  EXPECT_EQ(run("1\n9", [&](FILE* o, FILE* i) { nb_file_to_strings_fso(o, i, f, 1, 0, 0, 0); }),
            "b\nOUT\n");
  free_fso(f);
}

TEST_F(FsoApplyFile, BoundedPaths) {
  // a -> x or y
  FSOBJECT* f = build_test_kind({2, 2, {{0, {'a', 'x'}, 1}, {0, {'a', 'y'}, 1}}, {{1, 1}}});
  EXPECT_EQ(run("a\nq\n", [&](FILE* o, FILE* i) { apply_trans_n_paths_to_file_fso(o, i, f, 0, 1, 4, 1); }),
            "a: x,y\nq: OUT\n");
  EXPECT_EQ(run("a\nq\n", [&](FILE* o, FILE* i) { apply_trans_n_paths_to_file_fso(o, i, f, 0, 1, 4, 0); }),
            "x,y\nOUT\n");
  free_fso(f);
}

}  // namespace
