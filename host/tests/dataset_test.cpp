#include "dataset.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "qel_abi.h"
#include "test_support.h"

using namespace qel;

namespace {

ds_name N(const char* t) { return qeltest::ds(t); }

// The first column of the first row of `sql` as text ("" when none).
std::string first_value(sqlite3* db, const char* sql) {
  sqlite3_stmt* q = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
  sqlite3_finalize(q);
  return out;
}

TEST(DataSetNames, ParseAndValidate) {
  struct row {
    const char* text;
    bool ok;
    const char* lib;
    const char* mem;
  } rows[] = {
      {"docs", true, "WORK", "DOCS"}, {"mylib.Docs", true, "MYLIB", "DOCS"},
      {"a.b.c", false, "", ""},       {"bad name", false, "", ""},
      {"x\"; drop", false, "", ""},   {"toolonglib.m", false, "", ""},
      {"_x._y", true, "_X", "_Y"},    {"1abc", false, "", ""},
  };
  for (const auto& r : rows) {
    ds_name n;
    EXPECT_EQ(parse_ds_name(r.text, n), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(n.library, r.lib);
      EXPECT_EQ(n.member, r.mem);
    }
  }
  EXPECT_TRUE(same_name("NG ", "ng"));
  EXPECT_FALSE(same_name("NGX", "ng"));
}

TEST(DataSets, WriteReadTypedValues) {
  library_store st;
  ASSERT_TRUE(st.ok());
  std::string err;
  ASSERT_TRUE(st.begin_step(&err));
  auto w = st.create(N("t1"), {{"Num", 1, 8}, {"Txt", 2, 6}, {"Long", 2, 5000}}, &err);
  ASSERT_TRUE(w) << err;
  std::string long_text(5000, 'x');
  long_text[4999] = 'y';
  w->set_number(0, 1.5);
  w->set_text(1, "héé");  // 5 bytes of UTF-8
  w->set_text(2, long_text);
  ASSERT_TRUE(w->write_row(&err));
  w->set_number(0, missing_value());
  w->set_text(1, "toolongvalue");
  ASSERT_TRUE(w->write_row(&err));
  w.reset();
  ASSERT_TRUE(st.commit_step(&err));

  auto r = st.open_read(N("T1"), &err);
  ASSERT_TRUE(r) << err;
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->number(0), 1.5);
  EXPECT_EQ(r->text(1), "h\xC3\xA9\xC3\xA9 ");  // blank-padded to 6
  EXPECT_EQ(r->text(2), long_text);
  ASSERT_TRUE(r->next());
  EXPECT_TRUE(std::isnan(r->number(0)));
  uint64_t bits;
  double m = r->number(0);
  memcpy(&bits, &m, 8);
  EXPECT_EQ(bits, kMissingBits);
  EXPECT_EQ(r->text(1), "toolon");  // cut to the width
  EXPECT_EQ(r->text(2), std::string(5000, ' '));
  EXPECT_FALSE(r->next());
  EXPECT_EQ(st.count(N("t1")), 2);
}

TEST(DataSets, RejectsBadVariables) {
  library_store st;
  std::string err;
  EXPECT_FALSE(st.create(N("t"), {{"a b", 1, 8}}, &err));
  EXPECT_FALSE(st.create(N("t"), {{"a", 1, 8}, {"A", 2, 3}}, &err));
  EXPECT_FALSE(st.create(N("t"), {{"a", 2, 0}}, &err));
  EXPECT_FALSE(st.create(N("t"), {}, &err));
  EXPECT_FALSE(st.exists(N("t")));
}

TEST(DataSets, RollbackKeepsEarlierDataSets) {
  library_store st;
  std::string err;
  ASSERT_TRUE(st.begin_step(&err));
  auto w = st.create(N("keep"), {{"x", 1, 8}}, &err);
  w->set_number(0, 7);
  w->write_row(&err);
  w.reset();
  ASSERT_TRUE(st.commit_step(&err));
  // A failed step replaces it and adds another data set, then rolls back.
  ASSERT_TRUE(st.begin_step(&err));
  w = st.create(N("keep"), {{"y", 2, 4}}, &err);
  w->set_text(0, "new");
  w->write_row(&err);
  w.reset();
  auto w2 = st.create(N("other"), {{"z", 1, 8}}, &err);
  w2.reset();
  st.rollback_step();
  EXPECT_FALSE(st.exists(N("other")));
  std::vector<variable> vars;
  ASSERT_TRUE(st.describe(N("keep"), vars, &err));
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].name, "x");
  auto r = st.open_read(N("keep"), &err);
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->number(0), 7);
}

