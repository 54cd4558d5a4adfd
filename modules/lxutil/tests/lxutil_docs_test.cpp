// OUTPUT DOC= and the topic term pool through LXUTIL steps: renumbered
// documents, term and topic columns against counts gathered here from the
// DATA= rows, normalised scores, centring means and the TOPICS= rows.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "lx_fixture.h"

namespace {

using lxtest::table;

struct docs : lxtest::lx_session {
  void SetUp() override {
    lx_session::SetUp();
    import("key", lxtest::kKeyCsv, lxtest::kKeyTypes);
    import("data", lxtest::kDataCsv);
  }
  int run_initial(const std::string& statements) {
    return run("proc lxutil key=work.key data=work.data; control initial release; " + statements +
               " run;");
  }
  // The column of `name` in the first row of `c`, -1 when absent.
  static int column(const std::vector<std::vector<std::string>>& c, const std::string& name) {
    for (size_t i = 0; !c.empty() && i < c[0].size(); ++i)
      if (c[0][i] == name) return static_cast<int>(i);
    return -1;
  }
};

// Documents 1, 3 and 4: document 3 holds only a term that is not kept and
// document 2 is in no DATA= row, so REINDEX numbers them (1,1), (0,3), (2,4);
// document 2 is written only with FILTERVAR.
TEST_F(docs, ReindexNumbersDocumentsByTheirRows) {
  import("k2",
         "Term,Role,Attribute,Freq,numdocs,Keep,Key,Parent,Parent_id,_ispar\n"
         "apple,Noun,Alpha,3,2,Y,1,,1, \n"
         "pear,Noun,Alpha,1,1,N,2,,2, \n",
         "Keep=char(1),_ispar=char(1),Term=char(8),Role=char(8),Attribute=char(8),Parent=num");
  import("d2", "_TERMNUM_,_DOCUMENT_,_COUNT_\n1,1,1\n2,3,1\n1,4,2\n");
  const std::string step = "proc lxutil key=work.k2 data=work.d2; control initial release; ";
  ASSERT_EQ(run(step + "output out=work.o key=work.p doc=work.d reindex; run;"), 0)
      << s.all_lines();
  EXPECT_EQ(rows("d"), (table{{1, 1}, {0, 3}, {2, 4}}));
  ASSERT_EQ(run(step + "output out=work.o key=work.p doc=work.d reindex filtervar; run;"), 0)
      << s.all_lines();
  const auto c = cells("d");
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0], (std::vector<std::string>{"_DOCUMENT_", "_OLDDOCUMENT_", "FILTER"}));
  EXPECT_EQ(c[2][1], "2");
}

// ALLTERMS: one column per kept term; a document's cells land in the
// columns of its terms (children counted into their root). NOSCALE keeps the
// counts, otherwise a value v > 0 becomes ln(v) + 1.
TEST_F(docs, AllTermsColumnsHoldTheCellValues) {
  // Counts per (document, root) from the DATA= rows: terms 2 and 3 are
  // children of 1; term 6 is filtered by the key (FILTER 2).
  const std::map<int, int> root = {{1, 1}, {2, 1}, {3, 1}, {4, 4}, {5, 5}, {7, 7}};
  const std::map<int, int> col = {{1, 0}, {4, 1}, {5, 2}, {7, 3}};
  std::map<int, std::vector<double>> expect;
  table data = {{1, 1, 2}, {1, 3, 1}, {1, 5, 1}, {2, 1, 1}, {2, 2, 3}, {3, 2, 1}, {3, 4, 2},
                {4, 1, 1}, {4, 2, 1}, {4, 3, 2}, {4, 4, 1}, {5, 3, 3}, {5, 4, 1}, {5, 5, 2},
                {6, 1, 1}, {6, 4, 1}, {7, 2, 2}, {7, 3, 1}, {7, 4, 1}, {7, 5, 4}};
  for (const auto& r : data) {
    const int t = static_cast<int>(r[0]), d = static_cast<int>(r[1]);
    if (!root.count(t)) continue;
    expect[d].resize(4, 0);
    expect[d][static_cast<size_t>(col.at(root.at(t)))] += r[2];
  }
  for (bool noscale : {true, false}) {
    SCOPED_TRACE(noscale);
    ASSERT_EQ(run_initial(std::string("weight termwgt=none; topic allterms") +
                          (noscale ? " noscale" : "") + "; output doc=work.d;"),
              0)
        << s.all_lines();
    const auto c = cells("d");
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0], (std::vector<std::string>{"_DOCUMENT_", "_TOPICID1", "_TOPICID2", "_TOPICID3",
                                              "_TOPICID4"}));
    table got = rows("d");
    for (const auto& r : got) {
      const int d = static_cast<int>(r[0]);
      for (size_t j = 0; j < 4; ++j) {
        double v = expect[d][j];
        if (!noscale && v > 0) v = std::log(v) + 1;
        EXPECT_NEAR(r[j + 1], v, 1e-12) << "document " << d << " column " << j;
      }
    }
  }
}

