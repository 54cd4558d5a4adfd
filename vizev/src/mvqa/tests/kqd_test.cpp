/*
 * Builds question-type dictionaries from a configuration of section files, and checks their
 * tables, their stored form and the reader's error messages. The KqdTest cases write small
 * hand-made sections into a temporary directory. The KqdFile cases use the fixture's complete
 * dictionary, save and load it, then assemble streams of versions 1 to 3 from separately written
 * pieces and pass them to read_kqd. Damaged streams are made from the same pieces, so their order
 * in a string must follow the stored order.
 */
#include "mvqa/kqd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvdt/path_tree.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvltk/treg.h"
#include "mvqa/qa_marks.h"
#include "mvqa/question_lei.h"
#include "mvqa/tests/kqd_fixture.h"
#include "mvqa/tests/qa_fixture.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_path.h"

namespace {

// Gives each test its own directory. rmdir removes only an empty directory, so whatever a test
// creates there must be listed in files_; file() does this for the texts it writes.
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
  // save_fso wrote this file without going through file(), so it is listed by hand for TearDown.
  files_.push_back(automaton);
  free_fso(who);
  // Only the first comma separates: "who,a,b" gives the key who and the value "a,b". The empty
  // value of the first who line does not survive, and the line without a comma gives no entry.
  const std::string strings = file("strings", "who,\nwho,a,b\nwhere,PLACE\nnocomma\n");
  // LEI_QUESTION names a file that is not there, which leaves question_rules null without failing
  // the build. Of the three template lines only WHO yields a template: one has an empty name, the
  // other an automaton that cannot be opened. The blank line and the one without a separator are
  // passed over.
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
  // The names come from below the first level, with an underscore added. "A/B/C" gives B_ and C_,
  // while A and D stand at the first level and give none.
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
  // QUESTION_TO_QUERY_CONSTRAINT is left out here. A missing required key fails the whole build,
  // unlike a section whose file cannot be read.
  const std::string three =
      file("three", "LEI_QUESTION:r\nQUESTION_TO_QUERY_STRING:s\nQUESTION_TO_FSO_TEMPLATE:t\n");
  EXPECT_EQ(build_kqd(three.c_str()), nullptr);
  EXPECT_EQ(build_kqd((dir_ + "/nothere").c_str()), nullptr);
  // Rules that did not load cannot be saved: refused with an error, no file.
  vizev_testing::recording_handler rec;
  const std::string out = dir_ + "/out.kqd";
  // The same four-key configuration that build_kqd accepted above: saving is stricter, as it needs
  // the rules to be loaded.
  EXPECT_FALSE(save_kqd(out.c_str(), four.c_str()));
  EXPECT_TRUE(rec.saw(MV_ERROR, "Question rules did not load: " + out + " cannot be saved\n"));
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

TEST_F(KqdTest, ReaderMessages) {
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_kqd((dir_ + "/nothere").c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, dir_ + "/nothere: cannot open file\n"));
  // The length is given because the literal contains zero bytes; without it the string would end
  // after the first one. The second word, 7, is the type that the message reports.
  const std::string other = file("other", std::string("\1\0\0\0\7\0\0\0", 8));
  EXPECT_EQ(load_kqd(other.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, other + ": incorrect file type (7)\n"));
  // The values just outside the known versions 1 to 3.
  for (uint32_t version : {0u, 4u}) {
    rec.clear();
    // Two header words, then the object's type and version. The header must carry KQD_TYPE, but
    // the object's own type word may differ: 12345 does not stop the reader from reaching the
    // version.
    const uint32_t words[] = {1, KQD_TYPE, 12345, version};
    const std::string p = file("v" + std::to_string(version),
                               std::string(reinterpret_cast<const char*>(words), sizeof words));
    EXPECT_EQ(load_kqd(p.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (" + std::to_string(version) + ")\n"));
  }
  // A known version whose rules are missing.
  rec.clear();
  // The stream ends right after an accepted version, so the first piece to fail is the question
  // rules.
  const uint32_t words[] = {1, KQD_TYPE, 12345, 3};
  const std::string p = file("v3", std::string(reinterpret_cast<const char*>(words), sizeof words));
  EXPECT_EQ(load_kqd(p.c_str()), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Bad question-type dictionary file: question rules"));
}

// The stored form of a text to text table, as the dictionary stores its
// query strings (a hash_string of 1,000 buckets with values, made static).
std::string text_table(const std::map<std::string, std::string>& table) {
  hash_string* t = new_hash_string(1000, 1);
  for (const auto& [key, value] : table) set_value_hash_string(t, key.c_str(), value.c_str());
  static_hash_string* s = hash_string_to_static(t);
  std::string bytes = stream_bytes::written([&](FILE* f) { write_static_hash_string(f, s); });
  free_static_hash_string(s, 0);
  free_hash_string(t);
  return bytes;
}

// The counterpart of text_table for template names: each key carries a number, the index of its
// template in the stored list, and the table is created without text values.
std::string name_table(const std::map<std::string, uint32_t>& table) {
  hash_string* t = new_hash_string(1000, 0);
  for (const auto& [key, value] : table) add_hash_string(t, key.c_str(), value);
  static_hash_string* s = hash_string_to_static(t);
  std::string bytes = stream_bytes::written([&](FILE* f) { write_static_hash_string(f, s); });
  free_static_hash_string(s, 0);
  free_hash_string(t);
  return bytes;
}

// Appends each word as its four bytes in the machine's own order, the same layout as the uint32_t
// arrays written out above.
std::string words(std::initializer_list<uint32_t> list) {
  std::string out;
  for (uint32_t w : list) out.append(reinterpret_cast<const char*>(&w), 4);
  return out;
}

// free_kqd takes a second argument, while the owner's deleter passes only the pointer.
void free_dict(kqd* d) { free_kqd(d, 0); }
using kqd_own = std::unique_ptr<kqd, free_fn<free_dict>>;

// The question type of "who does John Smith work for" under the
// dictionary's rules.
std::string question_type(const kqd* dict, const char* question) {
  // Case folding must be set before the extraction, since the question starts with capitals and
  // the classifiers hold lower-case keys. The facts are turned into strings before lei is freed;
  // the first one is returned, or an empty string when nothing was recognised.
  question_lei* lei = new_question_lei();
  kqd_fixture::fold_case(lei);
  set_lei_option(lei->options, 1);
  extract_facts_lei(lei->result, question, dict->question_rules, lei->options, lei->context);
  std::vector<std::string> facts = facts_fixture::facts_of(lei->result, dict->question_rules);
  free_question_lei(lei, 0);
  return facts.empty() ? "" : facts[0];
}

TEST(KqdFile, SavesLoadsAndReadsEveryVersion) {
  kqd_fixture::dictionary_files fs;
  const std::string path = fs.rules.path("kqd");
  ASSERT_TRUE(save_kqd(path.c_str(), fs.config.c_str()));
  // save_kqd built its own dictionary from the configuration. This second build gives an object in
  // memory to compare the file with.
  kqd_own built(build_kqd(fs.config.c_str()));
  ASSERT_NE(built, nullptr);
  ASSERT_NE(built->question_rules, nullptr);
  // The file: the header words 1 and 29874938, then the object (type and
  // version 3).
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The read stops at 1 MiB. A dictionary larger than that would arrive cut and fail the
  // comparison below, so the buffer must grow with the fixture.
  std::string bytes(1 << 20, '\0');
  bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
  fclose_file(f);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 16), words({1, KQD_TYPE, KQD_TYPE, 3}));
  // Drops the two header words of 4 bytes each, leaving what write_kqd produces and read_kqd
  // expects.
  const std::string object = bytes.substr(8);
  EXPECT_TRUE(stream_bytes::written([&](FILE* s) { ASSERT_EQ(write_kqd(s, built.get()), 1); }) ==
              object);

  kqd_own loaded(load_kqd(path.c_str()));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->query_strings, built->query_strings);
  EXPECT_EQ(loaded->query_strings.at("who"), "a,b");
  EXPECT_EQ(loaded->query_constraints,
            (std::map<std::string, std::string>{{"employer_of", "employee:$PERSON"}}));
  EXPECT_EQ(loaded->template_names, (std::map<std::string, uint32_t>{{"employer_of", 0}}));
  ASSERT_EQ(loaded->templates.size(), 1u);
  // The template is one path over the three words $PERSON, works and for, which takes 4 states.
  EXPECT_EQ(loaded->templates[0]->nb_states, 4u);
  ASSERT_NE(loaded->concept_tree, nullptr);
  EXPECT_EQ(loaded->concept_tree->count, built->concept_tree->count);
  // ORG is at the first level of the tree and therefore has no entry.
  EXPECT_EQ(loaded->leaf_names, (std::unordered_set<std::string>{"COMP_", "PLACE_", "CITY_"}));
  EXPECT_EQ(question_type(loaded.get(), "Who does John Smith work for?"),
            "employer_of(PERSON=John Smith)");
  EXPECT_EQ(question_type(loaded.get(), "Who does John Smith work for?"),
            question_type(built.get(), "Who does John Smith work for?"));
  // Written back, the loaded dictionary gives the same bytes.
  EXPECT_TRUE(stream_bytes::written([&](FILE* s) { write_kqd(s, loaded.get()); }) == object);

