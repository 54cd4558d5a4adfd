// The unknown-word model of the Chinese lattice: its Viterbi path against
// an exhaustive search over every state sequence of random models, and the
// rewriting of a segmentation over a small dictionary with a model of the
// test's own (runs of single ideographs cut by the model, a run that is a
// dictionary word and what is not an ideograph left alone).
#include "mvcjk/chinese_unknown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace chinese_unknown_test {

constexpr double kNo = -3.14e100;
enum { B = 0, M = 1, E = 2, S = 3 };

// A model of the shape the word list's is: a word starts with B or S, B and
// M are followed by M or E, E and S by B or S.
chinese_unknown_model shaped_model(std::mt19937& rng) {
  std::uniform_real_distribution<double> p(-6.0, -0.1);
  chinese_unknown_model m{};
  for (double& v : m.start) v = kNo;
  m.start[B] = p(rng);
  m.start[S] = p(rng);
  for (auto& row : m.trans)
    for (double& v : row) v = kNo;
  for (int from : {B, M})
    for (int to : {M, E}) m.trans[from][to] = p(rng);
  for (int from : {E, S})
    for (int to : {B, S}) m.trans[from][to] = p(rng);
  return m;
}

double path_score(const chinese_unknown_model& m, const std::vector<double>& emit,
                  const std::vector<uint8_t>& s) {
  double v = m.start[s[0]] + emit[s[0]];
  for (size_t t = 1; t < s.size(); ++t) v += m.trans[s[t - 1]][s[t]] + emit[4 * t + s[t]];
  return v;
}

TEST(ChineseUnknownWords, PathIsTheBestOfEveryStateSequence) {
  const unsigned seed = std::getenv("VIZEV_SEED") ? std::atoi(std::getenv("VIZEV_SEED")) : 9001u;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> e(-12.0, -1.0);
  std::bernoulli_distribution missing(0.15);
  for (int round = 0; round < 300; ++round) {
    const chinese_unknown_model m = shaped_model(rng);
    const uint32_t n = 1 + round % 7;
    std::vector<double> emit(4 * n);
    for (double& v : emit) v = missing(rng) ? kNo : e(rng);
    std::vector<uint8_t> got;
    chinese_unknown_path(&got, m, emit.data(), n);
    ASSERT_EQ(got.size(), n);
    // Every sequence of n states that ends in E or S.
    double best = -1e300;
    std::vector<uint8_t> s(n, 0);
    for (uint32_t code = 0; code < (1u << (2 * n)); ++code) {
      for (uint32_t t = 0; t < n; ++t) s[t] = static_cast<uint8_t>((code >> (2 * t)) & 3);
      if (s[n - 1] != E && s[n - 1] != S) continue;
      best = std::max(best, path_score(m, emit, s));
    }
    EXPECT_NEAR(path_score(m, emit, got), best, 1e-9 * std::max(1.0, std::abs(best)))
        << "seed " << seed << " round " << round;
  }
}

