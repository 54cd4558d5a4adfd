// LXUTIL's input data sets through steps: DOC= with its target categories,
// SYNDATA= and UNSET, KEEPDATA= and DROPDATA=, TERMDATA= and DOCDATA=.
#include <gtest/gtest.h>

#include <cstring>

#include "lx_fixture.h"
#include "lxutil.h"

namespace {

using lxtest::table;
using namespace lxutil;

struct tables : lxtest::lx_session {
  void SetUp() override {
    lx_session::SetUp();
    import("key", lxtest::kKeyCsv, lxtest::kKeyTypes);
    import("data", lxtest::kDataCsv);
  }
  // The stored context of `name` (the step that made it ran in-process).
  lxutil_run* context(const char* name) {
    lxutil_run* run = nullptr;
    EXPECT_EQ(lxutil_find_context(&run, name, static_cast<int32_t>(strlen(name))), 0u);
    return run;
  }
  int step(const std::string& statements, const std::string& control = "initial release") {
    return run("proc lxutil key=work.key data=work.data; control " + control + "; " + statements +
               " run;");
  }
};

TEST_F(tables, DocumentsAndTargetCategories) {
  import("docs", "_DOCUMENT_,cls,FILTER\n1,b,0\n2,a,0\n3,b,0\n4, ,0\n5,c,2\n");
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data doc=work.docs target=cls; control initial "
                "memloc='d1';"
                " output out=work.o; run;"),
            0)
      << s.all_lines();
  lxutil_run* r = context("d1");
  ASSERT_NE(r, nullptr);
  const lxutil_doc_record& dr = r->inputs.doc;
  ASSERT_EQ(dr.category_count, 3);
  EXPECT_EQ(issued(860), 1);
  EXPECT_EQ(dr.untargeted_docs, 1);
  // b -> 0, a -> 1, c -> 2 in order of first appearance; the counts of the
  // recount are over the included documents (document 5 has FILTER 2).
  EXPECT_EQ(std::string(dr.categories[0].value, 1), "b");
  EXPECT_EQ(std::string(dr.categories[1].value, 1), "a");
  EXPECT_EQ(std::string(dr.categories[2].value, 1), "c");
  EXPECT_EQ(dr.categories[0].doc_count, 2);
  EXPECT_EQ(dr.categories[1].doc_count, 1);
  EXPECT_EQ(dr.categories[2].doc_count, 0);
  EXPECT_EQ(r->terms.docs[3].category, kNoCategory);
  EXPECT_EQ(r->terms.docs[4].filter, 2);
  for (const auto& row : rows("o")) EXPECT_NE(row[1], 5);
  ASSERT_EQ(run("proc lxutil; control memloc='d1' release; run;"), 0);

  // A DOC= naming document 7 grows the table; one naming fewer fails (542).
  import("docs", "_DOCUMENT_\n7\n");
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data doc=work.docs; control initial "
                "memloc='d2'; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(issued(541), 1);
  EXPECT_EQ(context("d2")->terms.doc_count, 7);
  EXPECT_EQ(context("d2")->terms.docs[5].index, -1);
  ASSERT_EQ(run("proc lxutil; control memloc='d2' release; run;"), 0);
  import("docs", "_DOCUMENT_\n3\n");
  EXPECT_GT(
      run("proc lxutil key=work.key data=work.data doc=work.docs; control initial release; run;"),
      0);
  EXPECT_EQ(issued(542), 1);
  // A numeric target: 2, 1, 2 give two categories.
  import("docs", "_DOCUMENT_,y\n1,2\n2,1\n3,2\n4,\n5,1\n");
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data doc=work.docs target=y; control initial "
                "memloc='d3'; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(context("d3")->inputs.doc.category_count, 2);
  EXPECT_EQ(context("d3")->terms.docs[1].category, 1);
  EXPECT_EQ(context("d3")->inputs.doc.untargeted_docs, 1);
  ASSERT_EQ(run("proc lxutil; control memloc='d3' release; run;"), 0);
  // TARGET= without DOC= names no variable (859).
  EXPECT_GT(run("proc lxutil key=work.key data=work.data target=y; control initial release; run;"),
            0);
  EXPECT_EQ(issued(859), 1);
}

