// Case and accent forms of the word speller with an accent table: both word
// checks against a reference over a std::set of the dictionary's words with
// the test's own case and accent folding, and the case and accent readings
// of the edit search with the typed case restored on suggestions.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvfs/fsobject.h"
#include "mvfs/gene_map.h"
#include "mvfs/gene_map_fso.h"
#include "mvspell/query_speller.h"
#include "mvspell/query_spelling.h"
#include "mvspell/speller.h"
#include "mvspell/speller_core.h"
#include "mvspell/speller_dictionary.h"
#include "mvspell/speller_phase.h"
#include "mvspell/speller_word_engine.h"
#include "mvspell/thread_speller.h"
#include "mvtkzo/accentuated_char.h"
#include "testing/stream_bytes.h"

namespace {

// The letters of the test, Latin-1: a base letter, its lower-case forms
// (the plain one first) and its accented capitals with their lower case.
struct letter_group {
  char upper;
  std::string lowers;
  std::vector<std::pair<char, char>> accented;
};
const std::vector<letter_group> kGroups = {
    {'A', "a\xE0\xE2", {{'\xC0', '\xE0'}, {'\xC2', '\xE2'}}},
    {'E', "e\xE9\xE8", {{'\xC9', '\xE9'}, {'\xC8', '\xE8'}}},
    {'C', "c\xE7", {{'\xC7', '\xE7'}}},
    {'T', "t", {}},
    {'L', "l", {}},
    {'X', "x", {}},
};

// The accent table's text form: each line the capital, its lower-case
// forms, then every accented capital followed by its lower-case form.
std::string table_text() {
  std::string t;
  for (const letter_group& g : kGroups) {
    t += g.upper + g.lowers;
    for (auto [a, l] : g.accented) t += std::string(" ") + a + l;
    t += "\n";
  }
  return t + "\n";
}

// The test's own folding: each byte's base letter, whether it is a capital
// and whether it carries an accent.
struct folding {
  std::map<char, char> base, lower;
  std::set<char> upper, accented_upper;
  folding() {
    for (const letter_group& g : kGroups) {
      base[g.upper] = g.upper;
      upper.insert(g.upper);
      lower[g.upper] = g.lowers[0];
      for (char l : g.lowers) base[l] = g.upper;
      for (auto [a, l] : g.accented) {
        base[a] = base[l] = g.upper;
        upper.insert(a);
        accented_upper.insert(a);
        lower[a] = l;
      }
    }
  }
  std::string fold(const std::string& w) const {
    std::string s;
    for (char c : w) s.push_back(base.count(c) ? base.at(c) : c);
    return s;
  }
  bool is_upper(char c) const { return upper.count(c) != 0; }
  bool all_upper(const std::string& w) const {
    for (char c : w)
      if (!is_upper(c)) return false;
    return true;
  }
  bool no_upper(const std::string& w) const {
    for (char c : w)
      if (is_upper(c)) return false;
    return true;
  }
  bool accented(const std::string& w) const {
    for (char c : w)
      if (accented_upper.count(c)) return true;
    return false;
  }
  char lower_of(char c) const { return lower.count(c) ? lower.at(c) : c; }
  std::string lowered(const std::string& w) const {
    std::string s;
    for (char c : w) s.push_back(lower_of(c));
    return s;
  }
};

// What the word checks accept, from the set of dictionary words: the word
// itself; a word in capitals lower-cased or capitalised, or, without an
// accented capital, any word of the same letters in capitals, lower case or
// capitalised; a capitalised word with its first letter lowered (ASCII, or
// by the table when it has an accented capital), or, without one, with its
// first letter in any form.
bool reference_accepts(const std::string& w, const std::set<std::string>& dict, const folding& f) {
  if (dict.count(w)) return true;
  if (w.find_first_not_of("CDILVX") == std::string::npos) return true;
  if (w.empty()) return false;
  if (f.all_upper(w)) {
    std::string cap = f.lowered(w);
    cap[0] = w[0];
    if (dict.count(f.lowered(w)) || dict.count(cap)) return true;
    if (f.accented(w)) return false;
    for (const std::string& d : dict) {
      if (d.size() != w.size() || f.fold(d) != f.fold(w)) continue;
      if (f.all_upper(d) || f.no_upper(d) || (f.is_upper(d[0]) && f.no_upper(d.substr(1))))
        return true;
    }
    return false;
  }
  if (!f.is_upper(w[0])) return false;
  if (w[0] >= 'A' && w[0] <= 'Z') {
    std::string s = w;
    s[0] = static_cast<char>(s[0] + 32);
    if (dict.count(s)) return true;
  }
  if (f.accented(w)) {
    std::string s = w;
    s[0] = f.lower_of(w[0]);
    return dict.count(s) != 0;
  }
  for (const std::string& d : dict)
    if (d.size() == w.size() && d.substr(1) == w.substr(1) &&
        f.fold(d.substr(0, 1)) == f.fold(w.substr(0, 1)))
      return true;
  return false;
}

// All letters of the test, capitals and lower case.
std::string all_letters(const folding& f) {
  std::string s;
  for (const auto& [c, b] : f.base) s.push_back(c);
  return s;
}

// What the checks accept from a core whose checking dictionary holds every
// word: the word itself, a word in capitals lower-cased through the table,
// a word capitalised in ASCII with its first letter lowered, and roman
// numerals.
bool reference_accepts_complete(const std::string& w, const std::set<std::string>& dict,
                                const folding& f) {
  if (dict.count(w) || w.find_first_not_of("CDILVX") == std::string::npos) return true;
  if (f.all_upper(w)) return dict.count(f.lowered(w)) != 0;
  if (w[0] >= 'A' && w[0] <= 'Z') {
    std::string s = w;
    s[0] = static_cast<char>(s[0] + 32);
    return dict.count(s) != 0;
  }
  return false;
}

// A speller over the words with the accent table and one identity phase;
// letters sound as themselves. With `complete` the core has a checking
// dictionary holding every word; otherwise words are checked through the
// main automaton.
speller* accent_speller(const std::vector<std::string>& words, const std::string& letters,
                        bool complete = false) {
  FILE* pf = stream_bytes::stream_of(letters + " " + letters + "\n");
  gene_map* m = generalize_map_file(pf, '-');
  std::fclose(pf);
  gene_map_fso* g = gene_map_fso_of_gene_map(m);
  release_gene_map(m, 0);
  FSOBJECT* d = new_speller_dictionary(g);
  for (const std::string& w : words)
    EXPECT_EQ(add_word_speller_dictionary(d, w.c_str(), g), 1) << w;
  speller_core* core =
      new_speller_core_from_parts(d, g, nullptr, complete ? build_fcheck_speller(words) : nullptr);
  core->checking_complete = complete ? 1 : 0;
  free_fso(d);
  speller* sp = new_speller();
  set_core_speller(sp, core);
  FILE* tf = stream_bytes::stream_of(table_text());
  sp->accents = read_text_accentuated_char(tf);
  std::fclose(tf);
  speller_phase* p = new_speller_phase();
  p->do_identity = 1;
  p->threshold = 100.0f;
  p->upper_to_lower_cost = 0.25f;
  p->first_letter_to_upper_weight = 0.5f;
  EXPECT_EQ(set_phase_speller(sp, p, 0), 1);
  return sp;
}

// A word of 1-4 letters of the test in one of several case shapes.
std::string random_word(std::mt19937& rng, const folding& f) {
  const std::string letters = all_letters(f);
  std::string w(1 + rng() % 4, 'a');
  for (char& c : w) c = letters[rng() % letters.size()];
  switch (rng() % 4) {
    case 0: {
      std::string u;  // in capitals, accents kept or dropped
      for (char c : w) {
        if (f.is_upper(c)) {
          u.push_back(c);
          continue;
        }
        const char b = f.base.at(c);
        char a = b;
        for (const letter_group& g : kGroups)
          for (auto [au, al] : g.accented)
            if (al == c && rng() % 2) a = au;
        u.push_back(a);
      }
      return u;
    }
    case 1: {
      std::string l = f.lowered(w);  // capitalised
      l[0] = w[0];
      return l;
    }
    case 2:
      return f.lowered(w);
    default:
      return w;  // mixed
  }
}

}  // namespace

