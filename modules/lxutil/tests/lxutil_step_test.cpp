// LXUTIL steps run through the host: the worked example with its stored
// context, the option conflicts, the data errors, the filter-stack bound and
// the phases of later releases.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>

#include "lx_fixture.h"

namespace {

using lxtest::table;

struct step : lxtest::lx_session {
  void SetUp() override {
    lx_session::SetUp();
    import("key", lxtest::kKeyCsv, lxtest::kKeyTypes);
    import("data", lxtest::kDataCsv);
  }
  // A new context over KEY= and DATA= with these further statements.
  int run_initial(const std::string& statements, const std::string& control = "initial release") {
    return run("proc lxutil key=work.key data=work.data; control " + control + "; " + statements +
               " run;");
  }
};

// The worked example: SELECT DROP=4, FILTER DOCLIST=1 2 3 and the outputs,
// with the counts of the children folded into their parent "run" (term 1);
// documents 4 and 5 and term 4 are left out, and term 6 carries FILTER 2.
TEST_F(step, WorkedExampleAndStoredContext) {
  ASSERT_EQ(run_initial("select drop=4; filter doclist=1 2 3;"
                        " output out=work.out outchild=work.child stop=work.stop syn=work.syn;",
                        "initial memloc='c1'"),
            0)
      << s.all_lines();
  // Term 1 gathers its own cells (documents 1, 3) and then its children's
  // (document 2): 1:2+1, 3:1, 2:3+1.
  EXPECT_EQ(rows("out"), (table{{1, 1, 3}, {1, 3, 1}, {1, 2, 4}, {5, 3, 3}, {7, 2, 2}, {7, 3, 1}}));
  EXPECT_EQ(
      rows("child"),
      (table{
          {1, 1, 2}, {1, 3, 1}, {2, 1, 1}, {2, 2, 3}, {3, 2, 1}, {5, 3, 3}, {7, 2, 2}, {7, 3, 1}}));
  EXPECT_EQ(rows("stop"), (table{{4}}));
  EXPECT_EQ(rows("syn"), (table{{2, 1}, {3, 1}}));
  EXPECT_EQ(macro("c1").size(), 16u);
  // The lookup table of the context's terms.
  EXPECT_TRUE(exists("c1_I"));

  // A later step on the stored context: FILTER UNDO gives documents 4 and 5 back.
  ASSERT_EQ(run("proc lxutil; control memloc='c1'; filter undo; output out=work.out2; run;"), 0)
      << s.all_lines();
  EXPECT_EQ(rows("out2"), (table{{1, 1, 3},
                                 {1, 3, 1},
                                 {1, 5, 1},
                                 {1, 2, 4},
                                 {1, 4, 2},
                                 {5, 3, 3},
                                 {5, 4, 1},
                                 {5, 5, 2},
                                 {7, 2, 2},
                                 {7, 3, 1},
                                 {7, 4, 1},
                                 {7, 5, 4}}));
  // A second UNDO finds no level.
  ASSERT_EQ(run("proc lxutil; control memloc='c1'; filter undo; run;"), 0);
  EXPECT_EQ(issued(841), 1);

  ASSERT_EQ(run("proc lxutil; control memloc='c1' release; run;"), 0) << s.all_lines();
  EXPECT_EQ(macro("c1"), "");
  EXPECT_EQ(run("proc lxutil; control memloc='c1'; output out=work.out3; run;"), 2);
  EXPECT_EQ(issued(804), 1);
  EXPECT_EQ(macro("SYSLXUTIL"), text_of(804));
  EXPECT_FALSE(exists("out3"));
}

TEST_F(step, StoredContextHandleMustNameAStoredContext) {
  // A handle set by other means names no context.
  run("%let c2 = 00000000DEADBEEF;");
  EXPECT_EQ(run("proc lxutil; control memloc='c2'; output out=work.o; run;"), 2);
  EXPECT_EQ(issued(804), 1);
  // Creating under a name that exists fails with 838.
  ASSERT_EQ(run_initial("", "initial memloc='c3'"), 0) << s.all_lines();
  std::string handle = macro("c3");
  EXPECT_EQ(run_initial("", "initial memloc='c3'"), 2);
  EXPECT_EQ(issued(838), 1);
  EXPECT_EQ(macro("c3"), handle);
  // A changed handle is refused; the right one still works.
  run("%let c3 = " + handle.substr(0, 15) + (handle.back() == '0' ? "8" : "0") + ";");
  EXPECT_EQ(run("proc lxutil; control memloc='c3'; run;"), 2);
  run("%let c3 = " + handle + ";");
  EXPECT_EQ(run("proc lxutil; control memloc='c3' release; run;"), 0) << s.all_lines();
}

// Option conflicts: each gives its message, the failed step (return code
// 1012) and the message text in SYSLXUTIL.
TEST_F(step, OptionConflicts) {
  struct row {
    const char* statements;
    const char* control;
    uint32_t message;
  } rows_[] = {
      {"select reducen=10 reducensqr=5;", "initial release", 537},
      {"select reducen=10 reducep=5;", "initial release", 866},
      {"select reducensqr=5 reducef=2;", "initial release", 536},
      {"filter termlist=1 doclist=2;", "initial release", 890},
      {"filter reducen=3; select reducef=2;", "initial release", 865},
      {"weight termwgt=mi;", "initial release", 836},
      {"factor svdtol=0.2;", "initial release", 20},
      {"output reindex out=work.o; weight termwgt=none;", "initial release", 882},
      {"output reindex out=work.o;", "initial release", 880},
      {"weight in_weight=work.key;", "initial memloc='w1'", 554},
      {"weight termwgt=idf in_weight=work.key;", "initial release", 553},
      {"topic topnterms=5;", "initial release", 821},
      {"", "initial", 809},
      {"search undo; filter undo;", "initial release", 513},
      {"search bsearch='cat';", "initial release", 515},
      {"search bsearch='cat' querydata=work.key load;", "initial release", 509},
      {"search build;", "initial release", 523},
      {"output reindex out=work.o key=work.k;", "initial memloc='r1'", 881},
  };
  for (const row& r : rows_) {
    SCOPED_TRACE(r.statements);
    s.log.clear();
    EXPECT_GT(run_initial(r.statements, r.control), 0);
    EXPECT_EQ(issued(r.message), 1) << s.all_lines();
    EXPECT_EQ(macro("SYSLXUTIL"), text_of(r.message));
    EXPECT_TRUE(s.has_line("return code") || s.has_line("failed")) << s.all_lines();
  }
  // INITIAL without DATA= and DATA= without INITIAL.
  s.log.clear();
  EXPECT_GT(run("proc lxutil key=work.key; control initial release; run;"), 0);
  EXPECT_EQ(issued(837), 1);
  // A statement that needs counts on a context that has none (543).
  s.log.clear();
  EXPECT_GT(
      run("proc lxutil key=work.key; control initial release; search undo; select drop=1; run;"),
      0);
  EXPECT_EQ(issued(543), 1);
  // FILTER REDUCEP= with REDUCEF= is no conflict.
  s.log.clear();
  EXPECT_EQ(run_initial("filter reducep=10 reducef=2;"), 0) << s.all_lines();
  // The conflicts of a stored context fail the step and keep the context.
  s.log.clear();
  ASSERT_EQ(run_initial("", "initial memloc='k1'"), 0) << s.all_lines();
  EXPECT_GT(run("proc lxutil; control memloc='k1' release; select reducen=10 reducensqr=5; run;"),
            0);
  EXPECT_EQ(issued(537), 1);
  EXPECT_EQ(macro("SYSLXUTIL"), text_of(537));
  EXPECT_EQ(run("proc lxutil; control memloc='k1' release; run;"), 0) << s.all_lines();
}

TEST_F(step, WarningsDoNotStopTheStep) {
  EXPECT_EQ(run_initial("factor type=nmf; filter comp; select keep=9;"), 0) << s.all_lines();
  EXPECT_EQ(issued(49), 1);   // K= becomes 10
  EXPECT_EQ(issued(842), 1);  // COMPLEMENT without a list
  EXPECT_EQ(issued(853), 1);  // term 9 is not in the table
}

TEST_F(step, DataErrors) {
  struct row {
    const char* csv;
    uint32_t message;
    bool fails;
  } rows_[] = {
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,2\n1,1,5\n2,1,1\n", 887, false},
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,0\n", 824, true},
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,\n", 824, true},
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,2.5\n", 819, true},
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n1,3000000000,2\n", 820, true},
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n1,,2\n", 816, true},
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n9,1,2\n1,1,1\n", 520, false},
      // Plain rows first, then one the second reading refuses.
      {"_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,2\n2,1,1\n1,2,-1\n", 824, true},
  };
  for (const row& r : rows_) {
    SCOPED_TRACE(r.csv);
    s.log.clear();
    import("d", r.csv, "_TERMNUM_=num,_DOCUMENT_=num,_COUNT_=num");
    int errors =
        run("proc lxutil key=work.key data=work.d; control initial release; output "
            "outchild=work.c; run;");
    EXPECT_EQ(errors > 0, r.fails) << s.all_lines();
    EXPECT_EQ(issued(r.message), 1) << s.all_lines();
  }
  s.log.clear();
  import("d", "_DOCUMENT_,_COUNT_\n1,1\n");
  EXPECT_GT(run("proc lxutil key=work.key data=work.d; control initial release; run;"), 0);
  EXPECT_EQ(issued(827), 1);
  // The messages about DATA= name the data set the step was given.
  EXPECT_TRUE(s.has_line("ERROR: The variable _TERMNUM_ is not in the WORK.D data set."))
      << s.all_lines();
  // The duplicate keeps the first row's count.
  s.log.clear();
  import("d", "_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,2\n1,1,5\n1,1,6\n");
  ASSERT_EQ(run("proc lxutil key=work.key data=work.d; control initial release; output "
                "outchild=work.c; run;"),
            0);
  EXPECT_EQ(issued(887), 1);
  EXPECT_EQ(rows("c"), (table{{1, 1, 2}}));
}

TEST_F(step, DataWithoutKeyAndOtherColumnNames) {
  import("d", "COL1,COL2,COL3\n3,2,4\n1,1,1\n3,1,2\n");
  ASSERT_EQ(run("proc lxutil data=work.d; control initial release; output out=work.o "
                "outchild=work.c stop=work.s;"
                " run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(issued(831), 1);
  // Term 2 never occurs: unused, so not in STOP=.
  EXPECT_EQ(rows("o"), (table{{1, 1, 1}, {3, 1, 2}, {3, 2, 4}}));
  EXPECT_EQ(rows("s"), table{});
}

TEST_F(step, KeyErrors) {
  struct row {
    const char* csv;
    uint32_t message;
  } rows_[] = {
      {"Term,Key,_ispar\na,1,.\n", 858},
      {"Term,Key\na,2.5\n", 817},
      {"Term,Key\na,\n", 816},
      {"Term,Key,Parent\na,1,1\n", 858},
  };
  for (const row& r : rows_) {
    SCOPED_TRACE(r.csv);
    s.log.clear();
    import("k", r.csv, "Key=num");
    EXPECT_GT(run("proc lxutil key=work.k data=work.data; control initial release; run;"), 0);
    EXPECT_EQ(issued(r.message), 1) << s.all_lines();
  }
  // Keys 1, 2 and 5 without KEEP: terms 3 and 4 are unused and every term is kept.
  s.log.clear();
  import("k", "Term,Key\na,1\nb,2\ne,5\n");
  import("d", "_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,1\n2,1,1\n3,1,1\n5,2,1\n");
  ASSERT_EQ(
      run("proc lxutil key=work.k data=work.d; control initial release; output out=work.o; run;"),
      0)
      << s.all_lines();
  EXPECT_EQ(rows("o"), (table{{1, 1, 1}, {2, 1, 1}, {5, 2, 1}}));
  EXPECT_EQ(issued(825), 3);  // NUMDOCS, FREQ and KEEP are missing; no ROLE is fine
}

// The filter stack holds 100 levels; the 101st filter is refused with a
// message instead of writing past the stack.
TEST_F(step, FilterStackBound) {
  ASSERT_EQ(run_initial("", "initial memloc='f1'"), 0) << s.all_lines();
  std::string job;
  for (int i = 0; i < 100; ++i)
    job += "proc lxutil; control memloc='f1'; filter doclist=1 2 3 4 5; run;\n";
  ASSERT_EQ(run(job), 0) << s.all_lines();
  // The step asked to release the context, but the failed (guarded) phase keeps it (830).
  EXPECT_GT(run("proc lxutil; control memloc='f1' release; filter doclist=1; run;"), 0);
  EXPECT_EQ(issued(893), 1);
  EXPECT_EQ(issued(830), 1);
  EXPECT_EQ(macro("SYSLXUTIL"), text_of(893));
  // The context survives; UNDOALL clears every level and includes every
  // term again, term 6 of the key's FILTER too.
  ASSERT_EQ(run("proc lxutil; control memloc='f1'; filter undoall; output out=work.o; run;"), 0)
      << s.all_lines();
  EXPECT_EQ(rows("o").size(), 18u);
  EXPECT_EQ(run("proc lxutil; control memloc='f1' release; run;"), 0);
}

TEST_F(step, PhasesOfLaterReleasesFailPlainly) {
  // The scoring code is built: without OUTPUT KEY= it has nothing to score
  // against, and without CONFIG= no parser options.
  s.log.clear();
  EXPECT_GT(run_initial("code file='x.txt';"), 0);
  EXPECT_EQ(issued(873), 1) << s.all_lines();
  EXPECT_EQ(macro("SYSLXUTIL"), text_of(873));
  s.log.clear();
  EXPECT_GT(run_initial("output key=work.p keyformat=lxscore; code;"), 0);
  EXPECT_EQ(issued(874), 1) << s.all_lines();
  // A TYPE=SVD over a collection whose terms are all dropped is only a warning.
  s.log.clear();
  EXPECT_EQ(run_initial("select drop=1 4 5 6 7; factor type=svd;"), 0) << s.all_lines();
  EXPECT_EQ(issued(875), 1);
}

TEST_F(step, WeightedOutputs) {
  // CELLWGT=LOG: lg(n + 1) times the weight (1 under TERMWGT=NONE).
  ASSERT_EQ(run_initial("weight cellwgt=log; output out=work.o;"), 0) << s.all_lines();
  table o = rows("o");
  ASSERT_FALSE(o.empty());
  EXPECT_EQ(o[0][0], 1);
  EXPECT_EQ(o[0][1], 1);
  EXPECT_DOUBLE_EQ(o[0][2], 2.0);  // term 1 in document 1: 3 occurrences
  // UNWEIGHTED writes the counts; REINDEX numbers terms and documents by
  // matrix column and row.
  ASSERT_EQ(run_initial("filter doclist=2 4;"
                        " output out=work.u unweighted;"),
            0);
  EXPECT_EQ(rows("u"),
            (table{{1, 2, 4}, {1, 4, 2}, {4, 2, 1}, {4, 4, 1}, {5, 4, 1}, {7, 2, 2}, {7, 4, 1}}));
  // With REINDEX, KEY= is numbered by matrix column too (the old numbers 1, 4,
  // 5, 7 of the kept terms in OLDKEY).
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data; control initial release;"
                " output reindex out=work.r key=work.k; run;"),
            0)
      << s.all_lines();
  std::vector<double> keys, oldkeys;
  for (const auto& r : rows("k")) {
    keys.push_back(r[0]);
    oldkeys.push_back(r[2]);
  }
  EXPECT_EQ(keys, (std::vector<double>{1, 1, 2, 3, 4}));
  EXPECT_EQ(oldkeys, (std::vector<double>{1, 1, 4, 5, 7}));
}

TEST_F(step, IdfWeightedCounts) {
  // OUT= under TERMWGT=IDF holds count x (lg(N / documents of the term) + 1),
  // N and the document counts taken from the unweighted table.
  ASSERT_EQ(run_initial("output out=work.u unweighted;"), 0) << s.all_lines();
  ASSERT_EQ(run_initial("weight termwgt=idf; output out=work.w;"), 0) << s.all_lines();
  table u = rows("u"), w = rows("w");
  ASSERT_EQ(u.size(), w.size());
  std::map<double, int> df;
  std::set<double> docs;
  for (const auto& r : u) {
    ++df[r[0]];
    docs.insert(r[1]);
  }
  for (size_t i = 0; i < u.size(); ++i) {
    double idf = std::log2(static_cast<double>(docs.size()) / df[u[i][0]]) + 1;
    EXPECT_NEAR(w[i][2], u[i][2] * idf, 1e-12) << i;
  }
}

TEST_F(step, DenseFactorizationReconstructsTheMatrix) {
  ASSERT_EQ(run_initial("weight termwgt=idf cellwgt=log; factor type=zsvd k=20 out_u=work.u"
                        " out_v=work.v s=work.s; output out=work.w;"),
            0)
      << s.all_lines();
  EXPECT_EQ(issued(48), 1);
  table u = rows("u"), v = rows("v"), sv = rows("s"), w = rows("w");
  ASSERT_FALSE(u.empty());
  ASSERT_FALSE(v.empty());
  const size_t k = sv.size();
  ASSERT_EQ(u[0].size(), k + 1);
  ASSERT_EQ(v[0].size(), k + 1);
  for (size_t i = 0; i + 1 < k; ++i) EXPECT_GE(sv[i][0], sv[i + 1][0]);
  for (const auto& r : sv) EXPECT_EQ(r[1], 1.0);  // RES=HIGH keeps every factor
  // U diag(S) V^T gives back every weighted cell (and 0 elsewhere).
  std::map<std::pair<double, double>, double> cells;
  for (const auto& r : w) cells[{r[0], r[1]}] = r[2];
  for (const auto& ur : u)
    for (const auto& vr : v) {
      double x = 0;
      for (size_t l = 0; l < k; ++l) x += ur[l + 1] * sv[l][0] * vr[l + 1];
      auto it = cells.find({ur[0], vr[0]});
      EXPECT_NEAR(x, it == cells.end() ? 0.0 : it->second, 1e-10) << ur[0] << "," << vr[0];
    }
  // Columns of V are orthonormal; the first document's entries alternate in sign.
  for (size_t a = 0; a < k; ++a) {
    for (size_t b = 0; b < k; ++b) {
      double d = 0;
      for (const auto& vr : v) d += vr[a + 1] * vr[b + 1];
      EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-10);
    }
    if (a % 2 == 0)
      EXPECT_GE(v[0][a + 1], 0.0);
    else
      EXPECT_LE(v[0][a + 1], 0.0);
  }
}

