// Scoring reproduces training: every training document scored by LXSCORE
// lies within cosine 0.9999 of its own row of the document factors times
// the singular values, and TERMRATE counts it as TERMSIFT counted it (forms
// folded into their parents), for TERMSIFT with IGNORE=, tagging and
// stemming and with each of them changed (tagging off, stemming off, SYN=),
// then LXUTIL with entropy and log weighting and a sparse decomposition of
// 20 factors. The documents are three sentences in which "leaves" has the
// lemma "leave" first and "leaf" later, and the 400 glosses of examples/;
// VIZEV_EN_SMALL may name the benchmark corpus en-small.csv (id,text), which
// then runs too.
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "score_fixture.h"

using scoretest::rows_t;
using scoretest::score_session;

namespace {

struct training_setting {
  const char* name;
  const char* termsift;  // options of the TERMSIFT statement
};

void PrintTo(const training_setting& t, std::ostream* os) { *os << t.name; }

const training_setting kTrainingSettings[] = {
    {"TaggedStemmed", "stemming=yes tagging=yes"},
    {"Untagged", "stemming=yes tagging=no"},
    {"Unstemmed", "stemming=no tagging=yes"},
    {"Synonyms", "stemming=yes tagging=yes syn=work.syn"},
};

class score_training : public score_session,
                       public ::testing::WithParamInterface<training_setting> {
 protected:
  // The column of `name` among the numeric variables of a data set.
  size_t column_of(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    ADD_FAILURE() << "no variable " << name;
    return 0;
  }

  // Trains on WORK.DOCS, scores every document and checks both functions.
  void check_training_documents(const std::string& what) {
    const int k = 20;
    job(std::string("proc termsift data=work.docs out=work.counts key=work.terms "
                    "ignore=work.stop config=work.parse ") +
        GetParam().termsift +
        "; var text; run;\n"
        "proc lxutil key=work.terms data=work.counts config=work.parse;\n"
        "  control initial release; weight termwgt=entropy cellwgt=log;\n"
        "  factor type=spsvd k=20 onkey out_v=work.v s=work.s;\n"
        "  output key=work.proj keyformat=lxscore; run;\n"
        "data work.scores; set work.docs; array f [20] _f1-_f20;\n"
        "  rc = lxscore(text, \"work.parse\", \"work.proj\", 20, \"LOG\", \"_COL_\", f{1});\n"
        "  rc = termrate(text, \"work.parse\", \"work.proj\", \"work.rated\");\n"
        "  drop rc; run;");
    std::vector<std::string> names;
    const rows_t sv = rows("s"), v = rows("v"), scores = rows("scores", &names);
    ASSERT_EQ(sv.size(), static_cast<size_t>(k));
    const size_t f1 = column_of(names, "_f1");
    int checked = 0, below = 0;
    std::ostringstream worst;
    for (const auto& row : v) {
      const size_t doc = static_cast<size_t>(row[0]);
      ASSERT_TRUE(doc >= 1 && doc <= scores.size()) << doc;
      double dot = 0, nv = 0, ns = 0;
      for (int j = 0; j < k; ++j) {
        const double a = row[static_cast<size_t>(j) + 1] * sv[static_cast<size_t>(j)][0];
        const double b = scores[doc - 1][f1 + static_cast<size_t>(j)];
        dot += a * b;
        nv += a * a;
        ns += b * b;
      }
      if (nv == 0) continue;  // a document without a kept term
      ++checked;
      const double cosine = ns > 0 ? dot / std::sqrt(nv * ns) : 0;
      if (cosine < 0.9999) {
        ++below;
        worst << " document " << doc << " at " << cosine << ";";
      }
    }
    EXPECT_GT(checked, static_cast<int>(scores.size()) * 9 / 10) << what;
    EXPECT_EQ(below, 0) << what << ":" << worst.str();

    // TERMRATE against TERMSIFT's counts, both in the numbers of the
    // projection's families (a form counts under its parent).
    std::vector<std::string> tn, pn;
    const rows_t terms = rows("terms", &tn), proj = rows("proj", &pn);
    const size_t key = column_of(tn, "Key"), parent = column_of(tn, "Parent_id");
    std::map<double, double> family;
    for (const auto& t : terms) family[t[key]] = std::isnan(t[parent]) ? t[key] : t[parent];
    const size_t pkey = column_of(pn, "KEY"), ppar = column_of(pn, "PARENT");
    std::map<double, bool> known;
    for (const auto& p : proj) known[std::isnan(p[ppar]) ? p[pkey] : p[ppar]] = true;
    std::map<std::pair<double, double>, double> trained, rated;
    for (const auto& c : rows("counts")) {
      const double f = family.count(c[0]) ? family[c[0]] : c[0];
      if (known.count(f)) trained[{c[1], f}] += c[2];
    }
    for (const auto& r : rows("rated")) rated[{r[1], r[0]}] += r[2];
    int differ = 0;
    std::ostringstream first;
    for (const auto& [at, n] : trained)
      if (!rated.count(at) || rated[at] != n) {
        if (differ++ < 5)
          first << " document " << at.first << " term " << at.second << " trained " << n
                << " rated " << (rated.count(at) ? rated[at] : 0) << ";";
      }
    for (const auto& [at, n] : rated)
      if (!trained.count(at) && differ++ < 5)
        first << " document " << at.first << " term " << at.second << " rated " << n
              << " not trained;";
    EXPECT_EQ(differ, 0) << what << ":" << first.str();
  }

  void import_common() {
    import("stop", qeltest::read_file(QEL_SOURCE_DIR "/examples/stopwords.csv"));
    import("syn",
           "term,parent\nhooligan,bully\nruffian,bully\nscabbard,sheath\ndagger,sword\n"
           "moth,insect\nherbs,plant\nshrub,plant\n");
  }
};

TEST_P(score_training, GlossesScoreAsTheirRows) {
  import_common();
  // Three sentences in which "leaves" first has the lemma "leave", then the
  // glosses (as id,text), whose plants have leaves.
  std::istringstream in(qeltest::read_file(QEL_SOURCE_DIR "/examples/wordnet-glosses.csv"));
  std::string line,
      csv =
          "id,text\n1001,She leaves the house early.\n1002,green leaves and brown stems\n"
          "1003,a leaf fell\n";
  std::getline(in, line);
  while (std::getline(in, line)) {
    const size_t a = line.find(','), b = line.find(',', a + 1);
    csv += line.substr(0, a) + line.substr(b) + "\n";
  }
  import("docs", csv);
  check_training_documents("glosses");
}

TEST_P(score_training, EnSmallScoresAsItsRows) {
  const char* path = std::getenv("VIZEV_EN_SMALL");
  if (!path || !*path) GTEST_SKIP() << "VIZEV_EN_SMALL names no corpus";
  import_common();
  import("docs", qeltest::read_file(path));
  check_training_documents(path);
}

INSTANTIATE_TEST_SUITE_P(settings, score_training, ::testing::ValuesIn(kTrainingSettings),
                         [](const ::testing::TestParamInfo<training_setting>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