// Rows written in a step go out several to a statement: whatever is read,
// counted or committed in the middle of the writing holds every row written
// so far, in order, whatever the number of rows kept.
TEST(DataSets, KeptRowsReachReadersCountsAndCommit) {
  library_store st;
  std::string err;
  ASSERT_TRUE(st.begin_step(&err));
  auto w = st.create(N("rows"), {{"n", 1, 8}, {"t", 2, 4}}, &err);
  ASSERT_TRUE(w) << err;
  std::vector<std::pair<double, std::string>> want;
  auto put = [&](int count) {
    for (int i = 0; i < count; ++i) {
      const int k = static_cast<int>(want.size());
      if (k % 7 == 3) {
        w->set_missing(0);
        w->set_missing(1);
        want.emplace_back(missing_value(), "    ");
      } else {
        w->set_number(0, k * 0.5);
        w->set_text(1, std::to_string(k % 1000));
        std::string t = std::to_string(k % 1000);
        want.emplace_back(k * 0.5, t + std::string(4 - t.size(), ' '));
      }
      ASSERT_TRUE(w->write_row(&err)) << err;
    }
  };
  auto same = [&](const char* when) {
    auto r = st.open_read(N("rows"), &err);
    ASSERT_TRUE(r) << err;
    size_t i = 0;
    for (; r->next(); ++i) {
      ASSERT_LT(i, want.size()) << when;
      if (std::isnan(want[i].first))
        EXPECT_TRUE(r->is_missing(0)) << when << " row " << i;
      else
        EXPECT_EQ(r->number(0), want[i].first) << when << " row " << i;
      EXPECT_EQ(r->text(1), want[i].second) << when << " row " << i;
    }
    EXPECT_EQ(i, want.size()) << when;
    EXPECT_EQ(st.count(N("rows")), static_cast<int64_t>(want.size())) << when;
  };
  for (int n : {1, 62, 1, 1, 64, 200, 0, 5}) {
    put(n);
    EXPECT_EQ(w->rows(), static_cast<int64_t>(want.size()));
    same(("after " + std::to_string(want.size()) + " rows").c_str());
  }
  put(70);
  w.reset();
  ASSERT_TRUE(st.commit_step(&err)) << err;
  same("after the commit");
  const auto rows = st.step_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].second, static_cast<int64_t>(want.size()));
}

// Whole rows (write_values) among rows set value by value, with and without
// the copy kept for later steps (the two paths of write_values), over
// several batches: a whole row holds its own values (a number NaN is
// missing, a text cut to its width without trailing blanks), values set
// before it are gone after it, and a row with nothing set is all missing.
TEST(DataSets, WholeRowsAmongRowsSetValueByValue) {
  for (const bool keep_copy : {false, true}) {
    library_store st;
    st.set_keep_images(keep_copy);
    std::string err;
    ASSERT_TRUE(st.begin_step(&err));
    auto w = st.create(N("whole"), {{"n", 1, 8}, {"t", 2, 4}, {"m", 1, 8}}, &err);
    ASSERT_TRUE(w) << err;
    struct row {
      double n;
      std::string t;
      double m;
    };
    const double nan = missing_value();
    std::vector<row> want;
    for (int k = 0; k < 600; ++k) {
      const std::string text = "ab" + std::to_string(k) + (k % 3 ? "  " : "");
      const double numbers[3] = {k * 0.25, 0, k % 5 ? -k : std::nan("")};
      const char* texts[3] = {nullptr, text.data(), nullptr};
      const uint32_t lengths[3] = {0, static_cast<uint32_t>(text.size()), 0};
      const std::string cut = text.substr(0, 4);
      const row whole_row{k * 0.25, cut.substr(0, cut.find_last_not_of(' ') + 1), k % 5 ? -k : nan};
      switch (k % 3) {
        case 0:
          ASSERT_TRUE(w->write_values(numbers, texts, lengths, &err)) << err;
          want.push_back(whole_row);
          break;
        case 1:
          w->set_number(0, 7);
          w->set_text(1, "zz");
          w->set_number(2, 8);
          ASSERT_TRUE(w->write_values(numbers, texts, lengths, &err)) << err;
          want.push_back(whole_row);
          ASSERT_TRUE(w->write_row(&err)) << err;
          want.push_back({nan, "", nan});
          break;
        default:
          w->set_text(1, "v");
          ASSERT_TRUE(w->write_row(&err)) << err;
          want.push_back({nan, "v", nan});
      }
    }
    EXPECT_EQ(w->rows(), static_cast<int64_t>(want.size()));
    w.reset();
    ASSERT_TRUE(st.commit_step(&err)) << err;
    auto r = st.open_read(N("whole"), &err);
    ASSERT_TRUE(r) << err;
    size_t i = 0;
    for (; r->next(); ++i) {
      ASSERT_LT(i, want.size());
      const row& x = want[i];
      for (const auto& [column, v] : {std::pair<size_t, double>{0, x.n}, {2, x.m}}) {
        if (std::isnan(v))
          EXPECT_TRUE(r->is_missing(column)) << keep_copy << " row " << i;
        else
          EXPECT_EQ(r->number(column), v) << keep_copy << " row " << i;
      }
      EXPECT_EQ(std::string(r->raw_text(1)), x.t) << keep_copy << " row " << i;
    }
    EXPECT_EQ(i, want.size());
  }
}

