// External text sort against std::sort / std::set, temporary-file hygiene,
// failure reports; and the tnode tree.
#include "mvdt/tsort/tsort.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/tnode.h"
#include "mvstd/p_catch.h"

namespace {

// Reports caught by record_raise, in the order they were raised. The message is copied into a
// string, so a test can check it after the raising call has returned. The list is global and only
// grows, so it has to be cleared before its size is checked.
std::vector<std::pair<uint32_t, std::string>> sort_raised;
void record_raise(uint32_t code, const char* message) { sort_raised.push_back({code, message}); }

// The "." and ".." names that a directory lists for itself are not counted, so an empty directory
// gives 0.
size_t entries(const std::string& dir) {
  size_t n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
  closedir(d);
  return n;
}

// Runs every test in a private directory: TMPDIR points to <dir>/tmp and the
// current directory is <dir>/work, so that stray files show up.
class TSort : public ::testing::Test {
 protected:
  // base points into the environment, so it is copied into old_tmpdir_ before setenv replaces the
  // value it refers to.
  void SetUp() override {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tsort_testXXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, zero-terminated
    // copy instead of the string itself.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    ASSERT_EQ(mkdir((dir_ + "/tmp").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir_ + "/work").c_str(), 0700), 0);
    old_tmpdir_ = base ? base : "";
    // Tells an unset TMPDIR from one set to the empty text; old_tmpdir_ is "" in both cases, but
    // TearDown has to restore them differently.
    had_tmpdir_ = base != nullptr;
    setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir((dir_ + "/work").c_str()), 0);
    sort_raised.clear();
    set_p_catch(record_raise);
  }
  // The order matters: the two directories are counted before anything is removed, and the process
  // leaves work before that directory is deleted. in.txt and out.txt lie directly in dir_, so they
  // don't disturb the counts, but they must go before the last rmdir, which removes only an empty
  // directory.
  void TearDown() override {
    reset_p_catch();
    EXPECT_EQ(entries(dir_ + "/tmp"), 0u) << "temporary files left behind";
    EXPECT_EQ(entries(dir_ + "/work"), 0u) << "files written to the working directory";
    EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    if (had_tmpdir_)
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::remove(in().c_str());
    std::remove(out().c_str());
    rmdir((dir_ + "/tmp").c_str());
    rmdir((dir_ + "/work").c_str());
    rmdir(dir_.c_str());
  }
  std::string in() const { return dir_ + "/in.txt"; }
  std::string out() const { return dir_ + "/out.txt"; }
  void write_input(const std::string& text) {
    std::ofstream f(in(), std::ios::binary);
    f << text;
  }
  std::vector<std::string> output() {
    std::ifstream f(out(), std::ios::binary);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(f, l)) lines.push_back(l);
    return lines;
  }
  // run is the run size in bytes, where each line also takes one byte for its terminating zero.
  // Both files are rewritten by each call, so one test can sort several texts in turn.
  std::vector<std::string> sort_text(const std::string& text, int mode, int reverse, int unique,
                                     uint64_t run) {
    write_input(text);
    EXPECT_EQ(t_sort(in().c_str(), out().c_str(), mode, reverse, unique, run), 1);
    return output();
  }
  using v = std::vector<std::string>;
  std::string dir_, old_cwd_, old_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST_F(TSort, UniqueAndEmptyLines) {
  // The large run size keeps everything in memory, while 3 forces a merge. There "b" and "a" fill
  // 4 bytes, so the next "b" spills them and starts a second run with "c". The two "b" lines then
  // sit in different runs, and only the merge can drop one of them.
  for (uint64_t run : {uint64_t{1000000}, uint64_t{3}}) {
    EXPECT_EQ(sort_text("b\na\n\nb\r\nc", TSORT_BYTES, 0, 1, run), (v{"a", "b", "c"})) << run;
    // The line holding only CR and LF is empty once its line end is stripped, so it is skipped
    // like a bare LF.
    EXPECT_EQ(sort_text("b\na\n\r\nb\nc\n", TSORT_BYTES, 0, 0, run), (v{"a", "b", "b", "c"}))
        << run;
  }
  // No line means no run, yet the output file is still created, empty.
  EXPECT_EQ(sort_text("", TSORT_BYTES, 0, 1, 100), v{});
}