// Test units: letters A, B, ... stand for the ideographs U+4E00, U+4E01, ...
std::u16string ideographs(const std::string& letters) {
  std::u16string out;
  for (char c : letters)
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char16_t>(0x4E00 + (c - 'A'))
                                       : static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8(const std::u16string& s) {
  std::vector<uint16_t> units(s.begin(), s.end());
  units.push_back(0);
  d_string* b = new_d_string(16);
  utf16_to_utf8_d_string(b, units.data());
  std::string out = get_d_string(b);
  free_d_string(b);
  return out;
}

// A dictionary of the words, whose third classifier holds the model rows.
c_mdic* dictionary_with_model(const std::vector<std::string>& words,
                              const std::vector<std::pair<std::string, std::string>>& rows) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(16, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  for (const std::string& w : words) {
    std::u16string units = ideographs(w);
    add_path_utf16_at_l44(a, 0, reinterpret_cast<const uint16_t*>(units.c_str()), 2);
  }
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  const std::u16string tag = u"12n,3x";
  const uint16_t* strings[] = {reinterpret_cast<const uint16_t*>(tag.c_str())};
  c_mdic* d = make_c_mdic(f, strings, 1);
  vizev_testing::temp_dir tmp;
  const std::string path = tmp.path("unknown_model.txt");
  {
    std::ofstream out(path);
    for (const auto& [key, value] : rows) out << key << ',' << value << '\n';
  }
  vizev_testing::recording_handler quiet;
  classifier* c = new_string_classifier(path.c_str(), ',', 0);
  classifier_ref* ref = new_classifier_ref();
  ref->c = c;
  c->refcount = 1;
  set_third_classifier_c_mdic(d, ref);
  return d;
}

// The segments "A|B|CD|..." of text after the rewriting of the one-unit
// segments of the given cuts, with "*" after a joined word's type.
std::string rewritten(const c_mdic* d, const std::string& letters, const std::string& cuts) {
  const std::u16string text = ideographs(letters);
  d_int* ends = new_d_int(16);
  d_int* types = new_d_int(16);
  uint32_t n = 0, at = 0;
  for (char c : cuts) {
    if (c == '|') {
      set_d_int(ends, n, static_cast<int32_t>(at));
      set_d_int(types, n++, 2);
    } else {
      ++at;
    }
  }
  set_d_int(ends, n, static_cast<int32_t>(at));
  set_d_int(types, n++, 2);
  const uint32_t k =
      chinese_join_unknown_runs(ends, types, n, reinterpret_cast<const uint16_t*>(text.c_str()), d);
  std::string out;
  uint32_t from = 0;
  for (uint32_t i = 0; i < k; ++i) {
    const auto to = static_cast<uint32_t>(get_d_int(ends, i));
    if (i > 0) out += '|';
    out += letters.substr(from, to - from);
    if (static_cast<uint32_t>(get_d_int(types, i)) == J_TAG_UNKNOWN) out += '*';
    from = to;
  }
  free_d_int(ends);
  free_d_int(types);
  return out;
}

TEST(ChineseUnknownWords, RunsOfSingleIdeographsAreCutByTheModel) {
  // A begins words, B ends them, C stands alone, D continues them (the
  // emission rows begin, middle, end, single); "AB" is not a word, "CA" is.
  const auto id = [](char c) { return utf8(ideographs(std::string(1, c))); };
  c_mdic* d =
      dictionary_with_model({"A", "B", "C", "D", "CA", "XY"},
                            {{"start", "-0.3 x x -1.4"},
                             {"trans", "x -0.9 -0.5 x x -1.2 -0.3 x -0.6 x x -0.8 -0.7 x x -0.7"},
                             {id('A'), "-1 x -20 -20"},
                             {id('B'), "-20 x -1 -20"},
                             {id('C'), "-20 x -20 -1"},
                             {id('D'), "-20 -1 -20 -20"}});
  ASSERT_NE(d->unknown, nullptr);
  const struct {
    const char* letters;
    const char* cuts;
    const char* want;
  } rows[] = {
      {"AB", "A|B", "AB*"},            // a run of two that is no word
      {"CAB", "C|A|B", "C|AB*"},       // single, then a word
      {"ADB", "A|D|B", "ADB*"},        // begin, middle, end
      {"CA", "C|A", "C|A"},            // the run is a dictionary word
      {"XYAB", "XY|A|B", "XY|AB*"},    // a longer segment ends no run
      {"A", "A", "A"},                 // one character alone
      {"A,B", "A|,|B", "A|,|B"},       // what is not an ideograph cuts runs
      {"ABAB", "A|B|A|B", "AB*|AB*"},  // two words in one run
      {"AD", "A|D", "AD*"},            // a weak end still closes the word
      {"CCAB", "C|C|A|B", "C|C|AB*"},  // singles keep their own types
  };
  for (const auto& r : rows) EXPECT_EQ(rewritten(d, r.letters, r.cuts), r.want) << r.letters;
  free_c_mdic(d, 0);
}

TEST(ChineseUnknownWords, NoModelWithoutTransitions) {
  c_mdic* d = dictionary_with_model({"A"}, {{"start", "-0.3 x x -1.4"}});
  EXPECT_EQ(d->unknown, nullptr);
  EXPECT_EQ(rewritten(d, "AB", "A|B"), "A|B");
  free_c_mdic(d, 0);
}

}  // namespace chinese_unknown_test
