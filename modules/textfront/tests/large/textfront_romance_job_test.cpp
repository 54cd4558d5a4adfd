// Italian and Portuguese end to end through qel with this build's modules
// and resources: TERMSIFT over manual-page paragraphs gives the roles and
// lemmas of their tokens tagged by hand
// (tools/lang_resources/tests/data/it_manpages.tsv, pt_manpages.tsv), every
// role is one of the term table's vocabulary, and entities or noun groups
// asked for in these languages give one warning while the terms come.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "language_job.h"
#include "testing/romance_roles.h"

namespace romance_job {

const std::string kData = std::string(QEL_SOURCE_DIR) + "/tools/lang_resources/tests/data";

struct hand_word {
  std::string text, tag, lemma;
};

std::vector<std::vector<hand_word>> read_fixture(const std::string& code) {
  std::ifstream in(kData + "/" + code + "_manpages.tsv");
  std::vector<std::vector<hand_word>> out(1);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    if (line.empty()) {
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    std::istringstream f(line);
    hand_word w;
    std::getline(f, w.text, '\t');
    std::getline(f, w.tag, '\t');
    std::getline(f, w.lemma);
    out.back().push_back(w);
  }
  if (out.back().empty()) out.pop_back();
  return out;
}

struct romance_job_test : language_job::session_test {
  romance_job_test() : session_test({"it", "pt"}) {}

  // The KEY rows of TERMSIFT over the documents, each as term -> its roles
  // and the parent term of each (role -> parent, "" for none).
  std::map<std::string, std::map<std::string, std::string>> key_rows(
      const std::vector<std::string>& docs, const std::string& language,
      const std::string& extra = "") {
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const language_job::key_row& x : session_test::key_rows(docs, language, extra))
      out[x.term][x.role] = x.parent;
    return out;
  }
};

TEST_F(romance_job_test, RolesAndLemmasOfHandTaggedParagraphs) {
  const std::set<std::string> vocabulary = {
      "Abbr", "Adj",  "Adv",  "Aux",  "Conj", "Det",  "Interj", "Newline", "Noun",
      "Num",  "Part", "Pref", "Prep", "Pron", "Prop", "Punct",  "Verb",    "VerbAdj"};
  const struct {
    const char* language;
    const char* code;
    double floor;  // share of words with their hand role and lemma, in %
  } cases[] = {{"italian", "it", 95.8}, {"portuguese", "pt", 90}};
  for (const auto& c : cases) {
    const auto hand = read_fixture(c.code);
    std::vector<std::string> docs;
    {
      std::ifstream in(kData + "/" + c.code + "_manpages.txt");
      std::string line;
      while (std::getline(in, line))
        if (!line.empty()) docs.push_back(line);
    }
    ASSERT_EQ(docs.size(), hand.size()) << c.code;
    const auto rows = key_rows(docs, c.language);
    ASSERT_GT(rows.size(), 100u) << c.language;
    for (const auto& [term, roles] : rows)
      for (const auto& [role, parent] : roles)
        EXPECT_TRUE(vocabulary.count(role)) << c.language << " " << term << " " << role;
    size_t words = 0, right = 0;
    std::vector<std::string> wrong;
    for (const auto& paragraph : hand)
      for (const hand_word& w : paragraph) {
        if (w.tag == "sep") continue;
        ++words;
        const std::string term = qeltest::ascii_lower(w.text),
                          lemma = qeltest::ascii_lower(w.lemma);
        auto it = rows.find(term);
        const std::string role = vizev_testing::romance_role_of(w.tag);
        bool ok = false;
        if (it != rows.end()) {
          auto r = it->second.find(role);
          ok = r != it->second.end() && (lemma == term ? r->second.empty() : r->second == lemma);
        }
        if (ok)
          ++right;
        else
          wrong.push_back(term + "/" + role + "/" + lemma);
      }
    const double share = 100.0 * static_cast<double>(right) / static_cast<double>(words);
    std::string missed;
    for (const std::string& w : wrong) missed += " " + w;
    std::printf("%s: %zu of %zu words with their role and lemma (%.1f %%)\n", c.language, right,
                words, share);
    EXPECT_GE(share, c.floor) << c.language << ": " << right << " of " << words
                              << "; not found:" << missed;
  }
}