TEST_F(TSort, EachLineARunOfItsOwn) {
  // "ef" takes 3 bytes with its zero, and 3 + 2 exceeds the run size of 3, so each line is spilled
  // alone and the order comes entirely from the merge.
  EXPECT_EQ(sort_text("ef\nab\ncd\n", TSORT_BYTES, 0, 0, 3), (v{"ab", "cd", "ef"}));
  // Lines longer than the run size, and a reverse merge.
  EXPECT_EQ(sort_text("xxxxxxxx\na\nyyyyyyyyyy\nab\n", TSORT_BYTES, 1, 0, 3),
            (v{"yyyyyyyyyy", "xxxxxxxx", "ab", "a"}));
}

TEST_F(TSort, ByteOrderIsUnsignedAndPrefixFirst) {
  // The byte 0xC3 is 195 unsigned and sorts after "z" (122); compared as signed char it would be
  // negative and come first.
  EXPECT_EQ(sort_text("\xC3\xA9\nz\nab\na\n", TSORT_BYTES, 0, 0, 1000),
            (v{"a", "ab", "z", "\xC3\xA9"}));
}

TEST_F(TSort, NumericMode) {
  for (uint64_t run : {uint64_t{1000}, uint64_t{4}}) {
    // Only the leading digits count: "9y" has one and "10x" has two, so the shorter number is
    // smaller. With run size 4 each line becomes its own run, so the merge comparison is tested
    // too.
    EXPECT_EQ(sort_text("10x\n9y\n100\n", TSORT_NUMERIC, 0, 0, run), (v{"9y", "10x", "100"}));
    EXPECT_EQ(sort_text("10x\n9y\n100\n", TSORT_NUMERIC, 1, 0, run), (v{"100", "10x", "9y"}));
    EXPECT_EQ(sort_text("5\nabc\n", 7, 0, 0, run), (v{"abc", "5"}));  // no digits sort as 0
    // 7 and 07 sort as equal but are both written under unique.
    auto r = sort_text("07\n7\n", TSORT_NUMERIC, 0, 1, run);
    // The two lines compare as equal, so their order is not part of the check; r is put in byte
    // order first. Both survive unique because duplicates are judged by the text and not by the
    // numeric value.
    std::sort(r.begin(), r.end());
    EXPECT_EQ(r, (v{"07", "7"}));
  }
  // Beyond nine digits the decimal order still holds.
  EXPECT_EQ(sort_text("99999999999\n1000000000000\n4294967296\n", TSORT_NUMERIC, 0, 0, 1000),
            (v{"4294967296", "99999999999", "1000000000000"}));
}

TEST_F(TSort, CommaMode) {
  for (uint64_t run : {uint64_t{1000}, uint64_t{5}}) {
    // The second fields are compared as bytes, so "10" comes before "2".
    EXPECT_EQ(sort_text("ab,2\nab,10\n", TSORT_COMMA, 0, 0, run), (v{"ab,10", "ab,2"}));
    // reverse is set but has no effect in this mode, so the result is ascending. By plain bytes
    // "+" (43) would precede "," (44), but a first field that ends at the comma sorts before one
    // that goes on.
    EXPECT_EQ(sort_text("ab+x\nab,z\nb,a\na\n", TSORT_COMMA, 1, 0, run),
              (v{"a", "ab,z", "ab+x", "b,a"}));
  }
}

TEST_F(TSort, LargeFileAgainstReference) {
  std::mt19937 rng(2024);
  std::string text;
  std::vector<std::string> lines;
  for (int k = 0; k < 200000; k++) {
    std::string l;
    size_t n = 1 + rng() % 12;
    for (size_t c = 0; c < n; c++) l += static_cast<char>('a' + rng() % 5);
    // Every 50th line ends in a byte above 127. std::string also compares chars as unsigned, so
    // the references order these lines as t_sort does.
    if (k % 50 == 0) l += "\xF0";
    lines.push_back(l);
    // Every third line ends in CR LF; the reference lines hold no CR because the sort strips it.
    text += l + (k % 3 ? "\n" : "\r\n");
  }
  std::set<std::string> uniq(lines.begin(), lines.end());
  // The text is about 1.5 million bytes, so this run size gives some 23 runs, with duplicates both
  // inside a run and across runs.
  auto got = sort_text(text, TSORT_BYTES, 0, 1, 65536);
  EXPECT_EQ(got, v(uniq.begin(), uniq.end()));
  std::vector<std::string> all = lines;
  std::sort(all.begin(), all.end());
  EXPECT_EQ(sort_text(text, TSORT_BYTES, 0, 0, 65536), all);
  std::reverse(all.begin(), all.end());
  EXPECT_EQ(sort_text(text, TSORT_BYTES, 1, 0, 100000), all);
}

