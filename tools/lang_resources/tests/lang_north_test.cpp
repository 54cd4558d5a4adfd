// The compiled Dutch, Swedish and Polish resources against paragraphs of
// their manual pages tagged by hand (tests/data/LL_sample.txt and .tsv, see
// tests/data/README.md): the same tokens, and tag and lemma accuracy at
// least what the build reached when the samples were made; abbreviations and
// apostrophes in the word and sentence tokenizers; the compound boundaries
// of the Dutch and Swedish dictionaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "en_tagging.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_context.h"
#include "mvmrph/mdic_germanic.h"
#include "mvstd/d_string.h"

namespace {

const std::string kNorthDir = LANG_RESOURCE_DIR;
const std::string kNorthData = LANG_TEST_DATA_DIR;

std::string north_read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct north_gold {
  std::string token, tag, lemma;
};

std::vector<north_gold> north_sample(const std::string& name) {
  std::vector<north_gold> out;
  std::istringstream in(north_read(kNorthData + "/" + name + ".tsv"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    north_gold g;
    std::istringstream f(line);
    if (std::getline(f, g.token, '\t') && std::getline(f, g.tag, '\t') && std::getline(f, g.lemma))
      out.push_back(g);
  }
  return out;
}

// The lemma as the sample writes it: in lower case (the tagger keeps a
// capitalised word's capitals; TERMSIFT lower-cases terms).
std::string north_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool north_noun(const std::string& tag) { return tag == "NSg" || tag == "NPl"; }

TEST(NorthernResources, HandTaggedManualPagesAgreeWithTheTagger) {
  struct row {
    const char* language;
    const char* sample;          // "_sample" the test; "_help_dev", "_man_dev", "_manpages_dev",
                                 // "_mandb_dev" development
    const char* determiner;      // the tag after which nouns are counted
    double tags, lemmas, nouns;  // accuracy floors
    const char* also = nullptr;  // a second text measured with the sample
  };
  // The floors are the figures of the resources built with these samples
  // (README), rounded down: a drop in any is a fault of the build. The
  // development samples (LL_help_dev: help texts of other packages;
  // LL_man_dev, sv_manpages_dev, sv_mandb_dev: other manual pages; see
  // tests/data/README.md) are the ones the mends are chosen on.
  const row rows[] = {{"nl", "_sample", "DET", 0.955, 0.986, 0.99},
                      {"sv", "_sample", "DET", 0.938, 0.99, 0.99},
                      // With the second Swedish test text, dpkg-query(1)
                      // (tests/data/README.md): 91.9 % of the tags of both
                      // before the mends of the neuter nouns' number.
                      {"sv", "_sample", "DET", 0.928, 0.982, 0.99, "_sample_query"},
                      {"pl", "_sample", "PA", 0.955, 0.955, 0.9},
                      {"sv", "_help_dev", "DET", 0.974, 0.992, 0.99},
                      {"nl", "_help_dev", "DET", 0.971, 0.988, 0.99},
                      {"pl", "_help_dev", "PA", 0.982, 0.985, 0.99},
                      {"nl", "_man_dev", "DET", 0.974, 0.989, 0.99},
                      {"pl", "_man_dev", "PA", 0.976, 0.97, 0.99},
                      // Grown by 113 tokens of dpkg-name(1), dpkg-scanpackages(1)
                      // and dpkg-checkbuilddeps(1) (93.8 % of them right): 0.972
                      // before. Both lost a token or two when the ASCII marks of
                      // the tokenizer ("=", "_", "|") became punctuation in the
                      // lexicon, which moved the context learnt from the manual
                      // pages (0.9723 and 0.9763 before).
                      {"sv", "_manpages_dev", "DET", 0.971, 0.989, 0.99},
                      {"sv", "_mandb_dev", "DET", 0.975, 0.993, 0.99}};
  for (const row& r : rows) {
    en_resources::english_tagger t(kNorthDir, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    std::string name = std::string(r.language) + r.sample;
    std::vector<north_gold> gold;
    std::vector<en_resources::tagged_token> got;
    for (const char* sample : {r.sample, r.also}) {
      if (sample == nullptr) continue;
      const std::string text = std::string(r.language) + sample;
      const std::vector<north_gold> g = north_sample(text);
      ASSERT_GT(g.size(), 100u) << text;
      std::vector<en_resources::tagged_token> tagged;
      for (const auto& s : t.tag_text(north_read(kNorthData + "/" + text + ".txt")))
        tagged.insert(tagged.end(), s.begin(), s.end());
      ASSERT_EQ(tagged.size(), g.size()) << text;
      gold.insert(gold.end(), g.begin(), g.end());
      got.insert(got.end(), tagged.begin(), tagged.end());
    }
    if (r.also != nullptr) name += std::string(" and ") + r.language + r.also;
    size_t tags = 0, lemmas = 0, nouns = 0, nouns_right = 0;
    for (size_t i = 0; i < gold.size(); ++i) {
      ASSERT_EQ(got[i].text, gold[i].token) << name << " token " << i;
      tags += got[i].tag == gold[i].tag;
      lemmas += north_lower(got[i].lemma) == gold[i].lemma;
      if (i > 0 && gold[i - 1].tag == r.determiner && north_noun(gold[i].tag)) {
        ++nouns;
        nouns_right += north_noun(got[i].tag);
      }
    }
    const double n = static_cast<double>(gold.size());
    std::printf(
        "%s: %zu tokens, tags %.1f %%, lemmas %.1f %%, nouns after a determiner %zu of %zu\n",
        name.c_str(), gold.size(), 100.0 * static_cast<double>(tags) / n,
        100.0 * static_cast<double>(lemmas) / n, nouns_right, nouns);
    EXPECT_GE(static_cast<double>(tags) / n, r.tags) << name;
    EXPECT_GE(static_cast<double>(lemmas) / n, r.lemmas) << name;
    EXPECT_GE(nouns, 10u) << name;
    EXPECT_GE(static_cast<double>(nouns_right) / static_cast<double>(nouns), r.nouns) << name;
  }
}

TEST(NorthernResources, AbbreviationsAndApostrophesStayInTheirWords) {
  struct row {
    const char* language;
    const char* text;
    const char* expected;  // tokens joined by " ", sentences by " | "
  };
  const row rows[] = {
      {"nl", "Zie bijv. de menu's. Dat is zo'n bestand.",
       "Zie bijv. de menu's . | Dat is zo'n bestand ."},
      {"sv", "Använd t.ex. flaggan. Det är bl.a. filer.",
       "Använd t.ex. flaggan . | Det är bl.a. filer ."},
      {"pl", "Użyj np. opcji m.in. tej. Plik jest tu.",
       "Użyj np. opcji m.in. tej . | Plik jest tu ."},
  };
  for (const row& r : rows) {
    en_resources::english_tagger t(kNorthDir, r.language);
    ASSERT_TRUE(t.ok()) << r.language;
    std::string got;
    for (const auto& s : t.tag_text(r.text)) {
      if (!got.empty()) got += " | ";
      for (size_t i = 0; i < s.size(); ++i) got += (i ? " " : "") + s[i].text;
    }
    EXPECT_EQ(got, r.expected) << r.language;
  }
}

TEST(NorthernResources, DutchAndSwedishCompoundsSplitAtTheAnalysersBoundaries) {
  struct row {
    const char* language;
    const char* word;
    const char* parts;  // joined by "|"; nullptr: not split
  };
  const row rows[] = {
      {"nl", "gebruikersinstallatie", "gebruikers|installatie"},
      {"nl", "bestandssysteem", "bestands|systeem"},
      // Heads that only the hunspell dictionary's compound flags give.
      {"nl", "zoekopdracht", "zoek|opdracht"},
      // A word the analyser knows stays whole.
      {"nl", "wachtwoorden", nullptr},
      {"nl", "programma", nullptr},
      {"sv", "paketfilerna", "paket|filerna"},
      // A noun of the hunspell dictionary is a word of its own.
      {"sv", "programfilerna", nullptr},
      {"sv", "katalog", nullptr},
  };
  for (const row& r : rows) {
    mdic* d = load_mdic((kNorthDir + "/" + r.language + ".utf8.AnaInfTagFas.mdic").c_str());
    ASSERT_NE(d, nullptr) << r.language;
    EXPECT_NE(d->compounds, 0u) << r.language;
    mdic_context* c = new_mdic_context();
    d_string* parts = new_d_string(64);
    d_string* analyses = new_d_string(64);
    const uint32_t n = analyse_compound_mdic(parts, analyses, r.word, d, c, 1);
    std::vector<std::string> got;
    const char* p = get_d_string(parts);
    for (uint32_t i = 0; i < n; ++i, p += std::strlen(p) + 1) got.emplace_back(p);
    std::string joined;
    for (size_t i = 0; i < got.size(); ++i) joined += (i ? "|" : "") + got[i];
    if (r.parts == nullptr)
      EXPECT_LE(n, 1u) << r.word << " " << joined;
    else
      EXPECT_EQ(joined, r.parts) << r.word;
    free_d_string(parts);
    free_d_string(analyses);
    free_mdic_context(c, 0);
    free_mdic(d, 0);
  }
  // Polish forms no compounds.
  mdic* pl = load_mdic((kNorthDir + "/pl.utf8.AnaInfTagFas.mdic").c_str());
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl->compounds, 0u);
  free_mdic(pl, 0);
}

TEST(NorthernResources, EveryStopWordGetsATag) {
  for (const char* language : {"nl", "sv", "pl"}) {
    en_resources::english_tagger t(kNorthDir, language);
    ASSERT_TRUE(t.ok()) << language;
    std::istringstream in(north_read(kNorthDir + "/" + language + ".stoplist.txt"));
    std::string w;
    size_t n = 0;
    while (std::getline(in, w)) {
      if (w.empty()) continue;
      ++n;
      const auto s = t.tag_sentence(w);
      ASSERT_FALSE(s.empty()) << w;
      EXPECT_FALSE(s[0].tag.empty()) << language << " " << w;
    }
    EXPECT_GT(n, 50u) << language;
  }
}

}  // namespace