TEST_F(step, SparseFactorizationOfATooSmallMatrix) {
  EXPECT_GT(run_initial("factor type=spsvd k=2;"), 0);
  EXPECT_EQ(issued(869), 1);
  EXPECT_EQ(macro("SYSLXUTIL"), text_of(869));
}

// A K= beyond the 32-bit numbers is refused, named as written with the
// option and its range; a K= the sparse decomposition cannot keep is lowered
// before anything is sized from it (it once ran out of memory first).
TEST_F(step, KBeyondItsRangeOrTheMatrix) {
  for (const char* k : {"999999999999", "2147483648"}) {
    EXPECT_GT(run_initial(std::string("factor type=spsvd k=") + k + ";"), 0);
    EXPECT_TRUE(s.has_line(std::string("ERROR: The value ") + k +
                           " of the option K= is out of range (1 to 2147483647)."))
        << s.all_lines();
    s.log.clear();
  }
  EXPECT_GT(run_initial("factor type=spsvd k=2147483647;"), 0);
  EXPECT_EQ(issued(48), 1) << s.all_lines();
  EXPECT_EQ(issued(800), 0);
  EXPECT_EQ(issued(869), 1);
}

// A table of counts that cannot be written (the file size limit stands in
// for a full disk) ends the step at its first failed row: a few ERROR lines,
// not one per row, and nothing of the step is kept. The weighted counts are
// not whole numbers, so the rows take more room than SQLite's page cache
// and the writes reach the file while the rows are written.
TEST_F(step, CountTablesStopAtTheirFirstFailedRow) {
  std::string key = "Term,Role,Attribute,Freq,numdocs,Keep,Key,Parent,Parent_id,_ispar\n";
  std::string data = "_TERMNUM_,_DOCUMENT_,_COUNT_\n";
  const int terms = 250, docs = 640;
  for (int t = 1; t <= terms; ++t) {
    key += "t" + std::to_string(t) + ",Noun,Alpha," + std::to_string(docs) + "," +
           std::to_string(docs) + ",Y," + std::to_string(t) + ",," + std::to_string(t) + ", \n";
    for (int d = 1; d <= docs; ++d)
      data += std::to_string(t) + "," + std::to_string(d) + "," + std::to_string(2 + (t + d) % 3) +
              "\n";
  }
  // The input in a library of its own: only the output's file grows.
  ASSERT_EQ(run("libname in \"" + dir.file("in.db") + "\"; libname ok \"" + dir.file("ok.db") +
                "\"; libname out \"" + dir.file("out.db") + "\"; proc import file=\"" +
                dir.write("key.csv", key) +
                "\" out=in.key types=\"Keep=char(1),_ispar=char(1),Term=char(8),Parent=num\";"
                " run; proc import file=\"" +
                dir.write("data.csv", data) + "\" out=in.data; run;"),
            0)
      << s.all_lines();
  const std::string job =
      "proc lxutil key=in.key data=in.data; control initial release;"
      " weight cellwgt=log; output out=LIB.w; run;";
  // The limit lies above the WORK file and below the table's size.
  struct stat work {};
  ASSERT_EQ(stat(s.store.work_path().c_str(), &work), 0);
  // The same step writes its table when it has room.
  ASSERT_EQ(run(std::string(job).replace(job.find("LIB"), 3, "ok")), 0) << s.all_lines();
  s.log.clear();
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = static_cast<rlim_t>(work.st_size) + (1 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int errors = run(std::string(job).replace(job.find("LIB"), 3, "out"));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_GE(errors, 1) << s.all_lines();
  EXPECT_LE(errors, 3) << s.all_lines().substr(0, 2000);
  EXPECT_FALSE(s.store.exists(qel::ds_name{"OUT", "W"}));
}

// Key and data of 250 terms in 40 documents as IN.KEY and IN.DATA (libraries
// IN, OK and OUT in the test's folder): outputs large enough that a file
// size limit a little above the WORK library's size fails their commit.
void import_large_tables(lxtest::lx_session& t) {
  std::string key = "Term,Role,Attribute,Freq,numdocs,Keep,Key,Parent,Parent_id,_ispar\n";
  std::string data = "_TERMNUM_,_DOCUMENT_,_COUNT_\n";
  const int terms = 250, docs = 40;
  for (int k = 1; k <= terms; ++k) {
    key += "t" + std::to_string(k) + ",Noun,Alpha," + std::to_string(docs) + "," +
           std::to_string(docs) + ",Y," + std::to_string(k) + ",," + std::to_string(k) + ", \n";
    for (int d = 1; d <= docs; ++d)
      data += std::to_string(k) + "," + std::to_string(d) + "," + std::to_string(2 + (k + d) % 3) +
              "\n";
  }
  ASSERT_EQ(t.run("libname in \"" + t.dir.file("in.db") + "\"; libname ok \"" +
                  t.dir.file("ok.db") + "\"; libname out \"" + t.dir.file("out.db") +
                  "\"; proc import file=\"" + t.dir.write("key.csv", key) +
                  "\" out=in.key types=\"Keep=char(1),_ispar=char(1),Term=char(8),Parent=num\";"
                  " run; proc import file=\"" +
                  t.dir.write("data.csv", data) + "\" out=in.data; run;"),
            0)
      << t.s.all_lines();
}

// Runs `job` with no file allowed to grow past 64 KiB beyond the WORK
// library's size (a full disk for the commit of a large output); its ERROR
// lines.
int run_with_small_file_limit(lxtest::lx_session& t, const std::string& job) {
  struct stat work {};
  if (stat(t.s.store.work_path().c_str(), &work) != 0) return -1;
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = static_cast<rlim_t>(work.st_size) + (64 << 10);
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) return -1;
  const int errors = t.run(job);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  return errors;
}

