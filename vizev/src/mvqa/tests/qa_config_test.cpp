// The per-collection configuration and question terms over the fixture
// collection.
#include "mvqa/qa_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mvqa/syndic.h"
#include "mvqa/syndic_question.h"
#include "mvqa/term_list.h"
#include "mvqa/tests/qa_fixture.h"
#include "mvstd/p_catch.h"
#include "mvtcat/catrules/language_pkg.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

std::string diag_text;
void to_diag_text(const char* text) { diag_text += text; }

class QaConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vizev_testing::temp_path("qacfg");
    mkdir(dir_.c_str(), 0700);
    c_ = qa_fixture::make_collection(dir_);
    diag_text.clear();
    set_p_diag(to_diag_text);
  }
  void TearDown() override {
    set_p_diag(nullptr);
    for (const char* f : {"qa.noise", "qa.qpattern", "qpattern.cm", "tkzo.bin", "qa.concepts",
                          "syndic.src", "syndic.elide", "qa.syndic", "english.tlp", "user.txt"})
      std::remove(c_.path(f).c_str());
    rmdir(dir_.c_str());
  }
  std::string terms(const term_list* list) {
    std::string out;
    for (uint32_t i = 0; i < list->slot_count; ++i)
      out += std::string(is_word_slot_term_list(list, i) ? "w:" : "c:") +
             slot_text_term_list(list, i) + " ";
    return out;
  }
  std::string dir_;
  qa_fixture::collection c_;
};

TEST_F(QaConfigTest, QuestionTermsFromTheCollection) {
  qa_config* config = load_qa_config(dir_.c_str(), "qa");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(diag_text, "external tokenizer: tkzo.bin\n\n");
  EXPECT_EQ(config->has_question_patterns, 1);
  EXPECT_EQ(config->pair->second, 5);
  config->dict = load_syndic(c_.path("qa.syndic").c_str());
  ASSERT_NE(config->dict, nullptr);
  ++config->dict->refcount;
  qa_collection* collection = new_qa_collection();
  question* q = new_question();
  // The class stretch becomes one slot ("WHO,PERSON" cut at its comma);
  // noise words go, without shifting the class match.
  EXPECT_TRUE(extract_question_terms(q, "Who is the author of Frankenstein", config, collection));
  EXPECT_EQ(terms(q->terms), "c:WHO w:author w:frankenstein ");
  EXPECT_TRUE(extract_question_terms(q, "the author who is it", config, collection));
  EXPECT_EQ(terms(q->terms), "w:author c:WHO ");
  // No class match: false and an empty list; no token: true, empty.
  EXPECT_FALSE(extract_question_terms(q, "author of Frankenstein", config, collection));
  EXPECT_EQ(q->terms->slot_count, 0u);
  EXPECT_TRUE(extract_question_terms(q, "?!", config, collection));
  EXPECT_EQ(q->terms->slot_count, 0u);
  EXPECT_TRUE(parse_syndic_question(q, "where is london", config, collection));
  EXPECT_EQ(q->dict_side->entry_index, 3u);
  // Its equivalents only when the record's second word asks for them.
  const uint32_t off[2] = {7, 0}, on[2] = {7, 1};
  const uint32_t before = count_syndic_parses(q->dict_side);
  EXPECT_EQ(generate_equic_syndic_question(off, q, config, collection), 1);
  EXPECT_EQ(count_syndic_parses(q->dict_side), before);
  EXPECT_EQ(generate_equic_syndic_question(on, q, config, collection), 1);
  syndic_question* alone = new_syndic_question();
  ASSERT_TRUE(parse_syndic(alone, "where is london", config->dict, collection->work));
  generate_equic_syndic(alone, config->dict, 1, collection->work);
  EXPECT_EQ(count_syndic_parses(q->dict_side), count_syndic_parses(alone));
  EXPECT_GT(count_syndic_parses(alone), 0u);
  free_syndic_question(alone, 0);
  free_question(q, 0);
  free_qa_collection(collection, 0);
  free_qa_config(config, 0);
}

