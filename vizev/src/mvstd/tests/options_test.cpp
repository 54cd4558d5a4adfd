// Global options, compatibility date, checksum files, file and path helpers.
#include "mvstd/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "testing/temp_dir.h"

namespace {

// Drives the global-option parser, the compatibility date, the checksum files and the file and
// path helpers, which keep part of their state in process-wide variables. The fixture installs a
// recording handler before a test and puts handler, date and log flag back afterwards, so one
// test's settings do not leak into the next. Conditions raised on the way land in g_raised, where
// a test compares code and text. Tests that need files write them into the fixture's own temporary
// directory and read them back as raw bytes.
std::vector<std::pair<uint32_t, std::string>> g_raised;
// Returns normally, so the function that raised carries on and its return value can be checked
// too. The text is copied into a std::string and need not outlive the call.
void record(uint32_t code, const char* message) { g_raised.emplace_back(code, message); }

class Options : public ::testing::Test {
 protected:
  void SetUp() override {
    g_raised.clear();
    set_p_catch(record);
    set_compatibility_date(0);
    log_flag = 0;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
    // directory.
    ASSERT_TRUE(tmp_.ok());
    dir_ = tmp_.dir();
  }
  void TearDown() override {
    reset_p_catch();
    set_compatibility_date(0);
    log_flag = 0;
  }
  // Runs pparg_internal over the words; returns the words left.
  std::vector<std::string> parse(std::vector<std::string> words, int* result = nullptr) {
    // The parser wants a writable, null-terminated argv. The pointers lead into words, which is
    // held by value and must stay alive and unresized until the result has been copied out.
    std::vector<char*> v;
    for (auto& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    char** argv = v.data();
    // Both addresses are passed because the parser changes the count and the vector; from here on
    // argv and argc are read, not v.
    const int r = pparg_internal(&argc, &argv);
    if (result != nullptr) *result = r;
    // The null terminator has to follow the last kept word after removal, as in a real argv.
    EXPECT_EQ(argv[argc], nullptr);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::string file(const std::string& name, const std::string& content) {
    const std::string p = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the path is handed out.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  vizev_testing::temp_dir tmp_{"h2_options"};
  std::string dir_;
};

TEST_F(Options, GlobalOptionsAreRemovedAndOthersKeptInOrder) {
  // -log stands alone while -compatibility_date also takes the word after it, so three of the six
  // words remain.
  EXPECT_EQ(parse({"program", "-log", "x", "-compatibility_date", "20040908", "y"}),
            (std::vector<std::string>{"program", "x", "y"}));
  EXPECT_EQ(log_flag, 1);
  EXPECT_EQ(get_compatibility_date(), 20040908u);
  EXPECT_TRUE(g_raised.empty());

  // -secure_level and its value stay in place for the program itself, although the options around
  // them are taken out.
  EXPECT_EQ(
      parse({"p", "-op", "-secure_level", "2", "-insecure", "-fd", "-fd2", "-no_valgrind", "z"}),
      (std::vector<std::string>{"p", "-secure_level", "2", "z"}));
}

TEST_F(Options, ErrorsAndDeprecationsAreRaisedAndTheScanGoesOn) {
  // A missing argument is raised with code 0 and a deprecation with code 1; in both cases the
  // option is removed. The word k shows what an option consumes: -traceop takes MIN and leaves k,
  // while -traceop_list takes nothing.
  const struct {
    std::vector<std::string> args, left;
    uint32_t code;
    std::string message;
  } rows[] = {
      {{"p", "-traceop"}, {"p"}, 0, "The option -traceop should be followed by an operation name"},
      {{"p", "-tracefunc"},
       {"p"},
       0,
       "The option -tracefunc should be followed by a function name"},
      {{"p", "-compatibility_date"},
       {"p"},
       0,
       "Missing argument after the option -compatibility_date"},
      {{"p", "-traceop", "MIN", "k"}, {"p", "k"}, 1, "-traceop is deprecated"},
      {{"p", "-tracefunc", "f", "k"}, {"p", "k"}, 1, "-tracefunc is deprecated"},
      {{"p", "-traceop_list", "k"}, {"p", "k"}, 1, "-traceop_list is deprecated"},
      {{"p", "-tracefunc_list"}, {"p"}, 1, "-tracefunc_list is deprecated"},
  };
  for (const auto& row : rows) {
    // Emptied per row, so that the count of one below belongs to this row alone.
    g_raised.clear();
    EXPECT_EQ(parse(row.args), row.left);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], std::make_pair(row.code, row.message));
  }
}

TEST_F(Options, PrintingOptions) {
  testing::internal::CaptureStdout();
  // -CL prints the command line as it stands when the scan reaches it: -log is already gone, -CL
  // itself and the later b are still there. A space follows each word, the last included.
  EXPECT_EQ(parse({"prog", "-log", "a", "-CL", "b"}), (std::vector<std::string>{"prog", "a", "b"}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "prog a -CL b \n");

  testing::internal::CaptureStdout();
  parse({"prog", "-version"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "pp version: v2.06\nVAZEREZAR ID: 106\nVIZev version: Unknown VIZev version\n");

  testing::internal::CaptureStdout();
  int result = 0;
  EXPECT_EQ(parse({"prog", "-pph", "k"}, &result), (std::vector<std::string>{"prog", "k"}));
  const std::string help = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, 2);  // the caller ends with status 0
  // rfind with position 0 can match at the start alone, so this is a test for the opening text.
  EXPECT_EQ(help.rfind("-pph:\n Prints the list of available global options\n", 0), 0u);
  EXPECT_NE(help.find("  N=2 : more complexe argument checking\n"), std::string::npos);
  // The last line is 59 characters long with its newline, so this compares the very end of the
  // help text.
  EXPECT_EQ(help.substr(help.size() - 59),
            "-tracefunc_list: displays the list of traceable functions.\n");
}

TEST_F(Options, ScanLeavesTheVectorUntouched) {
  std::string a[] = {"program", "-log", "x", "-compatibility_date", "20040908", "y"};
  char* v[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(),
               a[4].data(), a[5].data(), nullptr};
  // The scan takes the count by value and applies the same settings as pparg_internal, but leaves
  // the words for a later pass to remove.
  EXPECT_EQ(pparg_scan_internal(6, v), 1);
  EXPECT_EQ(log_flag, 1);
  EXPECT_EQ(get_compatibility_date(), 20040908u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], a[i].data());
  // Null pointers are accepted and give the ordinary result 1.
  EXPECT_EQ(pparg_internal(nullptr, nullptr), 1);
}

TEST_F(Options, CompatibilityDateSelectsLayouts) {
  EXPECT_TRUE(compat_date_allows(20040909));  // unset: newest layout
  // Dates are compared as yyyymmdd numbers: with 20040908 set, a layout of 20040909 is refused and
  // one of the same day is allowed.
  set_compatibility_date(20040908);
  EXPECT_FALSE(compat_date_allows(20040909));
  EXPECT_TRUE(compat_date_allows(20040908));
  set_compatibility_date(20050101);
  EXPECT_TRUE(compat_date_allows(20040909));
}

TEST_F(Options, ChecksumFiles) {
  const std::string p = file("res.bin", std::string("\x01\x02\x03", 3));
  // The result has three values: 1 for a file without a checksum header, 2 for a header that
  // matches, 0 for one that does not.
  EXPECT_EQ(mv_checksum_filename(p.c_str()), 1);
  ASSERT_EQ(mv_make_checksum(p.c_str()), 1);
  const std::string wrapped = read(p);
  // Eight bytes go in front of the content, the magic number and then the checksum, so 3 bytes
  // become 11.
  ASSERT_EQ(wrapped.size(), 11u);
  EXPECT_EQ(load_u32(wrapped.data()), CHECKSUM_MAGIC);
  // Each byte b adds b * 347 + 347, so bytes 1, 2 and 3 give 347 * 6 + 347 * 3 = 3123.
  EXPECT_EQ(load_u32(wrapped.data() + 4), 3123u);
  EXPECT_EQ(mv_checksum_filename(p.c_str()), 2);
  std::string damaged = wrapped;
  // Offset 9 is the second content byte, after the 8 header bytes. Changing it from 2 to 7 raises
  // the sum by 5 * 347, while the stored 3123 stays.
  damaged[9] = 7;
  const std::string q = file("damaged.bin", damaged);
  EXPECT_EQ(mv_checksum_filename(q.c_str()), 0);
  // Wrapping again wraps the checksum file.
  ASSERT_EQ(mv_make_checksum(p.c_str()), 1);
  EXPECT_EQ(read(p).size(), 19u);
  EXPECT_EQ(mv_checksum_filename(p.c_str()), 2);
  EXPECT_TRUE(g_raised.empty());
  // The running checksum agrees with a direct computation.
  EXPECT_EQ(mv_checksum_bytes("\x01\x02\x03", 3, 0), 3123u);

  const std::string missing = dir_ + "/missing";
  // A file that cannot be opened gives the same 1 as a file without a header; the raised condition
  // is what tells them apart.
  EXPECT_EQ(mv_checksum_filename(missing.c_str()), 1);
  EXPECT_EQ(mv_make_checksum(missing.c_str()), 0);
  ASSERT_EQ(g_raised.size(), 2u);
  EXPECT_EQ(g_raised[0], std::make_pair(0u, "Unable to open " + missing + "."));

  set_checksum_check(0);
  EXPECT_EQ(get_checksum_check(), 0);
  // The fixture does not reset this switch, so the test turns checking back on itself.
  set_checksum_check(1);
}

// The running checksum taken in blocks against the byte-by-byte definition,
// over a text longer than one block, from sums below and above the modulus.
TEST(OptionsChecksum, BlockSumsEqualTheByteByByteDefinition) {
  // 32-bit arithmetic is enough here: the largest start plus the largest step, 4000000000 + 256 *
  // 347, stays below 2^32.
  auto by_bytes = [](const std::vector<uint8_t>& b, uint64_t n, uint32_t sum) {
    for (uint64_t i = 0; i < n; ++i) sum = (sum + uint32_t{b[i]} * 347u + 347u) % 100000000u;
    return sum;
  };
  std::vector<uint8_t> bytes((uint64_t{1} << 24) + 1000);
  uint32_t x = 12345;
  // A fixed seed gives the same bytes on each run. The unsigned product wraps by definition, and
  // the top byte of the state is taken.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  // With n = 0 the definition returns the start unreduced, so 4000000000 must come back as it is.
  // With one byte, 99999999 already passes the modulus and is reduced.
  for (const uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{4097}})
    for (const uint32_t start : {0u, 99999999u, 4000000000u})
      EXPECT_EQ(mv_checksum_bytes(bytes.data(), n, start), by_bytes(bytes, n, start))
          << n << " " << start;
  EXPECT_EQ(mv_checksum_bytes(bytes.data(), bytes.size(), 4000000000u),
            by_bytes(bytes, bytes.size(), 4000000000u));
}

TEST_F(Options, FileUtilities) {
  const std::string a = file("a.txt", "content");
  const std::string b = dir_ + "/b.txt", c = dir_ + "/c.txt";
  EXPECT_EQ(file_exists(a.c_str()), 1);
  EXPECT_EQ(file_exists(b.c_str()), 0);
  EXPECT_EQ(copy_file(a.c_str(), b.c_str()), 1);
  EXPECT_EQ(read(b), "content");
  // A missing source and a target that cannot be created both give 0.
  EXPECT_EQ(copy_file((dir_ + "/none").c_str(), c.c_str()), 0);
  EXPECT_EQ(copy_file(a.c_str(), (dir_ + "/no/such/dir").c_str()), 0);
  EXPECT_EQ(move_file(b.c_str(), c.c_str()), 1);
  EXPECT_EQ(file_exists(b.c_str()), 0);
  EXPECT_EQ(read(c), "content");
  // Success is 0 here, unlike copy_file and move_file, which return 1; removing the same file
  // again gives a nonzero result.
  EXPECT_EQ(remove_file(c.c_str()), 0);
  EXPECT_NE(remove_file(c.c_str()), 0);

  EXPECT_EQ(strcase_compare("ABC", "abc"), 0);
  EXPECT_LT(strcase_compare("abc", "abd"), 0);
  EXPECT_EQ(strncase_compare("HTMLx", "htmly", 4), 0);

  // Null, empty, missing and unknown extensions fall back to txt. Letter case is ignored, and a
  // path ending in a slash counts as html.
  const struct {
    const char* name;
    const char* kind;
  } kinds[] = {{nullptr, "txt"}, {"", "txt"},       {"page.HTML", "html"}, {"dir/", "html"},
               {"noext", "txt"}, {"a.htm", "html"}, {"a.xml", "xml"},      {"a.sgml", "txt"},
               {"a.PDF", "pdf"}, {"a.rtf", "rtf"},  {"a.docx", "doc"},     {"a.csv", "txt"}};
  for (const auto& k : kinds)
    EXPECT_STREQ(file_extension_type(k.name), k.kind) << (k.name ? k.name : "null");

  const std::string d = dir_ + "/date";
  FILE* f = fopen(d.c_str(), "w");
  print_date(f);
  fclose(f);
  const std::string date = read(d);
  int mo, da, ye, ho, mi, se;
  EXPECT_EQ(sscanf(date.c_str(), "%d/%d/%d %d:%d:%d", &mo, &da, &ye, &ho, &mi, &se), 6);
  EXPECT_GE(ye, 2000);
}

TEST_F(Options, PathHelpers) {
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(10)), n(new_d_string(10));
  // The last component of base is replaced by name, with either kind of separator; a base without
  // a directory leaves the name alone.
  const struct {
    const char* base;
    const char* name;
    const char* joined;
  } joins[] = {{"a/b.txt", "c", "a/c"}, {"b.txt", "c", "c"}, {"x\\y\\b.txt", "c", "x\\y\\c"}};
  for (const auto& j : joins) {
    EXPECT_EQ(join_dir_of_path(s.get(), j.base, j.name), 1);
    EXPECT_STREQ(s->buf, j.joined);
  }
  // The result keeps a trailing slash but not a trailing backslash, which matters to a caller that
  // appends a name to it.
  dir_of_path(s.get(), "a/b/c.txt");
  EXPECT_STREQ(s->buf, "a/b/");
  dir_of_path(s.get(), "a\\c.txt");
  EXPECT_STREQ(s->buf, "a");
  dir_of_path(s.get(), "c.txt");
  EXPECT_STREQ(s->buf, "");

