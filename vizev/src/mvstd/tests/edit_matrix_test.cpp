// Weighted edit distance: worked values, tie rules, script and growth.
#include "mvstd/edit_matrix.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <random>
#include <string>

#include "mvstd/host_fmt.h"

namespace {

TEST(EditDistance, WorkedValues) {
  struct row {
    const char *a, *b;
    int d;
  } rows[] = {{"flaw", "lawn", 2}, {"", "abc", 3},           {"abc", "", 3},
              {"same", "same", 0}, {"kitten", "sitting", 3}, {"", "", 0}};
  // For example, "flaw" becomes "lawn" by dropping the 'f' and adding an 'n', so 2; "kitten" needs
  // two replacements and one added 'g', so 3.
  for (const row& r : rows) EXPECT_EQ(edit_distance(r.a, r.b), r.d) << r.a << "/" << r.b;
}

TEST(EditDistance, WeightsAndEmptyStrings) {
  EXPECT_FLOAT_EQ(edit_distance_cost("ab", "ac", 1, 1, 0.5f), 0.5f);
  // A replacement at 3 costs more than removing 'b' and adding 'c' at 1 each, so the result is 2.
  EXPECT_FLOAT_EQ(edit_distance_cost("ab", "ac", 1, 1, 3), 2.0f);
  EXPECT_FLOAT_EQ(edit_distance_cost("", "abcd", 2, 0.25f, 1), 1.0f);  // n x b
  EXPECT_FLOAT_EQ(edit_distance_cost("abcd", "", 2, 0.25f, 1), 8.0f);  // n x a
}

TEST(EditDistance, TiesPreferInsertionThenDeletionThenMatchThenReplacement) {
  edit_matrix* m = new_edit_matrix(100, 100);
  EXPECT_FLOAT_EQ(edit_distance_weighted("a", "b", 1, 1, 1, m), 1.0f);
  EXPECT_EQ(m->cell[1][1].op, EDIT_REPLACE);
  // With replacement at 2 both ways cost 2, and the tie goes to the insertion. At weight 1 above,
  // replacement was cheaper.
  EXPECT_FLOAT_EQ(edit_distance_weighted("a", "b", 1, 1, 2, m), 2.0f);
  EXPECT_EQ(m->cell[1][1].op, EDIT_INSERT);
  // Match over replacement is forced (equal bytes cannot be replaced).
  edit_distance_weighted("a", "a", 1, 1, 0, m);
  EXPECT_EQ(m->cell[1][1].op, EDIT_MATCH);
  EXPECT_EQ(m->cell[0][0].op, EDIT_DELETE);  // row 0 is written after column 0
  // Column 0 steps through the first string, so EDIT_INSERT stands for a byte that the first
  // string has and the second lacks, and it carries weight a. The names thus read from the second
  // string to the first.
  EXPECT_EQ(m->cell[1][0].op, EDIT_INSERT);
  free_edit_matrix(m);
}

// A slow reference: the same recurrence without the operation table.
float reference(const std::string& s, const std::string& t, float a, float b, float c) {
  std::vector<std::vector<float>> d(s.size() + 1, std::vector<float>(t.size() + 1));
  // Against an empty string, each byte of s costs a and each byte of t costs b; these edges start
  // the recurrence.
  for (size_t i = 0; i <= s.size(); i++) d[i][0] = i * a;
  for (size_t j = 0; j <= t.size(); j++) d[0][j] = j * b;
  for (size_t i = 1; i <= s.size(); i++)
    for (size_t j = 1; j <= t.size(); j++)
      d[i][j] = std::min(
          {d[i - 1][j] + a, d[i][j - 1] + b, d[i - 1][j - 1] + (s[i - 1] == t[j - 1] ? 0 : c)});
  return d[s.size()][t.size()];
}

TEST(EditDistance, MatrixGrowsAndIsReused) {
  edit_matrix* m = new_edit_matrix(100, 100);
  // The fixed seed repeats the same words on each run, and four letters make matches and ties
  // frequent.
  std::mt19937 rng(11);
  auto word = [&](size_t n) {
    std::string w;
    for (size_t i = 0; i < n; i++) w += static_cast<char>('a' + rng() % 4);
    return w;
  };
  std::string x = word(150), y = word(150);
  EXPECT_FLOAT_EQ(edit_distance_weighted(x.c_str(), y.c_str(), 1, 1, 1, m),
                  reference(x, y, 1, 1, 1));
  // The matrix has a row and a column for the empty prefix, so 150 bytes need 151 of each and the
  // starting 100 must grow.
  EXPECT_GE(m->rows, 151u);
  EXPECT_GE(m->cols, 151u);
  std::string p = word(20), q = word(170);  // only the rows are long enough
  EXPECT_FLOAT_EQ(edit_distance_weighted(p.c_str(), q.c_str(), 0.5f, 2, 1.5f, m),
                  reference(p, q, 0.5f, 2, 1.5f));
  std::string r = word(300), s = word(5);  // only the columns are long enough
  EXPECT_FLOAT_EQ(edit_distance_weighted(r.c_str(), s.c_str(), 1, 1, 1, m),
                  reference(r, s, 1, 1, 1));
  // Short pairs, lengths 0 to 11, run on a matrix still full of cells from long ones; a stale cell
  // taken as current would upset the distance.
  for (int i = 0; i < 50; i++) {
    std::string u = word(rng() % 12), v = word(rng() % 12);
    ASSERT_FLOAT_EQ(edit_distance_weighted(u.c_str(), v.c_str(), 1, 1, 0.7f, m),
                    reference(u, v, 1, 1, 0.7f));
  }
  free_edit_matrix(m);
}

std::string g_log;
int capture(const char* format, va_list args) {
  char buf[256];
  int n = vsnprintf(buf, sizeof buf, format, args);
  // Appends, so a script of several lines would be seen whole; the test clears the log before each
  // script.
  g_log += buf;
  return n;
}

TEST(EditDistance, PrintEditScript) {
  host_fmt_services routes{capture, nullptr};
  set_host_fmt_services(&routes);
  edit_matrix* m = new_edit_matrix(100, 100);
  g_log.clear();
  // The script is read from the operations left in the matrix, so the distance must be computed
  // first, on the same two strings.
  edit_distance_weighted("ab", "b", 1, 1, 1, m);
  print_edit_script("ab", "b", m);
  // The byte that "ab" has beyond "b" is reported as inserted, as the cell names have it, and the
  // opposite case below as deleted.
  EXPECT_EQ(g_log, "Insert a at position 0\n");
  g_log.clear();
  edit_distance_weighted("cat", "cut", 1, 1, 1, m);
  print_edit_script("cat", "cut", m);
  EXPECT_EQ(g_log, "Replace a by u position 2\n");
  g_log.clear();
  edit_distance_weighted("b", "ab", 1, 1, 1, m);
  print_edit_script("b", "ab", m);
  EXPECT_EQ(g_log, "Delete a at position 1\n");
  set_host_fmt_services(nullptr);
  free_edit_matrix(m);
}

}  // namespace
