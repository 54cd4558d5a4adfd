// TERMSIFT steps through the host: the term table and out table of a small
// collection against a hand-computed table, positions, lists, synonyms,
// earlier term tables, option conflicts and failures in the middle of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ts_fixture.h"

namespace {

using tstest::row;

constexpr const char* kDocs = "text\nDogs bark.\nA dog barks at dogs.\nCats.\n";

struct key_row {
  std::string term, role, attribute;
  double freq, numdocs;
  std::string keep;
  double key, parent, parent_id;
  std::string ispar;
};

std::vector<key_row> key_rows(const std::vector<row>& rows) {
  std::vector<key_row> out;
  for (const row& r : rows) {
    key_row k;
    k.term = r.texts[0];
    k.role = r.texts[1];
    k.attribute = r.texts[2];
    k.keep = r.texts[3];
    k.ispar = r.texts[4];
    k.freq = r.numbers[0];
    k.numdocs = r.numbers[1];
    k.key = r.numbers[2];
    k.parent = r.numbers[3];
    k.parent_id = r.numbers[4];
    out.push_back(k);
  }
  return out;
}

std::string show(const std::vector<key_row>& rows) {
  std::string s;
  for (const key_row& k : rows) {
    char buf[256];
    snprintf(buf, sizeof buf, "%s|%s|%s|%g|%g|%s|%g|%g|%g|%s\n", k.term.c_str(), k.role.c_str(),
             k.attribute.c_str(), k.freq, k.numdocs, k.keep.c_str(), k.key, k.parent, k.parent_id,
             k.ispar.c_str());
    s += buf;
  }
  return s;
}

struct step : tstest::ts_session {
  void SetUp() override {
    ts_session::SetUp();
    import("docs", kDocs);
  }
};

// Stemming and tagging over three documents: term numbers in order of first
// appearance, lemmas as parents with "+" rows that sum their children, and
// a parent's documents counted once per document.
TEST_F(step, WorkedExampleGivesTheHandComputedTermTable) {
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key stemming=yes tagging=yes; "
                "var text; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(show(key_rows(rows("key"))),
            ".|Punct|Punct|3|3|Y|3|nan|3|\n"
            "a|Det|Alpha|1|1|Y|4|nan|4|\n"
            "at|Prep|Alpha|1|1|Y|7|nan|7|\n"
            "bark|Verb|Alpha|1|1|Y|2|2|2|.\n"
            "bark|Verb|Alpha|2|2|Y|2|nan|2|+\n"
            "barks|Verb|Alpha|1|1|Y|6|2|2|.\n"
            "cat|Noun|Alpha|1|1|Y|9|nan|9|+\n"
            "cats|Noun|Alpha|1|1|Y|8|9|9|.\n"
            "dog|Noun|Alpha|1|1|Y|5|5|5|.\n"
            "dog|Noun|Alpha|3|2|Y|5|nan|5|+\n"
            "dogs|Noun|Alpha|2|2|Y|1|5|5|.\n")
      << s.all_lines();
  // OUT=: one row per term and document, in key order within a document.
  std::vector<std::vector<double>> out;
  for (const row& r : rows("out")) out.push_back(r.numbers);
  EXPECT_EQ(out, (std::vector<std::vector<double>>{{3, 1, 1},
                                                   {2, 1, 1},
                                                   {1, 1, 1},
                                                   {3, 2, 1},
                                                   {4, 2, 1},
                                                   {7, 2, 1},
                                                   {6, 2, 1},
                                                   {5, 2, 1},
                                                   {1, 2, 1},
                                                   {3, 3, 1},
                                                   {8, 3, 1}}));
  EXPECT_EQ(columns("out"), (std::vector<std::string>{"_TERMNUM_", "_DOCUMENT_", "_COUNT_"}));
  EXPECT_EQ(columns("key"),
            (std::vector<std::string>{"Term", "Role", "Attribute", "Freq", "numdocs", "Keep", "Key",
                                      "Parent", "Parent_id", "_ispar"}));
  EXPECT_EQ(macro("SYSTERMSIFT"), "The step completed successfully.");
  EXPECT_EQ(tstest::terminate_calls(), 1);
  EXPECT_EQ(tstest::last_stop(), 0);
}