// Rows of numbers only go out in batches bound in one pass, the statement
// kept between batches and steps: batches that repeat, or change, a value
// at the same place (a missing number among them, 0 and
// -0, whole and fractional numbers), a last short batch, the data set made
// again in the same step and written by a new writer, and a later step
// writing the same table with the statement the store kept. Every row
// reads back as written.
TEST(DataSets, NumberBatchesKeepNoValueOfAnotherRow) {
  library_store st;
  st.set_keep_images(false);  // rows read back from the table itself
  std::string err;
  const double nan = missing_value();
  // A value the same at its place in every batch, or one of two that the
  // batches take in turn.
  auto value = [nan](int pass, int k, int column) {
    if (k % 3 == 0) return 1.0;
    switch ((k / 256) % 2 * 2 + (column + pass) % 2) {
      case 0:
        return k % 7 == 0 ? nan : 2.0 + column;
      case 1:
        return k % 2 ? -0.0 : 0.0;
      case 2:
        return (k % 256) * 0.5 + pass;
      default:
        return static_cast<double>(k / 300 + column * 1000 + pass);
    }
  };
  const int counts[3] = {256 * 5 + 37, 256 * 2, 256 * 3 + 1};
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(st.begin_step(&err)) << err;
    for (int again = 0; again < (pass == 0 ? 2 : 1); ++again) {
      auto w = st.create(N("nums"), {{"a", 1, 8}, {"b", 1, 8}, {"c", 1, 8}}, &err);
      ASSERT_TRUE(w) << err;
      for (int k = 0; k < counts[pass]; ++k) {
        const double numbers[3] = {value(pass + again, k, 0), value(pass + again, k, 1),
                                   value(pass + again, k, 2)};
        ASSERT_TRUE(w->write_values(numbers, nullptr, nullptr, &err)) << err;
      }
    }
    ASSERT_TRUE(st.commit_step(&err)) << err;
    const int written = pass == 0 ? 1 : pass;
    auto r = st.open_read(N("nums"), &err);
    ASSERT_TRUE(r) << err;
    int k = 0;
    for (; r->next(); ++k) {
      ASSERT_LT(k, counts[pass]);
      for (int column = 0; column < 3; ++column) {
        const double v = value(written, k, column);
        if (std::isnan(v))
          EXPECT_TRUE(r->is_missing(static_cast<size_t>(column))) << pass << " row " << k;
        else
          EXPECT_EQ(r->number(static_cast<size_t>(column)), v) << pass << " row " << k;
      }
    }
    EXPECT_EQ(k, counts[pass]) << pass;
  }
}