// SCORE DOCS NORMDOC gives unit vectors (or zeros); _SVD_ columns that
// only come with topic columns hold missing values; CENTERDOCS stores the
// document means.
TEST_F(docs, ScoresMeansAndMissingScores) {
  ASSERT_EQ(run_initial("weight termwgt=idf cellwgt=log; factor type=zsvd k=2 centerdocs;"
                        " score docs normdoc; output doc=work.d;"),
            0)
      << s.all_lines();
  auto c = cells("d");
  ASSERT_EQ(c.size(), 6u);
  const int s1 = column(c, "_SVD_1"), s2 = column(c, "_SVD_2"), mean = column(c, "_TERM_WF_MEAN");
  ASSERT_GE(s1, 0);
  ASSERT_GE(s2, 0);
  ASSERT_GE(mean, 0);
  for (size_t r = 1; r < c.size(); ++r) {
    const double a = std::stod(c[r][static_cast<size_t>(s1)]);
    const double b = std::stod(c[r][static_cast<size_t>(s2)]);
    const double n = a * a + b * b;
    EXPECT_TRUE(std::fabs(n - 1) < 1e-9 || n == 0) << r;
    EXPECT_NE(c[r][static_cast<size_t>(mean)], ".");
  }
  ASSERT_EQ(run_initial("weight termwgt=idf; factor type=zsvd k=2; topic allterms;"
                        " output doc=work.d;"),
            0)
      << s.all_lines();
  c = cells("d");
  ASSERT_EQ(c.size(), 6u);
  const int svd = column(c, "_SVD_1");
  ASSERT_GE(svd, 0);
  for (size_t r = 1; r < c.size(); ++r) EXPECT_EQ(c[r][static_cast<size_t>(svd)], ".");
}

// TOPNTERMS=7 on five root terms: message 867, five topics numbered from
// STARTNUM=, never a child term; LOGDOCSWGT gives a term of weight 1 in 3
// documents the weight 2 (NOSCALE writes it); the document output gets a
// column per topic.
TEST_F(docs, TopicPool) {
  ASSERT_EQ(run_initial("weight termwgt=none; topic topnterms=7 startnum=10 topnmethod=logdocswgt"
                        " noscale; output topics=work.t doc=work.d;"),
            0)
      << s.all_lines();
  EXPECT_EQ(issued(867), 1);
  const auto t = cells("t");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0], (std::vector<std::string>{"_TERMID", "_TOPICID", "_NAME", "_WEIGHT"}));
  std::set<std::string> terms, topics;
  for (size_t r = 1; r < t.size(); ++r) {
    terms.insert(t[r][0]);
    topics.insert(t[r][1]);
    if (t[r][0] == "5") {
      EXPECT_EQ(t[r][2], "cat");
      EXPECT_DOUBLE_EQ(std::stod(t[r][3]), 2.0);
    }
  }
  EXPECT_EQ(terms, (std::set<std::string>{"1", "4", "5", "6", "7"}));
  EXPECT_EQ(topics, (std::set<std::string>{"10", "11", "12", "13", "14"}));
  const auto d = cells("d");
  ASSERT_FALSE(d.empty());
  EXPECT_GE(column(d, "_TOPIC10"), 0);
  EXPECT_GE(column(d, "_TOPIC14"), 0);
  // Without NOSCALE every weight is 1.
  ASSERT_EQ(run_initial("weight termwgt=none; topic topnterms=2; output topics=work.t;"), 0)
      << s.all_lines();
  for (const auto& r : rows("t")) EXPECT_EQ(r[3], 1.0);
  EXPECT_EQ(rows("t").size(), 2u);
}

}  // namespace
