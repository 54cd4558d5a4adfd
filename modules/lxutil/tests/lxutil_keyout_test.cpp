// OUTPUT KEY=: the projection data set in its three formats, its factor
// columns against the factor outputs, and the projection reader that the
// scoring functions share, reading it back inside a host step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "binding.h"
#include "lx_fixture.h"
#include "lxscore_matrix.h"

namespace lxtest {
extern void (*g_step_body)();
}  // namespace lxtest

namespace {

using grid = std::vector<std::vector<std::string>>;
using lxtest::table;

struct keyout : lxtest::lx_session {
  void SetUp() override {
    lx_session::SetUp();
    import("key", lxtest::kKeyCsv, lxtest::kKeyTypes);
    import("data", lxtest::kDataCsv);
  }
  void TearDown() override { lxtest::g_step_body = nullptr; }
  int run_initial(const std::string& statements, const std::string& control = "initial release") {
    return run("proc lxutil key=work.key data=work.data; control " + control + "; " + statements +
               " run;");
  }
  // Rows of a numeric table by their first value.
  static std::map<double, std::vector<double>> by_first(const table& t) {
    std::map<double, std::vector<double>> m;
    for (const auto& r : t) m[r[0]] = std::vector<double>(r.begin() + 1, r.end());
    return m;
  }
};

// The counts of the worked example's DATA= (term, document) -> count.
std::map<std::pair<int, int>, int> data_counts() {
  std::map<std::pair<int, int>, int> c;
  const int rows[][3] = {{1, 1, 2}, {1, 3, 1}, {1, 5, 1}, {2, 1, 1}, {2, 2, 3},
                         {3, 2, 1}, {3, 4, 2}, {4, 1, 1}, {4, 2, 1}, {4, 3, 2},
                         {4, 4, 1}, {5, 3, 3}, {5, 4, 1}, {5, 5, 2}, {6, 1, 1},
                         {6, 4, 1}, {7, 2, 2}, {7, 3, 1}, {7, 4, 1}, {7, 5, 4}};
  for (const auto& r : rows) c[{r[0], r[1]}] = r[2];
  return c;
}

TEST_F(keyout, FormatsOfTheWorkedExample) {
  // Term 1 is a root with children 2 and 3, term 4 is dropped, term 6 carries
  // FILTER 2. DEFAULT writes every term (the filtered one with FILTERVAR), the
  // root's own row before its family row; SIMPLE keeps kept, unfiltered terms
  // and gives the root one row with its own and its family counts.
  struct format_case {
    const char* statements;
    grid expected;
  } cases[] = {
      {"select drop=4; output key=work.p filtervar;",
       {{"KEY", "FILTER", "PARENT", "_ISPAR", "PARENT_ID", "FREQ", "NUMDOCS", "WEIGHT", "KEEP"},
        {"1", "0", "1", ".", "1", "4", "3", "0", "Y"},
        {"1", "0", ".", "+", "1", "11", "5", "1", "Y"},
        {"2", "0", "1", ".", "1", "4", "2", "0", "Y"},
        {"3", "0", "1", ".", "1", "3", "2", "0", "Y"},
        {"4", "0", ".", "", "4", "5", "4", "0", "N"},
        {"5", "0", ".", "", "5", "6", "3", "1", "Y"},
        {"6", "2", ".", "", "6", "0", "0", "0", "Y"},
        {"7", "0", ".", "", "7", "8", "4", "1", "Y"}}},
      {"select drop=4; output key=work.p keyformat=simple;",
       {{"KEY", "PARENT", "FREQ", "NUMDOCS", "PFREQ", "PNUMDOC", "WEIGHT", "KEEP"},
        {"1", ".", "4", "3", "11", "5", "1", "Y"},
        {"2", "1", "4", "2", ".", ".", "0", "Y"},
        {"3", "1", "3", "2", ".", ".", "0", "Y"},
        {"5", ".", "6", "3", "6", "3", "1", "Y"},
        {"7", ".", "8", "4", "8", "4", "1", "Y"}}},
      // REINDEX numbers the rows by matrix column and keeps the old number.
      {"output key=work.p reindex out=work.o;",
       {{"KEY", "PARENT", "OLDKEY", "_ISPAR", "PARENT_ID", "FREQ", "NUMDOCS", "WEIGHT", "KEEP"},
        {"1", "1", "1", ".", "1", "4", "3", "0", "Y"},
        {"1", ".", "1", "+", "1", "11", "5", "1", "Y"},
        {"2", ".", "4", "", "2", "5", "4", "1", "Y"},
        {"3", ".", "5", "", "3", "6", "3", "1", "Y"},
        {"4", ".", "7", "", "4", "8", "4", "1", "Y"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements);
    ASSERT_EQ(run_initial(c.statements), 0) << s.all_lines();
    EXPECT_EQ(cells("p"), c.expected);
  }
}

TEST_F(keyout, ScoringFormatCarriesTextsAndTermFactors) {
  // KEYFORMAT=LXSCORE with ONKEY: the texts of the term, KEY, PARENT, WEIGHT
  // and the factor columns, kept terms only, the root's family row only. The
  // factor columns are the rows of OUT_U=; terms without a row of U have
  // missing values.
  for (const char* prefix : {"", "dim"}) {
    SCOPED_TRACE(prefix);
    std::string opt = *prefix ? std::string(" prefix='") + prefix + "'" : "";
    ASSERT_EQ(run_initial("select drop=4; output key=work.p keyformat=lxscore;"
                          " factor type=zsvd k=3 onkey out_u=work.u" +
                          opt + ";"),
              0)
        << s.all_lines();
    grid g = cells("p");
    std::string stem = *prefix ? prefix : "_COL_";
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(g[0], (std::vector<std::string>{"TERM", "ROLE", "ATTR", "KEY", "PARENT", "WEIGHT",
                                              stem + "1", stem + "2", stem + "3"}));
    const std::vector<std::vector<std::string>> texts = {{"run", "Verb", "Alpha", "1", "."},
                                                         {"runs", "Verb", "Alpha", "2", "1"},
                                                         {"running", "Verb", "Alpha", "3", "1"},
                                                         {"cat", "Noun", "Alpha", "5", "."},
                                                         {"fish", "Noun", "Alpha", "7", "."}};
    ASSERT_EQ(g.size(), texts.size() + 1);
    auto u = by_first(rows("u"));
    table p = rows("p");
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(std::vector<std::string>(g[i + 1].begin(), g[i + 1].begin() + 5), texts[i]);
      double key = p[i][3];
      auto it = u.find(key);
      if (texts[i][4] == ".") {
        ASSERT_NE(it, u.end()) << key;
        for (int f = 0; f < 3; ++f) EXPECT_EQ(p[i][6 + f], it->second[f]);
      } else {
        EXPECT_EQ(it, u.end());
        for (int f = 0; f < 3; ++f) EXPECT_EQ(g[i + 1][6 + f], ".");
      }
    }
  }
}

TEST_F(keyout, StoredContextWritesTheTableAgain) {
  // A later step on the stored context reads the texts from the lookup table
  // the first step committed.
  ASSERT_EQ(run_initial("output key=work.p1 keyformat=lxscore;", "initial memloc='c1'"), 0)
      << s.all_lines();
  ASSERT_EQ(run("proc lxutil; control memloc='c1' release; output key=work.p2 keyformat=lxscore;"
                " run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(cells("p2"), cells("p1"));
  ASSERT_EQ(cells("p2").size(), 7u);  // the names and terms 1 to 7 but the filtered 6
  EXPECT_EQ(cells("p2")[4][0], "dog");
}

TEST_F(keyout, ScoringFormatOfAKeyWithoutRoleOrAttribute) {
  // The texts come from the columns the key has; ATTR is blank without one.
  import("key2", "Term,Freq,numdocs,Keep,Key\nrun,4,3,Y,1\ndog,5,4,Y,4\nfish,8,4,N,7\n",
         "Keep=char(1),Term=char(6)");
  ASSERT_EQ(run("proc lxutil key=work.key2 data=work.data; control initial release;"
                " output key=work.p keyformat=lxscore; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(cells("p"), (grid{{"TERM", "ATTR", "KEY", "PARENT", "WEIGHT"},
                              {"run", "", "1", ".", "1"},
                              {"dog", "", "4", ".", "1"}}));
}

TEST_F(keyout, TermFoldInsAgainstTheDocumentFactors) {
  // SCORE TERMS: _SVD_i is the sum over documents of the term's family count
  // times V[document][i], divided by s_i with SCALEWORD, then scaled to unit
  // length with NORMWORD.
  auto counts = data_counts();
  for (const char* opts : {"", "scaleword", "normword", "scaleword normword"}) {
    SCOPED_TRACE(opts);
    ASSERT_EQ(run_initial(std::string("score terms ") + opts +
                          "; factor type=zsvd k=2 out_v=work.v s=work.s;"
                          " output key=work.p keyformat=lxscore;"),
              0)
        << s.all_lines();
    auto v = by_first(rows("v"));
    table sv = rows("s"), p = rows("p");
    ASSERT_EQ(sv.size(), 2u);
    for (const auto& r : p) {
      const int term = static_cast<int>(r[3]);
      if (term == 2 || term == 3) continue;  // children carry no values
      std::vector<int> family = {term};
      if (term == 1) family = {1, 2, 3};
      double want[2] = {0, 0};
      for (const auto& [td, c] : counts)
        for (int f : family)
          if (td.first == f)
            for (int i = 0; i < 2; ++i) want[i] += c * v[td.second][static_cast<size_t>(i)];
      if (strstr(opts, "scaleword"))
        for (int i = 0; i < 2; ++i) want[i] /= sv[static_cast<size_t>(i)][0];
      if (strstr(opts, "normword")) {
        double n = std::hypot(want[0], want[1]);
        for (double& w : want) w /= n;
      }
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(r[6 + i], want[i], 1e-12) << term;
    }
  }
}

TEST_F(keyout, StoredFactorsAndSingularValuesFeedTheFoldIns) {
  // A first step writes V; a second collection reads it back with IN_V= and
  // takes its singular values from IN_S=, where the first KEEP other than 1
  // ends the values (KEEP 1, 1, 0, 1 gives two).
  ASSERT_EQ(run_initial("factor type=zsvd k=2 out_v=work.v;"), 0) << s.all_lines();
  import("s2", "SVALUES,KEEP\n2,1\n4,1\n8,0\n16,1\n");
  ASSERT_EQ(run_initial("score terms scaleword in_v=work.v in_s=work.s2; factor k=2;"
                        " output key=work.p keyformat=lxscore;"),
            0)
      << s.all_lines();
  auto v = by_first(rows("v"));
  auto counts = data_counts();
  for (const auto& r : rows("p")) {
    if (r[3] != 7) continue;
    double want[2] = {0, 0};
    for (const auto& [td, c] : counts)
      if (td.first == 7)
        for (int i = 0; i < 2; ++i) want[i] += c * v[td.second][static_cast<size_t>(i)];
    EXPECT_NEAR(r[6], want[0] / 2, 1e-12);
    EXPECT_NEAR(r[7], want[1] / 4, 1e-12);
  }
  // Term factors read with IN_U= fill the factor columns by term number.
  ASSERT_EQ(run_initial("factor type=zsvd k=2 out_u=work.u;"), 0) << s.all_lines();
  ASSERT_EQ(run_initial("score docs in_u=work.u; factor k=2 onkey;"
                        " output key=work.p keyformat=lxscore;"),
            0)
      << s.all_lines();
  auto u = by_first(rows("u"));
  size_t matched = 0;
  for (const auto& r : rows("p")) {
    if (!u.count(r[3])) continue;
    EXPECT_EQ(std::vector<double>(r.begin() + 6, r.end()), u[r[3]]);
    ++matched;
  }
  EXPECT_EQ(matched, u.size());
  // Without KEEP every value is read, after a warning; K= must match the
  // columns read.
  import("s3", "S\n2\n4\n");
  s.log.clear();
  ASSERT_EQ(run_initial("score terms scaleword in_v=work.v in_s=work.s3; factor k=2;"
                        " output key=work.p keyformat=lxscore;"),
            0)
      << s.all_lines();
  EXPECT_EQ(issued(825), 1);
  EXPECT_GT(run_initial("score terms in_v=work.v; factor k=3; output key=work.p;"), 0);
  EXPECT_EQ(issued(848), 1);
  EXPECT_EQ(macro("SYSLXUTIL"), text_of(848));
}

TEST_F(keyout, CenteredDenseDecomposition) {
  // CENTERDOCS: U diag(S) V^T gives back each weighted cell less the mean of
  // its document over the kept terms.
  ASSERT_EQ(run_initial("factor type=zsvd k=5 centerdocs out_u=work.u out_v=work.v s=work.s;"
                        " output out=work.w;"),
            0)
      << s.all_lines();
  table u = rows("u"), v = rows("v"), sv = rows("s"), w = rows("w");
  std::map<std::pair<double, double>, double> cell;
  std::map<double, double> mean;
  for (const auto& r : w) {
    cell[{r[0], r[1]}] = r[2];
    mean[r[1]] += r[2] / static_cast<double>(u.size());
  }
  for (const auto& ur : u)
    for (const auto& vr : v) {
      double x = 0;
      for (size_t l = 0; l < sv.size(); ++l) x += ur[l + 1] * sv[l][0] * vr[l + 1];
      auto it = cell.find({ur[0], vr[0]});
      EXPECT_NEAR(x, (it == cell.end() ? 0.0 : it->second) - mean[vr[0]], 1e-10);
    }
}

TEST_F(keyout, SparseTermFactorsAreFoldedIn) {
  // After the Lanczos decomposition the factor columns fold the term's
  // weighted cells into V (here with ZEROTOL= below every sum): the values of
  // OUT_U=. CENTERDOCS on this path leaves the decomposition as it is.
  std::string csv = "_TERMNUM_,_DOCUMENT_,_COUNT_\n";
  std::mt19937 gen(7);
  for (int t = 1; t <= 30; ++t)
    for (int d = 1; d <= 40; ++d)
      if (gen() % 3 == 0)
        csv += std::to_string(t) + "," + std::to_string(d) + "," + std::to_string(1 + gen() % 4) +
               "\n";
  import("big", csv);
  auto factor = [&](const char* extra) {
    return run(
        std::string("proc lxutil data=work.big; control initial release;"
                    " weight termwgt=idf cellwgt=log;"
                    " factor type=spsvd k=4 onkey zerotol=1e-300 out_u=work.u out_v=work.v ") +
        extra + "; output key=work.p; run;");
  };
  ASSERT_EQ(factor(""), 0) << s.all_lines();
  auto u = by_first(rows("u"));
  table v = rows("v"), p = rows("p");
  ASSERT_EQ(p.size(), 30u);
  ASSERT_EQ(u.size(), 30u);
  for (const auto& r : p)
    for (size_t f = 0; f < 4; ++f) EXPECT_NEAR(r[7 + f], u[r[0]][f], 1e-12) << r[0];
  ASSERT_EQ(factor("centerdocs"), 0) << s.all_lines();
  EXPECT_EQ(rows("v"), v);
}

// The reader, called inside a host step on WORK.P.
struct read_result {
  uint32_t rc = 0;
  qelmod::lxscore_matrix m{};
  qelmod::lxscore_weights w{};
  std::string prefix;
  int32_t factors = 0;
  bool with_weights = true;
  std::vector<std::vector<double>> rows;  // index value, weight, factors
  int32_t index_count = 0;
  std::string found_term;  // KEY of the row of "cat" through the TERM index
};
read_result g_read;

void read_body() {
  qel::data_set_open_request req;
  memset(&req, 0, sizeof req);
  memset(req.library, ' ', 8);
  memcpy(req.library, "WORK", 4);
  memset(req.member, ' ', sizeof req.member);
  req.member[0] = 'P';
  req.mode = qel::kOpenInput;
  req.word104 = 1;
  qel::ds_handle* ds = nullptr;
  qelmod::host_open_data(&ds, &req);
  read_result& r = g_read;
  r.rc = qelmod::lxscore_read_projection(ds, &r.m, nullptr, r.prefix.data(),
                                         static_cast<int32_t>(r.prefix.size()), r.factors,
                                         r.with_weights ? &r.w : nullptr);
  if (r.rc == 0) {
    r.index_count = r.m.index_count;
    for (int32_t t = 0; t < r.m.index_count; ++t) {
      int32_t row = r.m.index[t];
      if (row < 0) continue;
      std::vector<double> x{t + 1.0, r.w.values ? r.w.values[row] : -1.0};
      for (int32_t f = 0; f < r.m.columns; ++f)
        x.push_back(r.m.data[static_cast<int64_t>(row) * r.m.columns + f]);
      r.rows.push_back(x);
    }
  }
  qelmod::lxscore_matrix_free(&r.m);
  qelmod::lxscore_weights_free(&r.w);
  // The TERM index finds a term's row by its text.
  int32_t term = 0, key = 0;
  qelmod::host_find_variable(ds, "TERM", 4, &term);
  qelmod::host_find_variable(ds, "KEY", 3, &key);
  if (term > 0 && key > 0) {
    qel::var_info info;
    qelmod::host_variable_info(ds, term, &info);
    std::string k(info.width, ' ');
    memcpy(k.data(), "cat", 3);
    if (qelmod::host_entry<qel::svc::select_keys,
                           uint32_t (*)(qel::ds_handle*, uint64_t, const void*, uint32_t,
                                        const void*, uint32_t)>()(
            ds, static_cast<uint64_t>(term), k.data(), info.width, k.data(), info.width) == 0 &&
        qelmod::host_entry<qel::svc::next_selected, uint32_t (*)(qel::ds_handle*)>()(ds) == 0) {
      double d = 0;
      qelmod::host_num_value(ds, key, &d);
      r.found_term = std::to_string(static_cast<int>(d));
    }
  }
  qelmod::host_close(ds, 0);
  qelmod::host_end_step(0);
}

TEST_F(keyout, ReaderGivesBackTheTermFactors) {
  // The scoring table read back: one row per term with factors, equal to
  // OUT_U=, with its WEIGHT; the TERM index finds "cat" (term 5).
  ASSERT_EQ(run_initial("output key=work.p keyformat=lxscore;"
                        " weight termwgt=idf; factor type=zsvd k=2 onkey out_u=work.u;"),
            0)
      << s.all_lines();
  auto u = by_first(rows("u"));
  std::map<double, double> weight;
  for (const auto& r : rows("p")) weight[r[3]] = r[5];
  g_read = read_result{};
  g_read.prefix = "_COL_";
  g_read.factors = 2;
  lxtest::g_step_body = read_body;
  ASSERT_EQ(run("proc lxutil; run;"), 0) << s.all_lines();
  ASSERT_EQ(g_read.rc, 0u) << s.all_lines();
  EXPECT_EQ(g_read.index_count, 7);
  ASSERT_EQ(g_read.rows.size(), u.size());
  for (const auto& r : g_read.rows) {
    ASSERT_TRUE(u.count(r[0])) << r[0];
    EXPECT_EQ(r[1], weight[r[0]]);
    EXPECT_EQ(std::vector<double>(r.begin() + 2, r.end()), u[r[0]]);
  }
  EXPECT_EQ(g_read.found_term, "5");
}

TEST_F(keyout, ReaderCasesAndErrors) {
  struct reader_case {
    const char* csv;
    const char* prefix;
    int32_t factors;
    uint32_t rc;
    uint32_t message;  // catalog 710, 0 when none
    std::vector<std::vector<double>> rows;
  } cases[] = {
      // Rows without an index or with a non-finite factor are skipped; a
      // number given twice names the later row; no WEIGHT gives no weights.
      {"INDEX,A,B\n3,1,2\n,5,5\n1,.,4\n3,7,8\n2,0.5,-1\n",
       "",
       0,
       0,
       0,
       {{2, -1, 0.5, -1}, {3, -1, 7, 8}}},
      {"KEY,WEIGHT,F1,F2\n2,0.5,3,4\n", "F", 2, 0, 0, {{2, 0.5, 3, 4}}},
      {"_TERMNUM_,X\n2.5,1\n", "", 1, 1008, 59, {}},
      {"INDEX,X\n0,1\n", "", 1, 1008, 857, {}},
      {"NUMBER,X\n1,1\n", "", 1, 1008, 827, {}},
      // A factor column that is not there is an error naming it.
      {"INDEX,X\n1,1\n", "_SVD_", 1, 0, 977, {}},
      {"INDEX,F1\n1,1\n", "F", 2, 0, 977, {}},
      {"INDEX,X\n1,1\n", "", -1, 1008, 898, {}},
  };
  lxtest::g_step_body = read_body;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    import("p", c.csv);
    s.log.clear();
    g_read = read_result{};
    g_read.prefix = c.prefix;
    g_read.factors = c.factors;
    run("proc lxutil; run;");
    if (c.message) {
      EXPECT_EQ(issued(c.message), 1) << s.all_lines();
    }
    if (c.message == 977) {
      EXPECT_NE(g_read.rc, 0u);
      continue;
    }
    EXPECT_EQ(g_read.rc, c.rc);
    EXPECT_EQ(g_read.rows, c.rows);
  }
}

}  // namespace
