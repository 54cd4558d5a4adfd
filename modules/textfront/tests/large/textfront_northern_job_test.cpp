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

#include "job.h"
#include "test_support.h"

namespace {

const std::filesystem::path kNorthSamples =
    std::filesystem::path(QEL_SOURCE_DIR) / "tools/lang_resources/tests/data";

std::string north_job_read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct northern_job : ::testing::Test {
  qeltest::temp_dir dir;
  qeltest::quiet_session s;

  void SetUp() override {
    std::string res = QEL_RESOURCE_ROOT;
    for (const char* f : {"/nl.utf8.std.htagger", "/sv.utf8.std.htagger", "/pl.utf8.std.htagger"})
      if (!std::filesystem::exists(res + f)) GTEST_SKIP() << "language resources not built";
    std::filesystem::create_directories(dir.path() + "/root/lexmo");
    std::filesystem::create_directory_symlink(res, dir.path() + "/root/lexmo/qelmisc");
    s.set_env_override("QELROOT", dir.path() + "/root");
    s.module_dir = QEL_MODULE_DIR;
  }

  // TERMSIFT's KEY rows over the lines of text (one document each), as
  // term -> the set of "role|parent term" of its rows.
  std::map<std::string, std::set<std::string>> terms(const std::vector<std::string>& docs,
                                                     const char* language, const char* extra = "") {
    std::string csv = "id,text\n";
    for (size_t i = 0; i < docs.size(); ++i)
      csv += std::to_string(i + 1) + ",\"" + docs[i] + "\"\n";
    std::string err;
    EXPECT_TRUE(qel::import_csv(s, dir.write(std::string(language) + ".csv", csv),
                                qeltest::ds((std::string("work.") + language).c_str()),
                                "id=char(8)", &err))
        << err;
    EXPECT_EQ(qel::run_job_text(s, std::string("proc termsift data=work.") + language +
                                       " out=work.o key=work.k language=\"" + language +
                                       "\" tagging=yes stemming=yes " + extra + "; var text; run;"),
              0)
        << s.all_lines();
    std::map<std::string, std::set<std::string>> out;
    auto r = s.store.open_read(qeltest::ds("work.k"), &err);
    if (!r) {
      ADD_FAILURE() << err;
      return out;
    }
    std::map<std::string, size_t> col;
    for (size_t i = 0; i < r->vars().size(); ++i) {
      std::string n = r->vars()[i].name;
      std::transform(n.begin(), n.end(), n.begin(), ::tolower);
      col[n] = i;
    }
    auto text = [&](size_t i) {
      std::string v = r->text(i);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      return v;
    };
    struct row {
      std::string term, role;
      double key, parent;
    };
    std::vector<row> rows;
    std::map<double, std::string> term_of;
    while (r->next()) {
      row x{text(col["term"]), text(col["role"]), r->number(col["key"]),
            r->is_missing(col["parent"]) ? -1 : r->number(col["parent"])};
      term_of[x.key] = x.term;
      rows.push_back(x);
    }
    for (const row& x : rows)
      out[x.term].insert(x.role + "|" + (x.parent < 0 ? "" : term_of[x.parent]));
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
