#include "mvqa/kqd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mvdt/path_tree.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/treg.h"
#include "mvqa/qa_marks.h"
#include "mvqa/tests/qa_fixture.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

class KqdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vizev_testing::temp_path("kqd");
    mkdir(dir_.c_str(), 0700);
  }
  void TearDown() override {
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  std::string file(const std::string& name, const std::string& text) {
    const std::string p = dir_ + "/" + name;
    qa_fixture::write_text(p, text);
    files_.push_back(p);
    return p;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(KqdTest, BuildsItsSections) {
  FSOBJECT* who = regex_to_fsobject("who", nullptr, nullptr, nullptr);
  ASSERT_NE(who, nullptr);
  const std::string automaton = dir_ + "/who.fso";
  ASSERT_EQ(save_fso(automaton.c_str(), who), 1);
  files_.push_back(automaton);
  free_fso(who);
  const std::string strings = file("strings", "who,\nwho,a,b\nwhere,PLACE\nnocomma\n");
  const std::string config =
      file("kqd.config",
           "LEI_QUESTION:" + dir_ + "/rules\nQUESTION_TO_QUERY_STRING:" + strings +
               "\nQUESTION_TO_FSO_TEMPLATE:" +
               file("templates", "WHO," + automaton + "\n,x\nBAD,/nothere\n") +
               "\nQUESTION_TO_QUERY_CONSTRAINT:" + file("constraints", "who,c1\n") +
               "\nno separator line\n\nBUILD_CONCEPTS_TREE:" + file("tree", "A/B/C\n\nD\n"));
  kqd* dict = build_kqd(config.c_str());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->query_strings,
            (std::map<std::string, std::string>{{"who", "a,b"}, {"where", "PLACE"}}));
  EXPECT_EQ(dict->query_constraints.at("who"), "c1");
  ASSERT_EQ(dict->templates.size(), 1u);
  EXPECT_EQ(dict->template_names.at("WHO"), 0u);
  ASSERT_NE(dict->concept_tree, nullptr);
  compute_leaf_names_kqd(dict);
  EXPECT_EQ(dict->leaf_names, (std::unordered_set<std::string>{"B_", "C_"}));
  EXPECT_EQ(dict->question_rules, nullptr);
  free_kqd(dict, 0);
  // Only the first ":" separates; the four required keys only: no tree.
  const std::string colon = file("a:b", "who,x\n");
  const std::string four = file("four", "LEI_QUESTION:r\nQUESTION_TO_QUERY_STRING:" + colon +
                                            "\nQUESTION_TO_FSO_TEMPLATE:t\n"
                                            "QUESTION_TO_QUERY_CONSTRAINT:c\n");
  dict = build_kqd(four.c_str());
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->query_strings.at("who"), "x");
  EXPECT_EQ(dict->concept_tree, nullptr);
  free_kqd(dict, 0);
  const std::string three =
      file("three", "LEI_QUESTION:r\nQUESTION_TO_QUERY_STRING:s\nQUESTION_TO_FSO_TEMPLATE:t\n");
  EXPECT_EQ(build_kqd(three.c_str()), nullptr);
  EXPECT_EQ(build_kqd((dir_ + "/nothere").c_str()), nullptr);
  // Saving needs the question rules: refused with a clear error, no file.
  vizev_testing::recording_handler rec;
  const std::string out = dir_ + "/out.kqd";
  EXPECT_FALSE(save_kqd(out.c_str(), four.c_str()));
  EXPECT_TRUE(rec.saw(
      MV_ERROR, "Question rules are not available in this build: " + out + " cannot be saved\n"));
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(KqdTest, ReaderMessages) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_kqd((dir_ + "/nothere").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, dir_ + "/nothere: cannot open file\n"));
  const std::string other = file("other", std::string("\1\0\0\0\7\0\0\0", 8));
  EXPECT_EQ(load_kqd(other.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, other + ": incorrect file type (7)\n"));
  struct row {
    uint32_t version;
    const char* message;
  } rows[] = {{1, "Question rules are not available in this build\n"},
              {2, "Question rules are not available in this build\n"},
              {3, "Question rules are not available in this build\n"},
              {4, "Unknown version (4)\n"}};
  for (const row& r : rows) {
    rec.clear();
    const uint32_t words[] = {1, KQD_TYPE, 12345, r.version};
    const std::string p = file("v" + std::to_string(r.version),
                               std::string(reinterpret_cast<const char*>(words), sizeof words));
    EXPECT_EQ(load_kqd(p.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.version;
  }
}

}  // namespace