TEST_F(TSort, FailuresAreReported) {
  EXPECT_EQ(t_sort((dir_ + "/missing").c_str(), out().c_str(), 0, 0, 0, 100), 0);
  ASSERT_EQ(sort_raised.size(), 1u);
  EXPECT_EQ(sort_raised[0].first, 0u);
  EXPECT_EQ(sort_raised[0].second, dir_ + "/missing: cannot open file for reading\n");
  write_input("b\na\n");
  // Run size 100 fails while opening the output of an in-memory sort. Run size 1 fails after two
  // runs were spilled, and TearDown then finds out whether those temporary files were removed.
  for (uint64_t run : {uint64_t{100}, uint64_t{1}}) {
    sort_raised.clear();
    std::string bad = dir_ + "/no/such/dir/out";
    EXPECT_EQ(t_sort(in().c_str(), bad.c_str(), 0, 0, 0, run), 0);
    ASSERT_EQ(sort_raised.size(), 1u);
    EXPECT_EQ(sort_raised[0].second, bad + ": cannot open file for writing\n");
  }
  // Temporary directory missing: the runs cannot be made.
  setenv("TMPDIR", (dir_ + "/gone").c_str(), 1);
  sort_raised.clear();
  // Run size 1 makes the second line spill the first, which is what brings the missing directory
  // into play.
  EXPECT_EQ(t_sort(in().c_str(), out().c_str(), 0, 0, 0, 1), 0);
  EXPECT_EQ(sort_raised.size(), 1u);
  setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
}

TEST(TNode, BuildAndFreeSubtree) {
  tnode* root = new_tnode();
  tnode* a = add_child_tnode(root, new_tnode());
  tnode* b = add_child_tnode(root, new_tnode());
  tnode* c = add_child_tnode(root, new_tnode());
  EXPECT_EQ(first_child_tnode(root), c);  // newest first
  EXPECT_EQ(next_sibling_tnode(c), b);
  EXPECT_EQ(parent_tnode(b), root);
  // The inner call returns the new child and the outer one hangs a node below it, so b ends up
  // with six descendants on two levels.
  for (int k = 0; k < 3; k++) add_child_tnode(add_child_tnode(b, new_tnode()), new_tnode());
  // The size counts the terminating zero, since the block is copied as raw bytes.
  EXPECT_EQ(set_data_tnode(b, "xyz", 4), 1);
  EXPECT_STREQ(static_cast<char*>(data_tnode(b)), "xyz");
  EXPECT_EQ(set_data_tnode(b, "pq", 3), 1);
  EXPECT_STREQ(static_cast<char*>(data_tnode(b)), "pq");
  free_tnode(b);  // middle of the list: c and a stay linked
  EXPECT_EQ(first_child_tnode(root), c);
  EXPECT_EQ(next_sibling_tnode(c), a);
  EXPECT_EQ(next_sibling_tnode(a), nullptr);
  // A deep chain frees without recursion.
  tnode* t = a;
  // With 100000 levels, a free that called itself once per level could exhaust the stack.
  for (int k = 0; k < 100000; k++) t = add_child_tnode(t, new_tnode());
  free_tnode(root);
  sort_raised.clear();
  // This test does not use the TSort fixture, so it installs and resets the handler itself.
  set_p_catch(record_raise);
  EXPECT_EQ(add_child_tnode(nullptr, nullptr), nullptr);
  reset_p_catch();
  ASSERT_EQ(sort_raised.size(), 1u);
  EXPECT_EQ(sort_raised[0].second, "pass in NULL pointer");
}

}  // namespace
