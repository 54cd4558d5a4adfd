// The category directory structure file: its two forms, multi-line values,
// the category list made from it, and the category object it builds, which
// categorizes a four-sentence text into hand-computed categories.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrun/mcat_context.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/catrun/mcatobj_result.h"
#include "mvtcat/catrun/vdir_tree.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

// Only fruit carries a Ratio element, so the tests can tell a topic's own value from the one
// filled in: fruit comes out as 50, motor and animal as 10. The animal rule is split inside its
// brackets, which makes it the case for joining lines.
const std::vector<std::string> kStructure = {
    "<MorvantaDirectoryStructureV2>",
    "<DefaultCategoryBias>0</DefaultCategoryBias>",
    "<Topic>",
    "<StringID>motor</StringID>",
    "<Rules type=\"boolean\">(AND,\"engine\",\"wheel\")</Rules>",
    "</Topic>",
    "<Topic>",
    "<StringID>fruit</StringID>",
    "<Ratio p=\"50\"/>",
    "<Rules type=\"boolean\">(OR,\"apple\",\"pear\",\"plum\")</Rules>",
    "</Topic>",
    "<Topic>",
    "<StringID>animal</StringID>",
    "<Rules type=\"boolean\">",
    "(AND,(SENT,\"big\",\"dog\"),(DIST_2,\"red\",\"fox\"),",
    "(NOTIN,\"dog\",\"hot dog\"))",
    "</Rules>",
    "</Topic>",
};

// Adds a whole-file reader to the shared fixture, whose write, dir and tokenizer_path the tests
// use for their input files.
struct catobj_vdir : catrules_test::files {
  // Returns an empty string when the file cannot be opened, so a missing intermediate file shows
  // as a failed comparison and not as a crash. Binary mode keeps the line ends exactly as written.
  static std::string read_file(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      // fread gives 0 at the end of the file and also on a read error. Appending exactly n bytes
      // keeps a short last block free of leftovers from the block before.
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }
};

