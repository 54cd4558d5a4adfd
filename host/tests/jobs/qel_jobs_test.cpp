// Jobs through the `qel` command with the built modules and language
// resources: the examples/ jobs as written (the README's and doc/'s in
// qel_docs_test.cpp), jobs run twice,
// steps that must fail with one ERROR naming what is wrong, and steps whose
// outputs must stay consistent.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../../../vizev/testing/html_text_reference.h"
#include "mvliti/tests/liti_fixture.h"
#include "mvltk/fpat.h"
#include "mvltk/sentence_token.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/cpset/concepts_build.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/cpset_fixture.h"
#include "test_support.h"

namespace {

// The log of a qel run and its exit status.
struct job_run_result {
  int status = -1;
  std::string log;
  int count(const std::string& part) const {
    int n = 0;
    for (size_t p = log.find(part); p != std::string::npos; p = log.find(part, p + 1)) ++n;
    return n;
  }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    size_t b = 0;
    while (b < log.size()) {
      size_t e = log.find('\n', b);
      if (e == std::string::npos) e = log.size();
      if (log.compare(b, 7, "ERROR: ") == 0) out.push_back(log.substr(b, e - b));
      b = e + 1;
    }
    return out;
  }
};

class jobs : public ::testing::Test {
 protected:
  qeltest::temp_dir dir;
  // Runs `text` as a job with the source folder as working folder (the
  // examples name their files from there); `env` entries are added. The
  // job's temporary files (an index without INDEXPATH=) go into the folder.
  job_run_result run(const std::string& text, const std::vector<std::string>& env = {}) {
    std::string job = dir.write("job.qel", text);
    std::string out = dir.file("log.txt");
    std::vector<std::string> all(env);
    all.push_back("TMPDIR=" + dir.path());
    job_run_result r;
    r.status = qeltest::spawn({QEL_EXE, "run", job}, out, QEL_SOURCE_DIR, all);
    r.log = qeltest::read_file(out);
    return r;
  }
  std::string lib(const char* name) { return dir.file(std::string(name) + ".db"); }
  // The libname statements of the job's file libraries B and R.
  std::string libnames() {
    return "libname b \"" + lib("b") + "\";\nlibname r \"" + lib("r") + "\";\n";
  }
  // One number that a query on library B gives (-1 when it fails).
  double query(const std::string& sql) {
    sqlite3* db = nullptr;
    double v = -1;
    if (sqlite3_open_v2(lib("b").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // Jobs that still run may hold the library's lock for a moment.
      sqlite3_busy_timeout(db, 10000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        v = sqlite3_column_double(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return v;
  }
  // TERMSIFT ENTITIES=YES over the rows `csv` (id,text) written as `name`,
  // with MV_LITI naming the entity rule file `rules`.
  job_run_result termsift_entities(const char* name, const std::string& csv,
                                   const std::string& rules) {
    const std::string path = dir.write(name, csv);
    return run(libnames() + "options encoding=utf-8;\nproc import file=\"" + path +
                   "\" out=b.rows; run;\n"
                   "proc termsift data=b.rows out=b.out key=b.key entities=yes; var text id; "
                   "run;\n",
               {"MV_LITI=" + rules});
  }
  // The first 60 glosses (one line each) as B.DOCS.
  void import_docs() {
    std::string all = qeltest::read_file(QEL_SOURCE_DIR "/examples/wordnet-glosses.csv");
    size_t end = 0;
    for (int line = 0; line < 61 && end != std::string::npos; ++line) end = all.find('\n', end + 1);
    std::string csv = dir.write("docs.csv", all.substr(0, end + 1));
    auto r = run(libnames() + "proc import file=\"" + csv + "\" out=b.docs; run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
  }
};

constexpr const char* kTermsift =
    "proc termsift data=b.docs out=b.out key=b.key stemming=yes tagging=yes; var text; run;\n";

TEST_F(jobs, ExamplesRunAsWritten) {
  for (const auto& e : std::filesystem::directory_iterator(QEL_SOURCE_DIR "/examples")) {
    if (e.path().extension() != ".qel") continue;
    auto r = run(qeltest::read_file(e.path().string()));
    EXPECT_EQ(r.status, 0) << e.path() << "\n" << r.log;
    EXPECT_TRUE(r.errors().empty()) << e.path() << "\n" << r.log;
  }
}

// examples/languages.qel: each language's step gives the roles and lemmas a
// reader of the language expects (checked by hand on the printed tables).
TEST_F(jobs, LanguagesExampleGivesEachLanguagesRolesAndLemmas) {
  const auto r = run(qeltest::read_file(QEL_SOURCE_DIR "/examples/languages.qel"));
  ASSERT_EQ(r.status, 0) << r.log;
  // The printed tables: data set -> term -> role ("+" after the role for a
  // lemma row, which the forms of the text name as parent).
  std::map<std::string, std::map<std::string, std::string>> tables;
  std::string table;
  std::istringstream lines(r.log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("The data set WORK.", 0) == 0) {
      table = line.substr(18);
      continue;
    }
    std::istringstream f(line);
    std::string obs, term, role;
    if (table.empty() || !(f >> obs >> term >> role) || obs == "Obs" ||
        obs.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string last, field;
    while (f >> field) last = field;
    tables[table][term] = role + (last == "+" ? "+" : "");
  }
  const struct {
    const char* table;
    std::vector<std::pair<const char*, const char*>> terms;
  } expected[] = {
      {"EN", {{"manager", "Noun"}, {"install", "Verb+"}, {"change", "Noun+"}, {"the", "Det"}}},
      {"FR",
       {{"gestionnaire", "Noun"},
        {"installer", "Verb+"},
        {"paquet", "Noun+"},
        {"logiciel", "Noun"},
        {"dans", "Prep"}}},
      {"DE",
       {{"datei", "Noun"}, {"installieren", "Verb+"}, {"änderung", "Noun+"}, {"und", "Conj"}}},
      {"IT",
       {{"gestore", "Noun"},
        {"installare", "Verb+"},
        {"pacchetto", "Noun+"},
        {"modifica", "Noun+"}}},
      {"PT",
       {{"gestor", "Noun"}, {"instalar", "Verb+"}, {"pacote", "Noun+"}, {"alteração", "Noun+"}}},
      {"ES", {{"gestor", "Noun"}, {"instalar", "Verb+"}, {"paquete", "Noun+"}}},
      {"NL", {{"pakketbeheerder", "Noun"}, {"installeren", "Verb+"}, {"wijziging", "Noun+"}}},
      {"SV", {{"installera", "Verb+"}, {"programvara", "Noun+"}, {"ändring", "Noun+"}}},
      {"PL", {{"oprogramowanie", "Noun"}, {"instalować", "Verb+"}, {"pakiet", "Noun+"}}},
      {"JA", {{"パッケージ", "Noun"}, {"ソフトウェア", "Noun"}, {"を", "Part"}}},
      {"AR", {{"في", "Prep"}, {"مدير", "Noun"}}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.table);
    ASSERT_TRUE(tables.count(e.table)) << r.log;
    for (const auto& [term, role] : e.terms) EXPECT_EQ(tables[e.table][term], role) << term;
  }
  // Every language gave terms.
  for (const char* t :
       {"EN", "FR", "DE", "IT", "PT", "ES", "NL", "SV", "PL", "ZH", "ZHT", "JA", "KO", "AR", "TH"})
    EXPECT_GE(tables[t].size(), 8u) << t;
}

// A second run replaces data sets that hold an index (OUTPUT KEY= with
// KEYFORMAT=LXSCORE, the out table of TERMSIFT) while inputs of the step
// are still open: CONFIG=, or DATA= read only in part through OBS=.
TEST_F(jobs, JobsRunTwice) {
  import_docs();
  std::string job = libnames() +
                    "proc termsift data=b.docs out=b.counts key=b.terms config=b.parse "
                    "stemming=yes tagging=yes; var text; run;\n"
                    "proc lxutil key=b.terms data=b.counts config=b.parse;\n"
                    "  control initial release; weight termwgt=idf cellwgt=log;\n"
                    "  factor type=zsvd k=4 onkey; output key=r.proj keyformat=lxscore; run;\n"
                    "proc termsift data=b.docs(obs=1) out=b.out key=b.key; var text; run;\n";
  for (int i = 0; i < 2; ++i) {
    auto r = run(job);
    EXPECT_EQ(r.status, 0) << "run " << i + 1 << "\n" << r.log;
    EXPECT_EQ(r.count("locked"), 0) << r.log;
  }
}

// A SELECT that keeps no term fails the step and leaves both tables as the
// previous step wrote them; roles are matched without regard to case.
TEST_F(jobs, StepThatCountsNoTermFailsAndKeepsEarlierTables) {
  import_docs();
  ASSERT_EQ(run(libnames() + kTermsift).status, 0);
  const double keys = query("select count(*) from KEY"), outs = query("select count(*) from OUT");
  ASSERT_GT(keys, 0);
  auto r = run(libnames() +
               "proc termsift data=b.docs out=b.out key=b.key stemming=yes tagging=yes;\n"
               "  var text; select \"nosuchrole\" / group=\"POS\" keep; run;\n"
               "%put status=&SYSTERMSIFT;\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.count("ERROR: No terms were found"), 1) << r.log;
  EXPECT_EQ(r.count("completed successfully"), 0) << r.log;
  EXPECT_EQ(query("select count(*) from KEY"), keys);
  EXPECT_EQ(query("select count(*) from OUT"), outs);
  for (const char* role : {"noun", "NOUN", "Noun"}) {
    r = run(libnames() +
            "proc termsift data=b.docs out=b.out key=b.key stemming=yes tagging=yes;\n"
            "  var text; select \"" +
            role + "\" / group=\"POS\" keep; run;\n");
    EXPECT_EQ(r.status, 0) << role << r.log;
    EXPECT_GT(query("select count(*) from OUT"), 0) << role;
    EXPECT_EQ(query("select count(*) from OUT where _TERMNUM_ not in (select Key from KEY)"), 0)
        << role;
    EXPECT_EQ(query("select count(*) from KEY where Role <> 'Noun'"), 0) << role;
  }
}

// Each bad statement, value, variable or resource: one ERROR naming it (with
// its statement's line), the failure line, no success line, and the status
// variable saying that the step failed.
TEST_F(jobs, EveryFailureHasOneNamedError) {
  import_docs();
  struct bad {
    std::string step, error;
    std::vector<std::string> env = {};
  } cases[] = {
      {"proc termsift data=b.docs out=b.o key=b.k;\nrun;",
       "ERROR: The VAR statement must name one or two variables."},
      {"proc termsift data=b.docs out=b.o key=b.k stemmin=yes;\n var text;\nrun;",
       "ERROR: The option STEMMIN is not valid in the PROC TERMSIFT statement. (line 3,"},
      {"proc termsift data=b.docs out=b.o key=b.k\n tagging=maybe;\n var text;\nrun;",
       "ERROR: The value maybe of the option TAGGING= is not valid in the PROC TERMSIFT "
       "statement. (line 3,"},
      {"proc termsift data=b.docs out=b.o key=b.k;\n var id;\nrun;",
       "ERROR: The variable id in the VAR statement is numeric"},
      {"proc termsift data=b.docs out=b.o key=b.k;\n var text;\nrun;",
       "case_mapping.bin",
       {"QELROOT=" + dir.path()}},
      {"proc termsift data=b.docs out=b.o key=b.k nounGroups=std;\n var text;\nrun;",
       "ERROR: The entity rule file " + dir.file("broken.li") + " cannot be loaded.",
       {"MV_LITI=" + dir.write("broken.li", "not a rule file")}},
      {"proc lxutil key=b.key data=b.out;\n control initial release;\n"
       " weight termwgt=entropi;\nrun;",
       "ERROR: The value entropi of the option TERMWGT= is not valid in the WEIGHT statement. "
       "(line 5,"},
  };
  ASSERT_EQ(run(libnames() + kTermsift).status, 0);
  for (const bad& c : cases) {
    auto r = run(libnames() + c.step + "\n%put status=&SYS" +
                     (c.step.find("lxutil") != std::string::npos ? "LXUTIL" : "TERMSIFT") + ";\n",
                 c.env);
    EXPECT_NE(r.status, 0) << c.step;
    auto errors = r.errors();
    ASSERT_EQ(errors.size(), 2u) << c.step << "\n" << r.log;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.step << "\n" << r.log;
    EXPECT_NE(errors[1].find(" failed ("), std::string::npos) << r.log;
    EXPECT_EQ(r.count("completed successfully"), 0) << r.log;
    EXPECT_EQ(r.count("\nThe step failed.\n"), 0) << r.log;  // no bare status line
    EXPECT_EQ(r.count("status="), 1) << r.log;
    EXPECT_EQ(r.count("status=The step completed"), 0) << r.log;
  }
}

// The mistakes a new user makes, each with the exact first ERROR line: it
// names the option, the variable and its value or the data set, comes once,
// and the step's failure line follows it. A step that succeeds reports only
// its own data sets and nothing from the engine's trace.
TEST_F(jobs, MistakesHaveOneExactError) {
  import_docs();
  std::string ids =
      dir.write("ids.csv", "id,text\nen000001,a cat sat on the mat\nen000002,dogs run in parks\n");
  std::string missing = dir.write("missing.csv", "_document_,text\n,a cat\n2,a dog\n");
  const std::string setup = libnames() + "proc import file=\"" + ids + "\" out=b.ids; run;\n" +
                            "proc import file=\"" + missing + "\" out=b.missing; run;\n" +
                            "proc termsift data=b.docs out=b.out key=b.key config=b.cfg\n" +
                            "  stemming=yes tagging=yes; var text; run;\n" +
                            "proc lxutil key=b.key data=b.out; control initial release;\n" +
                            "  weight termwgt=entropy cellwgt=log; factor type=zsvd k=3 onkey;\n" +
                            "  output key=b.proj keyformat=lxscore; run;\n";
  ASSERT_EQ(run(setup).status, 0) << run(setup).log;
  struct mistake {
    std::string step, error;
  } cases[] = {
      {"proc termsift data=b.ids out=b.o key=b.k; var text id; run;",
       "ERROR: The document id en000001 in observation 1 (variable id) is not a whole number from "
       "-2147483648 to 2147483647; the second VAR variable gives the document numbers. (line 3, "
       "PROC TERMSIFT)"},
      {"proc termsift data=b.nosuch out=b.o key=b.k; var text; run;",
       "ERROR: The data set B.NOSUCH does not exist. (line 3, PROC TERMSIFT)"},
      {"proc lxutil key=b.key data=b.out; control initial release;\n"
       "  factor type=svd k=0; run;",
       "ERROR: The value 0 of the option K= is out of range (1 to 2147483647). (line 4, PROC "
       "LXUTIL)"},
      {"proc lxutil key=b.key data=b.out; control initial release;\n"
       "  wieght termwgt=entropy; run;",
       "ERROR: PROC LXUTIL has no statement WIEGHT. (line 4, PROC LXUTIL)"},
      {"proc lxutil key=b.key data=b.out doc=b.missing text=text;\n"
       "  control initial release; search build indexpath=\"" +
           dir.path() + "\"; run;",
       "ERROR: Observation 1 of the DOC data set has a missing value where a number is needed. "
       "(line 3, PROC LXUTIL)"},
      // The options data set rewritten by a TERMSIFT step without tagging.
      {"proc termsift data=b.docs out=b.o2 key=b.k2 config=b.cfg tagging=no; var text; run;\n"
       "data b.scores; set b.docs(obs=2); array f[3] f1-f3;\n"
       "  rc = lxscore(text, \"b.cfg\", \"b.proj\", 3, \"LOG\", \"_COL_\", f{1}); run;",
       "ERROR: The parser options B.CFG have TAGGING=NO, but the terms of B.PROJ were counted "
       "with TAGGING=YES (their words have roles such as Det). Score with the parser options "
       "that the decomposition was made with. (line 4, DATA)"},
  };
  for (const mistake& c : cases) {
    auto r = run(libnames() + c.step + "\n");
    EXPECT_NE(r.status, 0) << c.step;
    auto errors = r.errors();
    ASSERT_EQ(errors.size(), c.step.find("data b.") != std::string::npos ? 3u : 2u)
        << c.step << "\n"
        << r.log;
    EXPECT_EQ(errors[0], c.error) << c.step << "\n" << r.log;
    EXPECT_NE(errors.back().find(" failed"), std::string::npos) << r.log;
    EXPECT_EQ(r.count("WARNING"), 0) << r.log;
  }
  // A step that builds an index and keeps no context: its lookup table is
  // neither reported nor kept, the engine's progress text is not shown, and
  // TERMSIFT says nothing about its named options.
  auto r = run(libnames() +
               "proc termsift data=b.docs out=b.o3 key=b.k3 config=b.cfg; var text; run;\n"
               "data b.numbered; set b.docs; _document_ = _n_; run;\n"
               "proc lxutil key=b.key data=b.out doc=b.numbered text=text;\n"
               "  control initial release;\n"
               "  search build indexpath=\"" +
               dir.path() +
               "\";\n"
               "  weight termwgt=entropy; factor type=zsvd k=2; output key=b.proj2; run;\n"
               "proc print data=work._i; run;\n");
  EXPECT_EQ(r.errors().size(), 1u) << r.log;
  EXPECT_EQ(r.count("ERROR: The data set WORK._I does not exist. (line 9, PROC PRINT)"), 1)
      << r.log;
  EXPECT_EQ(r.count("WORK._I"), 1) << r.log;  // in the ERROR of PROC PRINT only
  EXPECT_EQ(r.count("Document ID"), 0) << r.log;
  EXPECT_EQ(r.count("Processing"), 0) << r.log;
  EXPECT_EQ(r.count("named options"), 0) << r.log;
  EXPECT_EQ(r.count("TERMSIFT starts"), 0) << r.log;
  EXPECT_EQ(r.count("NOTE: PROCEDURE LXUTIL used "), 1) << r.log;
}

// Procedure steps of jobs running at once write one library: each locks it
// before it reads it (the data sets its statements write), so a job waits
// for another's step instead of failing.
TEST_F(jobs, ConcurrentProcedureStepsWaitForTheLibrary) {
  import_docs();
  constexpr int kJobs = 12;
  std::vector<pid_t> pids;
  for (int i = 0; i < kJobs; ++i) {
    const std::string n = std::to_string(i);
    std::string job = dir.write(
        "c" + n + ".qel", libnames() + "proc termsift data=b.docs(obs=20) out=b.out" + n +
                              " key=b.key" + n + " config=b.cfg stemming=yes; var text; run;\n" +
                              "proc lxutil key=b.key" + n + " data=b.out" + n +
                              "; control initial release; weight termwgt=entropy;\n" +
                              "  output out=b.counts" + n + "; run;\n");
    pids.push_back(qeltest::start_program({QEL_EXE, "run", job}, dir.file("c" + n + ".log"),
                                          QEL_SOURCE_DIR, {"TMPDIR=" + dir.path()}));
    ASSERT_GT(pids.back(), 0);
  }
  // A job whose turn does not come within the lock wait (a machine far too
  // busy) fails naming the library; none fails otherwise.
  int succeeded = 0;
  for (int i = 0; i < kJobs; ++i) {
    int status = 0;
    ASSERT_EQ(waitpid(pids[static_cast<size_t>(i)], &status, 0), pids[static_cast<size_t>(i)]);
    const std::string log = qeltest::read_file(dir.file("c" + std::to_string(i) + ".log"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      ++succeeded;
      EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
      EXPECT_GT(query("select count(*) from COUNTS" + std::to_string(i)), 0) << log;
    } else {
      EXPECT_NE(log.find("ERROR: The library B is locked by another program."), std::string::npos)
          << log;
    }
  }
  EXPECT_GT(succeeded, kJobs / 2);
}

// A text whose words are terms of the key data set only under other roles
// gets no counts, and says so once.
TEST_F(jobs, TextKnownOnlyUnderAnotherRoleIsReported) {
  std::string keys = dir.write("tkey.csv",
                               "Term,Role,Attribute,Key\ncat,Verb,Alpha,1\n"
                               "dog,Noun,Alpha,2\n");
  std::string texts = dir.write("tt.csv", "text\nthe cat\nthe cat\na dog\n");
  auto r = run(libnames() + "proc import file=\"" + keys + "\" out=b.tkey; run;\n" +
               "proc import file=\"" + texts + "\" out=b.tt; run;\n" +
               "proc termsift data=b.tt out=b.o key=b.k config=b.tcfg tagging=yes; var text;"
               " run;\n"
               "data b.r; set b.tt; rc = termrate(text, \"b.tcfg\", \"b.tkey\", \"b.tc\"); run;\n");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.count("WARNING"), 1) << r.log;
  EXPECT_EQ(r.count("WARNING: No term of text 1 is counted: its word cat is a term of B.TKEY "
                    "only with another role than \"Noun\""),
            1)
      << r.log;
  EXPECT_EQ(query("select count(*) from TC"), 1);  // "dog" of text 3
}

// SYSLXUTIL follows the last step; a step ends with one success line.
TEST_F(jobs, StatusVariablesFollowTheLastStep) {
  import_docs();
  auto r = run(libnames() + kTermsift +
               "proc lxutil key=b.key data=b.out; weight termwgt=idf; run;\n"
               "%put first=&SYSLXUTIL;\n"
               "proc lxutil key=b.key data=b.out; control initial release; run;\n"
               "%put second=&SYSLXUTIL;\n");
  EXPECT_EQ(r.count("first=CONTROL MEMLOC= is needed"), 1) << r.log;
  EXPECT_EQ(r.count("second=The step completed successfully."), 1) << r.log;
  EXPECT_EQ(r.count("completed successfully"), 1) << r.log;
  EXPECT_EQ(r.count("NOTE: PROCEDURE TERMSIFT used "), 1) << r.log;
}

// Numbers from the data are checked before they size anything: a key far
// beyond the rows of the key table, a term list number beyond any 32-bit
// number, document ids that do not fit the 32-bit document numbers.
TEST_F(jobs, NumbersAreBoundedBeforeUse) {
  std::string keys = dir.write("keys.csv",
                               "Term,Role,Attribute,Freq,numdocs,Keep,Key,Parent,Parent_id,_ispar\n"
                               "dog,Noun,Alpha,1,1,Y,200000000,,200000000,\n");
  std::string out = dir.write("out.csv", "_TERMNUM_,_DOCUMENT_,_COUNT_\n200000000,1,1\n");
  auto r =
      run(libnames() + "proc import file=\"" + keys + "\" out=b.key types=\"Parent=num\"; run;\n" +
          "proc import file=\"" + out + "\" out=b.out; run;\n" +
          "proc lxutil key=b.key data=b.out; control initial release; run;\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.count("ERROR: The key 200000000 in observation 1 of the KEY= data set is above "
                    "65536"),
            1)
      << r.log;
  import_docs();
  r = run(libnames() + kTermsift +
          "proc lxutil key=b.key data=b.out; control initial release;\n"
          " select drop=99999999999 2; output out=b.counts; run;\n");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.count("WARNING: Term 99999999999 cannot be kept or dropped."), 1) << r.log;
  std::string ids = dir.write("ids.csv", "n,text\n5000000000,a dog\n3000000001,a cat\n");
  r = run(libnames() + "proc import file=\"" + ids + "\" out=b.ids; run;\n" +
          "proc termsift data=b.ids out=b.o key=b.k; var text n; run;\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.count("ERROR: The document id 5000000000 in observation 1 is not a whole number"), 1)
      << r.log;
}

// Document text: a NUL byte is read as a blank and bytes that are not UTF-8
// are kept, each reported once for the step with the number of documents;
// letters of every script make Alpha terms.
TEST_F(jobs, DocumentTextIsReadWholeAndReported) {
  std::string csv = dir.write("t.csv", std::string("text\nalpha beta\0gamma delta\n", 28) +
                                           "caf\xE9 au lait\nstra\xC3\x9F"
                                           "e caf\xC3\xA9 "
                                           "\xCE\xB1\xCE\xB2 \xE4\xB8\xAD\xE6\x96\x87 x\xE9\n" +
                                           std::string("a\0b\n", 4));
  auto r = run(libnames() + "options encoding=utf-8;\nproc import file=\"" + csv +
               "\" out=b.t; run;\n"
               "proc termsift data=b.t out=b.o key=b.k; var text; run;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.count("WARNING: 2 documents hold NUL bytes; each is read as a blank."), 1) << r.log;
  EXPECT_EQ(r.count("WARNING: 2 documents hold bytes that are not valid in the session encoding"),
            1)
      << r.log;
  EXPECT_EQ(query("select count(*) from K where Term in ('gamma', 'delta', 'b')"), 3);
  EXPECT_EQ(query("select count(*) from K where Term in ('stra\xC3\x9F"
                  "e', 'caf\xC3\xA9', "
                  "'\xCE\xB1\xCE\xB2', '\xE4\xB8\xAD\xE6\x96\x87') and Attribute = 'Alpha'"),
            4);
}

// Typographic quotes, guillemets, dashes, the ellipsis and the bullet are
// punctuation terms of their own in every language: "“hello”" gives hello and the two
// marks (before, one Noun "“hello”"), while the apostrophe of "don’t" and
// "l’aide" stays inside the word. The terms were checked by hand.
TEST_F(jobs, TypographicPunctuationIsItsOwnTerm) {
  struct language_case {
    const char* language;
    const char* text;
    const char* terms;  // Term/Role, sorted
  } cases[] = {
      {"english",
       "He said \u201chello\u201d and \u00abbonjour\u00bb\u2026 ok. l\u2019aide don\u2019t",
       "./Punct and/Conj bonjour/Noun don\u2019t/Noun he/Pron hello/Interj l\u2019aide/Noun "
       "ok/Noun "
       "said/Verb say/Verb \u00ab/Punct \u00bb/Punct \u201c/Punct \u201d/Punct \u2026/Punct"},
      {"german", "Er sagte \u201eHallo\u201c und ging \u2013 schnell.",
       "./Punct er/Pron gehen/Verb ging/Verb hallo/Noun sagen/Verb sagte/Verb schnell/Adj und/Conj "
       "\u2013/Punct \u201c/Punct \u201e/Punct"},
      {"french", "Il a dit \u00abOui.\u00bb Puis il part.",
       "./Punct a/Verb avoir/Verb dire/Verb dit/Verb il/Pron oui/Prop part/Verb partir/Verb "
       "puis/Conj \u00ab/Punct \u00bb/Punct"},
      {"spanish", "Dijo \u2014claro\u2014 que s\u00ed\u2026",
       "claro/Adv decir/Verb dijo/Verb que/Conj s\u00ed/Adv \u2014/Punct \u2026/Punct"},
      // The bullet, and the ASCII marks the tokenizer cuts, are punctuation
      // too (before, "•", "=", "_" and "|" were unknown words: nouns).
      {"english", "Set the value = 5 \u2022 see pam_env | here.",
       "./Punct 5/Num =/Punct _/Punct env/Noun here/Adv pam/Noun see/Verb set/Verb the/Det "
       "value/Noun |/Punct \u2022/Punct"},
      // So are they in Chinese (before, "•", "–", "«", "»" and "„" were nouns).
      {"chinese",
       "\u2022 \u8f6f\u4ef6\u5305 \u2013 \u00ab\u7a0b\u5e8f\u00bb \u201e\u6587\u4ef6\u201c",
       "\u00ab/Punct \u00bb/Punct \u2013/Punct \u201c/Punct \u201e/Punct \u2022/Punct "
       "\u6587\u4ef6/Noun \u7a0b\u5e8f/Noun \u8f6f\u4ef6\u5305/Noun"},
  };
  for (const language_case& c : cases) {
    const std::string csv = dir.write("typo.csv", std::string("id,text\n1,\"") + c.text + "\"\n");
    std::filesystem::remove(lib("b"));
    const auto r = run(libnames() + "options encoding=utf-8;\nproc import file=\"" + csv +
                       "\" out=b.t; run;\nproc termsift data=b.t out=b.o key=b.k stemming=yes "
                       "tagging=yes language=" +
                       c.language + "; var text; run;\n");
    ASSERT_EQ(r.status, 0) << r.log;
    sqlite3* db = nullptr;
    std::string terms;
    if (sqlite3_open_v2(lib("b").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "select Term || '/' || Role from K order by Term", -1, &st,
                             nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
          terms += (terms.empty() ? "" : " ") +
                   std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    EXPECT_EQ(terms, c.terms) << c.language;
  }
}

// LXUTIL's documents, topics and index over the glosses: the document rows
// with unit-length scores and the means of CENTERDOCS, the topic rows, and
// an index that a later step on the stored context opens again.
TEST_F(jobs, LxutilDocumentsTopicsAndIndex) {
  import_docs();
  auto r = run(libnames() +
               "options encoding=utf-8;\n"
               "data b.docs; set b.docs; _document_ = id; run;\n" +
               kTermsift +
               "proc lxutil key=b.key data=b.out doc=b.docs text=text;\n"
               "  control initial memloc='g';\n"
               "  weight termwgt=entropy cellwgt=log; factor type=zsvd k=3 centerdocs;\n"
               "  score docs normdoc; topic topnterms=5 noscale;\n"
               "  output doc=b.ds topics=b.t;\n"
               "  search build indexpath=\"" +
               dir.path() +
               "\" indexname='gl';\n"
               "run;\n"
               "proc lxutil; control memloc='g'; search load indexpath=\"" +
               dir.path() +
               "\" indexname='gl'\n"
               "  ssearch='act something' to=5; output doc=b.ranked; run;\n"
               "proc lxutil; control memloc='g'; search undo; run;\n"
               "proc lxutil; control memloc='g' release; search load indexpath=\"" +
               dir.path() + "\" indexname='gl'; output doc=b.again; run;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.errors().empty()) << r.log;
  EXPECT_EQ(query("select count(*) from DS"), 60);
  EXPECT_EQ(query("select count(*) from DS where _TERM_WF_MEAN is not null"),
            query("select count(*) from DS where _SVD_1 * _SVD_1 + _SVD_2 * _SVD_2 + "
                  "_SVD_3 * _SVD_3 > 0"));
  EXPECT_GT(query("select count(*) from DS where _TERM_WF_MEAN is not null"), 50);
  EXPECT_EQ(query("select count(*) from DS where abs(_SVD_1 * _SVD_1 + _SVD_2 * _SVD_2 + "
                  "_SVD_3 * _SVD_3 - 1) > 1e-9 and _TERM_WF_MEAN is not null"),
            0);
  EXPECT_EQ(query("select count(*) from T"), 5);
  EXPECT_EQ(query("select count(*) from T where _TERMID not in (select Key from KEY where "
                  "Parent is null or Parent = Key)"),
            0);
  // The ranked search: the five best documents holding either word, the
  // first at relevance 1, the others at most that.
  EXPECT_EQ(query("select count(*) from RANKED"), 5);
  EXPECT_GE(query("select count(*) from RANKED where RELEVANCE = 1"), 1);
  EXPECT_EQ(query("select count(*) from RANKED where RELEVANCE > 0 and RELEVANCE <= 1"), 5);
  EXPECT_EQ(query("select count(*) from RANKED r join DOCS d on r._DOCUMENT_ = d._document_ "
                  "where lower(d.text) like '%act%' or lower(d.text) like '%something%'"),
            5);
  EXPECT_EQ(query("select count(*) from AGAIN"), 60);
  EXPECT_TRUE(std::filesystem::exists(dir.file("gl.idx")));
}

// LXUTIL builds its index inside INDEXPATH only: a name with a folder part
// is refused with an ERROR that names it, and nothing is written.
TEST_F(jobs, LxutilRefusesAnIndexNameWithAFolderPart) {
  import_docs();
  for (const char* name : {"../gl", "/tmp/gl", "sub/gl", ".."}) {
    SCOPED_TRACE(name);
    auto r = run(libnames() +
                 "options encoding=utf-8;\n"
                 "data b.docs; set b.docs; _document_ = id; run;\n" +
                 kTermsift +
                 "proc lxutil key=b.key data=b.out doc=b.docs text=text;\n"
                 "  control initial release;\n"
                 "  search build indexpath=\"" +
                 dir.file("ix") + "\" indexname='" + name + "';\nrun;\n");
    EXPECT_NE(r.log.find(std::string("INDEXNAME=") + name + " is not an index name"),
              std::string::npos)
        << r.log;
    EXPECT_FALSE(std::filesystem::exists(dir.file("gl.idx")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("gl.staging")));
  }
}

// LXSCORE scores an HTML page like the text it converts to: TERMSIFT learns
// the two sample pages through NAMEDFILE, and a DATA step scores each page's
// HTML and its converted text (html_to_text_content, as the text front
// calls it) at two call sites of one row; both give the same unit vector.
TEST_F(jobs, LxscoreScoresAPageLikeItsText) {
  const std::string pages[2] = {QEL_SOURCE_DIR "/examples/webpage-about.html",
                                QEL_SOURCE_DIR "/examples/webpage-bugs.html"};
  std::string list = dir.write("pages.csv", "path\n" + pages[0] + "\n" + pages[1] + "\n");
  auto quoted = [](const std::string& v) {
    std::string q = "\"";
    for (char c : v) {
      if (c == '"') q += '"';
      q += c;
    }
    return q + "\"";
  };
  std::string csv = "page,text\n";
  for (const std::string& p : pages) {
    const std::string html = qeltest::read_file(p);
    const std::string text = vizev_testing::html_text_of(html);
    ASSERT_EQ(text.find("<a "), std::string::npos);
    csv += quoted(html) + "," + quoted(text) + "\n";
  }
  std::string texts = dir.write("texts.csv", csv);
  auto r = run(libnames() + "options encoding=utf-8;\n" + "proc import file=\"" + list +
               "\" out=b.pages types=\"path=char(400)\"; run;\n" + "proc import file=\"" + texts +
               "\" out=b.texts; run;\n" +
               "proc termsift data=b.pages out=b.counts key=b.terms config=b.parse namedfile\n"
               "  stemming=yes tagging=yes; var path; run;\n"
               "proc lxutil key=b.terms data=b.counts config=b.parse; control initial release;\n"
               "  weight termwgt=idf cellwgt=log; factor type=zsvd k=2 onkey;\n"
               "  output key=b.proj keyformat=lxscore; run;\n"
               "data b.scores; set b.texts;\n"
               "  array f [2] f1-f2; array g [2] g1-g2;\n"
               "  rc = lxscore(page, \"b.parse\", \"b.proj\", 2, \"LOG\", \"_COL_\", f{1});\n"
               "  rc = lxscore(text, \"b.parse\", \"b.proj\", 2, \"LOG\", \"_COL_\", g{1});\n"
               "  drop page text rc; run;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.errors().empty()) << r.log;
  EXPECT_EQ(r.count("could not be parsed"), 0) << r.log;
  EXPECT_EQ(query("select count(*) from SCORES"), 2);
  EXPECT_EQ(query("select count(*) from SCORES where abs(f1 * f1 + f2 * f2 - 1) < 1e-9"), 2);
  EXPECT_EQ(query("select count(*) from SCORES where abs(f1 - g1) < 1e-12 and "
                  "abs(f2 - g2) < 1e-12"),
            2);
  // The two pages score apart: the rows are not one vector.
  EXPECT_GT(query("select max(f1) - min(f1) + max(f2) - min(f2) from SCORES"), 1e-3);
}

// The built English rule file's organizations reach KEY= and OUT= through a
// job: the full names, an organization named by a proper name of several
// words, and "Europe" (also a name of the European Union) a place.
TEST_F(jobs, OrganizationsReachKeyAndOut) {
  const std::string csv = dir.write("orgs.csv",
                                    "id,text\n1,The United Nations and Greenpeace met in Europe.\n"
                                    "2,Greenpeace wrote to the Federal Bureau of Investigation.\n");
  auto r = run(libnames() + "options encoding=utf-8;\nproc import file=\"" + csv +
               "\" out=b.rows; run;\n"
               "proc termsift data=b.rows out=b.out key=b.key entities=yes; var text id; run;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.errors().empty()) << r.log;
  for (const auto& [term, role, docs] :
       {std::tuple<const char*, const char*, int>{"united nations", "ORGANIZATION", 1},
        {"greenpeace", "ORGANIZATION", 2},
        {"federal bureau of investigation", "ORGANIZATION", 1},
        {"europe", "PLACE", 1}}) {
    const std::string t = term, ro = role;
    EXPECT_EQ(query("select count(*) from KEY where Term = '" + t + "' and Role = '" + ro +
                    "' and Attribute = 'Entity' and numdocs = " + std::to_string(docs)),
              1)
        << t;
  }
  EXPECT_EQ(query("select count(*) from OUT o join KEY k on o._TERMNUM_ = k.Key where "
                  "k.Role = 'ORGANIZATION'"),
            4);
}

// Entities and noun groups over the 400 glosses: KEY= holds entity rows
// (Attribute Entity, the concept as role) and noun-group rows with their
// lemma parents as a hand-checked sample says, OUT= counts them, and the
// scoring functions with the step's CONFIG= find the same entities in each
// text (TERMRATE counts the terms that the scoring parse gives).
TEST_F(jobs, EntitiesAndNounGroupsReachKeyAndOut) {
  auto r = run(libnames() +
               "options encoding=utf-8;\n"
               "proc import file=\"examples/wordnet-glosses.csv\" out=b.docs; run;\n"
               "proc termsift data=b.docs out=b.out key=b.key config=b.cfg stemming=yes\n"
               "  entities=yes nounGroups=std; var text id; run;\n"
               "data b.tr; set b.docs; rc = termrate(text, \"b.cfg\", \"b.key\", \"b.counts\");\n"
               "run;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.errors().empty()) << r.log;
  EXPECT_EQ(r.count("pool blocks"), 0) << r.log;
  auto key_rows = [&](const std::string& where) {
    return query("select count(*) from KEY where " + where);
  };
  // Entities: "United States" in six glosses (291, 293, 301, ...),
  // "Robert E. Lee" in gloss 33, "Jesus" in gloss 84.
  EXPECT_EQ(key_rows("Term = 'united states' and Role = 'PLACE' and Attribute = 'Entity' and "
                     "Freq = 6 and numdocs = 6"),
            1);
  EXPECT_EQ(key_rows("Term = 'robert e. lee' and Role = 'PERSON' and Attribute = 'Entity'"), 1);
  EXPECT_EQ(key_rows("Term = 'jesus' and Role = 'PERSON' and Attribute = 'Entity'"), 1);
  EXPECT_EQ(query("select count(*) from OUT o join KEY k on o._TERMNUM_ = k.Key where "
                  "k.Term = 'united states' and k.Role = 'PLACE' and o._DOCUMENT_ in "
                  "(291, 293, 301, 308, 320, 323)"),
            6);
  EXPECT_EQ(query("select count(*) from OUT o join KEY k on o._TERMNUM_ = k.Key where "
                  "k.Term = 'robert e. lee' and o._DOCUMENT_ = 33"),
            1);
  // Noun groups: their parent is the group of the words' lemmas.
  for (const auto& [group, lemmas] :
       {std::pair<const char*, const char*>{"blood cells", "blood cell"},
        {"american grasslands", "american grassland"},
        {"hard-boiled detective fiction", nullptr}}) {
    const std::string g = group;
    if (lemmas)
      EXPECT_EQ(query("select count(*) from KEY k join KEY p on k.Parent = p.Key where "
                      "k.Term = '" +
                      g + "' and k.Role = 'NOUN_GROUP' and p.Term = '" + lemmas +
                      "' and p.Role = 'NOUN_GROUP'"),
                1)
          << g;
    else
      EXPECT_EQ(key_rows("Term = '" + g + "' and Role = 'NOUN_GROUP' and Parent is null"), 1) << g;
  }
  EXPECT_GT(key_rows("Role = 'NOUN_GROUP'"), 300);
  EXPECT_GT(key_rows("Attribute = 'Entity'"), 40);
  // OUT= counts every entity row of KEY= in as many documents as it says.
  EXPECT_EQ(query("select count(*) from OUT o join KEY k on o._TERMNUM_ = k.Key where "
                  "k.Attribute = 'Entity'"),
            query("select sum(numdocs) from KEY where Attribute = 'Entity' and Parent is null"));
  EXPECT_EQ(query("select count(*) from (select _TERMNUM_, _DOCUMENT_, _COUNT_ from OUT o join "
                  "KEY k on o._TERMNUM_ = k.Key where k.Attribute = 'Entity' except select "
                  "_TERMNUM_, _DOCUMENT_, _COUNT_ from COUNTS)"),
            0);
  EXPECT_EQ(query("select count(*) from COUNTS c join KEY k on c._TERMNUM_ = k.Key where "
                  "k.Attribute = 'Entity'"),
            query("select count(*) from OUT o join KEY k on o._TERMNUM_ = k.Key where "
                  "k.Attribute = 'Entity'"));
  // A word term that repeats an entity ("Marx" the proper noun and the
  // person) is dropped and given back to the front whole: nothing is left
  // allocated at the end of the step.
  const std::string marx =
      dir.write("marx.csv",
                "id,text\n1,\"create or produce an idea; \"\"Marx and Engels gave "
                "birth to communism\"\"\"\n");
  r = run(libnames() + "options encoding=utf-8;\nproc import file=\"" + marx +
          "\" out=b.marx; run;\n"
          "proc termsift data=b.marx out=b.mout key=b.mkey stemming=yes tagging=yes\n"
          "  entities=yes nounGroups=std; var text; run;\n");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(r.count("pool blocks"), 0) << r.log;
  EXPECT_EQ(query("select count(*) from MKEY where Term in ('marx', 'engels') and Role = "
                  "'PERSON'"),
            2);
}

// Builds the concept set of `config` under `stem` and saves it as the
// entity rule file `rules`; with `names`, the rule alphabet is the
// fixture's with those entity names (concepts that category rules add).
bool save_concept_rules(cpset_fixture::files& f, const std::string& config, const std::string& stem,
                        const std::string& rules, std::initializer_list<const char*> names = {}) {
  using namespace liti_fixture;
  const std::string prefix = f.path(stem.c_str());
  f.made.push_back(prefix + ".config");
  liti_own x(concepts_only_liti(build_simple_concepts(config.c_str(), prefix.c_str())));
  if (!x || !x->concept_set) return false;
  if (names.size() != 0) {
    std::vector<std::string> all = {"A", "B", "C", "PERSON", "PLACE"};
    all.insert(all.end(), names.begin(), names.end());
    release_alph_o(x->alphabet, 0);
    x->alphabet = rule_alphabet(all);
    ref_take(x->alphabet->refcount);
  }
  return save_liti(rules.c_str(), x.get()) == 1;
}

// A concept set with a grammar level (PLACE: "to" before a City of the
// classifier level), embedded in the entity rule file that MV_LITI names:
// the grammar's matches are entities of KEY=, over the rule tagger's
// tokens and over a weighted tagger's tags (the tag TO).
TEST_F(jobs, GrammarConceptsOfAnEntityRuleFileReachKey) {
  cpset_fixture::files f;
  struct grammar_case {
    const char* stem;
    std::string tagger_lines;
    const char* rule;
    const char* rows;  // the weighted tagger reads no "."
  };
  const grammar_case cases[] = {
      {"job_grammar", "TAGGER=" + cpset_fixture::tagger_file(&f), "*P = to !City",
       "id,text\n1,we went to rome.\n2,bob visited paris.\n3,to rome\n"},
      {"job_wgrammar",
       "TOKENIZER=" + cpset_fixture::tokenizer_file(&f) +
           "\nTAGGER=" + cpset_fixture::wtagger_file(&f),
       "*P = TO !City", "id,text\n1,we went to rome\n2,bob visited paris\n3,to rome\n"},
  };
  for (const grammar_case& g : cases) {
    const std::string stem = g.stem;
    const std::string config =
        f.put(stem + ".cfg",
              g.tagger_lines + "\nLEXSYNTAX=" + cpset_fixture::lex_syntax_file(&f) +
                  "\nCONCEPT=City:CLASSIFIER:" + f.put(stem + "_cities.txt", "paris,\nrome,\n") +
                  "\nCONCEPT=PLACE:GRAMMAR:" +
                  f.put(stem + ".gram", std::string("#ROOT *P\n") + g.rule + "\n") + "\n");
    const std::string rules = dir.file(stem + ".li");
    ASSERT_TRUE(save_concept_rules(f, config, stem, rules)) << stem;
    auto r = termsift_entities("trips.csv", g.rows, rules);
    ASSERT_EQ(r.status, 0) << stem << r.log;
    EXPECT_TRUE(r.errors().empty()) << stem << r.log;
    EXPECT_EQ(query("select count(*) from KEY where Term = 'to rome' and Role = 'PLACE' and "
                    "Attribute = 'Entity' and numdocs = 2"),
              1)
        << stem << r.log;
    // "paris" alone is a City, not a PLACE: no entity.
    EXPECT_EQ(query("select count(*) from KEY where Attribute = 'Entity' and Term <> 'to rome'"), 0)
        << stem;
  }
}

// Concept sets whose category objects find restricted concepts and
// relations, embedded in an entity rule file that MV_LITI names.
struct category_concepts {
  cpset_fixture::files f;
  // The word tokenizer of the tests, saved under `name`.
  std::string word_tokenizer(const char* name) {
    const std::string path = f.path(name);
    f.made.push_back(path);
    tokenizer_o* t = catmatch_test::word_tokenizer();
    const int saved = save_tokenizer_o(path.c_str(), t);
    free_tokenizer_o(t, 0);
    return saved == 1 ? path : std::string();
  }
  // A structure file of one category with one boolean rule.
  std::string topics(const char* name, const std::string& id, const std::string& rule) {
    return f.put(name, "<MorvantaDirectoryStructureV2>\n<Topic>\n<StringID>" + id +
                           "</StringID>\n<Rules type=\"boolean\">" + rule + "</Rules>\n</Topic>\n");
  }
  // The configuration of a set over `tokenizer` (plus `extra` lines) with
  // the concepts Person and City, the restricted rule and the relation rule.
  std::string config(const std::string& stem, const std::string& tokenizer,
                     const std::string& extra, const std::string& restricted,
                     const std::string& relation) {
    return f.put(
        stem + ".cfg",
        "TAGGER=\nLEXSYNTAX=\nTOKENIZER=" + tokenizer + extra +
            "\nCASE_SEMANTIC=" + f.put(stem + "_case.txt", "") +
            "\nCONCEPT=Person:CLASSIFIER:" + f.put(stem + "_people.txt", "bob,\nalice,\n") +
            "\nCONCEPT=City:CLASSIFIER:" + f.put(stem + "_cities.txt", "paris,\nrome,\n") +
            "\nRESTRICTED_CONCEPTS=" +
            topics((stem + "_restricted.xml").c_str(), "car", restricted) + "\nMCAT_RELATIONS=" +
            topics((stem + "_relations.xml").c_str(), "visit", relation) + "\n");
  }
  // Builds the set of `config` (which has relation rules) and saves it as
  // the rule file `rules`, its alphabet naming the entities Visit and Car.
  bool save_rules(const std::string& config, const std::string& stem, const std::string& rules) {
    return save_concept_rules(f, config, stem, rules, {"Visit", "Car"});
  }
};

// The restricted concept Car ("jaguar" in a text about an engine) and the
// relation Visit ("bob" and "paris" in one text) reach KEY= as entities.
TEST_F(jobs, RestrictedAndRelationConceptsOfAnEntityRuleFileReachKey) {
  category_concepts c;
  const std::string words = c.word_tokenizer("job_words.tkzo");
  ASSERT_FALSE(words.empty());
  const std::string rules = dir.file("relations.li");
  ASSERT_TRUE(c.save_rules(c.config("job_relations", words, "", "(AND,\"jaguar\":Car:,\"engine\")",
                                    "(AND,\"bob\":Person:,\"paris\":City:):Visit:"),
                           "job_relations", rules));
  auto r = termsift_entities(
      "visits.csv", "id,text\n1,bob flew to paris.\n2,a jaguar has an engine.\n3,a jaguar ran.\n",
      rules);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.errors().empty()) << r.log;
  EXPECT_EQ(query("select count(*) from KEY where Term = 'bob flew to paris' and Role = 'Visit' "
                  "and Attribute = 'Entity' and numdocs = 1"),
            1)
      << r.log;
  // The jaguar of the text without an engine is no Car.
  EXPECT_EQ(query("select count(*) from KEY where Term = 'jaguar' and Role = 'Car' and "
                  "Attribute = 'Entity' and numdocs = 1"),
            1)
      << r.log;
}

// Category objects built with the set's sentence tokenizer file: a rule
// restricted to one sentence ("jaguar" and "engine" in the same sentence)
// and a relation rule naming its person through a concept term.
TEST_F(jobs, SentenceRulesAndConceptTermsOfCategoryObjectsReachKey) {
  category_concepts c;
  const std::string words = c.word_tokenizer("job_words2.tkzo");
  ASSERT_FALSE(words.empty());
  const std::string stkzo = c.f.path("job_stops.stkz");
  c.f.made.push_back(stkzo);
  {
    tokenizer* t = new_tokenizer_from_fpat(new_fpat_from_string("."));
    ASSERT_EQ(save_tokenizer(stkzo.c_str(), t), 1);
    free_tokenizer(t, 0);
  }
  const std::string rules = dir.file("sent.li");
  ASSERT_TRUE(c.save_rules(
      c.config("job_sent", words, "\nSTKZO=" + stkzo, "(SENT,\"jaguar\":Car:,\"engine\")",
               "(AND,\"[Person]\",\"paris\":City:):Visit:"),
      "job_sent", rules));
  auto r = termsift_entities("sent.csv",
                             "id,text\n1,alice flew to paris.\n2,a jaguar has an engine.\n"
                             "3,a jaguar ran. an engine stopped.\n",
                             rules);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.errors().empty()) << r.log;
  EXPECT_EQ(
      query(
          "select count(*) from KEY where Role = 'Visit' and Attribute = 'Entity' and numdocs = 1"),
      1)
      << r.log;
  // Text 3 has its jaguar and its engine in two sentences: one Car only.
  EXPECT_EQ(query("select count(*) from KEY where Term = 'jaguar' and Role = 'Car' and Attribute = "
                  "'Entity' and numdocs = 1"),
            1)
      << r.log;
}

// A relation rule whose concept term needs two different persons
// ("[Person]_U:2"): of three texts naming persons in Paris only the one
// naming bob and alice reaches KEY= as a Team (the one naming bob twice
// does not).
TEST_F(jobs, RelationNeedingTwoDifferentPersonsReachesKey) {
  category_concepts c;
  const std::string words = c.word_tokenizer("job_words3.tkzo");
  ASSERT_FALSE(words.empty());
  const std::string config = c.f.put(
      "job_team.cfg",
      "TAGGER=\nLEXSYNTAX=\nTOKENIZER=" + words +
          "\nCASE_SEMANTIC=" + c.f.put("job_case3.txt", "") +
          "\nCONCEPT=Person:CLASSIFIER:" + c.f.put("job_people3.txt", "bob,\nalice,\n") +
          "\nCONCEPT=City:CLASSIFIER:" + c.f.put("job_cities4.txt", "paris,\nrome,\n") +
          "\nMCAT_RELATIONS=" +
          c.topics("job_team.xml", "team", "(AND,\"[Person]_U:2\",\"paris\":City:):Team:") + "\n");
  const std::string rules = dir.file("team.li");
  ASSERT_TRUE(save_concept_rules(c.f, config, "job_team", rules, {"Team"}));
  auto r = termsift_entities("team.csv",
                             "id,text\n1,bob and alice flew to paris.\n2,bob flew to paris with "
                             "bob.\n3,alice went to paris.\n",
                             rules);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(r.errors().empty()) << r.log;
  // Every text names a person in Paris; only the first names two persons.
  EXPECT_EQ(query("select count(*) from KEY where Role = 'Team' and Attribute = 'Entity' and "
                  "numdocs = 1"),
            1)
      << r.log;
  EXPECT_EQ(query("select count(*) from KEY where Role = 'Team'"), 1) << r.log;
}
}  // namespace