// A write that fails fails the step's commit, even when the writer that
// kept the row is gone before anyone was told.
TEST(DataSets, FailedKeptWriteFailsTheCommit) {
  library_store st;
  std::string err;
  ASSERT_TRUE(st.begin_step(&err));
  auto w = st.create(N("gone"), {{"n", 1, 8}}, &err);
  ASSERT_TRUE(w) << err;
  w->set_number(0, 1);
  ASSERT_TRUE(w->write_row(&err)) << err;
  // Creating the data set again, with other variables, in the same step
  // drops the first writer's table: its kept row goes out first, its later
  // rows cannot.
  auto again = st.create(N("gone"), {{"a", 1, 8}, {"b", 1, 8}}, &err);
  ASSERT_TRUE(again) << err;
  w->set_number(0, 2);
  (void)w->write_row(&err);  // kept, or already refused: the caller ignores it
  w.reset();
  again.reset();
  err.clear();
  EXPECT_FALSE(st.commit_step(&err));
  EXPECT_NE(err.find("GONE"), std::string::npos) << err;
  EXPECT_FALSE(st.in_step());
  EXPECT_FALSE(st.exists(N("gone")));
}

TEST(CatalogEntries, KeptInTheLibraryAndReadBack) {
  qeltest::temp_dir dir;
  std::string path = dir.file("lib.db");
  std::string err, text;
  entry_name a, b;
  ASSERT_TRUE(parse_entry_name("mine.code.score.source", a));
  EXPECT_EQ(a.text(), "MINE.CODE.SCORE.SOURCE");
  // Names of four valid parts only: a quote or a fifth part never reaches SQL.
  for (const char* bad : {"mine.code.score", "mine.code.score.source.x", "mine.co\"de.score.source",
                          "mine..score.source", "mine.code.score.source.", "1ib.code.score.source"})
    EXPECT_FALSE(parse_entry_name(bad, b)) << bad;
  {
    library_store st;
    ASSERT_TRUE(st.assign("mine", path, &err)) << err;
    EXPECT_FALSE(st.get_entry(a, text, &err));
    EXPECT_EQ(err, "The catalog entry MINE.CODE.SCORE.SOURCE does not exist.");
    ASSERT_TRUE(st.begin_step(&err));
    ASSERT_TRUE(st.put_entry(a, "first;\n", &err)) << err;
    ASSERT_TRUE(st.put_entry(a, "x = 'it''s';\n", &err)) << err;  // replaces
    ASSERT_TRUE(st.commit_step(&err));
    // A step that fails leaves the entry as it was.
    ASSERT_TRUE(st.begin_step(&err));
    ASSERT_TRUE(st.put_entry(a, "lost", &err));
    st.rollback_step();
    entry_name unbound = a;
    unbound.library = "NONE";
    EXPECT_FALSE(st.put_entry(unbound, "x", &err));
    EXPECT_EQ(err, "The library NONE is not bound.");
    // Entries are not data sets.
    EXPECT_TRUE(st.members("mine").empty());
  }
  library_store st2;
  ASSERT_TRUE(st2.assign("mine", path, &err));
  ASSERT_TRUE(st2.get_entry(a, text, &err)) << err;
  EXPECT_EQ(text, "x = 'it''s';\n");
}

TEST(DataSets, LibraryFilePersists) {
  qeltest::temp_dir dir;
  std::string path = dir.file("lib.db");
  std::string err;
  {
    library_store st;
    ASSERT_TRUE(st.assign("mine", path, &err)) << err;
    ASSERT_TRUE(st.begin_step(&err));
    auto w = st.create(N("mine.a"), {{"v", 1, 8}}, &err);
    w->set_number(0, 42);
    w->write_row(&err);
    w.reset();
    ASSERT_TRUE(st.commit_step(&err));
  }
  library_store st2;
  ASSERT_TRUE(st2.assign("MINE", path, &err));
  EXPECT_EQ(st2.count(N("mine.a")), 1);
  EXPECT_EQ(st2.members("mine"), std::vector<std::string>{"A"});
  // A file that is not a database is refused.
  std::string junk = dir.write("junk.db", std::string(4096, 'j'));
  EXPECT_FALSE(st2.assign("junk", junk, &err));
  EXPECT_FALSE(st2.assign("bad name", path, &err));
}