// Each language's entity rules find the countries as the language names
// them and the noun groups of its tags (an adjective before a noun, a noun
// with "di", "do" and a second noun).
TEST_F(romance_job_test, EntitiesAndNounGroupsOfEachLanguage) {
  const struct {
    const char* language;
    const char* text;
    std::set<std::string> places, groups;
  } cases[] = {
      {"italian",
       "Il nuovo comando apre il file nella cartella di lavoro. Italia e Francia sono paesi.",
       {"italia", "francia"},
       {"nuovo comando", "cartella di lavoro"}},
      {"portuguese",
       "O novo comando abre o arquivo na pasta do sistema. Portugal e Espanha são países.",
       {"portugal", "espanha"},
       {"novo comando", "pasta do sistema", "pasta de sistema"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const auto rows = key_rows({c.text}, c.language, "entities=yes nounGroups=std");
    EXPECT_FALSE(s.has_line("WARNING")) << s.all_lines();
    std::set<std::string> places, groups;
    for (const auto& [term, roles] : rows) {
      if (roles.count("PLACE")) places.insert(term);
      if (roles.count("NOUN_GROUP")) groups.insert(term);
    }
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(groups, c.groups);
    ASSERT_TRUE(rows.count("comando"));
    EXPECT_TRUE(rows.at("comando").count("Noun"));
  }
}

// A one-word name that is a stop word of the language ("Uma" opening a
// sentence was a PERSON) and a name of two capitals ("ID" was the state
// Idaho, a PLACE) are no entities; the countries stay. Nor are the English
// words that technical text quotes ("Here", "White" and "Key" were
// persons), and a first name before a proper noun gives the whole name
// ("David" was the PERSON of "David Prévot").
TEST_F(romance_job_test, StopWordsAndShortAcronymsAreNoEntities) {
  const struct {
    const char* language;
    const char* text;
    std::set<std::string> entities;
  } cases[] = {
      {"portuguese",
       "Uma opção mostra o ID do processo. Portugal e Espanha são países.",
       {"portugal", "espanha"}},
      {"italian",
       "Una opzione mostra il PID e lo UT. Italia e Francia sono paesi.",
       {"italia", "francia"}},
      {"french",
       "Here, White et Key sont des mots anglais. Merci à David Prévot. La France et "
       "l'Espagne sont des pays.",
       {"david prévot", "france", "espagne"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const auto rows = key_rows({c.text}, c.language, "entities=yes");
    std::set<std::string> entities;
    for (const auto& [term, roles] : rows)
      for (const char* kind : {"PERSON", "PLACE", "ORGANIZATION"})
        if (roles.count(kind)) entities.insert(term);
    EXPECT_EQ(entities, c.entities);
  }
}

// A MULTITERM= list: each listed term is one term with the role of its tag
// (PN a proper noun in both taggers), its words no terms of their own.
TEST_F(romance_job_test, MultiWordTermsOfAListAreOneTermEach) {
  const struct {
    const char* language;
    const char* list;
    const char* text;
    const char* term;
    std::vector<std::string> words;
  } cases[] = {
      {"italian",
       "Nuova York:3:PN\n",
       "Il comando apre Nuova York.",
       "nuova york",
       {"nuova", "york"}},
      {"portuguese",
       "Nova Iorque:3:PN\n",
       "O comando abre Nova Iorque.",
       "nova iorque",
       {"nova", "iorque"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const std::string list = dir.write(std::string(c.language) + ".terms", c.list);
    const auto rows = key_rows({c.text}, c.language, "multiterm=\"" + list + "\"");
    EXPECT_FALSE(s.has_line("WARNING")) << s.all_lines();
    ASSERT_TRUE(rows.count(c.term)) << s.all_lines();
    EXPECT_TRUE(rows.at(c.term).count("Prop"));
    for (const std::string& w : c.words) EXPECT_FALSE(rows.count(w)) << w;
    ASSERT_TRUE(rows.count("comando"));
    EXPECT_TRUE(rows.at("comando").count("Noun"));
  }
}

}  // namespace romance_job