TEST(SpellerAccents, WordChecksMatchTheFoldedReference) {
  const folding f;
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    // Every third round over a core with a complete checking dictionary.
    const bool complete = round % 3 == 2;
    std::set<std::string> dict;
    while (dict.size() < 25) dict.insert(random_word(rng, f));
    const std::vector<std::string> words(dict.begin(), dict.end());
    // The thread speller holds the speller and releases it.
    thread_speller* ts =
        new_thread_speller(accent_speller(words, all_letters(f), complete), nullptr);
    speller* sp = ts->sp;
    speller_check_context* ctx = new_speller_check_context();
    std::vector<std::string> typed(words);
    for (int k = 0; k < 60; ++k) typed.push_back(random_word(rng, f));
    for (const std::string& w : words) {
      typed.push_back(f.lowered(w));  // known words in other case shapes
      std::string u;
      for (char c : w) u.push_back(f.base.at(c));
      typed.push_back(u);
      typed.push_back(u.substr(0, 1) + f.lowered(w).substr(1));
    }
    for (const std::string& w : typed) {
      const int want =
          (complete ? reference_accepts_complete(w, dict, f) : reference_accepts(w, dict, f)) ? 1
                                                                                              : 0;
      EXPECT_EQ(check_word_speller(w.c_str(), sp), want) << "round " << round << ": " << w;
      EXPECT_EQ(check_word_thread_speller(w.c_str(), ts, ctx), want)
          << "round " << round << ": " << w;
    }
    free_speller_check_context(ctx, 0);
    free_thread_speller(ts, 0);
  }
}

