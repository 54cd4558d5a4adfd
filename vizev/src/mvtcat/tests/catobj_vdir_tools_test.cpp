// Category directory tools: topic folders (with refused ids), sub-category
// lists, escaped index pages, rule and testbench files, and the line sort.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/base.h"
#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/mcatobj.h"
#include "mvtcat/catrules/mcatobj_build.h"
#include "mvtcat/catrun/mcatobj_io.h"
#include "mvtcat/catrun/vdir_tools.h"
#include "mvtcat/tests/catmatch_fixture.h"
#include "mvtcat/tests/catrules_fixture.h"
#include "testing/recording_handler.h"

namespace {

// The tools under test write below root, a folder inside the temporary directory. Anything that
// gets out of root therefore lands where a test can look for it, and the leftover check can list
// the whole directory.
struct catobj_vdir_tools : catrules_test::files {
  std::string root;
  void SetUp() override {
    // This override hides the base version, so the base setup must be called by hand; the object
    // build below relies on its tokenizer_path.
    catrules_test::files::SetUp();
    root = dir.file("root");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
  }
  // The status of the read is dropped, so an unreadable file shows up as missing lines in the
  // comparison that follows.
  std::vector<std::string> read(const std::string& path) {
    std::vector<std::string> lines;
    catmatch::read_lines_quiet(path.c_str(), &lines);
    return lines;
  }
  // Puts a newline after each line, whether or not the file ended in one. Comparisons through this
  // helper therefore check the lines and not the final line end.
  std::string text(const std::string& path) {
    std::string out;
    for (const std::string& l : read(path)) out += l + "\n";
    return out;
  }
};

TEST_F(catobj_vdir_tools, TopicFoldersAndRefusedIds) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(make_topic_dirs_vdir(root.c_str(), "A/B"), 1);
  struct stat st {};
  ASSERT_EQ(::stat((root + "/A/B").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0022, 0u);  // never writable by others
  // Repeating the call on existing folders counts as success, so callers need not check for them
  // first.
  EXPECT_EQ(make_topic_dirs_vdir(root.c_str(), "A/B"), 1);
  // The working directory is left alone.
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(cwd, after);
  vizev_testing::recording_handler handler;
  // The list covers an empty id, a parent step alone and in the middle, an absolute path, an empty
  // level, and a dot as first and as last level.
  for (const char* bad : {"", "..", "A/../..", "/etc", "A//B", "./A", "A/."}) {
    EXPECT_EQ(make_topic_dirs_vdir(root.c_str(), bad), 0) << bad;
  }
  EXPECT_TRUE(handler.saw(MV_ERROR, "Refused topic id \"..\".\n"));
  // A level that is a symbolic link out of the root is refused.
  ASSERT_EQ(::symlink(dir.path().c_str(), (root + "/out").c_str()), 0);
  // The link leads to the parent of root, so following it would create x there. The stat below
  // looks in exactly that place.
  EXPECT_EQ(make_topic_dirs_vdir(root.c_str(), "out/x"), 0);
  EXPECT_NE(::stat((dir.path() + "/x").c_str(), &st), 0);
  // A file in the way cannot become a folder.
  FILE* f = std::fopen((root + "/file").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(make_topic_dirs_vdir(root.c_str(), "file/x"), 0);
  EXPECT_TRUE(handler.saw(MV_ERROR));
}

TEST_F(catobj_vdir_tools, SubcatsPagesRulesAndTestbench) {
  // Top names one sub-category by narrow and one by symbolic, plus a narrow without a resource.
  // The second id holds characters that need escaping in a page, and the third tries to leave
  // root.
  const std::string structure =
      write("s.rdf", {"<Topic r:id=\"Top\">", "<narrow r:resource=\"Top/Arts_<b>\"/>",
                      "<symbolic r:resource=\"Top/Sci/Math/Algebra\"/>", "<narrow>", "</Topic>",
                      "<Topic r:id=\"Top/Arts_<b>\">", "<Keywords>paint, brush</Keywords>",
                      "<Rules type=\"BOOLEAN\">", "\"paint\"", "\"brush\"", "</Rules>",
                      "<Ratio p=\"50\"/>", "<Testbench>", "doc one", "doc two", "</Testbench>",
                      "</Topic>", "<Topic r:id=\"../escape\">", "</Topic>"});
  vizev_testing::recording_handler handler;
  // The third topic's id is refused after the first two were written.
  EXPECT_EQ(write_subcats_vdir(root.c_str(), structure.c_str()), 0);
  EXPECT_TRUE(handler.saw(MV_ERROR, "Refused topic id \"../escape\".\n"));
  // The label is the last level of the path, and a symbolic entry gets an "@" behind it. The
  // narrow element without a resource adds no line.
  EXPECT_EQ(text(root + "/Top/subcats.txt"),
            "TOPIC:Top\nArts_<b>:Top/Arts_<b>\nAlgebra@:Top/Sci/Math/Algebra\n");
  EXPECT_EQ(text(root + "/Top/Arts_<b>/subcats.txt"), "TOPIC:Top/Arts_<b>\n");
  struct stat st {};
  EXPECT_NE(::stat(dir.file("escape").c_str(), &st), 0);

  // The page: texts escaped, links quoted and encoded.
  FILE* docs = std::fopen((root + "/Top/docs.txt").c_str(), "w");
  ASSERT_NE(docs, nullptr);
  std::fputs("a&b.txt\n", docs);
  std::fclose(docs);
  // The page is made from the files in the folder, so subcats.txt and docs.txt must be in place
  // before this call.
  ASSERT_EQ(write_index_page_vdir((root + "/Top").c_str(), 1), 1);
  const std::string page = text(root + "/Top/index.html");
  EXPECT_NE(page.find("<title>Top  Top</title>"), std::string::npos);
  // One name is encoded in two ways: in the link "<" becomes %3C, in the text it becomes &lt;. The
  // underscore turns into a space in the text only.
  EXPECT_NE(page.find("<a href=\"Arts_%3Cb%3E/index.html\">Arts &lt;b&gt;</a>"), std::string::npos);
  EXPECT_NE(page.find("<p>Document: a&amp;b.txt</p>"), std::string::npos);
  // The first "<b>" in the page must be the one that opens "<b>Category". Had the name been put in
  // raw ahead of it, the two positions would differ.
  EXPECT_EQ(page.find("<b>"), page.find("<b>Category"));
  EXPECT_EQ(write_index_page_vdir((root + "/none").c_str(), 0), 0);
  EXPECT_TRUE(handler.saw(MV_ERROR, "Directory does not exist : " + root + "/none\n"));

  // Rules: the ratio of <Ratio p="50"> is 50.
  EXPECT_EQ(write_keyword_rules_vdir(structure.c_str(), root.c_str()), 1);
  EXPECT_EQ(text(root + "/Top/Arts_<b>/rule.txt"),
            "CATEGORY:Top/Arts_<b>\nRatio:50\n\"paint\"\n\"brush\"\nENDCATEGORY\n");
  EXPECT_EQ(text(root + "/categ_keywords"), "Top/Arts_<b> -- paint, brush\n");
  EXPECT_EQ(write_testbench_vdir(structure.c_str(), root.c_str()), 1);
  EXPECT_EQ(text(root + "/Top/Arts_<b>/testbench.txt"), "doc one\ndoc two\n");
  // Arts_<b> qualifies because its subcats.txt holds only the TOPIC line and it has a rule file.
  // Top lists two sub-categories and has no rule.txt, so it gives 0.
  EXPECT_EQ(is_leaf_with_rules_vdir((root + "/Top/Arts_<b>/subcats.txt").c_str(),
                                    (root + "/Top/Arts_<b>/rule.txt").c_str()),
            1);
  EXPECT_EQ(is_leaf_with_rules_vdir((root + "/Top/subcats.txt").c_str(),
                                    (root + "/Top/rule.txt").c_str()),
            0);
}

TEST_F(catobj_vdir_tools, SortAndFindValue) {
  // The input has an empty line, a duplicate, a negative number and a line that is no number. The
  // empty line is missing from both sorted results.
  const std::string in = write("in.txt", {"9 x", "", "10 y", "-1 z", "9 x", "b"});
  const std::string out = dir.file("out.txt");
  ASSERT_EQ(sort_lines_file_vdir(out.c_str(), in.c_str(), 0, 0, 1), 1);
  // Numerically ascending as unsigned numbers: "b" reads as 0, -1 as the
  // largest.
  EXPECT_EQ(read(out), (std::vector<std::string>{"b", "9 x", "9 x", "10 y", "-1 z"}));
  // With these flags the duplicate "9 x" is dropped. The expected list is also the falling order
  // by first character: b (98), 9 (57), 1 (49), - (45).
  ASSERT_EQ(sort_lines_file_vdir(out.c_str(), in.c_str(), 1, 1, 0), 1);
  EXPECT_EQ(read(out), (std::vector<std::string>{"b", "9 x", "10 y", "-1 z"}));
  // Equal lines compare as 1, or as 0 once the first flag is set.
  EXPECT_EQ(compare_lines_vdir("a", "a", 0, 0), 1);
  EXPECT_EQ(compare_lines_vdir("a", "a", 1, 0), 0);
  FILE* f = std::fopen(in.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string value;
  // The search text is matched at the start of a line and the value is what follows it: "10 "
  // finds "10 y" and gives "y". A miss empties the value left by the call before.
  EXPECT_EQ(find_value_vdir(&value, "10 ", f), 1);
  EXPECT_EQ(value, "y");
  EXPECT_EQ(find_value_vdir(&value, "zz", f), 0);
  EXPECT_EQ(value, "");
  std::fclose(f);
}

TEST_F(catobj_vdir_tools, FilingDocumentsUnderCategories) {
  std::string base = write("c.txt", {"1:motor:(OR,\"engine\")", "2:fruit:(OR,\"apple\")"});
  mcatobj_own o(build_mcatobj(base.c_str(), tokenizer_path.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 0, 2, 0, nullptr, nullptr,
                              nullptr, nullptr, 0, nullptr, nullptr, nullptr, "*", 0, nullptr,
                              nullptr, nullptr, 0, nullptr));
  ASSERT_TRUE(o);
  const std::string object_path = dir.file("c.mco");
  FILE* f = std::fopen(object_path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(save_mcatobj(f, o.get()), 1);
  // Closing flushes the object to disk, which must happen before categorize_documents_vdir opens
  // it by path.
  std::fclose(f);
  const std::string d1 = write("d1.txt", {"An engine and an apple."});
  const std::string d2 = write("d2.txt", {"Another engine."});
  // The third document does not exist. The run still returns 1 and files the other two.
  const std::string list = write("list.txt", {d1, d2, dir.file("missing.txt")});
  ASSERT_EQ(categorize_documents_vdir(root.c_str(), object_path.c_str(), list.c_str(), 0), 1);
  // d2 stands ahead of d1 although the list names d1 first: the paths come in falling order, as d3
  // before d1 does after the merge.
  EXPECT_EQ(read(root + "/motor/docs.txt"), (std::vector<std::string>{d2, d1}));
  EXPECT_EQ(read(root + "/fruit/docs.txt"), (std::vector<std::string>{d1}));
  // Adding merges the new documents with the old list.
  const std::string d3 = write("d3.txt", {"apple pie"});
  const std::string more = write("more.txt", {d3});
  ASSERT_EQ(categorize_documents_vdir(root.c_str(), object_path.c_str(), more.c_str(), 1), 1);
  EXPECT_EQ(read(root + "/fruit/docs.txt"), (std::vector<std::string>{d3, d1}));
  // Nothing is left in the working directory or beside the inputs.
  EXPECT_EQ(catmatch_test::listing(dir.path()),
            "c.mco\nc.txt\nd1.txt\nd2.txt\nd3.txt\nlist.txt\nmore.txt\nroot\nwords.tkzo\n");

  vizev_testing::recording_handler handler;
  // A well-formed first line does not save the file: the second line lacks the FILENAME tags, so
  // the call returns 0.
  const std::string bad = write("bad.txt", {"motor<FILENAME>x</FILENAME>", "no tags here"});
  FILE* in = std::fopen(bad.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(write_category_docs_vdir(root.c_str(), in, 0), 0);
  std::fclose(in);
  EXPECT_TRUE(handler.saw(MV_ERROR, "Invalid format in sorted categorization file.\n"));
  // The category name becomes a folder below root, so this one would land beside root. The stat
  // below confirms that nothing was made there.
  const std::string escape = write("escape.txt", {"../out<FILENAME>x</FILENAME>"});
  in = std::fopen(escape.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(write_category_docs_vdir(root.c_str(), in, 0), 0);
  std::fclose(in);
  struct stat st {};
  EXPECT_NE(::stat(dir.file("out").c_str(), &st), 0);
  EXPECT_EQ(categorize_documents_vdir(root.c_str(), dir.file("none.mco").c_str(), list.c_str(), 0),
            0);
  std::string elements;
  EXPECT_EQ(read_document_elements_vdir(&elements, dir.file("none.xml").c_str()), 0);
  EXPECT_TRUE(handler.saw(MV_ERROR, "Document not found: " + dir.file("none.xml") + "\n"));
  const std::string doc =
      write("doc.xml", {"<x><source>S</source> <headline>H</headline>", "<pubdate>2006</pubdate>"});
  // The three elements are joined in document order. The outer tag, the space and the line break
  // between them are left out.
  EXPECT_EQ(read_document_elements_vdir(&elements, doc.c_str()), 1);
  EXPECT_EQ(elements, "<source>S</source><headline>H</headline><pubdate>2006</pubdate>");
}

// Only neighbouring lines with the same key are counted together, so the later "Key;b" opens a
// second Key block and three blocks are written. In the first block a is counted twice and b once.
// The line with an empty key gives no block.
TEST_F(catobj_vdir_tools, RelatedTopics) {
  const std::string list =
      write("related.txt", {"Key;a;b", "Key;a", ";skipped", "Other;c", "Key;b"});
  const std::string out = dir.file("related_out.txt");
  FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(write_related_topics_vdir(f, list.c_str()), 3);
  // The file must be closed before it is read back, and it then serves as the input of
  // write_topic_relations_vdir.
  std::fclose(f);
  EXPECT_EQ(text(out),
            "TOPIC:Key\na::2\nb::1\n___END___\nTOPIC:Other\nc::1\n___END___\n"
            "TOPIC:Key\nb::1\n___END___\n");
  // One leaf topic with descriptors, one rule file without.
  const std::string structure = write(
      "s.rdf", {"<Topic r:id=\"Top/Leaf\">", "</Topic>", "<Topic r:id=\"Top/Bare\">", "</Topic>"});
  // The folders come first because write_lines puts files into them.
  ASSERT_EQ(make_topic_dirs_vdir(root.c_str(), "Top/Leaf"), 1);
  ASSERT_EQ(make_topic_dirs_vdir(root.c_str(), "Top/Bare"), 1);
  catmatch::write_lines((root + "/Top/Leaf/subcats.txt").c_str(), "t", {"TOPIC:Top/Leaf"});
  // The descriptors "ke" and "oth" are beginnings of the keys "Key" and "Other" in lower case, and
  // they select the blocks of both.
  catmatch::write_lines((root + "/Top/Leaf/rule.txt").c_str(), "t", {"_des:\"ke\" _des:\"oth\""});
  catmatch::write_lines((root + "/Top/Bare/subcats.txt").c_str(), "t", {"TOPIC:Top/Bare"});
  catmatch::write_lines((root + "/Top/Bare/rule.txt").c_str(), "t", {"\"x\""});
  ASSERT_EQ(write_topic_relations_vdir(structure.c_str(), out.c_str(), root.c_str()), 1);
  // Counts are summed over the selected blocks: a has 2 from the first Key block, b has 1+1=2 from
  // both Key blocks, c has 1 from Other. A rule without descriptors gives the single line "0:".
  EXPECT_EQ(text(root + "/Top/Leaf/topics.txt"), "2:a\n2:b\n1:c\n");
  EXPECT_EQ(text(root + "/Top/Bare/topics.txt"), "0:\n");
}

}  // namespace
