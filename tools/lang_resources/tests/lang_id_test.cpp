// The compiled language identifier (resources/languages.lid): short real
// texts of each language (tests/data/language_id_texts.tsv, apt's messages
// in ten languages, checked by hand) are given their language by voting, the
// file agrees word for word with the sets its sources give, and the word
// splitter and case forms it is built with.
#include "mvltk/lang_id.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lang_id_model.h"
#include "mvltk/language_id.h"
#include "mvltk/language_id_words.h"
#include "mvltk/language_vote.h"
#include "testing/recording_handler.h"

namespace {

// Both paths come from macros that the build defines. Each test that needs the identifier loads
// the compiled file for itself, so the tests share no model and can run in any order.
const std::string kLidFile = std::string(LANG_RESOURCE_DIR) + "/languages.lid";
const std::string kLidData = LANG_TEST_DATA;

struct lid_model_closer {
  // unique_ptr skips its deleter for a null pointer, so a failed load never reaches
  // free_language_id.
  void operator()(language_id* m) const { free_language_id(m, 0); }
};
using lid_model_own = std::unique_ptr<language_id, lid_model_closer>;

// The sources the build compiles languages.lid from (tools/lang_resources/
// CMakeLists.txt), in the same order.
std::vector<lang_resources::lid_source> lid_build_sources() {
  // The English pages lie directly under this root, those of the other languages in a subdirectory
  // of it.
  const std::string m = "/usr/share/man";
  const std::string h = "/usr/share/hunspell/";
  const std::string d = "/usr/share/dict/";
  // The position in this list matters as much as the id: entry i is bit i of a word's set. English
  // is bit 0 and German bit 3, so a word of just these two has the set 1 + 8 = 9. Reordering the
  // entries changes the meaning of every set.
  return {{"en", 2, {m}, {d + "american-english"}},
          {"fr", 3, {m + "/fr"}, {d + "french"}},
          {"es", 4, {m + "/es"}, {d + "spanish"}},
          {"de", 5, {m + "/de"}, {d + "ngerman"}},
          {"it", 12, {m + "/it"}, {h + "it_IT.dic"}},
          {"pt", 6, {m + "/pt_BR"}, {h + "pt_PT.dic"}},
          {"nl", 8, {m + "/nl"}, {h + "nl.dic"}},
          {"sv", 9, {m + "/sv"}, {h + "sv_SE.dic"}},
          {"pl", 14, {m + "/pl"}, {}}};
}

// The ids of lid_build_sources in the same order, then 1, which no source has.
const int32_t kLidCandidates[] = {2, 3, 4, 5, 12, 6, 8, 9, 14, 1};

class LanguageIdentifier : public ::testing::Test {
 protected:
  // The locale belongs to the whole process, so it is set once, before the first test of the
  // suite.
  static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
};

TEST_F(LanguageIdentifier, ShortTextsOfEachLanguageAreGivenTheirLanguage) {
  lid_model_own m(load_language_identifier(kLidFile.c_str()));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->tokenizer, nullptr);
  std::ifstream in(kLidData + "/language_id_texts.tsv");
  std::string line;
  std::map<std::string, int> per_language;
  while (std::getline(in, line)) {
    // Only the first tab separates; later ones stay in the text. Without a tab, tab + 1 would wrap
    // to 0 and the whole line would pass as the text, hence the assertion.
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string code = line.substr(0, tab);
    const std::string text = line.substr(tab + 1);
    const int32_t want = language_id_of_name(code.c_str());
    EXPECT_EQ(identify_language_of_text(text.c_str(), kLidCandidates, m.get()), want)
        << code << ": " << text;
    ++per_language[code];
  }
  // An unopened or empty text file would skip the loop without any failure; these counts demand 9
  // languages with 3 texts each.
  EXPECT_EQ(per_language.size(), 9u);
  for (const auto& [code, n] : per_language) EXPECT_EQ(n, 3) << code;
}