TEST(DataSets, KeyedSelectionMatchesBruteForce) {
  library_store st;
  std::string err;
  ASSERT_TRUE(st.begin_step(&err));
  auto w = st.create(N("k"), {{"key", 1, 8}, {"term", 2, 10}}, &err);
  std::mt19937 rng(42);
  std::multimap<double, int> ref;
  std::multimap<std::string, int> tref;
  for (int i = 0; i < 2000; ++i) {
    double k = static_cast<double>(rng() % 300);
    std::string t = "t" + std::to_string(rng() % 50);
    w->set_number(0, k);
    w->set_text(1, t);
    ASSERT_TRUE(w->write_row(&err));
    ref.emplace(k, i);
    tref.emplace(t, i);
  }
  w.reset();
  ASSERT_TRUE(st.create_index(N("k"), 0, &err)) << err;
  ASSERT_TRUE(st.create_index(N("k"), 1, &err)) << err;
  for (double key : {0.0, 17.0, 299.0, 500.0}) {
    auto r = st.open_range(N("k"), 0, key, key, &err);
    size_t n = 0;
    while (r->next()) {
      EXPECT_EQ(r->number(0), key);
      ++n;
    }
    EXPECT_EQ(n, ref.count(key)) << key;
  }
  auto r = st.open_range_text(N("k"), 1, "t7        ", "t7", &err);
  size_t n = 0;
  while (r->next()) ++n;
  EXPECT_EQ(n, tref.count("t7"));
  st.commit_step(&err);
}

TEST(DataSets, UpdateRowInPlace) {
  library_store st;
  std::string err;
  st.begin_step(&err);
  auto w = st.create(N("u"), {{"a", 2, 3}, {"b", 1, 8}}, &err);
  w->set_text(0, "one");
  w->set_number(1, 1);
  w->write_row(&err);
  w->set_text(0, "two");
  w->set_number(1, 2);
  w->write_row(&err);
  w.reset();
  auto r = st.open_read(N("u"), &err);
  ASSERT_TRUE(r->next());
  int64_t first = r->rowid();
  r.reset();
  ASSERT_TRUE(st.update_row(N("u"), first, {"new", ""}, {0, missing_value()}, &err)) << err;
  st.commit_step(&err);
  r = st.open_read(N("u"), &err);
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->text(0), "new");
  EXPECT_TRUE(r->is_missing(1));
  ASSERT_TRUE(r->next());
  EXPECT_EQ(r->text(0), "two");
}

// The rows of a data set as text, "n|t" per row (an independent view of
// what a reader gives: numbers printed, texts unpadded).
std::vector<std::string> rows_of(library_store& st, const char* name) {
  std::string err;
  std::vector<std::string> out;
  if (!st.exists(N(name))) return out;
  auto r = st.open_read(N(name), &err);
  EXPECT_TRUE(r) << err;
  if (!r) return out;
  while (r->next()) {
    std::string row;
    for (size_t i = 0; i < r->vars().size(); ++i) {
      if (i) row += "|";
      row += r->vars()[i].type == 1 ? (r->is_missing(i) ? "." : std::to_string(r->number(i)))
                                    : std::string(r->raw_text(i));
    }
    out.push_back(row);
  }
  EXPECT_TRUE(r->error().empty()) << r->error();
  return out;
}

// The tables of a library file, as another program sees them.
std::vector<std::string> tables_in(const std::string& path) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                     &q, nullptr);
  while (q && sqlite3_step(q) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return out;
}

// Writes `rows` rows (row i: i * scale, "t<i>") as a new version of a data
// set in an open step; a second text variable when `wide`.
void write_version(library_store& st, const char* name, int rows, double scale, bool wide,
                   std::vector<std::string>* want) {
  std::string err;
  std::vector<variable> vars = {{"n", 1, 8}, {"t", 2, 8}};
  if (wide) vars.push_back({"u", 2, 3});
  auto w = st.create(N(name), vars, &err);
  ASSERT_TRUE(w) << err;
  want->clear();
  for (int i = 0; i < rows; ++i) {
    const std::string t = "t" + std::to_string(i);
    w->set_number(0, i * scale);
    w->set_text(1, t);
    if (wide) w->set_text(2, "w");
    ASSERT_TRUE(w->write_row(&err)) << err;
    want->push_back(std::to_string(i * scale) + "|" + t + (wide ? "|w" : ""));
  }
}