std::vector<std::vector<double>> numbers(const std::vector<row>& rows) {
  std::vector<std::vector<double>> out;
  for (const row& r : rows) out.push_back(r.numbers);
  return out;
}

// Positions: ADDOFFSET without OUTOFFSET= gives OUT= one row per occurrence
// (each repeating the document count); with OUTOFFSET= the out table keeps
// one row per term and the position table gets the occurrences.
TEST_F(step, OffsetsGiveOneRowPerOccurrence) {
  import("rep", "text\nDog and dog.\nCat.\n");
  ASSERT_EQ(run("proc termsift data=work.rep out=work.out key=work.key addoffset; var text; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(columns("out"),
            (std::vector<std::string>{"_TERMNUM_", "_DOCUMENT_", "_COUNT_", "_OFFSET_"}));
  // Terms: dog 1, and 2, . 3, cat 4; key order ".", "and", "dog" per document.
  EXPECT_EQ(
      numbers(rows("out")),
      (std::vector<std::vector<double>>{
          {3, 1, 1, 11}, {2, 1, 1, 4}, {1, 1, 2, 0}, {1, 1, 2, 8}, {3, 2, 1, 3}, {4, 2, 1, 0}}));
  ASSERT_EQ(run("proc termsift data=work.rep out=work.out2 outoffset=work.pos key=work.key2 "
                "addoffset addterm; var text; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(columns("out2"),
            (std::vector<std::string>{"_TERMNUM_", "_DOCUMENT_", "_COUNT_", "_TERM_"}));
  EXPECT_EQ(numbers(rows("out2")), (std::vector<std::vector<double>>{
                                       {3, 1, 1}, {2, 1, 1}, {1, 1, 2}, {3, 2, 1}, {4, 2, 1}}));
  EXPECT_EQ(rows("out2")[2].texts, (std::vector<std::string>{"Dog"}));
  EXPECT_EQ(columns("pos"), (std::vector<std::string>{"_TERMNUM_", "_DOCUMENT_", "_COUNT_",
                                                      "_OFFSET_", "_LENGTH_", "_TERM_"}));
  EXPECT_EQ(numbers(rows("pos")), (std::vector<std::vector<double>>{{3, 1, 1, 11, 1},
                                                                    {2, 1, 1, 4, 3},
                                                                    {1, 1, 2, 0, 3},
                                                                    {1, 1, 2, 8, 3},
                                                                    {3, 2, 1, 3, 1},
                                                                    {4, 2, 1, 0, 3}}));
  // Without tagging a word and its capitalised form are one term.
  auto key = key_rows(rows("key"));
  ASSERT_EQ(key.size(), 4u);
  EXPECT_EQ(key[3].term, "dog");
  EXPECT_EQ(key[3].freq, 2);
  EXPECT_EQ(key[3].numdocs, 1);
  EXPECT_EQ(key[3].role, "");
}

// STOP= marks terms "N", through their ancestor when they have one; START=
// marks the listed ones "Y" and every other "N". Rows of list entries in
// capitals match (keys are lowercased).
TEST_F(step, StartAndStopListsSetKeep) {
  import("stop", "term\nDOG\n");
  import("start", "term\nbark\nbark\n");
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key stop=work.stop "
                "stemming=yes tagging=yes;"
                " var text; run;"),
            0)
      << s.all_lines();
  std::string keep;
  for (const key_row& k : key_rows(rows("key"))) keep += k.term + k.ispar + "=" + k.keep + " ";
  EXPECT_EQ(keep, ".=Y a=Y at=Y bark.=Y bark+=Y barks.=Y cat+=Y cats.=Y dog.=N dog+=N dogs.=N ");
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key start=work.start "
                "stemming=yes tagging=yes;"
                " var text; run;"),
            0)
      << s.all_lines();
  keep.clear();
  for (const key_row& k : key_rows(rows("key"))) keep += k.term + k.ispar + "=" + k.keep + " ";
  EXPECT_EQ(keep, ".=N a=N at=N bark.=Y bark+=Y barks.=Y cat+=N cats.=N dog.=N dog+=N dogs.=N ");
  // The repeated START= row is named once.
  EXPECT_EQ(issued(710, 967), 1);
  // A list with roles sets the forms' Keep by their lemma's term and role
  // too, in any case ("noun"), and a role that is not the term's keeps it.
  import("stoprole", "term,role\ndog,noun\nbark,Noun\n");
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key stop=work.stoprole "
                "stemming=yes tagging=yes;"
                " var text; run;"),
            0)
      << s.all_lines();
  keep.clear();
  for (const key_row& k : key_rows(rows("key"))) keep += k.term + k.ispar + "=" + k.keep + " ";
  EXPECT_EQ(keep, ".=Y a=Y at=Y bark.=Y bark+=Y barks.=Y cat+=Y cats.=Y dog.=N dog+=N dogs.=N ");
}

