// File conversion between encodings with the chmap compiled at build time:
// real text against iconv, the line-by-line rules, and no work file left in
// the current folder or the temporary folder.
#include "mvcl/file_convert.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvcl/tests/chmap_fixture.h"
#include "mvstd/encoding.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/cjk_tables.h"
#include "testing/source_dir.h"

namespace {

namespace fs = std::filesystem;

using cjk_testing::slurp;

std::string iconv_to(const std::string& in, const char* from, const char* to) {
  std::string out;
  EXPECT_TRUE(cjk_testing::convert(in, from, to, &out));
  return out;
}

size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) n++;
  return n;
}

class FileConvertTest : public BuiltChmapTest {
 protected:
  void SetUp() override {
    BuiltChmapTest::SetUp();
    if (!m) return;
    // Work in empty folders: the current one and the temporary one.
    old_cwd = fs::current_path();
    fs::create_directories(cwd.path / "cwd");
    fs::create_directories(cwd.path / "tmp");
    fs::current_path(cwd.path / "cwd");
    const char* t = std::getenv("TMPDIR");
    old_tmp = t ? t : "";
    had_tmp = t != nullptr;
    setenv("TMPDIR", (cwd.path / "tmp").c_str(), 1);
  }
  void TearDown() override {
    BuiltChmapTest::TearDown();
    if (!old_cwd.empty()) fs::current_path(old_cwd);
    if (had_tmp)
      setenv("TMPDIR", old_tmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  // Runs op from a file holding `input` into a new file; returns its bytes.
  template <class Op>
  std::string run(const std::string& input, Op op, int* result) {
    std::string in_path = (cwd.path / "in.bin").string(),
                out_path = (cwd.path / "out.bin").string();
    std::ofstream(in_path, std::ios::binary) << input;
    FILE* in = std::fopen(in_path.c_str(), "rb");
    FILE* out = std::fopen(out_path.c_str(), "wb");
    *result = op(out, in);
    std::fclose(in);
    std::fclose(out);
    return slurp(out_path);
  }
  void expect_no_work_files() {
    EXPECT_EQ(entries(cwd.path / "cwd"), 0u);
    EXPECT_EQ(entries(cwd.path / "tmp"), 0u);
  }
  enc_test::scratch_dir cwd;
  fs::path old_cwd;
  std::string old_tmp;
  bool had_tmp = false;
};

TEST_F(FileConvertTest, RealTextThroughUtf16Files) {
  std::string ja = slurp(vizev_testing::source_dir() + "/vizev/src/mvdt/tests/data/cjk/ja.txt");
  int r = 0;
  std::string sjis = run(
      ja, [&](FILE* o, FILE* i) { return convert_utf8_file_chmap(o, i, ENCODING_SJIS, m); }, &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(sjis, iconv_to(ja, "UTF-8", "SHIFT_JIS"));
  expect_no_work_files();
  std::string back = run(
      sjis, [&](FILE* o, FILE* i) { return convert_file_to_utf8_chmap(o, i, ENCODING_SJIS, m); },
      &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(back, ja);
  expect_no_work_files();
  // In one piece: Shift-JIS to EUC-JP, Latin-1 to UTF-8.
  std::string euc = run(
      sjis,
      [&](FILE* o, FILE* i) { return convert_file_chmap(o, i, ENCODING_EUCJP, ENCODING_SJIS, m); },
      &r);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(euc, iconv_to(ja, "UTF-8", "EUC-JP"));
  std::string latin = "caf\xE9 cr\xE8me\n";
  EXPECT_EQ(run(
                latin,
                [&](FILE* o, FILE* i) {
                  return convert_file_chmap(o, i, ENCODING_UTF8, ENCODING_LATIN1, m);
                },
                &r),
            "caf\xC3\xA9 cr\xC3\xA8me\n");
}

TEST_F(FileConvertTest, LineRules) {
  int r = 1;
  // Empty input: nothing written, 0.
  EXPECT_EQ(
      run(
          "", [&](FILE* o, FILE* i) { return file_to_utf16_chmap(o, i, ENCODING_LATIN1, m); }, &r),
      "");
  EXPECT_EQ(r, 0);
  run(
      "", [&](FILE* o, FILE* i) { return convert_file_to_utf8_chmap(o, i, ENCODING_LATIN1, m); },
      &r);
  EXPECT_EQ(r, 0);
  // Code page 1252: the third line holds 0x90, undefined there.
  std::string u16 = run(
      "ab\ncd\ne\x90\nf\n",
      [&](FILE* o, FILE* i) { return file_to_utf16_chmap(o, i, ENCODING_CP1252, m); }, &r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(u16, std::string("\0a\0b\0\n\0c\0d\0\n", 12));
  // A little-endian intermediate file with its byte-order mark.
  std::string le(
      "\xFF\xFE"
      "a\0\xE9\0\n\0",
      8);
  EXPECT_EQ(
      run(
          le, [&](FILE* o, FILE* i) { return utf16_file_to_chmap(o, i, ENCODING_UTF8, m); }, &r),
      "a\xC3\xA9\n");
  EXPECT_EQ(r, 1);
  expect_no_work_files();
}

}  // namespace