// A data set rewritten step after step, in WORK and in a library file, by
// versions that keep its variables or change them, small or large, with an
// index or without: each committed step leaves exactly its version, each
// failed one the version before it, and the file holds no table but the
// data set's and the catalog's.
TEST(DataSets, ReplacedVersionsMatchTheLastCommittedStep) {
  struct version {
    int rows;
    bool wide, index, commit;
  };
  const std::vector<version> versions = {
      {10, false, false, true}, {3, false, false, true},    {7, false, false, false},
      {0, false, false, true},  {5000, false, false, true}, {12, false, false, true},
      {4, true, false, false},  {4, true, false, true},     {6, true, true, true},
      {9, true, false, true},   {2, false, false, true},    {8, false, false, false},
  };
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  for (const char* name : {"ver", "mine.ver"}) {
    library_store st;
    std::string err;
    ASSERT_TRUE(st.assign("mine", path, &err)) << err;
    std::vector<std::string> committed, want;
    size_t committed_vars = 0;
    for (size_t k = 0; k < versions.size(); ++k) {
      const version& v = versions[k];
      SCOPED_TRACE(std::string(name) + " version " + std::to_string(k));
      ASSERT_TRUE(st.begin_step(&err)) << err;
      // The step reads the version it replaces while writing the new one.
      EXPECT_EQ(rows_of(st, name), committed);
      write_version(st, name, v.rows, static_cast<double>(k + 1), v.wide, &want);
      if (v.index) {
        ASSERT_TRUE(st.create_index(N(name), 1, &err)) << err;
      }
      EXPECT_EQ(rows_of(st, name), want);
      if (v.commit) {
        ASSERT_TRUE(st.commit_step(&err)) << err;
        committed = want;
        committed_vars = v.wide ? 3 : 2;
      } else {
        st.rollback_step();
      }
      EXPECT_EQ(rows_of(st, name), committed);
      std::vector<variable> vars;
      ASSERT_TRUE(st.describe(N(name), vars, &err)) << err;
      EXPECT_EQ(vars.size(), committed_vars);
    }
    EXPECT_EQ(st.members(name[0] == 'm' ? "mine" : "work"), std::vector<std::string>{"VER"});
  }
  EXPECT_EQ(tables_in(path), (std::vector<std::string>{"VER", "_qel_vars"}));
}

// A step whose commit fails (another program holds the library) keeps the
// data set it rewrote as it was and leaves no part of the new version,
// whether the new version was to be copied in or renamed.
TEST(DataSets, FailedCommitKeepsTheOldVersion) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  library_store st;
  std::string err;
  ASSERT_TRUE(st.assign("mine", path, &err)) << err;
  st.set_lock_wait(0);
  std::vector<std::string> old_rows, want;
  ASSERT_TRUE(st.begin_step(&err));
  write_version(st, "mine.keep", 5, 1, false, &old_rows);
  ASSERT_TRUE(st.commit_step(&err)) << err;
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "new variables" : "same variables");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_stmt* hold = nullptr;
    ASSERT_EQ(sqlite3_exec(other, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT * FROM KEEP", -1, &hold, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(hold), SQLITE_ROW);  // a read lock on the file
    ASSERT_TRUE(st.begin_step(&err));
    write_version(st, "mine.keep", 3, 2, wide, &want);
    err.clear();
    EXPECT_FALSE(st.commit_step(&err));
    EXPECT_NE(err.find("MINE"), std::string::npos) << err;
    EXPECT_FALSE(st.in_step());
    sqlite3_finalize(hold);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(rows_of(st, "mine.keep"), old_rows);
    EXPECT_EQ(tables_in(path), (std::vector<std::string>{"KEEP", "_qel_vars"}));
  }
}

// The columns of a table of a library file, as another program sees them.
std::vector<std::string> columns_in(const std::string& path, const char* table) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, (std::string("PRAGMA table_info(") + table + ")").c_str(), -1, &q,
                     nullptr);
  while (q && sqlite3_step(q) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
  sqlite3_finalize(q);
  sqlite3_close(db);
  return out;
}