  // Versions 1 and 2: no query constraints, version 1 no concept tree, no
  // leaf names in either.
  const std::string rules =
      stream_bytes::written([&](FILE* s) { write_lei_data(s, built->question_rules); });
  const std::string strings = text_table(built->query_strings);
  const std::string templ =
      stream_bytes::written([&](FILE* s) { built->templates[0]->write(built->templates[0], s); });
  const std::string names = name_table(built->template_names);
  const std::string tree =
      stream_bytes::written([&](FILE* s) { write_path_tree(s, built->concept_tree); });
  // The pieces in the documented order make a version-3 object of the same
  // size (a template's alphabets may be written as references to what the
  // stream already holds, so the bytes themselves may differ) that reads to
  // the same dictionary.
  const std::string v3 = words({KQD_TYPE, 3}) + rules + strings +
                         text_table(built->query_constraints) + words({1}) + templ + names +
                         words({1}) + tree;
  EXPECT_EQ(v3.size(), object.size());
  kqd_own composed(stream_bytes::read_back(v3, read_kqd));
  ASSERT_NE(composed, nullptr);
  EXPECT_EQ(composed->query_constraints, built->query_constraints);
  EXPECT_EQ(composed->leaf_names, loaded->leaf_names);
  // Version 1 ends with the template names; not even a flag for the tree follows.
  const std::string v1 = words({KQD_TYPE, 1}) + rules + strings + words({1}) + templ + names;
  // The type word 77 shows that read_kqd, given an object without the file header, goes by the
  // version and accepts another type. The 1 before the tree is the flag saying that one follows.
  const std::string v2 =
      words({77, 2}) + rules + strings + words({1}) + templ + names + words({1}) + tree;
  for (const std::string* form : {&v1, &v2}) {
    kqd_own old(stream_bytes::read_back(*form, read_kqd));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->query_strings, built->query_strings);
    EXPECT_TRUE(old->query_constraints.empty());
    EXPECT_TRUE(old->leaf_names.empty());
    EXPECT_EQ(old->template_names, built->template_names);
    // form points at one of the two strings, so the comparison is true only on the version-2 pass,
    // the one with a tree.
    EXPECT_EQ(old->concept_tree != nullptr, form == &v2);
  }
  // A version-2 file without a tree ends with the flag 0.
  kqd_own no_tree(stream_bytes::read_back(
      words({KQD_TYPE, 2}) + rules + strings + words({1}) + templ + names + words({0}), read_kqd));
  ASSERT_NE(no_tree, nullptr);
  EXPECT_EQ(no_tree->concept_tree, nullptr);

  // Only the four required keys: no tree, the file ends with the flag 0.
  const std::string four =
      fs.write(fs.config_text.substr(0, fs.config_text.find("BUILD_CONCEPTS_TREE:")));
  const std::string four_path = fs.rules.path("four.kqd");
  ASSERT_TRUE(save_kqd(four_path.c_str(), four.c_str()));
  FILE* g = fopen(four_path.c_str(), "rb");
  ASSERT_NE(g, nullptr);
  std::string four_bytes(1 << 20, '\0');
  four_bytes.resize(fread(four_bytes.data(), 1, four_bytes.size(), g));
  fclose_file(g);
  ASSERT_GE(four_bytes.size(), 4u);
  EXPECT_EQ(four_bytes.substr(four_bytes.size() - 4), words({0}));
  kqd_own four_loaded(load_kqd(four_path.c_str()));
  ASSERT_NE(four_loaded, nullptr);
  EXPECT_EQ(four_loaded->concept_tree, nullptr);
  EXPECT_TRUE(four_loaded->leaf_names.empty());
  EXPECT_EQ(four_loaded->query_constraints, built->query_constraints);
}