TEST_F(tables, SynonymsFromDataSetsAndLists) {
  // Add 5 under 4 and 7 under 4; remove 3 from term 1's chain; a bad ADD.
  import("syn", "_TERMNUM_,PARENT,ADD\n5,4,Y\n7,4,y\n3,1,N\n2,1,X\n", "ADD=char(1)");
  ASSERT_EQ(step("syn syndata=work.syn; output syn=work.s out=work.o;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{2, 1}, {5, 4}, {7, 4}}));
  EXPECT_EQ(issued(547), 1);
  // PARENT= with CHILDLIST=.
  ASSERT_EQ(step("syn parent=5 childlist=7 4; output syn=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{2, 1}, {3, 1}, {7, 5}, {4, 5}}));
  // UNSET with PARENT= and no list dissolves the chain.
  ASSERT_EQ(step("syn parent=1 unset; output syn=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), table{});
  // UNSET rows: child only cuts it out, parent only dissolves.
  import("uns", "_TERMNUM_,PARENT\n2,\n", "_TERMNUM_=num,PARENT=num");
  ASSERT_EQ(step("syn syndata=work.uns unset; output syn=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{3, 1}}));
  // A character child variable fails with 843.
  import("bad", "_TERMNUM_,PARENT\nx,1\n");
  EXPECT_GT(step("syn syndata=work.bad;"), 0);
  EXPECT_EQ(issued(843), 1);
  // PARENTTERM= without PARENT= names the parent by its text, not the first term.
  s.log.clear();
  ASSERT_EQ(step("syn parentterm='Dog' childlist=5; output syn=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{2, 1}, {3, 1}, {5, 4}}));
  ASSERT_EQ(step("syn parentterm='wolf' childlist=5; output syn=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{2, 1}, {3, 1}}));
  EXPECT_EQ(issued(894), 1);
}

TEST_F(tables, ParentTermInTheStepThatCreatesTheContext) {
  // The step that makes a context finds PARENTTERM= in the term table it has
  // just written; its synonyms, counts and weights equal those of a second
  // step on a context made without it.
  const std::string syn = "syn parentterm='Dog' childlist=5 7; ";
  const std::string out = "output syn=work.s1 out=work.o1 key=work.t1;";
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data; control initial memloc='one' release; " +
                syn + out + " run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(issued(894), 0);
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data; control initial memloc='two'; run;"), 0)
      << s.all_lines();
  ASSERT_EQ(run("proc lxutil; control memloc='two' release; " + syn +
                "output syn=work.s2 out=work.o2 key=work.t2; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(rows("s1"), (table{{2, 1}, {3, 1}, {5, 4}, {7, 4}}));
  EXPECT_EQ(rows("s1"), rows("s2"));
  EXPECT_EQ(cells("o1"), cells("o2"));
  EXPECT_EQ(cells("t1"), cells("t2"));
  // A text that names no term links nothing, in either form.
  ASSERT_EQ(run("proc lxutil key=work.key data=work.data; control initial memloc='three' "
                "release; syn parentterm='wolf' childlist=5; output syn=work.s3; run;"),
            0)
      << s.all_lines();
  EXPECT_EQ(rows("s3"), (table{{2, 1}, {3, 1}}));
  EXPECT_EQ(issued(894), 1);
}

TEST_F(tables, KeepAndDropDataSets) {
  import("kd", "_TERMNUM_,KEEP\n4,n\n5,N\n7,y\n");
  ASSERT_EQ(step("select keepdata=work.kd; output stop=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{4}, {5}}));
  // DROPDATA= 2.5 still drops term 2, a synonym: refused (853); its root 1 drops the chain.
  import("dd", "_TERMNUM_\n2.5\n1\n");
  ASSERT_EQ(step("select dropdata=work.dd; output stop=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(issued(857), 1);
  EXPECT_EQ(issued(853), 1);
  EXPECT_EQ(rows("s"), (table{{1}, {2}, {3}}));
  // KEEPDATA= 2.5 keeps nothing; a KEEP variable in DROPDATA= is ignored (550).
  import("dd", "TERM_ID,KEEP\n5,Y\n", "KEEP=char(1)");
  ASSERT_EQ(step("select dropdata=work.dd; output stop=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(issued(550), 1);
  EXPECT_EQ(rows("s"), (table{{5}}));
  // REDUCEN=2 over equal weights keeps the last two offered roots (5, 7);
  // the members of term 1's chain keep their own flag.
  ASSERT_EQ(step("select reducen=2; output stop=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{1}, {4}, {6}}));
  ASSERT_EQ(step("select reducen=20; output stop=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(issued(551), 1);
  // REDUCEF=4 drops the roots in fewer than 4 documents.
  ASSERT_EQ(step("select reducef=4; output stop=work.s;"), 0) << s.all_lines();
  EXPECT_EQ(rows("s"), (table{{5}, {6}}));
}

TEST_F(tables, TermAndDocumentFilterDataSets) {
  import("td", "KEY\n1\n5\n");
  ASSERT_EQ(step("filter termdata=work.td; output out=work.o unweighted;"), 0) << s.all_lines();
  for (const auto& row : rows("o")) EXPECT_TRUE(row[0] == 1 || row[0] == 5);
  EXPECT_EQ(rows("o").size(), 8u);
  // INDOCS keeps the documents that contain term 5 (documents 3, 4, 5).
  ASSERT_EQ(step("filter termdata=work.td indocs; output outchild=work.c;"), 0) << s.all_lines();
  for (const auto& row : rows("c")) EXPECT_NE(row[1], 2);
  import("dd", "_DOCUMENT_\n2\n9\n");
  ASSERT_EQ(step("filter docdata=work.dd; output outchild=work.c;"), 0) << s.all_lines();
  for (const auto& row : rows("c")) EXPECT_EQ(row[1], 2);
  ASSERT_EQ(step("filter docdata=work.dd comp; output outchild=work.c;"), 0) << s.all_lines();
  for (const auto& row : rows("c")) EXPECT_NE(row[1], 2);
  EXPECT_EQ(issued(834), 1);  // document 9 does not exist
  // FILTER reductions: REDUCEN=1 keeps the last root of the largest weight.
  ASSERT_EQ(step("filter reducen=1; output out=work.o;"), 0) << s.all_lines();
  EXPECT_EQ(rows("o").front()[0], 7);
}

// Options reach the run context with their slots, flags (up to bit 24),
// keyword choices and keywords written without their stored "$".
TEST_F(tables, StatementOptionsReachTheContext) {
  ASSERT_EQ(
      step("search undo comp wprox=3 from=2; factor type=nmf k=4 centerdocs sample=0.5 seed=7;"
           " score docs scaleall distance=divergence act=tanh; topic name='t' termlist=3 1;",
           "initial memloc='o1'"),
      0)
      << s.all_lines();
  lxutil_run* r = context("o1");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->search.complement_search, 1);
  EXPECT_EQ(r->search.undo_search, 1);
  EXPECT_EQ(issued(524), 1);  // no search level to undo
  EXPECT_EQ(r->search.w_cos, 1);
  EXPECT_EQ(r->search.w_prox, 3);
  EXPECT_EQ(r->search.first_result, 2);
  EXPECT_EQ(r->factors.method, 2);
  EXPECT_EQ(r->factors.k, 4);
  EXPECT_EQ(r->factors.center_docs, 1);
  EXPECT_EQ(r->factors.sample, 0.5);
  EXPECT_EQ(r->factors.seed, 7);
  EXPECT_EQ(r->factors.svd_tol, 1e-6);
  EXPECT_EQ(r->score.score_docs, 1);
  EXPECT_EQ(r->score.scale_doc + r->score.scale_word, 2);
  EXPECT_EQ(r->score.distance, 2);
  EXPECT_EQ(r->score.activation, 2);
  ASSERT_EQ(r->topics.topic_terms.count, 2);
  EXPECT_EQ(r->topics.topic_terms.values[0], 3);
  EXPECT_EQ(
      std::string(r->topics.topic_name.text, static_cast<size_t>(r->topics.topic_name.length)),
      "t");
  // The next step keeps the stored list and clears the per-step fields.
  ASSERT_EQ(run("proc lxutil; control memloc='o1' release; run;"), 0) << s.all_lines();
  // Values out of range are statement errors.
  s.log.clear();
  EXPECT_GT(step("select reducep=101;"), 0);
  EXPECT_GT(step("factor sample=2;"), 0);
  EXPECT_GT(step("select reducen=0;"), 0);
  EXPECT_EQ(issued(537), 0);
}

}  // namespace