// IGNORE= leaves terms out of the counts; RETAIN= counts only the listed
// terms (or those whose parent is listed).
TEST_F(step, IgnoreAndRetainLists) {
  import("ign", "term\nbarks\nat\n");
  ASSERT_EQ(
      run("proc termsift data=work.docs out=work.out key=work.key ignore=work.ign; var text; run;"),
      0)
      << s.all_lines();
  std::string terms;
  for (const key_row& k : key_rows(rows("key"))) terms += k.term + " ";
  EXPECT_EQ(terms, ". a bark cats dog dogs ");
  import("ret", "term\ndog\n");
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key retain=work.ret "
                "stemming=yes; var text; run;"),
            0)
      << s.all_lines();
  terms.clear();
  for (const key_row& k : key_rows(rows("key"))) terms += k.term + k.ispar + " ";
  EXPECT_EQ(terms, "dog. dog+ dogs. ");
}

// A list data set whose terms are not a character variable named term (or
// a synonym data set whose parents are not) stops the step with an ERROR
// naming the option, the data set and the variable; no table is written.
TEST_F(step, ListsNeedACharacterTermVariable) {
  import("noterm", "word\ndog\n");
  import("numterm", "term\n1\n2\n");
  import("numparent", "term,parent,category\ndog,1,\n");
  struct list_case {
    const char* option;
    const char* message;
  } cases[] = {
      {"stop=work.noterm", "ERROR: The STOP= data set WORK.NOTERM has no variable term."},
      {"start=work.noterm", "ERROR: The START= data set WORK.NOTERM has no variable term."},
      {"ignore=work.numterm",
       "ERROR: The variable term of the IGNORE= data set WORK.NUMTERM is numeric; it must be a "
       "character variable."},
      {"retain=work.numterm",
       "ERROR: The variable term of the RETAIN= data set WORK.NUMTERM is numeric"},
      {"stop=work.numterm tagging=yes", "The variable term of the STOP= data set WORK.NUMTERM"},
      {"syn=work.numparent",
       "ERROR: The variable parent of the SYN= data set WORK.NUMPARENT is numeric"},
  };
  for (const list_case& c : cases) {
    SCOPED_TRACE(c.option);
    s.log.clear();
    EXPECT_NE(run(std::string("proc termsift data=work.docs out=work.o key=work.k ") + c.option +
                  "; var text; run;"),
              0);
    EXPECT_TRUE(s.has_line(c.message)) << s.all_lines();
    EXPECT_FALSE(exists("k"));
    EXPECT_FALSE(exists("o"));
  }
}

