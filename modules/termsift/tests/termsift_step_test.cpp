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

}  // namespace