// The store remembers what it has read of a table's columns and indexes
// until the library's schema changes: a change by another program between
// two steps is seen by the next one. A small rewrite with the same
// variables copies its rows into the old table only while that table has
// no index and the columns of its variables; otherwise the old table goes.
TEST(DataSets, SchemaChangesByAnotherProgramAreSeen) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("lib.db");
  library_store st;
  std::string err;
  ASSERT_TRUE(st.assign("mine", path, &err)) << err;
  std::vector<std::string> want;
  auto step = [&](int rows, double scale) {
    ASSERT_TRUE(st.begin_step(&err)) << err;
    write_version(st, "mine.ver", rows, scale, false, &want);
    ASSERT_TRUE(st.commit_step(&err)) << err;
    EXPECT_EQ(rows_of(st, "mine.ver"), want);
  };
  auto other = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
  };
  auto indexes = [&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT count(*) FROM sqlite_master WHERE type <> 'table' AND tbl_name = 'VER'", -1, &q,
        nullptr);
    const int n = q && sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return n;
  };
  step(5, 1);
  step(4, 2);  // copied in: the shapes are known now
  other("CREATE INDEX theirs ON VER(n)");
  step(3, 3);
  EXPECT_EQ(indexes(), 0);  // the old table went with the index
  step(6, 4);
  other("ALTER TABLE VER RENAME COLUMN t TO z");
  step(2, 5);
  EXPECT_EQ(columns_in(path, "VER"), (std::vector<std::string>{"n", "t"}));
  other("CREATE TRIGGER theirs AFTER INSERT ON VER BEGIN SELECT 1; END");
  step(7, 6);
  EXPECT_EQ(indexes(), 0);
  EXPECT_EQ(tables_in(path), (std::vector<std::string>{"VER", "_qel_vars"}));
}

// A writer made in a step writes nothing once the step has ended, whether
// it committed or failed: its rows would land in no data set.
TEST(DataSets, WriterRefusesRowsAfterItsStep) {
  library_store st;
  std::string err;
  for (const bool commit : {true, false}) {
    ASSERT_TRUE(st.begin_step(&err));
    auto w = st.create(N("late"), {{"n", 1, 8}}, &err);
    ASSERT_TRUE(w) << err;
    w->set_number(0, 1);
    ASSERT_TRUE(w->write_row(&err)) << err;
    if (commit)
      ASSERT_TRUE(st.commit_step(&err)) << err;
    else
      st.rollback_step();
    w->set_number(0, 2);
    err.clear();
    EXPECT_FALSE(w->write_row(&err));
    EXPECT_NE(err.find("WORK.LATE"), std::string::npos) << err;
    EXPECT_EQ(rows_of(st, "late"), std::vector<std::string>{std::to_string(1.0)});
  }
}

}  // namespace

// Numbers as the library file keeps them: each value written through the
// writer (in full batches and in the single rows after them) is stored as
// SQLite stores the same double bound into a REAL column by itself.
// A library file that the store makes (absent or empty when bound) takes
// pages of 16 KB; a file that already holds pages keeps its size. Each is
// read back whole by a connection of its own, past several cache spills.
TEST(DataSets, NewLibraryFilesTakeLargerPages) {
  qeltest::temp_dir dir;
  struct file_case {
    const char* name;
    int made;  // 0 absent, 1 empty, 2 a database of 4 KB pages
    int want_page_size;
  };
  const file_case kCases[] = {{"absent", 0, 16384}, {"empty", 1, 16384}, {"old", 2, 4096}};
  constexpr int kRows = 60000;  // about 1.6 MB of pages: the cache spills
  for (const file_case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".db");
    if (c.made == 1) dir.write(std::string(c.name) + ".db", "");
    if (c.made == 2) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "PRAGMA page_size = 4096; CREATE TABLE other(x)", nullptr, nullptr,
                             nullptr),
                SQLITE_OK);
      sqlite3_close(db);
    }
    std::string err;
    {
      library_store st;
      ASSERT_TRUE(st.assign("mine", path, &err)) << err;
      ASSERT_TRUE(st.begin_step(&err));
      auto w = st.create(N("mine.items"), {{"a", 1, 8}, {"b", 1, 8}, {"t", 2, 12}}, &err);
      ASSERT_TRUE(w) << err;
      for (int i = 0; i < kRows; ++i) {
        w->set_number(0, i);
        w->set_number(1, i % 7 + 0.5);
        w->set_text(2, "row " + std::to_string(i));
        ASSERT_TRUE(w->write_row(&err)) << err;
      }
      w.reset();
      ASSERT_TRUE(st.commit_step(&err)) << err;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto one = [db](const char* sql) { return first_value(db, sql); };
    EXPECT_EQ(one("PRAGMA page_size"), std::to_string(c.want_page_size));
    EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(one("SELECT count(*) FROM items"), std::to_string(kRows));
    EXPECT_EQ(one("SELECT CAST(sum(a) AS INTEGER) FROM items"),
              std::to_string(int64_t{kRows} * (kRows - 1) / 2));
    EXPECT_EQ(one("SELECT t FROM items WHERE a = 54321"), "row 54321");
    sqlite3_close(db);
  }
}