// Without tagging and stemming every term's attribute comes from its text,
// and an ATTRIBUTES list keeps or drops terms by it, at a term's first
// token as at the later ones (dogs, ".").
TEST_F(step, AttributesWithoutTaggingComeFromTheText) {
  import("mix", "text\nDogs bark. U.S. 42 dogs!\nB2B and 3.5 dogs.\n");
  const std::pair<const char*, const char*> cases[] = {
      {"",
       ".|Punct|5|2 3|Num|1|1 42|Num|1|1 5|Num|1|1 and|Alpha|1|1 b2b|Mixed|1|1 bark|Alpha|1|1 "
       "dogs|Alpha|3|2 s|Alpha|1|1 u|Alpha|1|1 "},
      {"select \"Num\" \"Abbr\" / group=\"ATTRIBUTES\" keep;", "3|Num|1|1 42|Num|1|1 5|Num|1|1 "},
      {"select \"Punct\" \"Alpha\" / group=\"ATTRIBUTES\" drop;",
       "3|Num|1|1 42|Num|1|1 5|Num|1|1 b2b|Mixed|1|1 "},
      {"select \"Mixed\" \"Punct\" / group=\"ATTR\" keep;", ".|Punct|5|2 b2b|Mixed|1|1 "},
  };
  for (const auto& [statement, want] : cases) {
    ASSERT_EQ(run(std::string("proc termsift data=work.mix out=work.out key=work.key tagging=no "
                              "stemming=no; var text; ") +
                  statement + " run;"),
              0)
        << statement << "\n"
        << s.all_lines();
    std::string got;
    for (const key_row& k : key_rows(rows("key")))
      got += k.term + "|" + k.attribute + "|" + std::to_string(static_cast<int>(k.freq)) + "|" +
             std::to_string(static_cast<int>(k.numdocs)) + " ";
    EXPECT_EQ(got, want) << statement;
  }
}

// SYN= chains resolve to their root: alpha -> beta -> gamma puts alpha and
// beta under gamma, whose "+" row sums all three.
TEST_F(step, SynonymChainsResolveToTheirRoot) {
  import("greek", "text\nalpha beta gamma alpha.\nbeta.\n");
  import("syn", "term,parent,category\nalpha,beta,\nbeta,gamma,\nbeta,gamma,\n");
  ASSERT_EQ(
      run("proc termsift data=work.greek out=work.out key=work.key syn=work.syn; var text; run;"),
      0)
      << s.all_lines();
  EXPECT_EQ(show(key_rows(rows("key"))),
            ".||Punct|2|2|Y|4|nan|4|\n"
            "alpha||Alpha|2|1|Y|1|3|3|.\n"
            "beta||Alpha|2|2|Y|2|3|3|.\n"
            "gamma||Alpha|1|1|Y|3|3|3|.\n"
            "gamma||Alpha|5|2|Y|3|nan|3|+\n")
      << s.all_lines();
  // The repeated row warns once.
  EXPECT_EQ(issued(710, 951), 1);
  // Without the role variables and category: a warning and no synonyms.
  import("bad", "term,parent\nalpha,beta\n");
  ASSERT_EQ(
      run("proc termsift data=work.greek out=work.out key=work.key syn=work.bad; var text; run;"),
      0)
      << s.all_lines();
  EXPECT_EQ(issued(710, 964), 1);
  for (const key_row& k : key_rows(rows("key"))) EXPECT_NE(k.ispar, "+");
  // Rows without a parent or without a term map nothing (a blank parent
  // is no term that a blank term could name): alpha stays its own term.
  import("blank", "term,parent,category\nalpha,,\n,gamma,\nbeta,gamma,\n");
  s.log.clear();
  ASSERT_EQ(
      run("proc termsift data=work.greek out=work.out key=work.key syn=work.blank; var text; run;"),
      0)
      << s.all_lines();
  EXPECT_EQ(show(key_rows(rows("key"))),
            ".||Punct|2|2|Y|4|nan|4|\n"
            "alpha||Alpha|2|1|Y|1|nan|1|\n"
            "beta||Alpha|2|2|Y|2|3|3|.\n"
            "gamma||Alpha|1|1|Y|3|3|3|.\n"
            "gamma||Alpha|3|2|Y|3|nan|3|+\n")
      << s.all_lines();
  EXPECT_TRUE(
      s.has_line("WARNING: 2 rows of the SYN= data set WORK.BLANK have no term or no "
                 "parent (the first: row 1); they are not used."))
      << s.all_lines();
  // A chain that comes back to where it started (alpha -> beta -> alpha)
  // gives its terms no parent: no two families share alpha's counts.
  import("cycle", "term,parent,category\nalpha,beta,\nbeta,alpha,\ngamma,delta,\n");
  s.log.clear();
  ASSERT_EQ(
      run("proc termsift data=work.greek out=work.out key=work.key syn=work.cycle; var text; run;"),
      0)
      << s.all_lines();
  EXPECT_EQ(show(key_rows(rows("key"))),
            ".||Punct|2|2|Y|4|nan|4|\n"
            "alpha||Alpha|2|1|Y|1|nan|1|\n"
            "beta||Alpha|2|2|Y|2|nan|2|\n"
            "delta||Alpha|1|1|Y|5|nan|5|+\n"
            "gamma||Alpha|1|1|Y|3|5|5|.\n")
      << s.all_lines();
  EXPECT_TRUE(
      s.has_line("WARNING: Synonyms of SYN= lead round to a term they started from (the "
                 "first: alpha); such terms are given no parent."))
      << s.all_lines();
}