  copy_d_string(s.get(), "file");
  prepend_dir(s.get(), "/res");
  EXPECT_STREQ(s->buf, "/res/file");
  prepend_dir(s.get(), "/other");  // already holds a separator
  EXPECT_STREQ(s->buf, "/res/file");

  // The part before the colon goes to n and the part after it to s. A bare file name is placed in
  // the directory of the last argument, while one with its own separator, such as sub/words.txt,
  // is left as it is.
  EXPECT_EQ(split_named_path(n.get(), s.get(), "en:words.txt", "/data/list.txt"), 1);
  EXPECT_STREQ(n->buf, "en");
  EXPECT_STREQ(s->buf, "/data/words.txt");
  EXPECT_EQ(split_named_path(n.get(), s.get(), "en:sub/words.txt", "/data/list.txt"), 1);
  EXPECT_STREQ(s->buf, "sub/words.txt");
  EXPECT_EQ(split_named_path(n.get(), s.get(), "de:w.txt", "C:\\res\\list.txt"), 1);
  EXPECT_STREQ(s->buf, "C:\\res\\w.txt");
  EXPECT_EQ(split_named_path(n.get(), s.get(), "de:w.txt", nullptr), 1);
  EXPECT_STREQ(s->buf, "w.txt");
  // Without a colon the result is 0 and the whole text ends up in n.
  EXPECT_EQ(split_named_path(n.get(), s.get(), "nocolon", "/data/x"), 0);
  EXPECT_STREQ(n->buf, "nocolon");

  std::unique_ptr<uint8_t, mem_free_deleter> table(new_accent_table());
  int marked = 0;
  // Marks are 1 and the rest 0, so the sum counts the marked characters.
  for (int i = 0; i < 256; ++i) marked += table.get()[i];
  EXPECT_EQ(marked, 23);
  EXPECT_EQ(table.get()[201], 1);
  char out[16];
  lowercase_plain_word(out, "ABC", table.get());
  EXPECT_STREQ(out, "abc");
  // Byte 0xC9 is 201, a marked entry: one such character leaves the whole word as it was,
  // including the A and B before it.
  lowercase_plain_word(out, "AB\xC9", table.get());
  EXPECT_STREQ(out, "AB\xC9");
  lowercase_plain_word(out, "abc1", table.get());
  EXPECT_STREQ(out, "abc1");
}

}  // namespace
