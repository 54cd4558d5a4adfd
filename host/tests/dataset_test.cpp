#include "dataset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "qel_abi.h"
#include "test_support.h"

using namespace qel;

namespace {

ds_name N(const char* t) { return qeltest::ds(t); }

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

}  // namespace