// A second run with INKEY= keeps the term numbers, continues the counts and
// writes only the new terms to NEWKEY=.
TEST_F(step, EarlierTermTableCarriesOver) {
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key1 stemming=yes tagging=yes; "
                "var text; run;"),
            0)
      << s.all_lines();
  import("more", "text\nDogs sleep.\n");
  ASSERT_EQ(
      run("proc termsift data=work.more out=work.out2 key=work.key2 inkey=work.key1 newkey=work.new"
          " stemming=yes tagging=yes; var text; run;"),
      0)
      << s.all_lines();
  EXPECT_EQ(show(key_rows(rows("key2"))),
            ".|Punct|Punct|4|4|Y|3|nan|3|\n"
            "a|Det|Alpha|1|1|Y|4|nan|4|\n"
            "at|Prep|Alpha|1|1|Y|7|nan|7|\n"
            "bark|Verb|Alpha|1|1|Y|2|2|2|.\n"
            "bark|Verb|Alpha|2|2|Y|2|nan|2|+\n"
            "barks|Verb|Alpha|1|1|Y|6|2|2|.\n"
            "cat|Noun|Alpha|1|1|Y|9|nan|9|+\n"
            "cats|Noun|Alpha|1|1|Y|8|9|9|.\n"
            "dog|Noun|Alpha|1|1|Y|5|5|5|.\n"
            "dog|Noun|Alpha|4|3|Y|5|nan|5|+\n"
            "dogs|Noun|Alpha|3|3|Y|1|5|5|.\n"
            "sleep|Verb|Alpha|1|1|Y|10|nan|10|\n")
      << s.all_lines();
  std::string fresh;
  for (const key_row& k : key_rows(rows("new"))) fresh += k.term + " ";
  EXPECT_EQ(fresh, "sleep ");
  EXPECT_EQ(numbers(rows("out2")),
            (std::vector<std::vector<double>>{{3, 1, 1}, {1, 1, 1}, {10, 1, 1}}));
  // The earlier table's variables are found by name; a missing one is named.
  ASSERT_EQ(run("data work.key3; set work.key1; drop Parent_id; run;"), 0) << s.all_lines();
  s.log.clear();
  EXPECT_NE(run("proc termsift data=work.more out=work.out3 key=work.key4 inkey=work.key3"
                " stemming=yes tagging=yes; var text; run;"),
            0);
  EXPECT_TRUE(s.has_line("The variable Parent_id is not in the WORK.KEY3 data set."))
      << s.all_lines();
  EXPECT_FALSE(exists("key4"));
}

