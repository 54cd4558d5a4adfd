// The scoring functions through the host's DATA step, with this build's
// modules and English resources: LXSCORE against an independent projection
// of the counts TERMRATE reports, call sites, failed set-ups, TERMRATE's
// rows, and the scoring code LXUTIL writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "score_fixture.h"

namespace {

using scoretest::rows_t;
using scoretest::score_session;

// The factor rows and weights of work.proj, by term number.
const std::map<int, std::pair<double, std::vector<double>>> kRows = {
    {1, {0.5, {3, 4}}}, {2, {2, {1, -1}}}, {4, {1, {0.25, 2}}}};

// Independent scores: weighted counts times the factor rows, scaled to unit
// length (zeros when nothing projects).
std::vector<double> reference(const std::map<int, double>& counts, int kind) {
  std::vector<double> v(2, 0.0);
  for (const auto& [t, c] : counts) {
    auto it = kRows.find(t);
    if (it == kRows.end()) continue;
    double w = it->second.first;
    double x = kind == 1 ? (c > 0 ? w : c) : kind == 2 ? std::log2(c + 1) * w : c * w;
    for (int i = 0; i < 2; ++i) v[i] += x * it->second.second[i];
  }
  double s = v[0] * v[0] + v[1] * v[1];
  for (double& x : v) x = s > 1.110223024625157e-14 ? x / std::sqrt(s) : 0.0;
  return v;
}

const char* kTexts =
    "id,text\n"
    "1,The cat sleeps.\n"
    "2,A kitten and a cat and two dogs.\n"
    "3,Nothing here is known.\n"
    "4,The dog barks at the cats.\n";

TEST_F(score_session, ScoresMatchAnIndependentProjectionOfTheCounts) {
  import("texts", kTexts);
  job("data work.tr; set work.texts;"
      " rc = termrate(text, \"work.cfg\", \"work.proj\", \"work.counts\"); run;");
  // TERMRATE: rows in ascending term number per document; the document with
  // no known term has no row.
  std::vector<std::string> names;
  rows_t tr = rows("counts", &names);
  EXPECT_EQ(names, (std::vector<std::string>{"_TERMNUM_", "_DOCUMENT_", "_COUNT_"}));
  EXPECT_EQ(tr,
            (rows_t{{1, 1, 1}, {4, 1, 1}, {1, 2, 2}, {2, 2, 1}, {1, 4, 1}, {2, 4, 1}, {5, 4, 1}}))
      << s.all_lines();
  std::map<int, std::map<int, double>> counts;  // document -> term -> count
  for (const auto& r : tr) counts[static_cast<int>(r[1])][static_cast<int>(r[0])] = r[2];
  struct weighting_case {
    const char* text;
    int kind;
  } cases[] = {{"LOG", 2}, {"bin", 1}, {"BIN  ", 1}, {"binary", 0}, {"NULL", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    job(std::string("data work.sc; set work.texts; array f[2] s1-s2;"
                    " rc = lxscore(text, \"work.cfg\", \"work.proj\", 2.9, \"") +
        c.text + "\", \"_COL_\", f{1}); run;");
    rows_t sc = rows("sc");
    ASSERT_EQ(sc.size(), 4u);
    for (size_t d = 0; d < sc.size(); ++d) {
      std::vector<double> want = reference(counts[static_cast<int>(d) + 1], c.kind);
      // id, s1, s2, rc
      EXPECT_NEAR(sc[d][1], want[0], 1e-12) << "row " << d + 1;
      EXPECT_NEAR(sc[d][2], want[1], 1e-12) << "row " << d + 1;
      EXPECT_EQ(sc[d][3], 0);
      double len = sc[d][1] * sc[d][1] + sc[d][2] * sc[d][2];
      EXPECT_TRUE(len == 0 || std::fabs(len - 1) < 1e-12) << len;
    }
    // The row with no known term gets zeros, not the previous row's scores.
    EXPECT_EQ(sc[2][1], 0);
    EXPECT_EQ(sc[2][2], 0);
  }
}

TEST_F(score_session, TwoCallSitesKeepTwoStates) {
  import("texts", kTexts);
  job("data work.two; set work.texts; array a[2] a1-a2; array b[2] b1-b2;"
      " r1 = lxscore(text, \"work.cfg\", \"work.proj\", 2, \"LOG\", \"_COL_\", a{1});"
      " r2 = lxscore(text, \"work.cfg\", \"work.proj\", 1, \"NULL\", \"_COL_\", b{1});"
      " r3 = termrate(text, \"work.cfg\", \"work.proj\", \"work.c1\");"
      " r4 = termrate(text, \"work.cfg\", \"work.proj\", \"work.c2\"); run;");
  rows_t two = rows("two");
  ASSERT_EQ(two.size(), 4u);
  // Site 2 scores one factor with plain counts: the sign of the first
  // column, and its second element is left missing.
  EXPECT_NEAR(two[1][1], reference({{1, 2}, {2, 1}}, 2)[0], 1e-12);
  EXPECT_EQ(two[1][3], 1.0);  // 2 x 0.5 x 3 + 1 x 2 x 1 > 0
  EXPECT_TRUE(std::isnan(two[1][4]));
  // Each TERMRATE site numbers its own calls.
  EXPECT_EQ(rows("c1"), rows("c2"));
  EXPECT_EQ(rows("c1").back()[1], 4);
  // The end-of-step callbacks gave back everything the states held.
  EXPECT_FALSE(s.has_line("pool blocks")) << s.all_lines();
}

TEST_F(score_session, TermrateReadsNamedFiles) {
  // With NAMEDFILE the text is the path of the document.
  std::string a = dir.write("a.txt", "A kitten and a cat and two dogs.\n");
  std::string b = dir.write("b.txt", "Nothing here.\n");
  import("paths", "path\n" + a + "\n" + b + "\n" + dir.file("missing.txt") + "\n");
  job("data work.cfgn; set work.cfg; namedfile = \"Y\"; run;");
  job_with_errors(
      "data work.nf; set work.paths;"
      " rc = termrate(path, \"work.cfgn\", \"work.proj\", \"work.nfc\"); run;");
  EXPECT_EQ(rows("nfc"), (rows_t{{1, 1, 2}, {2, 1, 1}})) << s.all_lines();
  // A missing file is an empty document, with a warning.
  EXPECT_EQ(rows("nf").size(), 3u);
  EXPECT_EQ(count_lines("missing.txt"), 1u) << s.all_lines();
  EXPECT_FALSE(s.has_line("pool blocks")) << s.all_lines();
}

TEST_F(score_session, TermrateMatchesTermsiftInALatin1Session) {
  // Texts in Latin-1 go to the parser as UTF-8 and their terms come back
  // in Latin-1: TERMRATE over TERMSIFT's own key table gives TERMSIFT's
  // counts, each term under its parent when it has one. A session of its
  // own, whose encoding is set before any module is loaded.
  qeltest::quiet_session l1;
  l1.set_env_override("QELROOT", dir.path() + "/root");
  l1.module_dir = QEL_MODULE_DIR;
  std::string f = dir.write(
      "l1.csv", "id,text\n1,The caf\xe9 serves cr\xe8me and bread.\n2,A caf\xe9 and a dog.\n");
  ASSERT_EQ(qel::run_job_text(
                l1, "options encoding=latin1; proc import file=\"" + f +
                        "\" out=work.l1; run;"
                        "proc termsift data=work.l1 out=work.l1o key=work.l1k config=work.l1c"
                        " stemming=yes tagging=yes; var text; run;"
                        "data work.l1t; set work.l1;"
                        " rc = termrate(text, \"work.l1c\", \"work.l1k\", \"work.l1r\"); run;"),
            0)
      << l1.all_lines();
  auto read = [&](const char* name) {
    std::string err;
    return l1.store.open_read(qeltest::ds(name), &err);
  };
  std::map<double, double> parent;
  auto k = read("work.l1k");
  ASSERT_TRUE(k);
  size_t key = 0, par = 0;
  for (size_t i = 0; i < k->vars().size(); ++i) {
    if (qel::same_name(k->vars()[i].name, "key")) key = i;
    if (qel::same_name(k->vars()[i].name, "parent")) par = i;
  }
  while (k->next())
    if (!k->is_missing(par)) parent[k->number(key)] = k->number(par);
  std::map<std::pair<double, double>, double> want;  // (document, term) -> count
  auto o = read("work.l1o");
  ASSERT_TRUE(o);
  while (o->next()) {
    double term = parent.count(o->number(0)) ? parent[o->number(0)] : o->number(0);
    want[{o->number(1), term}] += o->number(2);
  }
  rows_t expected, got;
  for (const auto& [dt, n] : want) expected.push_back({dt.second, dt.first, n});
  auto r = read("work.l1r");
  ASSERT_TRUE(r);
  while (r->next()) got.push_back({r->number(0), r->number(1), r->number(2)});
  EXPECT_EQ(got, expected) << l1.all_lines();
  EXPECT_EQ(expected.size(), 12u);
}

TEST_F(score_session, PartOfSpeechListsKeepOrDropTerms) {
  import("texts", kTexts);
  struct list_case {
    const char* mode;
    const char* list;
    rows_t want;  // (term, document, count)
  } cases[] = {
      {"K", "Verb", {{4, 1, 1}}},
      {"D", "Noun", {{4, 1, 1}}},
      {"D", "Verb", {{1, 1, 1}, {1, 2, 2}, {2, 2, 1}, {1, 4, 1}, {2, 4, 1}, {5, 4, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.list);
    job(std::string("data work.cfgp; set work.cfg; pos = \"") + c.mode + "\"; poslist = \"" +
        c.list +
        "\"; run; data work.pp; set work.texts; rc = termrate(text, \"work.cfgp\", \"work.proj\", "
        "\"work.pc\"); run;");
    EXPECT_EQ(rows("pc"), c.want) << s.all_lines();
  }
}

TEST_F(score_session, FailuresStopTheStepAndLeaveNoOutput) {
  // Wrong calls, and set-ups that cannot score, stop the step with an ERROR
  // naming what is wrong; the step's output data set is not kept.
  import("texts", kTexts);
  import("noterm", "KEY,WEIGHT,_COL_1,_COL_2\n1,1,3,4\n");
  job("data work.nocfg; set work.cfg(obs=0); run;");
  // A projection of no rows, and one whose rows have no factor values.
  job("data work.noproj; set work.proj(obs=0); run;");
  job("data work.nofactor; set work.proj; _COL_1 = .; _COL_2 = .; run;");
  struct failing {
    const char* statements;
    const char* message;
  } cases[] = {
      {"rc = lxscore(text, \"work.cfg\", \"work.noterm\", 2, \"LOG\", \"_COL_\", f{1});",
       "The variable term is not in the WORK.NOTERM data set."},
      {"rc = lxscore(text, \"work.cfg\", \"work.nosuch\", 2, \"LOG\", \"_COL_\", f{1});",
       "The data set work.nosuch cannot be opened"},
      {"rc = lxscore(text, \"work.cfg\", \"work.proj\", 2, \"LOG\", \"_SVD_\", f{1});",
       "has no factor column _SVD_1"},
      {"rc = lxscore(text, \"work.cfg\", \"work.proj\", 3, \"LOG\", \"_COL_\", g{1});",
       "The projection data set WORK.PROJ has no factor column _COL_3"},
      {"rc = lxscore(text, \"work.cfg\", \"work.proj\", 4, \"LOG\", \"_COL_\", g{3});",
       "argument 7 of LXSCORE (scores) has room for 2 numbers; LXSCORE writes 4"},
      {"rc = lxscore(text, \"work.cfg\", \"work.proj\", 2, \"LOG\", \"_COL_\", a);",
       "has room for 1 number; LXSCORE writes 2"},
      {"k = 4; rc = lxscore(text, \"work.cfg\", \"work.proj\", k, \"LOG\", \"_COL_\", g{3});",
       "has room for 2 numbers; LXSCORE writes 4 (row 1)"},
      {"w = 1; rc = lxscore(text, \"work.cfg\", \"work.proj\", 2, w, \"_COL_\", f{1});",
       "argument 5 of LXSCORE (weighting) must be a character value"},
      {"x = 3.14159; rc = termrate(text, \"work.cfg\", \"work.proj\", x);",
       "argument 4 of TERMRATE (output) must be a character value"},
      {"rc = termrate(text, \"work.cfg\", \"work.noterm\", \"work.tr\");",
       "The variable term is not in the WORK.NOTERM data set."},
      {"rc = lxscore(text, \"work.cfg\", \"work.noproj\", 2, \"LOG\", \"_COL_\", f{1});",
       "The projection data set WORK.NOPROJ has no row with a term number and factor values"},
      {"rc = lxscore(text, \"work.cfg\", \"work.nofactor\", 2, \"LOG\", \"_COL_\", f{1});",
       "The projection data set WORK.NOFACTOR has no row with a term number and factor values"},
      {"rc = termrate(text, \"work.cfg\", \"work.noproj\", \"work.tr\");",
       "The data set WORK.NOPROJ has no row with a term and a term number"},
      // A misspelt text variable.
      {"rc = lxscore(txt, \"work.cfg\", \"work.proj\", 2, \"LOG\", \"_COL_\", f{1});",
       "a number is given (txt is a new numeric variable, not one of the input data set)."},
      // TERMRATE's output named as the step's own output.
      {"rc = termrate(text, \"work.cfg\", \"work.proj\", \"work.f\");",
       "The data set WORK.F is already being written by this step."},
      // Another data set given for the parser options, or one without rows.
      {"rc = lxscore(text, \"work.proj\", \"work.proj\", 2, \"LOG\", \"_COL_\", f{1});",
       "The data set WORK.PROJ is not a parser options data set"},
      {"rc = termrate(text, \"noterm\", \"work.proj\", \"work.tr\");",
       "The data set WORK.NOTERM is not a parser options data set"},
      {"rc = lxscore(text, \"work.nocfg\", \"work.proj\", 2, \"LOG\", \"_COL_\", f{1});",
       "The data set WORK.NOCFG is not a parser options data set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements);
    s.log.clear();
    EXPECT_GT(qel::run_job_text(s,
                                "data work.f; set work.texts; array f[2] s1-s2;"
                                " array g[4] g1-g4; a = 0; " +
                                    std::string(c.statements) + " run;"),
              0);
    EXPECT_EQ(count_lines(c.message), 1u) << s.all_lines();
    std::string err;
    EXPECT_FALSE(s.store.open_read(qeltest::ds("work.f"), &err));
    EXPECT_FALSE(s.store.open_read(qeltest::ds("work.tr"), &err));
  }
  // TERMRATE with a session encoding other than the options' one.
  s.log.clear();
  EXPECT_GT(
      qel::run_job_text(s,
                        "options encoding=latin1; data work.h; set work.texts;"
                        " rc = termrate(text, \"work.cfg\", \"work.proj\", \"work.hc\"); run;"),
      0);
  EXPECT_EQ(count_lines("were made for encoding"), 1u) << s.all_lines();
  std::string err;
  EXPECT_FALSE(s.store.open_read(qeltest::ds("work.h"), &err));
}

// An error the engine raises while the scoring functions set up (here a
// resource folder without the tagger) fails the step with the engine's text;
// the job goes on, and a later step with the resources scores again.
TEST_F(score_session, EngineErrorsFailTheStepNotTheProcess) {
  import("texts", kTexts);
  const std::string part = dir.path() + "/part/lexmo/qelmisc";
  std::filesystem::create_directories(part);
  std::filesystem::create_symlink(std::string(QEL_RESOURCE_ROOT) + "/case_mapping.bin",
                                  part + "/case_mapping.bin");
  s.set_env_override("QELROOT", dir.path() + "/part");
  for (const char* call : {"rc = lxscore(text, \"work.cfg\", \"work.proj\", 2, \"LOG\", "
                           "\"_COL_\", f{1});",
                           "rc = termrate(text, \"work.cfg\", \"work.proj\", \"work.tr\");"}) {
    SCOPED_TRACE(call);
    s.log.clear();
    EXPECT_GT(qel::run_job_text(s, "data work.f; set work.texts; array f[2] s1-s2; " +
                                       std::string(call) + " run;"),
              0);
    EXPECT_EQ(count_lines("en.utf8.std.htagger"), 1u) << s.all_lines();
    EXPECT_EQ(count_lines("could not be parsed"), 0u) << s.all_lines();
    std::string err;
    EXPECT_FALSE(s.store.open_read(qeltest::ds("work.f"), &err));
  }
  s.set_env_override("QELROOT", dir.path() + "/root");
  job("data work.f; set work.texts; array f[2] s1-s2;"
      " rc = lxscore(text, \"work.cfg\", \"work.proj\", 2, \"LOG\", \"_COL_\", f{1}); run;");
  std::vector<std::string> names;
  rows_t r = rows("f", &names);
  ASSERT_FALSE(r.empty());
  const size_t s1 =
      static_cast<size_t>(std::find(names.begin(), names.end(), "s1") - names.begin());
  ASSERT_LT(s1 + 1, names.size());
  double scored = 0;
  for (const auto& row : r) scored += std::abs(row[s1]) + std::abs(row[s1 + 1]);
  EXPECT_GT(scored, 0) << s.all_lines();
}

TEST_F(score_session, LookupsCompareTheWholeText) {
  // TERM is six bytes wide: "kittenqqq" is not "kitten".
  import("pw", "TERM,ROLE,KEY,PARENT,WEIGHT,_COL_1,_COL_2\nkitten,Noun,1,,1,1,0\n",
         "TERM=char(6),ROLE=char(8),PARENT=num");
  import("tw", "id,text\n1,A kittenqqq sleeps.\n2,A kitten sleeps.\n");
  job("data work.w; set work.tw; array f[2] s1-s2;"
      " rc = lxscore(text, \"work.cfg\", \"work.pw\", 2, \"\", \"_COL_\", f{1}); run;");
  rows_t r = rows("w");
  ASSERT_EQ(r.size(), 2u);
  // A key variable of the wrong type is an error, not a silent failure.
  import("pc", "TERM,KEY,PARENT,_COL_1\nkitten,1,,1\n", "PARENT=char(4)");
  EXPECT_GT(
      qel::run_job_text(s,
                        "data work.w2; set work.tw; array f[1] s1-s1;"
                        " rc = lxscore(text, \"work.cfg\", \"work.pc\", 1, \"\", \"_COL_\", f{1});"
                        " run;"),
      0);
  EXPECT_EQ(count_lines("The variable parent of the WORK.PC data set must be numeric."), 1u)
      << s.all_lines();
  EXPECT_EQ(r[0][1], 0);
  EXPECT_EQ(r[1][1], 1);
}

TEST_F(score_session, DebugTimingLines) {
  import("texts", kTexts);
  // The debug byte of the options row turns the timing lines on.
  job("data work.cfgd; set work.cfg; debug = \"Y\"; run;");
  job("data work.d; set work.texts; array f[2] s1-s2;"
      " rc = lxscore(text, \"work.cfgd\", \"work.proj\", 2, \"LOG\", \"_COL_\", f{1});"
      " r2 = termrate(text, \"work.cfgd\", \"work.proj\", \"work.dc\"); run;");
  EXPECT_EQ(count_lines(" seconds."), 22u) << s.all_lines();
  EXPECT_EQ(count_lines("Forming Projections"), 1u);
}

TEST_F(score_session, ScoringCodeRunsAndMatchesTheDirectCall) {
  // LXUTIL over TERMSIFT's tables writes the projection and the code; the
  // code, included in a DATA step, gives the scores of the direct call.
  import(
      "train",
      "id,text\n1,The cat sleeps on the mat.\n2,A dog barks at the cat.\n3,Dogs and cats sleep.\n"
      "4,The mat is red.\n5,A red dog sleeps.\n");
  import("texts", kTexts);
  std::string code = dir.file("score.qel");
  job("proc termsift data=work.train out=work.o key=work.k config=work.c stemming=yes tagging=yes;"
      " var text; run;"
      "proc lxutil key=work.k data=work.o config=work.c; control initial release;"
      " weight termwgt=idf cellwgt=log; factor type=zsvd k=2 onkey;"
      " output key=work.p keyformat=lxscore; code file=\"" +
      code + "\"; run;");
  std::vector<std::string> want = {
      "*******************************************;",
      "*** Begin Scoring Code from PROC LXUTIL ***;",
      "*******************************************;",
      "array tempfactor [2] _temporary_;",
      "array factor [2] _factor1-_factor2;",
      "rc= lxscore(text, \"WORK.C\", \"WORK.P\", 2, \"LOG\", \"_COL_\", tempfactor{1});",
      "do i=1 to dim(factor); factor{i} = tempfactor{i}; end;",
      "drop i;",
      "*******************************************;",
      "**** END Scoring Code from PROC LXUTIL ****;",
      "*******************************************;"};
  std::string expected;
  for (const auto& l : want) expected += l + "\n";
  EXPECT_EQ(qeltest::read_file(code), expected);
  job("data work.gen; set work.texts; %include \"" + code + "\"; run;");
  job("data work.dir; set work.texts; array f[2] s1-s2;"
      " rc = lxscore(text, \"WORK.C\", \"WORK.P\", 2, \"LOG\", \"_COL_\", f{1}); run;");
  std::vector<std::string> gen_names;
  rows_t gen = rows("gen", &gen_names), dir_rows = rows("dir");
  EXPECT_EQ(gen_names, (std::vector<std::string>{"id", "_factor1", "_factor2", "rc"}));
  EXPECT_EQ(gen, dir_rows);
  int scored = 0;
  for (const auto& r : gen) scored += r[1] != 0 || r[2] != 0;
  EXPECT_GE(scored, 2);
  // CODE CATALOG= keeps the same text as an entry of the library; a later
  // step includes the entry by its four-part name and scores the same.
  job("proc lxutil key=work.k data=work.o config=work.c; control initial release;"
      " weight termwgt=idf cellwgt=log; factor type=zsvd k=2 onkey;"
      " output key=work.p keyformat=lxscore; code catalog=work.scores; run;");
  EXPECT_TRUE(s.has_line("catalog entry WORK.SCORES.QELCODE.SOURCE")) << s.all_lines();
  std::string kept;
  qel::entry_name en;
  ASSERT_TRUE(qel::parse_entry_name("work.scores.qelcode.source", en));
  ASSERT_TRUE(s.store.get_entry(en, kept, nullptr));
  EXPECT_EQ(kept, expected);
  job("data work.gen2; set work.texts; %include work.scores.qelcode.source; run;");
  EXPECT_EQ(rows("gen2"), dir_rows);
  // An entry that is not kept fails the step.
  EXPECT_NE(qel::run_job_text(s,
                              "data work.gen3; set work.texts; %include work.scores.none.source;"
                              " run;"),
            0);
  EXPECT_TRUE(s.has_line("The catalog entry WORK.SCORES.NONE.SOURCE does not exist."));
  // FILE= with CATALOG= is refused when the statements are read.
  EXPECT_NE(qel::run_job_text(s,
                              "proc lxutil key=work.k data=work.o config=work.c;"
                              " control initial release; factor type=zsvd k=2;"
                              " output key=work.p2 keyformat=lxscore;"
                              " code file='x.txt' catalog=work.scores; run;"),
            0);
  EXPECT_TRUE(s.has_line("The CODE statement cannot have both FILE= and CATALOG=."));
  // Without OUTPUT KEY= there is nothing to score against.
  EXPECT_NE(
      qel::run_job_text(s,
                        "proc lxutil key=work.k data=work.o config=work.c; control initial release;"
                        " factor type=zsvd k=2; code; run;"),
      0);
  EXPECT_TRUE(s.has_line("needs the projection data set")) << s.all_lines();
  // Without the term factors in the projection (no FACTOR, or FACTOR
  // without ONKEY) the code could not score: the step fails and writes no
  // file.
  for (const char* factor : {"", "factor type=zsvd k=2;"}) {
    SCOPED_TRACE(factor);
    s.log.clear();
    const std::string none = dir.file("none.qel");
    EXPECT_NE(qel::run_job_text(s,
                                "proc lxutil key=work.k data=work.o config=work.c;"
                                " control initial release; weight cellwgt=log; " +
                                    std::string(factor) +
                                    " output key=work.p3 keyformat=lxscore; code file=\"" + none +
                                    "\"; run;"),
              0);
    EXPECT_TRUE(
        s.has_line("ERROR: The scoring code needs the term factors in the projection "
                   "data set: FACTOR ... ONKEY."))
        << s.all_lines();
    EXPECT_FALSE(std::filesystem::exists(none));
    std::string err;
    EXPECT_FALSE(s.store.open_read(qeltest::ds("work.p3"), &err));
  }
}

}  // namespace

namespace {

TEST_F(score_session, RepeatsParentsAndKeepInTermCounts) {
  // Each text's counts by term number: repeats add up, a child counts under
  // its parent, and a row whose KEEP is not 'Y' is not counted.
  import("pk",
         "TERM,ROLE,KEY,PARENT,KEEP\n"
         "cat,Noun,1,,Y\n"
         "dog,Noun,2,,N\n"
         "kitten,Noun,3,1,Y\n"
         "sleep,Verb,4,,Y\n",
         "TERM=char(16),ROLE=char(8),KEEP=char(1)");
  import("tk",
         "id,text\n"
         "1,The cat saw the cat and the cat.\n"
         "2,A dog and a kitten and a cat.\n"
         "3,Nothing here is known.\n"
         "4,The dog sleeps.\n");
  job("data work.k; set work.tk; rc = termrate(text, \"work.cfg\", \"work.pk\", \"work.kc\"); "
      "run;");
  EXPECT_EQ(rows("kc"), (rows_t{{1, 1, 3}, {1, 2, 2}, {4, 4, 1}})) << s.all_lines();
}

}  // namespace

namespace {

TEST_F(score_session, ScoringTheTrainingDocumentsReproducesTraining) {
  // The first 80 glosses of the example collection, with the example's
  // IGNORE= list ("is", "be", "has" ...), a STOP= list, stemming and
  // tagging. Scoring a training document must count exactly what TERMSIFT
  // counted: "is" is left out as it was in training, though its lemma "be"
  // has a row for other forms ("isn't" and the like).
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/examples/wordnet-glosses.csv");
  std::string line, train;
  for (int i = 0; i <= 80 && std::getline(in, line); ++i) train += line + "\n";
  import("train", train);
  std::ifstream stop_in(std::string(QEL_SOURCE_DIR) + "/examples/stopwords.csv");
  import("ign", std::string(std::istreambuf_iterator<char>(stop_in), {}));
  import("stp", "term\nuse\nmake\nform\n");
  std::string code = dir.file("score.qel");
  job("proc termsift data=work.train out=work.o key=work.k config=work.c ignore=work.ign"
      " stop=work.stp stemming=yes tagging=yes; var text; run;"
      "proc lxutil key=work.k data=work.o config=work.c; control initial release;"
      " weight termwgt=idf cellwgt=log; factor type=zsvd k=6 onkey out_v=work.v s=work.s;"
      " output key=work.p keyformat=lxscore; code file=\"" +
      code + "\"; run;");
  job("data work.dir; set work.train; array f[6] s1-s6;"
      " rc = lxscore(text, \"work.c\", \"work.p\", 6, \"LOG\", \"_COL_\", f{1}); run;"
      "data work.gen; set work.train; %include \"" +
      code +
      "\"; run;"
      "data work.x; set work.train; rc = termrate(text, \"work.c\", \"work.p\", \"work.tr\"); "
      "run;");
  // The roots that have factor rows: KEY, PARENT, WEIGHT, _COL_1...
  std::vector<std::string> pn;
  rows_t p = rows("p", &pn);
  ASSERT_GE(pn.size(), 4u);
  ASSERT_EQ(pn[0], "KEY");
  std::set<int> roots;
  for (const auto& r : p)
    if (!std::isnan(r[3])) roots.insert(static_cast<int>(r[0]));
  // Training's counts (OUT=) folded into the roots through Parent_id of the
  // term table (Freq, numdocs, Key, Parent, Parent_id).
  std::map<int, int> root_of;
  for (const auto& r : rows("k")) root_of[static_cast<int>(r[2])] = static_cast<int>(r[4]);
  std::map<int, std::map<int, double>> trained, scored;
  for (const auto& r : rows("o")) {
    int t = root_of.at(static_cast<int>(r[0]));
    if (roots.count(t)) trained[static_cast<int>(r[1])][t] += r[2];
  }
  for (const auto& r : rows("tr"))
    if (roots.count(static_cast<int>(r[0])))
      scored[static_cast<int>(r[1])][static_cast<int>(r[0])] += r[2];
  EXPECT_EQ(scored, trained);
  // Each document's scores are its row of V times S, scaled to unit length.
  rows_t v = rows("v"), sv = rows("s"), direct = rows("dir"), gen = rows("gen");
  ASSERT_EQ(v.size(), 80u);
  ASSERT_EQ(sv.size(), 6u);
  ASSERT_EQ(direct.size(), 80u);
  EXPECT_EQ(gen, direct);
  int compared = 0;
  for (size_t d = 0; d < v.size(); ++d) {
    double dot = 0, nv = 0, ns = 0;
    for (size_t i = 0; i < 6; ++i) {
      double x = v[d][i + 1] * sv[i][0], y = direct[d][i + 1];
      dot += x * y;
      nv += x * x;
      ns += y * y;
    }
    if (nv < 1e-12) continue;  // nothing of the document in these factors
    ++compared;
    EXPECT_GE(dot / std::sqrt(nv * ns), 0.9999) << "document " << d + 1;
  }
  EXPECT_GE(compared, 40);
}

}  // namespace

namespace {

TEST_F(score_session, ProjectionTermNumbersAreBoundedBeforeTheIndexIsMade) {
  // The index from term numbers to rows is as long as the largest number: a
  // number far above what the data set holds is refused, not allocated.
  import("bigp", "TERM,ROLE,KEY,WEIGHT,_COL_1,_COL_2\ncat,Noun,2000000000,1,1,1\n",
         "TERM=char(16),ROLE=char(8)");
  import("t1", "id,text\n1,The cat sleeps.\n");
  EXPECT_NE(qel::run_job_text(s,
                              "data work.sc; set work.t1; array f[2] s1-s2;"
                              " rc = lxscore(text, \"work.cfg\", \"work.bigp\", 2, \"LOG\","
                              " \"_COL_\", f{1}); run;"),
            0);
  EXPECT_TRUE(
      s.has_line("The term number 2000000000 in observation 1 of the WORK.BIGP data set "
                 "is above 65536"))
      << s.all_lines();
  EXPECT_FALSE(s.store.exists(qeltest::ds("work.sc")));
}

}  // namespace

namespace {

TEST_F(score_session, AnOptionsDataSetKeptFromBeforeTakesTheRunsIgnoreList) {
  // "was" gives "be" a row; "is" is on the IGNORE= list of the second run,
  // which writes into the options data set the first run created.
  import("d2", "id,text\n1,The cat is here.\n2,The cat was there.\n");
  import("ig", "term\nis\n");
  job("proc termsift data=work.d2 out=work.o2 key=work.k2 config=work.c2 stemming=yes"
      " tagging=yes; var text; run;");
  job("proc termsift data=work.d2 out=work.o2 key=work.k2 config=work.c2 ignore=work.ig;"
      " var text; run;");
  job("data work.x2; set work.d2; rc = termrate(text, \"work.c2\", \"work.k2\", \"work.r2\"); "
      "run;");
  // TERMRATE counts as many occurrences in each document as the second run
  // did: "is" is left out, though "be" has a row (from "was").
  std::map<double, double> trained, scored;
  for (const auto& r : rows("o2")) trained[r[1]] += r[2];
  for (const auto& r : rows("r2")) scored[r[1]] += r[2];
  EXPECT_EQ(scored, trained) << s.all_lines();
  EXPECT_EQ(trained.size(), 2u);
  // A list longer than the kept variable: a warning says scoring will not
  // know it.
  std::string many = "term\n";
  for (int i = 0; i < 60; ++i) many += "word" + std::to_string(i) + "\n";
  import("ig2", many);
  job("proc termsift data=work.d2 out=work.o2 key=work.k2 config=work.c2 ignore=work.ig2;"
      " var text; run;");
  EXPECT_TRUE(s.has_line("has no room for the IGNORE= list")) << s.all_lines();
}

}  // namespace