// The scoring code's file is kept with the step's data sets: a step whose
// commit fails (the file size limit stands in for a full disk) leaves the
// file that was there as it was, and no temporary file beside it. The
// counts stay in SQLite's page cache until the commit writes them.
TEST_F(step, ScoringCodeFileGoesWithAFailedCommit) {
  import_large_tables(*this);
  const std::string code = dir.file("score.qel");
  auto job = [&](const std::string& lib) {
    return "proc lxutil key=in.key data=in.data config=in.key; control initial release;"
           " weight cellwgt=log; factor type=zsvd k=2 onkey; output out=" +
           lib + ".w key=" + lib + ".p keyformat=lxscore; code file=\"" + code + "\"; run;";
  };
  // With room the step writes its code and its data sets.
  ASSERT_EQ(run(job("ok")), 0) << s.all_lines();
  EXPECT_NE(qeltest::read_file(code).find("lxscore(text,"), std::string::npos);
  dir.write("score.qel", "old code\n");
  s.log.clear();
  int errors = run_with_small_file_limit(*this, job("out"));
  EXPECT_GE(errors, 1) << s.all_lines();
  EXPECT_TRUE(s.has_line("could not be saved")) << s.all_lines();
  EXPECT_FALSE(s.store.exists(qel::ds_name{"OUT", "W"}));
  EXPECT_EQ(qeltest::read_file(code), "old code\n");
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".lxcode.", 0), std::string::npos) << e.path();
}

