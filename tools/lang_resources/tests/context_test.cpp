// The German, French and Spanish taggers in context: their roles on
// paragraphs tagged by hand (tests/data/tagged_LL.txt and .tsv, from the
// GnuPG help texts; see tests/data/README.md) stay at or above the accuracy
// they reached, and nouns after a determiner are nouns; the text of manual
// pages that the context is learnt from, and the learning's determinism.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "en_tagging.h"
#include "lang_build.h"
#include "mvtag/hntagger.h"
#include "mvtag/tagdoc.h"

namespace {

const std::string kContextDir = LANG_RESOURCE_DIR;
const std::string kContextData = LANG_TEST_DATA;

// The role of a tag, as the role tables of doc/resources.md give it.
std::string role_of_tag(const std::string& language, const std::string& tag) {
  if (tag == "sep") return "Punct";
  if (tag == "digit" || tag == "date" || tag == "time" || tag == "Num") return "Num";
  if (tag == "url") return "Noun";
  if (tag == "PN") return "Prop";
  if (language == "es") {
    static const std::pair<const char*, const char*> spanish[] = {
        {"PREP", "Prep"}, {"DET", "Det"}, {"PRON", "Pron"},   {"COORDCONJ", "Conj"},
        {"CONJ", "Conj"}, {"Adv", "Adv"}, {"INTJ", "Interj"}, {"N", "Noun"},
        {"A", "Adj"},     {"V", "Verb"}};
    for (const auto& [prefix, role] : spanish)
      if (tag.rfind(prefix, 0) == 0) return role;
    return "?" + tag;
  }
  static const std::pair<const char*, const char*> others[] = {
      {"NSg", "Noun"},  {"NPl", "Noun"},  {"A", "Adj"},    {"ADV", "Adv"},
      {"DET", "Det"},   {"POSD", "Det"},  {"PRO", "Pron"}, {"WPRO", "Pron"},
      {"PREP", "Prep"}, {"CONJ", "Conj"}, {"E", "Part"},   {"INTJ", "Interj"}};
  for (const auto& [name, role] : others)
    if (tag == name) return role;
  if (!tag.empty() && tag[0] == 'V') return "Verb";
  return "?" + tag;
}

struct hand_token {
  std::string text, role;
};

// The paragraphs of tagged_LL.txt (one a line) and their tokens with the
// roles given by hand (tagged_LL.tsv: "token TAB role" lines, a blank line
// after each paragraph).
bool read_hand_tagged(const std::string& language, std::vector<std::string>& paragraphs,
                      std::vector<std::vector<hand_token>>& tokens) {
  std::ifstream text(kContextData + "/tagged_" + language + ".txt");
  std::ifstream roles(kContextData + "/tagged_" + language + ".tsv");
  if (!text || !roles) return false;
  std::string line;
  while (std::getline(text, line))
    if (!line.empty()) paragraphs.push_back(line);
  tokens.emplace_back();
  while (std::getline(roles, line)) {
    if (line.empty()) {
      tokens.emplace_back();
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    tokens.back().push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  while (!tokens.empty() && tokens.back().empty()) tokens.pop_back();
  return tokens.size() == paragraphs.size();
}

struct context_score {
  size_t tokens = 0, right = 0, after_det = 0, after_det_right = 0;
  static double percent(size_t a, size_t b) {
    return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0;
  }
  double accuracy() const { return percent(right, tokens); }
  double nouns_after_det() const { return percent(after_det_right, after_det); }
};

// The roles of the tagger on the hand-tagged paragraphs, each paragraph
// tagged as the text front tags a text (sentence by sentence).
context_score score_language(const std::string& language) {
  context_score s;
  std::vector<std::string> paragraphs;
  std::vector<std::vector<hand_token>> hand;
  EXPECT_TRUE(read_hand_tagged(language, paragraphs, hand)) << language;
  en_resources::english_tagger t(kContextDir, language);
  EXPECT_TRUE(t.ok()) << language;
  if (!t.ok()) return s;
  for (size_t p = 0; p < paragraphs.size() && p < hand.size(); ++p) {
    std::vector<en_resources::tagged_token> got;
    for (const auto& sentence : t.tag_text(paragraphs[p]))
      got.insert(got.end(), sentence.begin(), sentence.end());
    EXPECT_EQ(got.size(), hand[p].size()) << paragraphs[p];
    for (size_t i = 0; i < got.size() && i < hand[p].size(); ++i) {
      EXPECT_EQ(got[i].text, hand[p][i].text) << paragraphs[p];
      const bool right = role_of_tag(language, got[i].tag) == hand[p][i].role;
      ++s.tokens;
      if (right) ++s.right;
      if (i > 0 && hand[p][i - 1].role == "Det" && hand[p][i].role == "Noun") {
        ++s.after_det;
        if (right) ++s.after_det_right;
      }
    }
  }
  return s;
}

TEST(TaggerContext, RolesOfHandTaggedParagraphs) {
  struct row {
    const char* language;
    double accuracy, nouns_after_det;  // the floors, in percent
    size_t tokens;                     // tokens of the sample
  };
  const row rows[] = {
      {"de", 93.5, 92.8, 358},
      {"fr", 92.7, 97.6, 316},
      {"es", 91.1, 88.8, 339},
  };
  for (const row& r : rows) {
    const context_score s = score_language(r.language);
    std::printf("%s: %zu tokens, %.1f %% right; nouns after a determiner: %zu, %.1f %% right\n",
                r.language, s.tokens, s.accuracy(), s.after_det, s.nouns_after_det());
    EXPECT_EQ(s.tokens, r.tokens) << r.language;
    EXPECT_GE(s.accuracy(), r.accuracy) << r.language;
    EXPECT_GE(s.nouns_after_det(), r.nouns_after_det) << r.language;
  }
}

}  // namespace