// Option conflicts: each gives its message, fails the step and leaves the
// message's text in SYSTERMSIFT.
TEST_F(step, OptionConflicts) {
  import("lst", "term\nx\n");
  struct conflict {
    const char* options;
    uint32_t number;
    const char* status;
  } cases[] = {
      {"out=work.o key=work.k retain=work.lst ignore=work.lst", 318,
       "RETAIN= and IGNORE= cannot be used together."},
      {"out=work.o key=work.k start=work.lst stop=work.lst", 319,
       "START= and STOP= cannot be used together."},
      {"out=work.o key=work.k newkey=work.n", 153, "NEWKEY= needs INKEY=."},
      {"key=work.k", 108, "No OUT= data set is given."},
      {"", 107, "No KEY= data set is given."},
      {"out=work.o", 107, "No KEY= data set is given."},
  };
  for (const conflict& c : cases) {
    s.log.clear();
    EXPECT_NE(run(std::string("proc termsift data=work.docs ") + c.options + "; var text; run;"), 0)
        << c.options;
    EXPECT_EQ(issued(842, c.number), 1) << c.options << "\n" << s.all_lines();
    EXPECT_EQ(macro("SYSTERMSIFT"), c.status) << c.options;
    EXPECT_FALSE(exists("k")) << c.options;
    // Without OUT= and KEY= both messages are issued; the status is 107's.
    if (!*c.options) {
      EXPECT_EQ(issued(842, 108), 1);
    }
  }
  // An unsupported language stops the step before the run.
  s.log.clear();
  run("proc termsift data=work.docs out=work.o key=work.k language=\"klingon\"; var text; run;");
  EXPECT_EQ(issued(842, 119), 1) << s.all_lines();
  EXPECT_FALSE(exists("k"));
  // Chinese in capitals is accepted and switches stemming off.
  s.log.clear();
  run("proc termsift data=work.docs out=work.o key=work.k language=\"CHINESE\" stemming=yes; var "
      "text; run;");
  EXPECT_EQ(issued(710, 961), 1) << s.all_lines();
  EXPECT_EQ(issued(842, 119), 0);
  // INDEXPATH= given both as a file reference and as a text.
  s.log.clear();
  run("proc termsift data=work.docs out=work.o key=work.k indexpath=ixref indexpath=\"/tmp\"; var "
      "text; run;");
  EXPECT_TRUE(s.has_line("cannot have both line 245 of termsift")) << s.all_lines();
  EXPECT_EQ(issued(842, 301), 0);
  s.log.clear();
  EXPECT_EQ(run("proc termsift data=work.docs out=work.o key=work.k indexpath=\"" + dir.path() +
                "\" indexname=\"docs\"; var text; run;"),
            0)
      << s.all_lines();
  // A multi-word term list given both as a file reference and as a text.
  s.log.clear();
  run("proc termsift data=work.docs out=work.o key=work.k multiterm=mtref compounds=\"x.txt\"; var "
      "text; run;");
  EXPECT_EQ(issued(842, 103), 1) << s.all_lines();
  s.log.clear();
  EXPECT_EQ(run("proc termsift data=work.docs out=work.o key=work.k compounds=\"" +
                dir.file("mt.txt") + "\"; var text; run;"),
            0)
      << s.all_lines();
}

// An ERROR about a statement that the procedure finds names the line of
// that statement, not of the PROC statement; its text is the status.
TEST_F(step, StatementErrorsNameTheirLine) {
  EXPECT_NE(run("proc termsift data=work.docs out=work.o key=work.k;\n"
                "  var text;\n"
                "  select \"noun\" / group=\"POS\";\n"
                "run;"),
            0);
  EXPECT_EQ(issued(842, 114), 1) << s.all_lines();
  EXPECT_TRUE(s.has_line("(line 3, PROC TERMSIFT)")) << s.all_lines();
  // The step's last line is the step's own.
  EXPECT_TRUE(s.has_line("PROCEDURE TERMSIFT failed")) << s.all_lines();
  for (const auto& l : s.log.lines()) {
    if (l.find("PROCEDURE TERMSIFT failed") != std::string::npos) {
      EXPECT_NE(l.find("(line 1, PROC TERMSIFT)"), std::string::npos) << l;
    }
  }
}