TEST_F(catobj_vdir, ThreeTopicsCategorizeAFourSentenceText) {
  const std::string path = write("topics.xml", kStructure);
  // The animal rule has a SENT operator, which needs sentence borders. This tokenizer splits at
  // full stops and reaches the rule set as sentence_tokenizer.
  const std::string sentences = separator_tokenizer("stops.stkz", {"."});
  mcatobj_own o(build_mcatobj_from_vdir(path.c_str(), nullptr, nullptr, nullptr,
                                        tokenizer_path.c_str(), nullptr, nullptr, sentences.c_str(),
                                        10, 0, nullptr, nullptr));
  // The checks below dereference the object, so a failed build has to end the test here.
  ASSERT_TRUE(o);
  ASSERT_EQ(o->category_count, 3u);
  ASSERT_NE(o->rules->sentence_tokenizer, nullptr);
  // The intermediate files stay beside the structure file, in the forms the
  // category object build reads.
  EXPECT_EQ(catmatch_test::listing(dir.path()),
            "stops.stkz\ntopics.xml\ntopics.xml.query\ntopics.xml.thsrs\ntopics.xml.tmpdir1\n"
            "topics.xml.tmpdir2\ntopics.xml.tmpdir2.wt\nwords.tkzo\n");
  // This form still has the line break inside the animal rule. The next one, .tmpdir2, puts each
  // rule on one line behind its position and name, counting from 0.
  EXPECT_EQ(read_file(path + ".tmpdir1"),
            "CATEGORY:motor\nRatio:10\n(AND,\"engine\",\"wheel\")\nENDCATEGORY\n"
            "CATEGORY:fruit\nRatio:50\n(OR,\"apple\",\"pear\",\"plum\")\nENDCATEGORY\n"
            "CATEGORY:animal\nRatio:10\n(AND,(SENT,\"big\",\"dog\"),(DIST_2,\"red\",\"fox\"),\n"
            "(NOTIN,\"dog\",\"hot dog\"))\nENDCATEGORY\n");
  EXPECT_EQ(read_file(path + ".tmpdir2"),
            "0:motor:(AND,\"engine\",\"wheel\")\n1:fruit:(OR,\"apple\",\"pear\",\"plum\")\n"
            "2:animal:(AND,(SENT,\"big\",\"dog\"),(DIST_2,\"red\",\"fox\"),(NOTIN,\"dog\","
            "\"hot dog\"))\n");

  // One result and one context serve the four scoring methods below, so each run must replace the
  // ranking that the run before it left.
  mcatobj_result_own result(new_mcatobj_result());
  mcatobj_context_own context(new_mcatobj_context());
  // Token numbers: motor's hits at 1 and 4; fruit's at 6, 10 and 13;
  // animal's at 15, 16, 19, 20 and 22 (24 tokens, sentences at full stops).
  const char* text =
      "The engine and the wheel. An apple fell on a pear and an apple. "
      "The red fox saw a big dog. A dog barked.";
  using ranking = std::vector<std::pair<std::string, float>>;
  // Method 0 scores nothing and keeps the category order; the others rank by falling score. The
  // method 2 values equal the hits summed over a rule's terms: motor 1+1=2, fruit 2+1+0=3. For
  // animal, "dog" occurs twice and stands in both SENT and NOTIN, so big 1, dog 2, red 1, fox 1,
  // dog 2 and "hot dog" 0 give 7.
  const std::pair<int32_t, ranking> cases[] = {
      {0, {{"motor", 0}, {"fruit", 0}, {"animal", 0}}},
      {1, {{"fruit", 4.0F / 3.0F}, {"motor", 2.0F / 3.0F}, {"animal", 7.0F / 12.0F}}},
      {2, {{"animal", 7}, {"fruit", 3}, {"motor", 2}}},
      {3, {{"animal", 8}, {"fruit", 3}, {"motor", 1}}},
  };
  for (const auto& [method, want] : cases) {
    SCOPED_TRACE(method);
    set_scoring_method_mcatobj_options(context->options, method);
    const uint32_t n =
        categorize_text_mcatobj(result.get(), text, o.get(), context->options, context.get());
    // A differing count must stop the test, because the loop indexes want by the returned count.
    ASSERT_EQ(n, want.size());
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_STREQ(get_name_mcatobj_result(result.get(), i), want[i].first.c_str());
      EXPECT_FLOAT_EQ(get_score_mcatobj_result(result.get(), i), want[i].second);
    }
  }
}

// Without the V2 header line a topic takes its name from r:id, and its StringID is ignored.
TEST_F(catobj_vdir, FirstFormAndMultiLineValues) {
  // The input mixes in harder spellings: a lower-case ratio tag that is not self-closed, values
  // running over several lines, and a CategoryBias after the last topic. That final 9 must not
  // reach a topic, and the first one keeps its 0.5.
  const std::string path = write(
      "first.xml", {"<DefaultField>body</DefaultField>", "<ConceptsFile>c.txt</ConceptsFile>",
                    "<UseClassifier/>", "<Topic r:id=\"Top:Arts\">", "<StringID>ignored</StringID>",
                    "<ratio p=\"50\">", "<CategoryBias>0.5</CategoryBias>", "<Rules type=\"x\">",
                    "\"a\",\"b\"", "-\"c\"", "</Rules>", "<Thesaurus>one", "two</Thesaurus>",
                    "</Topic>", "<Topic r:id=\"Top/NoRules\">", "<Query>q1,q2</Query>", "</Topic>",
                    "<CategoryBias>9</CategoryBias>"});
  vdir_tree tree;
  ASSERT_EQ(parse_xml_vdir_tree(&tree, path.c_str()), 1);
  EXPECT_EQ(tree.default_field, "body");
  EXPECT_EQ(tree.concepts_file, "c.txt");
  EXPECT_EQ(tree.use_classifier, 1);
  ASSERT_EQ(tree.topics.size(), 2u);
  const vdir_topic& t = tree.topics[0];
  // The colon of the id is replaced because category list lines use colons between number, name
  // and rule. The slash in the second id stays as it is.
  EXPECT_EQ(t.name, "Top__MV_COLON__Arts");
  EXPECT_EQ(t.ratio, 50);
  EXPECT_FLOAT_EQ(t.category_bias, 0.5F);
  EXPECT_FLOAT_EQ(t.relevancy_bias, 1.0F);
  // Lines of a value are joined by a newline, with none added at either end, so the two rule lines
  // can still be told apart later.
  EXPECT_EQ(t.rules, "\"a\",\"b\"\n-\"c\"");
  EXPECT_EQ(t.thesaurus, "one\ntwo");
  EXPECT_EQ(tree.topics[1].name, "Top/NoRules");
  EXPECT_EQ(tree.topics[1].query, "q1,q2");
  EXPECT_EQ(tree.names, (std::vector<std::string>{"Top__MV_COLON__Arts", "Top/NoRules"}));
  // The recorder has to exist before the failing parse, or the error message would not be caught.
  vizev_testing::recording_handler handler;
  vdir_tree* none = new_vdir_tree();
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->topics.empty());
  EXPECT_EQ(none->default_category_bias, 0);
  EXPECT_EQ(parse_xml_vdir_tree(none, dir.file("missing.xml").c_str()), 0);
  EXPECT_TRUE(handler.saw(0, dir.file("missing.xml") + ": cannot open file\n"));
  free_vdir_tree(none);
}

