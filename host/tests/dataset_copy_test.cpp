// The rows a step wrote, read by a later step from their copy in memory:
// every value, row id and row as the library file holds them (read by a
// connection of our own and by a store without copies), and the table read
// again whenever the copy may be stale.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dataset.h"
#include "qel_abi.h"
#include "test_support.h"

using namespace qel;

namespace {

ds_name copy_name(const char* t) { return qeltest::ds(t); }

// One row as a reader gives it: the row id, then each value as text (a
// number by its bits, a missing one as ".", a text as stored and padded).
std::vector<std::string> copy_row(const table_reader& r) {
  std::vector<std::string> out{std::to_string(r.rowid())};
  for (size_t i = 0; i < r.vars().size(); ++i) {
    if (r.vars()[i].type == 1) {
      if (r.is_missing(i)) {
        out.push_back(".");
        continue;
      }
      const double v = r.number(i);
      uint64_t bits;
      memcpy(&bits, &v, 8);
      out.push_back(std::to_string(bits));
    } else {
      std::string padded, cut;
      r.text_into(i, padded);
      r.value_into(i, cut);
      out.push_back(std::string(r.raw_text(i)) + "|" + cut + "|" + padded + "|" + r.text(i));
    }
  }
  return out;
}

std::vector<std::vector<std::string>> copy_rows(library_store& st, const char* name) {
  std::string err;
  std::vector<std::vector<std::string>> rows;
  auto r = st.open_read(copy_name(name), &err);
  EXPECT_TRUE(r) << err;
  while (r && r->next()) rows.push_back(copy_row(*r));
  return rows;
}

// The same rows as the file holds them, read through a connection of our
// own with the values the host would give: NULL as missing, texts padded.
std::vector<std::vector<std::string>> file_rows(const std::string& path, const char* table,
                                                const std::vector<variable>& vars) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  const std::string sql = std::string("SELECT rowid, * FROM \"") + table + "\" ORDER BY rowid";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr), SQLITE_OK);
  std::vector<std::vector<std::string>> rows;
  while (q && sqlite3_step(q) == SQLITE_ROW) {
    std::vector<std::string> row{std::to_string(sqlite3_column_int64(q, 0))};
    for (size_t i = 0; i < vars.size(); ++i) {
      const int c = static_cast<int>(i) + 1;
      if (vars[i].type == 1) {
        if (sqlite3_column_type(q, c) == SQLITE_NULL) {
          row.push_back(".");
          continue;
        }
        const double v = sqlite3_column_double(q, c);
        uint64_t bits;
        memcpy(&bits, &v, 8);
        row.push_back(std::to_string(bits));
      } else {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
        std::string raw(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(q, c)));
        std::string padded = raw.substr(0, vars[i].width);
        padded.resize(vars[i].width, ' ');
        row.push_back(raw + "|" + raw.substr(0, vars[i].width) + "|" + padded + "|" + padded);
      }
    }
    rows.push_back(row);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  return rows;
}

const std::vector<variable> kCopyVars = {
    {"n", 1, 8}, {"whole", 1, 8}, {"t", 2, 6}, {"empty", 2, 3}};

// Writes `rows` rows of awkward values: numbers that the database gives
// back otherwise (-0, NaN) or only as doubles, a column that is whole for a
// while and then is not, texts with trailing blanks, a NUL, too long.
void write_awkward(library_store& st, const char* name, int rows, int salt) {
  const double inf = std::numeric_limits<double>::infinity();
  const double numbers[] = {-0.0, 0.1,          1e300,           -inf,
                            inf,  4294967296.0, -2147483648.0,   2147483647.0,
                            3.0,  std::nan(""), missing_value(), 5e-324};
  const char* const texts[] = {"abc   ", "", "toolong!", " lead", "caf\xC3\xA9", "x"};
  std::string err;
  auto w = st.create(copy_name(name), kCopyVars, &err);
  ASSERT_TRUE(w) << err;
  for (int r = 0; r < rows; ++r) {
    w->set_number(0, numbers[(r + salt) % std::size(numbers)]);
    // Whole numbers first, then a fraction: the column changes its form.
    w->set_number(1, r < rows / 2 ? r * 3 - 7 : r + 0.5);
    if (r % 5 == 4)
      w->set_text(2, std::string_view("a\0b", 3));
    else
      w->set_text(2, texts[(r + salt) % std::size(texts)]);
    if (r % 3 == 0) w->set_missing(3);
    ASSERT_TRUE(w->write_row(&err)) << err;
  }
}