// A built index takes the old one's place only with the step's data sets:
// a step that fails after its build, or whose commit fails, leaves the old
// index byte for byte and nothing staged; a step that succeeds installs the
// new one, which its own LOAD and a later step's LOAD search.
TEST_F(step, BuiltIndexGoesWithAFailedStep) {
  import_large_tables(*this);
  import("old", "_DOCUMENT_,text\n1,a cat sat\n2,a dog ran\n", "text=char(40)");
  import("new", "_DOCUMENT_,text\n1,fish swim\n2,a cat and a fish\n3,birds fly\n", "text=char(40)");
  const std::string folder = dir.file("index");
  const std::string where =
      " resources='" LXUTIL_RESOURCE_DIR "' indexpath='" + folder + "' indexname='ix'";
  const std::string build = " search build" + where;
  ASSERT_EQ(run("proc lxutil doc=work.old text=text; control initial release;" + build + "; run;"),
            0)
      << s.all_lines();
  const auto old_index = qeltest::files_under(folder);
  ASSERT_TRUE(old_index.count("ix.idx") && old_index.count("ix.alph")) << old_index.size();
  struct failing_case {
    const char* what;
    std::string job;
    bool file_limit;
  };
  const failing_case cases[] = {
      // The search after the build needs OUTPUT DOC=: the module fails.
      {"step fails after its build",
       "proc lxutil doc=work.new text=text; control initial release;" + build +
           " load ssearch='fish'; run;",
       false},
      {"commit fails",
       "proc lxutil key=in.key data=in.data doc=work.new text=text; control initial release;"
       " weight cellwgt=log; factor type=zsvd k=2 onkey; output out=out.w key=out.p "
       "keyformat=lxscore;" +
           build + "; run;",
       true},
  };
  for (const failing_case& c : cases) {
    SCOPED_TRACE(c.what);
    s.log.clear();
    const int errors = c.file_limit ? run_with_small_file_limit(*this, c.job) : run(c.job);
    EXPECT_GE(errors, 1) << s.all_lines();
    EXPECT_TRUE(s.has_line("Data sets written by the step are discarded.")) << s.all_lines();
    EXPECT_TRUE(qeltest::files_under(folder) == old_index) << s.all_lines();
  }
  EXPECT_FALSE(s.store.exists(qel::ds_name{"OUT", "W"}));
  // A step that succeeds: its LOAD searches the new texts, and so does a
  // later step's.
  auto hits = [&] {
    std::set<double> documents;
    for (const auto& row : rows("hits")) documents.insert(row[0]);
    return documents;
  };
  s.log.clear();
  ASSERT_EQ(run("proc lxutil doc=work.new text=text; control initial release;" + build +
                " load ssearch='fish'; output doc=work.hits; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(hits(), (std::set<double>{1, 2}));
  ASSERT_EQ(run("proc lxutil doc=work.new text=text; control initial release; search load" + where +
                " ssearch='cat'; output doc=work.hits; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(hits(), (std::set<double>{2}));
  const auto new_index = qeltest::files_under(folder);
  EXPECT_NE(new_index, old_index);
  for (const auto& [name, bytes] : new_index) EXPECT_EQ(name.rfind("ix.", 0), 0u) << name;
  EXPECT_FALSE(std::filesystem::exists(folder + "/ix.staging"));
}

// A stored context whose step built and opened an index that its commit
// then kept out searches no more in it: a later step's search finds the
// index not open, and its LOAD opens the index in place, the old one.
TEST_F(step, StoredContextDropsAnIndexItsCommitKeptOut) {
  import_large_tables(*this);
  import("old", "_DOCUMENT_,text\n1,a cat sat\n2,a dog ran\n", "text=char(40)");
  import("new", "_DOCUMENT_,text\n1,fish swim\n2,a cat and a fish\n3,birds fly\n", "text=char(40)");
  const std::string folder = dir.file("index");
  const std::string where =
      " resources='" LXUTIL_RESOURCE_DIR "' indexpath='" + folder + "' indexname='ix'";
  ASSERT_EQ(run("proc lxutil doc=work.old text=text; control initial release; search build" +
                where + "; run;"),
            0)
      << s.all_lines();
  const auto old_index = qeltest::files_under(folder);
  EXPECT_GE(run_with_small_file_limit(
                *this,
                "proc lxutil key=in.key data=in.data doc=work.new text=text;"
                " control initial memloc='c1'; weight cellwgt=log; factor type=zsvd k=2 onkey;"
                " output out=out.w key=out.p keyformat=lxscore; search build load" +
                    where + "; run;"),
            1)
      << s.all_lines();
  ASSERT_TRUE(s.has_line("could not be saved")) << s.all_lines();
  EXPECT_TRUE(qeltest::files_under(folder) == old_index);
  s.log.clear();
  EXPECT_GE(run("proc lxutil; control memloc='c1'; search ssearch='fish'; output doc=work.hits;"
                " run;"),
            1);
  EXPECT_TRUE(s.has_line("ERROR: The index is not open for searching.")) << s.all_lines();
  EXPECT_FALSE(s.store.exists(qel::ds_name{"WORK", "HITS"}));
  ASSERT_EQ(run("proc lxutil; control memloc='c1' release; search load ssearch='cat';"
                " output doc=work.hits; run;"),
            0)
      << s.all_lines();
  const table hits = rows("hits");
  ASSERT_EQ(hits.size(), 1u) << s.all_lines();
  EXPECT_EQ(hits[0][0], 1);  // "a cat sat", not "a cat and a fish"
}

// An index whose files cannot be put in place after the commit fails the
// step with the index's files and the reason, and leaves the old index.
TEST_F(step, IndexThatCannotBePutInPlaceNamesItsFilesAndTheReason) {
  import("docs", "_DOCUMENT_,text\n1,a cat sat\n", "text=char(40)");
  const std::string folder = dir.file("index");
  const std::string job =
      "proc lxutil doc=work.docs text=text; control initial release;"
      " search build resources='" LXUTIL_RESOURCE_DIR "' indexpath='" +
      folder + "' indexname='ix'; run;";
  ASSERT_EQ(run(job), 0) << s.all_lines();
  // The journal's temporary name taken by a folder: the replacement stops
  // before anything is renamed.
  std::filesystem::create_directory(folder + "/ix.replace.tmp");
  const auto old_index = qeltest::files_under(folder);
  s.log.clear();
  EXPECT_GE(run(job), 1);
  EXPECT_TRUE(s.has_line("ERROR: The step's data sets were saved, but the index files " + folder +
                         "/ix.* could not take the place of the old ones: can't replace the files"
                         " of " +
                         folder + "/ix: Is a directory."))
      << s.all_lines();
  EXPECT_EQ(issued(531), 0);
  EXPECT_TRUE(qeltest::files_under(folder) == old_index);
}

// A code file that cannot be written fails the step with its path and
// the reason.
TEST_F(step, ScoringCodeFileThatCannotBeWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("no/such/folder/score.qel"), "cannot be written: No such file or directory."},
      {dir.path(), "cannot be written: it is a folder."},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    s.log.clear();
    EXPECT_GT(run("proc lxutil key=work.key data=work.data config=work.key;"
                  " control initial release; factor type=zsvd k=2 onkey;"
                  " output key=work.p keyformat=lxscore; code file=\"" +
                  path + "\"; run;"),
              0);
    EXPECT_TRUE(s.has_line("ERROR: The file " + path + " " + reason)) << s.all_lines();
    EXPECT_FALSE(s.store.exists(qel::ds_name{"WORK", "P"}));
  }
}

// DOCLIST= numbers that name no document are each warned of, as written;
// the documents that are named are kept.
TEST_F(step, DocumentListNumbersOutOfRangeAreWarnedOf) {
  ASSERT_EQ(run_initial("filter doclist=-1 0 99999999999 2; output out=work.out;"), 0)
      << s.all_lines();
  EXPECT_EQ(issued(835), 3);
  EXPECT_TRUE(s.has_line("WARNING: Document number 99999999999 is out of range (1 to "))
      << s.all_lines();
  EXPECT_TRUE(s.has_line("WARNING: Document number -1 is out of range (1 to "));
  for (const auto& row : rows("out")) EXPECT_EQ(row[1], 2) << s.all_lines();
  EXPECT_FALSE(rows("out").empty());
}

TEST_F(step, WeightsFromADataSet) {
  // Listed terms take their WEIGHT, every other term 0; rows naming no term
  // (99) or with a missing value are skipped.
  import("wt", "_TERMNUM_,WEIGHT\n1,2.5\n5,0.5\n99,3\n7,\n");
  ASSERT_EQ(run_initial("output out=work.u unweighted;"), 0) << s.all_lines();
  ASSERT_EQ(run_initial("weight in_weight=work.wt; output out=work.w;"), 0) << s.all_lines();
  table u = rows("u"), w = rows("w");
  // OUT= leaves out the cells of terms weighing 0.
  auto weight_of = [](double term) { return term == 1 ? 2.5 : term == 5 ? 0.5 : 0.0; };
  std::map<std::pair<double, double>, double> counts;
  size_t weighted = 0;
  for (const auto& r : u) {
    counts[{r[0], r[1]}] = r[2];
    weighted += weight_of(r[0]) != 0;
  }
  EXPECT_EQ(w.size(), weighted);
  for (const auto& r : w) {
    double c = counts[std::make_pair(r[0], r[1])];
    EXPECT_DOUBLE_EQ(r[2], c * weight_of(r[0]));
  }
  import("nowt", "KEY,W\n1,2\n");
  EXPECT_GT(run_initial("weight in_weight=work.nowt;"), 0);
  EXPECT_EQ(issued(539), 1);
}

// The CODE statement of a step on a stored context asks for the scoring
// code of that step only: later steps on the context, without CODE and
// without OUTPUT KEY=, run (they once failed for want of a projection).
TEST_F(step, ScoringCodeBelongsToItsStep) {
  import("cfg", "language\nENGLISH\n");
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data config=work.cfg;"
                " control initial memloc='cc'; factor type=zsvd k=2 onkey;"
                " output key=work.proj keyformat=lxscore; code; run;"),
            0)
      << s.all_lines();
  EXPECT_TRUE(s.has_line("Begin Scoring Code from PROC LXUTIL")) << s.all_lines();
  s.log.clear();
  ASSERT_EQ(run("proc lxutil; control memloc='cc'; output out=work.later; run;"), 0)
      << s.all_lines();
  EXPECT_FALSE(s.has_line("Begin Scoring Code from PROC LXUTIL")) << s.all_lines();
  ASSERT_EQ(run("proc lxutil; control memloc='cc' release; run;"), 0) << s.all_lines();
  EXPECT_FALSE(rows("later").empty());
}