// A rule line whose brackets balance becomes an entry of its own, so category a appears twice
// under number 0. Lines with an open bracket are joined until it closes, as in b. ENDCATEGORY ends
// an entry even when its bracket is still open, as in c. Ratio lines are left out.
TEST(CatobjVdirList, EveryRuleLineIsKept) {
  const std::vector<std::string> file = {"CATEGORY:a",  "Ratio:10",    "\"x\",\"y\"",
                                         "-\"z\"",      "ENDCATEGORY", "CATEGORY:b",
                                         "Ratio:10",    "(AND,\"p\",", "(OR,\"q\",\"r\"))",
                                         "ENDCATEGORY", "CATEGORY:c",  "(OR,\"open\",",
                                         "ENDCATEGORY"};
  EXPECT_EQ(plain_category_list(file),
            (std::vector<std::string>{"0:a:\"x\",\"y\"", "0:a:-\"z\"",
                                      "1:b:(AND,\"p\",(OR,\"q\",\"r\"))", "2:c:(OR,\"open\","}));
}

TEST_F(catobj_vdir, WrittenObjectAndMissingStemmingData) {
  const std::string path = write("topics.xml", kStructure);
  std::string bytes = stream_bytes::written([&](FILE* f) {
    EXPECT_EQ(
        write_mcatobj_from_vdir(f, path.c_str(), nullptr, nullptr, nullptr, tokenizer_path.c_str(),
                                nullptr, nullptr, nullptr, 10, 0, nullptr, nullptr),
        1);
  });
  // read_mcatobj is given the stream from byte 8 on. substr throws if fewer than 8 bytes were
  // written, so an almost empty output cannot pass unnoticed.
  FILE* f = stream_bytes::stream_of(bytes.substr(8));
  ASSERT_NE(f, nullptr);
  mcatobj_own o(read_mcatobj(f));
  // The stream is closed before the object is examined, so the object must hold its data in memory
  // by then.
  std::fclose(f);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->category_count, 3u);
  // Stemming data that does not open stops the build.
  vizev_testing::recording_handler handler;
  // The mcatobj_own wrapper frees the object should the build succeed against expectation.
  EXPECT_FALSE(
      mcatobj_own(build_mcatobj_from_vdir(path.c_str(), "p", "c", "t", tokenizer_path.c_str(),
                                          nullptr, nullptr, nullptr, 10, 1, nullptr, nullptr)));
  EXPECT_TRUE(handler.saw(0, "Unable to open stemming data.\n"));
}

}  // namespace