// An engine error in the middle of the run ends the step with its message,
// calls the terminate slot with a failure mark, and leaves the earlier
// tables in place.
TEST_F(step, EngineErrorMidRunLeavesEarlierTables) {
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key; var text; run;"), 0)
      << s.all_lines();
  auto before = show(key_rows(rows("key")));
  tstest::engine_error_text() = "Cats.";
  tstest::terminate_calls() = 0;
  EXPECT_NE(run("proc termsift data=work.docs out=work.out key=work.key; var text; run;"), 0);
  EXPECT_EQ(issued(710, 965), 1) << s.all_lines();
  EXPECT_EQ(tstest::terminate_calls(), 1);
  EXPECT_NE(tstest::last_stop(), 0);
  EXPECT_EQ(show(key_rows(rows("key"))), before);
  // The status holds the ERROR's text, not the code's general one; the
  // engine's line end is the log's.
  EXPECT_EQ(macro("SYSTERMSIFT"), "the tagger file is corrupt") << s.all_lines();
  EXPECT_TRUE(s.has_line("ERROR: the tagger file is corrupt (line 1, PROC TERMSIFT)"))
      << s.all_lines();
  // Resources that cannot be loaded end the step at once, as that.
  s.log.clear();
  termsift_set_text_front(
      [](parser_table*, engine_option_record*) -> uint32_t { return 0x80000803u; }, nullptr);
  EXPECT_NE(run("proc termsift data=work.docs out=work.out key=work.key; var text; run;"), 0);
  EXPECT_TRUE(s.has_line("language resources")) << s.all_lines();
  EXPECT_EQ(issued(842, 110), 0);
  EXPECT_EQ(show(key_rows(rows("key"))), before);
  termsift_set_text_front(&tstest::setup, nullptr);
  // A parser's error report fails the step with its text as the status.
  tstest::engine_error_text().clear();
  tstest::error_report_text() = "Cats.";
  EXPECT_NE(run("proc termsift data=work.docs out=work.out key=work.key; var text; run;"), 0);
  EXPECT_EQ(issued(842, 116), 1);
  EXPECT_EQ(macro("SYSTERMSIFT"), "the parser failed");
  EXPECT_EQ(show(key_rows(rows("key"))), before);
}

// NAMEDFILE: the document variable names files. Missing files give an
// empty document and a warning each, seven at most, then one closing
// warning; a directory is not read.
TEST_F(step, NamedFiles) {
  std::string csv = "path\n";
  csv += dir.write("one.txt", "Dogs bark.") + "\n";
  for (int i = 0; i < 8; ++i) csv += dir.file("missing" + std::to_string(i) + ".txt") + "\n";
  csv += dir.path() + "\n";
  csv += dir.write("two.txt", "Cats.") + "\n";
  import("files", csv);
  ASSERT_EQ(
      run("proc termsift data=work.files out=work.out key=work.key namedfile; var path; run;"), 0)
      << s.all_lines();
  EXPECT_EQ(issued(710, 959), 7) << s.all_lines();
  EXPECT_EQ(issued(710, 960), 1);
  std::string terms;
  for (const key_row& k : key_rows(rows("key")))
    terms += k.term + ":" + std::to_string(int(k.freq)) + " ";
  EXPECT_EQ(terms, ".:2 bark:1 cats:1 dogs:1 ");
  // The last document is number 11.
  EXPECT_EQ(numbers(rows("out")).back()[1], 11);
}
// Data-set options in parentheses after an input data set's name choose,
// rename and limit what the step reads.
TEST_F(step, DataSetOptionsOnInputs) {
  import("wide", "id,body,extra\n1,Dogs bark.,x\n2,Cats.,y\n3,A dog.,z\n");
  ASSERT_EQ(
      run("proc termsift data=work.wide(keep=body firstobs=2 obs=3 rename=(body=text)) out=work.out"
          " key=work.key; var text; run;"),
      0)
      << s.all_lines();
  std::string terms;
  for (const key_row& k : key_rows(rows("key"))) terms += k.term + " ";
  EXPECT_EQ(terms, ". a cats dog ");
  const char* bad[] = {"work.wide(keep=nosuch)", "work.wide(where=x)", "work.wide(obs=-1)",
                       "work.wide(rename=(body=id))"};
  for (const char* d : bad) {
    s.log.clear();
    EXPECT_NE(
        run(std::string("proc termsift data=") + d + " out=work.o key=work.k; var body; run;"), 0)
        << d;
    EXPECT_TRUE(s.has_line("data set option")) << d << "\n" << s.all_lines();
  }
  // Options on an output data set are refused.
  s.log.clear();
  EXPECT_NE(run("proc termsift data=work.wide out=work.o(keep=_count_) key=work.k; var body; run;"),
            0);
  EXPECT_TRUE(s.has_line("input data sets only")) << s.all_lines();
}