TEST(DataSetCopies, ReadsGiveWhatTheFileHolds) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  std::string err;
  // 5,000 rows take the staged table's place; 30 are copied into the old
  // table of the same variables (the commit's other road).
  for (const int rows : {5000, 30}) {
    library_store st;
    ASSERT_TRUE(st.assign("mine", path, &err)) << err;
    for (int salt = 0; salt < 2; ++salt) {
      ASSERT_TRUE(st.begin_step(&err)) << err;
      write_awkward(st, "mine.aw", rows, salt);
      ASSERT_TRUE(st.commit_step(&err)) << err;
      EXPECT_TRUE(st.has_image(copy_name("mine.aw")));
      const auto from_copy = copy_rows(st, "mine.aw");
      ASSERT_EQ(from_copy.size(), static_cast<size_t>(rows));
      EXPECT_EQ(from_copy, file_rows(path, "AW", kCopyVars)) << rows << " " << salt;
      library_store plain;
      plain.set_image_budget(0);
      ASSERT_TRUE(plain.assign("mine", path, &err)) << err;
      EXPECT_FALSE(plain.has_image(copy_name("mine.aw")));
      EXPECT_EQ(from_copy, copy_rows(plain, "mine.aw"));
    }
  }
}

// Each way the table can come to differ from the copy, and the reads that
// must not use it, read what the table holds.
TEST(DataSetCopies, TheTableIsReadWhenTheCopyMayBeStale) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  std::string err;
  library_store st;
  ASSERT_TRUE(st.assign("mine", path, &err)) << err;
  auto fresh = [&](const char* name, int rows, int salt) {
    ASSERT_TRUE(st.begin_step(&err)) << err;
    write_awkward(st, name, rows, salt);
    ASSERT_TRUE(st.commit_step(&err)) << err;
    ASSERT_TRUE(st.has_image(copy_name(name)));
  };
  auto same_as_file = [&](const char* name, const char* table) {
    EXPECT_EQ(copy_rows(st, name), file_rows(path, table, kCopyVars)) << name;
  };
  struct change {
    const char* what;
    void (*apply)(library_store&, const std::string& path);
  };
  const change changes[] = {
      {"another program updates the file",
       [](library_store&, const std::string& p) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
         EXPECT_EQ(
             sqlite3_exec(db, "UPDATE AW SET n = 99 WHERE rowid = 2", nullptr, nullptr, nullptr),
             SQLITE_OK);
         sqlite3_close(db);
       }},
      {"a row is updated in place",
       [](library_store& s, const std::string&) {
         std::string e;
         ASSERT_TRUE(s.begin_step(&e));
         ASSERT_TRUE(s.update_row(copy_name("mine.aw"), 3, {"", "", "new", "z"}, {7, 8}, &e)) << e;
         ASSERT_TRUE(s.commit_step(&e)) << e;
       }},
      {"a rewrite that fails",
       [](library_store& s, const std::string&) {
         std::string e;
         ASSERT_TRUE(s.begin_step(&e));
         write_awkward(s, "mine.aw", 12, 1);
         s.rollback_step();
       }},
      {"the library is bound again",
       [](library_store& s, const std::string& p) {
         std::string e;
         ASSERT_TRUE(s.assign("mine", p, &e)) << e;
       }},
  };
  for (const change& c : changes) {
    fresh("mine.aw", 40, 0);
    c.apply(st, path);
    EXPECT_FALSE(st.has_image(copy_name("mine.aw"))) << c.what;
    same_as_file("mine.aw", "AW");
  }
  // Written twice in one step: the second version.
  ASSERT_TRUE(st.begin_step(&err));
  write_awkward(st, "mine.aw", 9, 0);
  write_awkward(st, "mine.aw", 11, 1);
  ASSERT_TRUE(st.commit_step(&err)) << err;
  EXPECT_EQ(copy_rows(st, "mine.aw").size(), 11u);
  same_as_file("mine.aw", "AW");
  // Dropped: nothing to read.
  ASSERT_TRUE(st.drop(copy_name("mine.aw"), &err)) << err;
  EXPECT_FALSE(st.has_image(copy_name("mine.aw")));
  EXPECT_FALSE(st.open_read(copy_name("mine.aw"), &err));
  // A step that rewrites a data set reads its old version from the table,
  // and its new one while it writes it.
  fresh("mine.aw", 20, 0);
  ASSERT_TRUE(st.begin_step(&err));
  {
    auto w = st.create(copy_name("mine.aw"), kCopyVars, &err);
    ASSERT_TRUE(w) << err;
    EXPECT_FALSE(st.has_image(copy_name("mine.aw")));
    ds_name old = copy_name("mine.aw");
    old.committed = true;
    auto r = st.open_read(old, &err);
    ASSERT_TRUE(r) << err;
    size_t n = 0;
    while (r->next()) ++n;
    EXPECT_EQ(n, 20u);
  }
  st.rollback_step();
  // Over the budget, or with copies turned off, none is kept.
  st.set_image_budget(1000);
  ASSERT_TRUE(st.begin_step(&err));
  write_awkward(st, "mine.big", 400, 0);
  ASSERT_TRUE(st.commit_step(&err)) << err;
  EXPECT_FALSE(st.has_image(copy_name("mine.big")));
  same_as_file("mine.big", "BIG");
  st.set_image_budget(size_t{1} << 30);
  st.set_keep_images(false);
  ASSERT_TRUE(st.begin_step(&err));
  write_awkward(st, "mine.big", 40, 0);
  ASSERT_TRUE(st.commit_step(&err)) << err;
  EXPECT_FALSE(st.has_image(copy_name("mine.big")));
  same_as_file("mine.big", "BIG");
}