TEST(KqdFile, RefusesCutAndDamagedFiles) {
  kqd_fixture::dictionary_files fs;
  kqd_own built(build_kqd(fs.config.c_str()));
  ASSERT_NE(built, nullptr);
  const std::string object =
      stream_bytes::written([&](FILE* s) { ASSERT_EQ(write_kqd(s, built.get()), 1); });
  vizev_testing::recording_handler rec;
  // Tries each cut in the first 64 bytes, then steps by 61, then by 1 again near the end. A step
  // from size - 64 at the latest lands on size - 3, so the last cuts are tried too. As 61 is odd,
  // the steps 64, 125, 186 and 247 fall on all four positions within a 4-byte word.
  for (size_t cut = 0; cut < object.size(); cut += cut < 64 || cut + 64 > object.size() ? 1 : 61)
    EXPECT_EQ(kqd_own(stream_bytes::read_back(object.substr(0, cut), read_kqd)), nullptr) << cut;
  // A template name past the templates; a second template count beyond the
  // bytes left.
  const std::string rules =
      stream_bytes::written([&](FILE* s) { write_lei_data(s, built->question_rules); });
  const std::string strings = text_table(built->query_strings);
  const std::string templ =
      stream_bytes::written([&](FILE* s) { built->templates[0]->write(built->templates[0], s); });
  // Version 1 keeps the damaged streams short: after the strings come only the template count, the
  // templates and their names.
  const std::string head = words({KQD_TYPE, 1}) + rules + strings;
  rec.clear();
  // One template is stored, so 0 is the only valid index and 1 is just past the end.
  EXPECT_EQ(kqd_own(stream_bytes::read_back(
                head + words({1}) + templ + name_table({{"employer_of", 1}}), read_kqd)),
            nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Bad question-type dictionary file: template names"));
  rec.clear();
  // The count claims a million templates while the bytes of one follow, and the reader must refuse
  // it under the templates' message.
  EXPECT_EQ(kqd_own(stream_bytes::read_back(head + words({1000000}) + templ, read_kqd)), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Bad question-type dictionary file: templates"));
  // The same bytes with the right count read.
  EXPECT_NE(kqd_own(stream_bytes::read_back(
                head + words({1}) + templ + name_table({{"employer_of", 0}}), read_kqd)),
            nullptr);
}

}  // namespace