// A step's long run of rows has the kernel write the library's pages out
// as it goes (a hint every 65,536 rows); the file stays the step's: while
// the step is open another program can take no write lock on it, and at
// the commit every row is there and the file whole.
TEST(DataSets, RowsWrittenOutDuringAStepKeepTheLibraryLocked) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("long.db");
  constexpr size_t kRows = 200000;  // three writeback hints
  std::vector<double> values(3 * kRows);
  int64_t counts = 0;
  for (size_t i = 0; i < kRows; ++i) {
    counts += 1 + static_cast<int64_t>(i % 3);
    values[3 * i] = static_cast<double>(i % 1000);
    values[3 * i + 1] = static_cast<double>(i / 20);
    values[3 * i + 2] = 1.0 + static_cast<double>(i % 3);
  }
  std::string err;
  library_store st;
  ASSERT_TRUE(st.assign("mine", path, &err)) << err;
  ASSERT_TRUE(st.begin_step(&err));
  auto w = st.create(N("mine.rows"), {{"t", 1, 8}, {"d", 1, 8}, {"c", 1, 8}}, &err);
  ASSERT_TRUE(w) << err;
  ASSERT_TRUE(w->write_rows(values.data(), nullptr, nullptr, kRows, &err)) << err;
  ASSERT_TRUE(w->flush(&err)) << err;
  // Another process: connections of one process share SQLite's own record
  // of the locks, and only the file's locks bar another program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    _exit(rc == SQLITE_BUSY ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the file was not locked";
  w.reset();
  ASSERT_TRUE(st.commit_step(&err)) << err;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto one = [other](const char* sql) { return first_value(other, sql); };
  EXPECT_EQ(one("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(one("SELECT count(*) FROM rows"), std::to_string(kRows));
  EXPECT_EQ(one("SELECT CAST(sum(c) AS INTEGER) FROM rows"), std::to_string(counts));
  sqlite3_close(other);
}

TEST(DataSets, NumbersAreStoredAsTheirDoubles) {
  qeltest::temp_dir dir;
  const std::string path = dir.file("numbers.db");
  const double kValues[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            0.5,
                            -3.25,
                            42.0,
                            140737488355327.0,
                            140737488355328.0,
                            -140737488355328.0,
                            -140737488355329.0,
                            9007199254740992.0,
                            1e15 + 0.5,
                            1e300,
                            -1e-300,
                            4294967296.0};
  const size_t kinds = sizeof kValues / sizeof kValues[0];
  const size_t count = 600;  // two full batches and some single rows
  std::string err;
  {
    library_store st;
    ASSERT_TRUE(st.assign("nums", path, &err)) << err;
    ASSERT_TRUE(st.begin_step(&err));
    auto w = st.create(N("nums.v"), {{"x", 1, 8}}, &err);
    ASSERT_TRUE(w) << err;
    for (size_t i = 0; i < count; ++i) {
      w->set_number(0, kValues[i % kinds]);
      ASSERT_TRUE(w->write_row(&err)) << err;
    }
    w.reset();
    ASSERT_TRUE(st.commit_step(&err)) << err;
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE ref(x REAL)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* ins = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ref VALUES (?)", -1, &ins, nullptr), SQLITE_OK);
  for (size_t i = 0; i < kinds; ++i) {
    sqlite3_bind_double(ins, 1, kValues[i]);
    ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  // Each value's type and its double's bits, as a reader gets them.
  auto column = [&](const char* table) {
    std::vector<std::string> out;
    sqlite3_stmt* q = nullptr;
    const std::string sql = std::string("SELECT typeof(x), x FROM ") + table + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(q) == SQLITE_ROW) {
      const double d = sqlite3_column_double(q, 1);
      uint64_t bits = 0;
      memcpy(&bits, &d, sizeof bits);
      out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)) + std::string(" ") +
                    std::to_string(bits));
    }
    sqlite3_finalize(q);
    return out;
  };
  const std::vector<std::string> got = column("v");
  const std::vector<std::string> want = column("ref");
  sqlite3_close(db);
  ASSERT_EQ(got.size(), count);
  ASSERT_EQ(want.size(), kinds);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(got[i], want[i % kinds]) << "row " << i;
}
