// Dutch, Swedish and Polish end to end through qel with this build's modules
// and resources: TERMSIFT over rows of the hand-tagged manual-page samples
// (tools/lang_resources/tests/data) gives their nouns, verbs and adjectives
// the roles and lemmas of the samples; ENTITIES= and NOUNGROUPS= warn once
// and the step goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "language_job.h"

namespace {

const std::filesystem::path kNorthSamples =
    std::filesystem::path(QEL_SOURCE_DIR) / "tools/lang_resources/tests/data";

std::string north_job_read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct northern_job : language_job::session_test {
  northern_job() : session_test({"nl", "sv", "pl"}) {}

  // TERMSIFT's KEY rows over the lines of text (one document each), as
  // term -> the set of "role|parent term" of its rows.
  std::map<std::string, std::set<std::string>> terms(const std::vector<std::string>& docs,
                                                     const char* language, const char* extra = "") {
    std::map<std::string, std::set<std::string>> out;
    for (const language_job::key_row& x : key_rows(docs, language, extra))
      out[x.term].insert(x.role + "|" + x.parent);
    return out;
  }
};

TEST_F(northern_job, TermsCarryTheRolesAndLemmasOfTheHandTaggedSamples) {
  const struct {
    const char* language;
    const char* code;
  } cases[] = {{"dutch", "nl"}, {"swedish", "sv"}, {"polish", "pl"}};
  // The samples' tags of nouns, verbs and adjectives as their maps' roles.
  const std::map<std::string, std::string> role_of = {
      {"NSg", "Noun"}, {"NPl", "Noun"},  {"A", "Adj"},       {"VFin", "Verb"}, {"VInf", "Verb"},
      {"VPP", "Verb"}, {"VSup", "Verb"}, {"VAP", "VerbAdj"}, {"VGer", "Verb"}};
  for (const auto& c : cases) {
    std::vector<std::string> docs;
    std::istringstream text(north_job_read(kNorthSamples / (std::string(c.code) + "_sample.txt")));
    for (std::string line; std::getline(text, line) && docs.size() < 2;) docs.push_back(line);
    ASSERT_EQ(docs.size(), 2u) << c.code;
    const auto got = terms(docs, c.language);
    std::istringstream gold(north_job_read(kNorthSamples / (std::string(c.code) + "_sample.tsv")));
    size_t checked = 0, right = 0;
    std::string misses;
    // The sample's tokens of the first two lines: up to the second line's
    // last full stop, counted by the sentences of the first two documents.
    size_t stops = 0, want_stops = 0;
    for (const std::string& d : docs)
      want_stops += static_cast<size_t>(std::count(d.begin(), d.end(), '.'));
    for (std::string line; stops < want_stops && std::getline(gold, line);) {
      std::istringstream f(line);
      std::string token, tag, lemma;
      std::getline(f, token, '\t');
      std::getline(f, tag, '\t');
      std::getline(f, lemma);
      if (token == ".") ++stops;
      auto role = role_of.find(tag);
      if (role == role_of.end()) continue;
      ++checked;
      // The term is the lower-cased word; its row names the lemma as parent
      // (or is the lemma itself, without parent).
      std::string term = token;
      if (term[0] >= 'A' && term[0] <= 'Z') term[0] = static_cast<char>(term[0] + 32);
      auto it = got.find(term);
      const bool ok = it != got.end() && (it->second.count(role->second + "|" + lemma) ||
                                          (term == lemma && it->second.count(role->second + "|")));
      right += ok;
      if (!ok) misses += " " + token + "/" + role->second + "/" + lemma;
    }
    EXPECT_GT(checked, 15u) << c.code;
    // The tagger's own figures on the samples (README) leave about one
    // content word in eight wrong.
    EXPECT_GE(right * 8, checked * 7) << c.code << misses;
  }
}

// Each language's entity rules find the countries as the language names
// them and the noun groups of its tags (adjectives before a noun), each
// with the group of its words' lemmas as parent.
TEST_F(northern_job, EntitiesFindCountriesAndNounGroups) {
  const struct {
    const char* language;
    const char* text;
    std::set<std::string> places, groups;
  } cases[] = {
      {"dutch",
       "De nieuwe versie werkt in Nederland en Duitsland.",
       {"nederland", "duitsland"},
       {"nieuwe versie", "nieuw versie"}},
      {"swedish",
       "Den nya versionen fungerar i Sverige och Norge.",
       {"sverige", "norge"},
       {"nya versionen", "ny version"}},
      {"polish",
       "Polska i Niemcy to duże kraje.",
       {"polska", "niemcy"},
       {"duże kraje", "duży kraj"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    const auto got = terms({c.text}, c.language, "entities=yes nounGroups=std");
    EXPECT_FALSE(s.has_line("WARNING")) << s.all_lines();
    std::set<std::string> places, groups;
    for (const auto& [term, rows] : got)
      for (const std::string& r : rows) {
        if (r.rfind("PLACE|", 0) == 0) places.insert(term);
        if (r.rfind("NOUN_GROUP|", 0) == 0) groups.insert(term);
      }
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(groups, c.groups);
    EXPECT_GT(got.size(), 4u);
  }
}

}  // namespace