TEST_F(LanguageIdentifier, CompiledFileAgreesWithTheSetsOfItsSources) {
  lid_model_own m(load_language_identifier(kLidFile.c_str()));
  ASSERT_NE(m, nullptr);
  const auto sources = lid_build_sources();
  ASSERT_EQ(m->language_count, sources.size());
  // The bit comparison below holds only if the file keeps the order of the sources.
  for (size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(m->languages[i], sources[i].id);
  const auto sets = lang_resources::lid_word_sets(sources, lang_resources::lid_settings{});
  // Sources that are missing or nearly empty would leave little to compare, so a minimum size is
  // required first.
  ASSERT_GT(sets.size(), 1000000u);
  size_t differ = 0;
  for (const auto& [word, bits] : sets) {
    const int32_t* set = nullptr;
    const uint32_t n = language_set_of_word(m.get(), word.c_str(), &set);
    uint32_t got = 0;
    // Turns the ids back into source bits: the ids 2 and 5 give 1 | 8 = 9.
    for (uint32_t k = 0; k < n; ++k)
      for (size_t i = 0; i < sources.size(); ++i)
        if (set[k] == sources[i].id) got |= 1u << i;
    // The counter moves only on a mismatch, as && stops before it otherwise. Five words are
    // printed, but all mismatches are counted.
    if (got != bits && differ++ < 5) ADD_FAILURE() << word << ": " << got << " != " << bits;
  }
  EXPECT_EQ(differ, 0u);
  // Words of no source are unknown to the file.
  for (const char* w : {"qqxzv", "Zzkwrt", "thex", "dasx"}) {
    const int32_t* set = nullptr;
    // Confirms first that the word is in no source. The search needs the sets sorted by word; the
    // comparator ignores the bits, so the 0u is a mere filler.
    EXPECT_FALSE(
        std::binary_search(sets.begin(), sets.end(), std::make_pair(std::string(w), 0u),
                           [](const auto& a, const auto& b) { return a.first < b.first; }));
    EXPECT_EQ(language_set_of_word(m.get(), w, &set), 0u) << w;
  }
}

TEST_F(LanguageIdentifier, FrequentFunctionWordsVoteForTheirOwnLanguage) {
  // Checked by hand: each word is far commoner in its language than in the
  // others; "die" is German although English lists hold it, "de" is shared.
  lid_model_own m(load_language_identifier(kLidFile.c_str()));
  ASSERT_NE(m, nullptr);
  const struct {
    const char* word;
    std::vector<int32_t> set;
  } cases[] = {{"the", {2}},  {"The", {2}},  {"und", {5}}, {"die", {5}},     {"Die", {5}},
               {"les", {3}},  {"avec", {3}}, {"los", {4}}, {"para", {4, 6}}, {"della", {12}},
               {"niet", {8}}, {"och", {9}},  {"się", {14}}};
  for (const auto& c : cases) {
    const int32_t* set = nullptr;
    const uint32_t n = language_set_of_word(m.get(), c.word, &set);
    // With n = 0 the pointer may still be null, and the empty range gives an empty vector. The
    // comparison is by order too: "para" must give 4 before 6.
    std::vector<int32_t> got(set, set + n);
    EXPECT_EQ(got, c.set) << c.word;
  }
}

TEST_F(LanguageIdentifier, WordsAreCutAsTheIdentifierCutsThem) {
  using lang_resources::lid_text_words;
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"L’aide de «apt-get», l'outil.", {"l", "aide", "de", "apt-get", "l", "outil"}},
      {"Über sd_bus_open(3) – Größe: 12 KB…", {"über", "sd_bus_open", "3", "größe", "12", "kb"}},
      {"ŁÓDŹ → Żółw „x”", {"łódź", "żółw", "x"}},
      {"¿Qué? ¡Sí!", {"qué", "sí"}},
  };
  // Both apostrophes cut a word, while a hyphen or underscore inside one does not. Digits form
  // words, and capitals are lowered beyond ASCII too.
  for (const auto& c : cases) EXPECT_EQ(lid_text_words(c.text), c.words) << c.text;
  EXPECT_EQ(lang_resources::lid_capitalized("état"), "État");
  EXPECT_EQ(lang_resources::lid_capitalized("łódź"), "Łódź");
  // A first character without a capital form leaves the word unchanged.
  EXPECT_EQ(lang_resources::lid_capitalized("3d"), "3d");
  EXPECT_EQ(lang_resources::lid_lower("ÉCOLE"), "école");
}

TEST_F(LanguageIdentifier, FileOfAnotherKindIsRefusedWithItsName) {
  vizev_testing::recording_handler rec;
  const std::string other = std::string(LANG_RESOURCE_DIR) + "/de.stoplist.txt";
  EXPECT_EQ(load_language_identifier(other.c_str()), nullptr);
  // Exactly one message is required before the last one is read. The clear below makes the second
  // count start from zero.
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.last().message, "The file " + other + " holds no language identifier.");
  rec.clear();
  EXPECT_EQ(load_language_identifier("/nonexistent/languages.lid"), nullptr);
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.last().message, "I can't open /nonexistent/languages.lid.");
}

}  // namespace