TEST_F(step, ConfigSelectsTheWeightings) {
  // "IDF" in any case selects idf and "log" the log cells: the same table as
  // the WEIGHT statement gives; an unknown name leaves none.
  import("cfg", "language,termwgt,cellwgt\nENGLISH,IDF,Log\nx,chi,bin\n");
  import("cfg2", "termwgt\nbogus\n");
  ASSERT_EQ(run_initial("weight termwgt=idf cellwgt=log; output out=work.a;"), 0) << s.all_lines();
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data config=work.cfg; control initial release;"
                " output out=work.b; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(rows("a"), rows("b"));
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data config=work.cfg2; control initial release;"
                " weight termwgt=idf; output out=work.c; run;"),
            0);
  ASSERT_EQ(run_initial("output out=work.d;"), 0);
  EXPECT_EQ(rows("c"), rows("d"));
}

TEST_F(step, TimeLines) {
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data time; control initial release; run;"), 0);
  for (const char* label : {"Reading Key", "Reading Data", "Applying Undos", "Update All",
                            "General Output", "all functions"})
    EXPECT_TRUE(s.has_line(label)) << label;
}

}  // namespace

namespace {

// The built module nokturin, loaded from its library like `qel` loads it.
TEST(nokturin_module, RunsTheWorkedExample) {
  qeltest::quiet_session s;
  qeltest::temp_dir dir;
  s.module_dir = QEL_MODULE_DIR;
  std::string key = dir.write("key.csv", lxtest::kKeyCsv),
              data = dir.write("data.csv", lxtest::kDataCsv);
  std::string job = "proc import file=\"" + key + "\" out=work.key types=\"" + lxtest::kKeyTypes +
                    "\"; run;" + "proc import file=\"" + data + "\" out=work.data; run;" +
                    "proc lxutil key=work.key data=work.data; control initial memloc='m';"
                    " select drop=4; filter doclist=1 2 3; output out=work.out; run;"
                    "proc lxutil; control memloc='m' release; run;";
  ASSERT_EQ(qel::run_job_text(s, job), 0) << s.all_lines();
  ASSERT_NE(s.load_module("nokturin"), nullptr);
  std::string err;
  auto r = s.store.open_read(qel::ds_name{"WORK", "OUT"}, &err);
  lxtest::table got;
  while (r && r->next()) got.push_back({r->number(0), r->number(1), r->number(2)});
  EXPECT_EQ(got, (lxtest::table{{1, 1, 3}, {1, 3, 1}, {1, 2, 4}, {5, 3, 3}, {7, 2, 2}, {7, 3, 1}}));
  EXPECT_FALSE(s.has_line("pool blocks")) << s.all_lines();
}

}  // namespace