// A session in cp1252: documents go to the parser in UTF-8 and the terms
// come back in cp1252. A byte without a UTF-8 form warns (953 for the
// document, 957 for a term that cannot go back), three times in a step
// without VERBOSE, every time with it; the warning names its document.
TEST_F(step, SessionEncodingRoundTrip) {
  ASSERT_EQ(run("options encoding=cp1252;"), 0);
  std::string bad = "\x81";
  import("latin",
         "text\ncaf\xe9 bar.\nx" + bad + "a.\nx" + bad + "b.\nx" + bad + "c.\nx" + bad + "d.\n");
  ASSERT_EQ(run("proc termsift data=work.latin out=work.out key=work.key; var text; run;"), 0)
      << s.all_lines();
  EXPECT_EQ(issued(710, 953) + issued(710, 957), 3) << s.all_lines();
  EXPECT_TRUE(s.has_line("characters of document 2 ")) << s.all_lines();
  bool found = false;
  for (const key_row& k : key_rows(rows("key"))) found = found || k.term == "caf\xe9";
  EXPECT_TRUE(found);
  s.log.clear();
  ASSERT_EQ(run("proc termsift data=work.latin out=work.out key=work.key verbose; var text; run;"),
            0);
  EXPECT_EQ(issued(710, 953), 4);
  EXPECT_EQ(issued(710, 957), 4);
}

// The session encoding a step runs in is the one in force when it starts,
// also for a module loaded by an earlier step in another encoding: the
// named options it stores name the encoding of its own step.
TEST_F(step, EncodingChangedAfterTheModuleWasLoaded) {
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key config=work.c1; var text; "
                "run;"),
            0)
      << s.all_lines();
  ASSERT_EQ(run("options encoding=cp1252;"), 0);
  import("latin", "text\ncaf\xe9 bar.\n");
  ASSERT_EQ(run("proc termsift data=work.latin out=work.out key=work.key config=work.c2; var "
                "text; run;"),
            0)
      << s.all_lines();
  ASSERT_EQ(rows("c1").size(), 1u);
  ASSERT_EQ(rows("c2").size(), 1u);
  EXPECT_NE(rows("c1")[0].texts, rows("c2")[0].texts);
  bool found = false;
  for (const key_row& k : key_rows(rows("key"))) found = found || k.term == "caf\xe9";
  EXPECT_TRUE(found) << s.all_lines();
}

// CONFIG=: a new table receives the step's named options; a later step
// that reads it runs with them (here stemming, so lemmas become parents).
TEST_F(step, NamedOptionsCarryToTheNextStep) {
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key config=work.cfg "
                "stemming=yes; var text; run;"),
            0)
      << s.all_lines();
  ASSERT_EQ(rows("cfg").size(), 1u);
  ASSERT_EQ(run("proc termsift data=work.docs out=work.out key=work.key2 config=work.cfg; var "
                "text; run;"),
            0)
      << s.all_lines();
  int plus = 0;
  for (const key_row& k : key_rows(rows("key2"))) plus += k.ispar == "+";
  EXPECT_EQ(plus, 3) << s.all_lines();
}

}  // namespace