// Copies are dropped oldest first when together they outgrow the budget.
TEST(DataSetCopies, TheOldestCopiesGiveWay) {
  library_store st;
  std::string err;
  st.set_image_budget(size_t{1} << 20);
  const char* const names[] = {"c1", "c2", "c3", "c4", "c5", "c6"};
  for (const char* name : names) {
    ASSERT_TRUE(st.begin_step(&err));
    write_awkward(st, name, 6000, 0);
    ASSERT_TRUE(st.commit_step(&err)) << err;
  }
  EXPECT_FALSE(st.has_image(copy_name("c1")));
  EXPECT_TRUE(st.has_image(copy_name("c6")));
  bool kept = false;
  for (const char* name : names) {
    // The copies kept are the newest ones; the others read their tables.
    kept = kept || st.has_image(copy_name(name));
    EXPECT_EQ(st.has_image(copy_name(name)), kept) << name;
    EXPECT_EQ(copy_rows(st, name).size(), 6000u);
  }
}

// The copies one step makes hold the budget together: the data sets
// written after it is full keep none.
TEST(DataSetCopies, OneStepsCopiesShareTheBudget) {
  library_store st;
  std::string err;
  st.set_image_budget(size_t{1} << 20);
  const char* const names[] = {"s1", "s2", "s3", "s4", "s5", "s6"};
  ASSERT_TRUE(st.begin_step(&err));
  for (const char* name : names) write_awkward(st, name, 6000, 0);
  ASSERT_TRUE(st.commit_step(&err)) << err;
  EXPECT_TRUE(st.has_image(copy_name("s1")));
  EXPECT_FALSE(st.has_image(copy_name("s6")));
  bool kept = true;
  for (const char* name : names) {
    kept = kept && st.has_image(copy_name(name));
    EXPECT_EQ(st.has_image(copy_name(name)), kept) << name;
    EXPECT_EQ(copy_rows(st, name).size(), 6000u);
  }
}

// A job keeps copies only while a step follows the one writing.
TEST(DataSetCopies, AJobKeepsCopiesForLaterStepsOnly) {
  qeltest::quiet_session s;
  std::string err;
  ASSERT_TRUE(s.store.begin_step(&err));
  write_awkward(s.store, "src", 25, 0);
  ASSERT_TRUE(s.store.commit_step(&err)) << err;
  const int errors = qel::run_job_text(s, "data one; set src; run;\ndata two; set one; run;\n");
  for (const auto& l : s.log.lines())
    if (errors) ADD_FAILURE() << l;
  ASSERT_EQ(errors, 0);
  // The second step read the first one's rows from the copy, as written.
  EXPECT_EQ(copy_rows(s.store, "two"), copy_rows(s.store, "src"));
  EXPECT_TRUE(s.store.has_image(copy_name("one")));
  EXPECT_FALSE(s.store.has_image(copy_name("two")));
}

}  // namespace