TEST(SpellerAccents, CaseAndAccentReadingsAndRestoredCase) {
  const folding f;
  // "été", "ÉTÉ", "Élat", "ça", "Cela", "TAX".
  speller_own sp(accent_speller({"\xE9t\xE9", "\xC9T\xC9", "\xC9lat", "\347a", "Cela", "TAX"},
                                all_letters(f)));
  const float ac = 0.03f, utl = 0.25f, flw = 0.5f;
  struct row {
    const char* typed;
    const char* suggestion;
    float cost;
  } rows[] = {
      // Lower case: other accent forms at the accent cost, capitals at the
      // first-letter weight (plus the accent cost for another form).
      {"ete", "\xE9t\xE9", 2 * ac},
      {"ete", "\xC9T\xC9", flw + 2 * ac},
      {"elat", "\xC9lat", flw + ac},
      {"ca", "\347a", ac},
      {"cela", "Cela", flw},
      {"tax", "TAX", flw},
      // In capitals without accents: any lower-case form, restored as
      // unaccented capitals.
      {"ETE", "ETE", utl},
      {"CA", "CA", utl},
      // In capitals with an accent: its own lower case, accents kept.
      {"\xC9T\xC9", "\xC9T\xC9", 0.0001f},
      {"\xC9TE", "\xC9T\xC9", utl},
      // A capital first letter: any lower-case form of it for nothing,
      // restored unaccented unless it was typed with its accent.
      {"Et\xE9", "Et\xE9", 0.0001f},
      {"Ete", nullptr, 0},
      {"\xC9te", nullptr, 0},
      {"\xC9t\xE9", "\xC9t\xE9", 0.0001f},
      {"Ca", "Ca", 0.0001f},
      {"\307a", "\307a", 0.0001f},
  };
  for (const row& r : rows) {
    speller_output out;
    const uint32_t n = correct_word_speller(&out, true, ',', r.typed, sp.get(), nullptr, nullptr);
    std::map<std::string, float> got;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t end = k + 1 < n ? out.offsets[k + 1] - 1 : out.offsets[k + 1];
      const std::string text = out.text.substr(out.offsets[k], end - out.offsets[k]);
      if (!got.count(text) || out.costs[k] < got[text]) got[text] = out.costs[k];
    }
    if (r.suggestion == nullptr) {
      EXPECT_TRUE(got.empty()) << r.typed;
      continue;
    }
    ASSERT_EQ(got.count(r.suggestion), 1u) << r.typed << " -> " << r.suggestion;
    EXPECT_NEAR(got[r.suggestion], r.cost, 1e-5) << r.typed << " -> " << r.suggestion;
  }
}

// A query corrected through a thread speller with the accent table: words
// in capitals without their accents and known words are left alone, the
// others get case and accent forms.
TEST(SpellerAccents, QueryCorrectionThroughAThreadSpeller) {
  const folding f;
  thread_speller* ts = new_thread_speller(
      accent_speller({"\xE9t\xE9", "\xC9lat", "Cela", "TAX"}, all_letters(f)), nullptr);
  query_speller_holder* holder = new_query_speller_holder();
  query_spelling* out = new_query_spelling();
  // "ELAT Élat ETE cela ete": "ETE" and "ELAT" in capitals match "été" and
  // "Élat" in another case and accent form.
  const char* query = "ELAT \xC9lat ETE cela ete";
  ASSERT_EQ(correct_query_with_speller(ts, query, out, holder, 0), 2u);
  std::vector<std::string> got;
  for (uint32_t i = 0; i < nb_corrections_query_spelling(out); ++i)
    got.push_back(
        std::to_string(first_token_query_spelling(i, out)) + ":" +
        (out->suggestion_text.c_str() + out->suggestion_offsets[out->first_suggestion[i]]));
  EXPECT_EQ(got, (std::vector<std::string>{"3:Cela", "4:\xE9t\xE9"}));
  free_query_spelling(out, 0);
  free_query_speller_holder(holder, 0);
  free_thread_speller(ts, 0);
}