TEST_F(QaConfigTest, LoaderFaults) {
  vizev_testing::recording_handler rec;
  // No noise file: null, silently.
  EXPECT_EQ(load_qa_config(dir_.c_str(), "other"), nullptr);
  EXPECT_EQ(rec.count(), 0u);
  // Without question patterns the terms are empty, never a crash.
  std::remove(c_.path("qpattern.cm").c_str());
  std::remove(c_.path("tkzo.bin").c_str());
  diag_text.clear();
  qa_config* config = load_qa_config(dir_.c_str(), "qa");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(diag_text, "simple tokenizer\n\n");
  EXPECT_EQ(config->has_question_patterns, 0);
  question* q = new_question();
  qa_collection* collection = new_qa_collection();
  EXPECT_FALSE(extract_question_terms(q, "who is john", config, collection));
  EXPECT_EQ(q->terms->slot_count, 0u);
  EXPECT_FALSE(parse_syndic_question(q, "who is john", config, collection));
  free_qa_collection(collection, 0);
  free_question(q, 0);
  free_qa_config(config, 0);
  // A tkzo.bin of another type is an engine error, not the end of the
  // process.
  qa_fixture::write_text(c_.path("tkzo.bin"), std::string("\1\0\0\0\7\0\0\0", 8));
  EXPECT_EQ(load_qa_config(dir_.c_str(), "qa"), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown file type in tkzo.bin\n"));
  std::remove(c_.path("tkzo.bin").c_str());
  rec.clear();
  // A language package that is there but does not load refuses the whole
  // configuration.
  qa_fixture::write_text(c_.path("english.tlp"), "x\n");
  EXPECT_EQ(load_qa_config(dir_.c_str(), "qa"), nullptr);
}

TEST_F(QaConfigTest, WordSlotsTakeTheLanguagePackagesVariants) {
  // A package of a user table alone: its line gives a word's variants.
  qa_fixture::write_text(c_.path("user.txt"), "author:authors,authored\n");
  language_pkg* p = new_language_pkg();
  ASSERT_EQ(add_user_language_pkg(p, c_.path("user.txt").c_str()), 1);
  {
    FILE* f = std::fopen(c_.path("english.tlp").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The file prologue: 1 and the package type, then the package.
    const uint32_t prologue[2] = {1, LANGUAGE_PKG_TYPE};
    ASSERT_EQ(std::fwrite(prologue, 4, 2, f), 2u);
    ASSERT_EQ(write_language_pkg(f, p), 1);
    ASSERT_EQ(std::fclose(f), 0);
  }
  free_language_pkg(p, 0);
  vizev_testing::recording_handler rec;
  qa_config* config = load_qa_config(dir_.c_str(), "qa");
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(rec.count(), 0u);
  ASSERT_NE(config->package, nullptr);
  ASSERT_NE(config->package_context, nullptr);
  qa_collection* collection = new_qa_collection();
  question* q = new_question();
  EXPECT_TRUE(extract_question_terms(q, "Who is the author of Frankenstein", config, collection));
  EXPECT_EQ(terms(q->terms), "c:WHO w:author w:frankenstein ");
  // The class slot has no variants; a word slot its own text, then every
  // form the package's analysis gives (the word and its table's variants;
  // none for a word a package without dictionaries does not know).
  auto alternatives = [&](uint32_t i) {
    std::string out;
    for (uint32_t j = 0; j < count_slot_term_list(q->terms, i); ++j)
      out += std::string(alternative_term_list(q->terms, i, j)) + " ";
    return out;
  };
  EXPECT_EQ(alternatives(0), "WHO ");
  EXPECT_EQ(alternatives(1), "author author authors authored ");
  EXPECT_EQ(alternatives(2), "frankenstein ");
  free_question(q, 0);
  free_qa_collection(collection, 0);
  free_qa_config(config, 0);
  std::remove(c_.path("user.txt").c_str());
}

}  // namespace