namespace {

using lxtest::table;

struct step_bounds : lxtest::lx_session {};

// An ERROR about a statement names that statement's line.
TEST_F(step_bounds, StatementErrorsNameTheirLine) {
  import("key", lxtest::kKeyCsv, lxtest::kKeyTypes);
  import("data", lxtest::kDataCsv);
  EXPECT_GT(run("proc lxutil key=work.key data=work.data;\n"
                "  control initial release;\n"
                "  factor type=zsvd k=2 svdtol=0.5;\n"
                "run;"),
            0);
  EXPECT_TRUE(s.has_line("SVDTOL= must not be above 0.1. (line 3, PROC LXUTIL)")) << s.all_lines();
}

// Numbers that size arrays are held to what the data set holds before
// anything is allocated: a document or term number far above 16 times the
// rows (65536 for a small table) is refused with a message naming it; the
// key table is read by name through the one key-table reader.
TEST_F(step_bounds, NumbersThatSizeArraysAreBounded) {
  import("key", lxtest::kKeyCsv, lxtest::kKeyTypes);
  import("big", "_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,1\n2,2000000000,1\n");
  EXPECT_GT(run("proc lxutil key=work.key data=work.big; control initial release; run;"), 0);
  EXPECT_TRUE(
      s.has_line("The document number 2000000000 in observation 2 of the WORK.BIG data "
                 "set is above 65536"))
      << s.all_lines();
  // Without KEY= the term numbers size the term table.
  s.log.clear();
  import("big2", "_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,1\n300000000,2,1\n");
  EXPECT_GT(run("proc lxutil data=work.big2; control initial release; run;"), 0);
  EXPECT_TRUE(s.has_line("The term number 300000000 in observation 2")) << s.all_lines();
  // A key variable of the wrong type: the one reader's message.
  s.log.clear();
  import("ck", "Term,Key\na,x\n");
  import("d1", "_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,1\n");
  EXPECT_GT(run("proc lxutil key=work.ck data=work.d1; control initial release; run;"), 0);
  EXPECT_TRUE(s.has_line("The variable KEY of the WORK.CK data set must be numeric."))
      << s.all_lines();
}

}  // namespace
