// The Japanese lattice with word and connection costs: connection costs
// that decide between two cuts, the context of Latin runs, the unknown-word
// classes, the cheapest path against a brute-force enumeration of every
// cut over random texts and tables (with right contexts that share their
// low bits) and against a table over long texts with long words, the
// stored record (round trip, damage refused), and the
// analysis texts of entries against those of a dictionary without costs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mvcjk/cjk_lattice.h"
#include "mvcjk/j_costs.h"
#include "mvcjk/j_lattice.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_ustring.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

struct jc_word {
  std::u16string surface;
  uint16_t context;  // left and right id
  int16_t cost;
};

// Classes: 0 the default (unknown words only where no word starts, one
// unit), 1 katakana U+30A1..U+30FA (always, the run and up to 2 units).
// The default's unknown word costs `unknown_cost`, context 1.
j_mdic* jc_dict(const std::vector<jc_word>& words, uint32_t contexts,
                const std::vector<int16_t>& matrix, int16_t unknown_cost = 3000) {
  auto* c = new j_costs();
  c->before_size = c->after_size = contexts;
  c->matrix = matrix;
  FSOBJECT* f = new_at_l44_fso_with_capacity(64, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  add_state_at_l44(a);
  // Words of one surface get consecutive entries.
  std::vector<std::u16string> seen;
  for (size_t i = 0; i < words.size(); ++i) {
    bool done = false;
    for (const auto& s : seen) done = done || s == words[i].surface;
    if (done) continue;
    seen.push_back(words[i].surface);
    const auto first = static_cast<uint32_t>(c->entries.size());
    for (size_t k = i; k < words.size(); ++k)
      if (words[k].surface == words[i].surface)
        c->entries.push_back({words[k].context, words[k].context, words[k].cost, 0});
    c->entries.back().item |= J_ENTRY_LAST;
    add_path_utf16_at_l44(a, 0, reinterpret_cast<const uint16_t*>(words[i].surface.c_str()),
                          first + 2);
  }
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  c->classes = {{0, 0, 1, 0, 1, J_TAG_UNKNOWN}, {1, 1, 2, 1, 1, J_TAG_KATAKANA}};
  c->unknown = {{1, 1, unknown_cost, 0}, {1, 1, 5000, 0}};
  c->ranges = {{0x30A1, 0x30FA, 1, 2}};
  d_ustring* item = new_d_ustring(8);
  set_ascii_d_ustring(item, "0;N");
  j_mdic* d = make_j_mdic_with_costs(f, &item, 1, new_euc_table(), c);
  free_d_ustring(item);
  f->release(f, 0);
  return d;
}

// The segments of text as (surface, tag) pairs.
std::vector<std::pair<std::u16string, uint32_t>> jc_cut(const std::u16string& text,
                                                        const j_mdic* d) {
  d_int* ends = new_d_int(16);
  d_int* tags = new_d_int(16);
  j_lattice_work* w = new_j_lattice_work();
  const uint32_t n =
      j_segment_lattice(ends, tags, reinterpret_cast<const uint16_t*>(text.c_str()), d, w);
  std::vector<std::pair<std::u16string, uint32_t>> out;
  uint32_t from = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const auto to = static_cast<uint32_t>(get_d_int(ends, i));
    out.emplace_back(text.substr(from, to - from), static_cast<uint32_t>(get_d_int(tags, i)));
    from = to;
  }
  free_j_lattice_work(w, 0);
  free_d_int(ends);
  free_d_int(tags);
  return out;
}

std::vector<std::u16string> jc_surfaces(const std::u16string& text, const j_mdic* d) {
  std::vector<std::u16string> out;
  for (const auto& [s, tag] : jc_cut(text, d)) out.push_back(s);
  return out;
}

// 3 contexts: 0 the text's edges, 1 noun, 2 particle. The cut 甲乙|丙
// against 甲|乙丙 turns on the cost from a noun to a noun or a particle.
TEST(JapaneseCostLattice, ConnectionCostsDecideTheCut) {
  const std::vector<jc_word> words = {
      {u"甲乙", 1, 100}, {u"丙", 1, 100}, {u"甲", 1, 100}, {u"乙丙", 2, 100}};
  struct row {
    int16_t noun_noun, noun_particle;
    std::vector<std::u16string> expected;
  } rows[] = {
      {500, 0, {u"甲", u"乙丙"}},
      {0, 500, {u"甲乙", u"丙"}},
  };
  for (const row& r : rows) {
    //                 to 0  1            2
    std::vector<int16_t> m = {0, 0,           0,                //
                              0, r.noun_noun, r.noun_particle,  //
                              0, 0,           0};
    // Stored by the context after, then the context before.
    std::vector<int16_t> t(9);
    for (int b = 0; b < 3; ++b)
      for (int a2 = 0; a2 < 3; ++a2) t[a2 * 3 + b] = m[b * 3 + a2];
    j_mdic* d = jc_dict(words, 3, t);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(jc_surfaces(u"甲乙丙", d), r.expected) << r.noun_noun << " " << r.noun_particle;
    free_j_mdic(d);
  }
}

// A Latin run is one word of its first unit's class (here the default's,
// a noun), seen so by the word after it, unless it ends a sentence: then
// the word after it sees the text's start.
TEST(JapaneseCostLattice, LatinRunsGiveTheirContextUnlessTheyEndASentence) {
  const std::vector<jc_word> words = {{u"甲乙", 1, 100}, {u"甲", 2, 60}, {u"乙", 2, 60}};
  std::vector<int16_t> m(9, 0);
  m[1 * 3 + 1] = 500;  // a noun after a noun
  j_mdic* d = jc_dict(words, 3, m);
  ASSERT_NE(d, nullptr);
  struct row {
    std::u16string text;
    std::vector<std::u16string> expected;
  } rows[] = {
      {u"甲乙", {u"甲乙"}},
      {u"x 甲乙", {u"x ", u"甲", u"乙"}},
      {u"x. 甲乙", {u"x. ", u"甲乙"}},
      {u"x.y 甲乙", {u"x.y ", u"甲", u"乙"}},
  };
  for (const row& r : rows) EXPECT_EQ(jc_surfaces(r.text, d), r.expected);
  EXPECT_EQ(jc_cut(u"x 甲乙", d)[0].second, J_TAG_ASCII);
  free_j_mdic(d);
}

TEST(JapaneseCostLattice, UnknownWordsFollowTheirClass) {
  const std::vector<jc_word> words = {{u"甲乙", 1, 10000}, {u"アイ", 1, 9000}};
  j_mdic* d = jc_dict(words, 2, std::vector<int16_t>(4, 0), 1);
  ASSERT_NE(d, nullptr);
  struct row {
    std::u16string text;
    std::vector<std::u16string> expected;
  } rows[] = {
      // A word starts at 甲: the default class proposes nothing there, however
      // dear the word.
      {u"甲乙", {u"甲乙"}},
      // No word starts at 乙 or 丙: one unknown unit each.
      {u"乙丙", {u"乙", u"丙"}},
      // Katakana proposes its run beside the dictionary word.
      {u"アイウエ", {u"アイウエ"}},
      {u"甲乙アイ乙", {u"甲乙", u"アイ", u"乙"}},
      // A character beyond the Basic Multilingual Plane is one word.
      {u"乙\U00020B9F丙", {u"乙", u"\U00020B9F", u"丙"}},
  };
  for (const row& r : rows) EXPECT_EQ(jc_surfaces(r.text, d), r.expected);
  const auto tagged = jc_cut(u"アイウエ乙", d);
  ASSERT_EQ(tagged.size(), 2u);
  EXPECT_EQ(tagged[0].second, J_TAG_KATAKANA);
  EXPECT_EQ(tagged[1].second, J_TAG_UNKNOWN);
  // A dictionary word's tag names its entry.
  EXPECT_EQ(jc_cut(u"甲乙", d)[0].second, J_TAG_ENTRY | 0u);
  // A run of more than 24 katakana is no word where it starts: pieces of at
  // most 2 units until the rest of the run is 24 long.
  const std::u16string long_run(30, u'カ');
  const auto pieces = jc_surfaces(long_run, d);
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_LE(pieces.front().size(), 2u);
  for (const auto& s : pieces) EXPECT_LE(s.size(), 24u);
  free_j_mdic(d);
}

// The cheapest cut by enumerating every cut into dictionary words and
// unknown units (where no word starts), each entry of a surface tried.
int64_t jc_brute(const std::u16string& text, const std::vector<jc_word>& words,
                 const std::vector<int16_t>& m, uint32_t contexts, int16_t unknown_cost) {
  const int64_t far = INT64_MAX / 4;
  std::function<int64_t(size_t, uint16_t)> best = [&](size_t at, uint16_t right) -> int64_t {
    if (at == text.size()) return m[0 * contexts + right];
    int64_t v = far;
    bool any = false;
    for (const auto& w : words)
      if (text.compare(at, w.surface.size(), w.surface) == 0) {
        any = true;
        v = std::min(
            v, m[w.context * contexts + right] + w.cost + best(at + w.surface.size(), w.context));
      }
    if (!any) v = m[1 * contexts + right] + unknown_cost + best(at + 1, 1);
    return v;
  };
  return best(0, 0);
}

// Tables of 4 contexts, and of 130 whose word contexts share their low
// six bits (1, 65, 129; 2, 66), so that distinct right contexts ending at
// one position are told apart.
TEST(JapaneseCostLattice, PathsAreCheapestOverRandomTextsAndTables) {
  std::mt19937 rng(91);
  const std::u16string alphabet = u"甲乙丙丁";
  struct jc_table_kind {
    uint32_t contexts;
    std::vector<uint16_t> word_contexts;
  };
  const std::vector<jc_table_kind> kinds = {{4, {1, 2, 3}}, {130, {1, 65, 129, 2, 66}}};
  for (int round = 0; round < 120; ++round) {
    const jc_table_kind& kind = kinds[round % 2];
    const uint32_t contexts = kind.contexts;
    std::vector<int16_t> m(contexts * contexts);
    for (auto& v : m) v = static_cast<int16_t>(static_cast<int>(rng() % 2000) - 500);
    std::vector<jc_word> words;
    for (int k = 0; k < 8; ++k) {
      std::u16string s;
      const size_t len = 1 + rng() % 3;
      for (size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
      words.push_back({s, kind.word_contexts[rng() % kind.word_contexts.size()],
                       static_cast<int16_t>(rng() % 3000)});
    }
    const int16_t unknown_cost = 2500;
    j_mdic* d = jc_dict(words, contexts, m, unknown_cost);
    ASSERT_NE(d, nullptr);
    std::u16string text;
    const size_t n = 1 + rng() % 9;
    for (size_t i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    // The cost of the segmenter's path, from the entries its tags name.
    int64_t cost = 0;
    uint16_t right = 0;
    size_t covered = 0;
    for (const auto& [s, tag] : jc_cut(text, d)) {
      covered += s.size();
      j_entry e = d->costs->unknown[0];
      if ((tag & J_TAG_ENTRY) != 0) e = d->costs->entries[tag & ~J_TAG_ENTRY];
      cost += m[e.left * contexts + right] + e.cost;
      right = e.right;
    }
    cost += m[0 * contexts + right];
    EXPECT_EQ(covered, text.size());
    EXPECT_EQ(cost, jc_brute(text, words, m, contexts, unknown_cost)) << round;
    free_j_mdic(d);
  }
}

// The cheapest cut's cost as jc_brute defines it, by a table over
// (position, right context) for texts too long to enumerate.
int64_t jc_cheapest(const std::u16string& text, const std::vector<jc_word>& words,
                    const std::vector<int16_t>& m, uint32_t contexts, int16_t unknown_cost) {
  const int64_t far = INT64_MAX / 4;
  // after[at * contexts + right]: the cheapest rest from `at` after a word
  // whose right context is `right`.
  std::vector<int64_t> after((text.size() + 1) * contexts, far);
  for (uint32_t r = 0; r < contexts; ++r) after[text.size() * contexts + r] = m[r];
  for (size_t at = text.size(); at-- > 0;) {
    std::vector<const jc_word*> here;
    for (const auto& w : words)
      if (text.compare(at, w.surface.size(), w.surface) == 0) here.push_back(&w);
    for (uint32_t r = 0; r < contexts; ++r) {
      int64_t v = far;
      for (const jc_word* w : here)
        v = std::min(v, m[w->context * contexts + r] + w->cost +
                            after[(at + w->surface.size()) * contexts + w->context]);
      if (here.empty()) v = m[1 * contexts + r] + unknown_cost + after[(at + 1) * contexts + 1];
      after[at * contexts + r] = v;
    }
  }
  return after[0];
}

// Texts of up to 140 units with words of 32 to 40 units beside short ones
// that end where they end, several texts through one work record: each
// path costs what the table above gives.
TEST(JapaneseCostLattice, LongTextsAndLongWordsGiveTheCheapestPaths) {
  std::mt19937 rng(912);
  const std::u16string alphabet = u"甲乙";
  const uint32_t contexts = 130;
  const std::vector<uint16_t> word_contexts = {1, 65, 129, 2, 66};
  j_lattice_work* w = new_j_lattice_work();
  d_int* ends = new_d_int(16);
  d_int* tags = new_d_int(16);
  for (int round = 0; round < 24; ++round) {
    std::vector<int16_t> m(contexts * contexts);
    for (auto& v : m) v = static_cast<int16_t>(static_cast<int>(rng() % 2000) - 500);
    std::vector<jc_word> words;
    auto pick = [&](size_t len) {
      std::u16string s;
      for (size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
      return s;
    };
    for (int k = 0; k < 10; ++k)
      words.push_back({pick(k < 2 ? 32 + rng() % 9 : 1 + rng() % 3),
                       word_contexts[rng() % word_contexts.size()],
                       static_cast<int16_t>(rng() % 3000)});
    // Short words that end the long ones.
    for (int k = 0; k < 2; ++k)
      words.push_back({words[k].surface.substr(words[k].surface.size() - 2), 2, 1000});
    const int16_t unknown_cost = 2500;
    j_mdic* d = jc_dict(words, contexts, m, unknown_cost);
    ASSERT_NE(d, nullptr);
    for (int t = 0; t < 3; ++t) {
      std::u16string text;
      while (text.size() < 140) {
        text += words[rng() % 2].surface;
        text += pick(rng() % 5);
      }
      text.resize(100 + rng() % 41);
      const uint32_t n =
          j_segment_lattice(ends, tags, reinterpret_cast<const uint16_t*>(text.c_str()), d, w);
      int64_t cost = 0;
      uint16_t right = 0;
      uint32_t from = 0;
      for (uint32_t i = 0; i < n; ++i) {
        const auto to = static_cast<uint32_t>(get_d_int(ends, i));
        const auto tag = static_cast<uint32_t>(get_d_int(tags, i));
        j_entry e = d->costs->unknown[0];
        if ((tag & J_TAG_ENTRY) != 0) e = d->costs->entries[tag & ~J_TAG_ENTRY];
        ASSERT_GT(to, from);
        cost += m[e.left * contexts + right] + e.cost;
        right = e.right;
        from = to;
      }
      cost += m[0 * contexts + right];
      EXPECT_EQ(from, text.size()) << round;
      EXPECT_EQ(cost, jc_cheapest(text, words, m, contexts, unknown_cost)) << round << " " << t;
    }
    free_j_mdic(d);
  }
  free_d_int(ends);
  free_d_int(tags);
  free_j_lattice_work(w, 0);
}

TEST(JapaneseCostLattice, RecordRoundTripsAndDamageIsRefused) {
  const std::vector<jc_word> words = {
      {u"甲乙", 1, 100}, {u"丙", 1, 100}, {u"甲", 1, 100}, {u"乙丙", 2, 100}};
  std::vector<int16_t> m(9, 0);
  m[1 * 3 + 1] = 500;  // noun after noun
  j_mdic* d = jc_dict(words, 3, m);
  ASSERT_NE(d, nullptr);
  const std::string path = vizev_testing::temp_path("ja_costs.jmd");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(write_j_mdic(f, d), 1);
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  j_mdic* back = read_j_mdic(f);
  const long size = std::ftell(f);
  std::fclose(f);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->costs, nullptr);
  EXPECT_EQ(back->words, nullptr);
  EXPECT_EQ(jc_surfaces(u"甲乙丙", back), jc_surfaces(u"甲乙丙", d));
  EXPECT_EQ(jc_surfaces(u"甲乙丙", back), (std::vector<std::u16string>{u"甲", u"乙丙"}));
  free_j_mdic(back);
  // Cut anywhere in the index or the costs: refused.
  std::string bytes(static_cast<size_t>(size), '\0');
  f = std::fopen(path.c_str(), "rb");
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  for (const size_t keep : {bytes.size() - 1, bytes.size() - 20, bytes.size() / 2}) {
    f = std::fopen(path.c_str(), "wb");
    ASSERT_EQ(std::fwrite(bytes.data(), 1, keep, f), keep);
    std::fclose(f);
    vizev_testing::recording_handler quiet;
    f = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(read_j_mdic(f), nullptr) << keep;
    std::fclose(f);
  }
  std::remove(path.c_str());
  free_j_mdic(d);
  // An entry whose context lies beyond the table is refused when made.
  vizev_testing::recording_handler quiet;
  EXPECT_EQ(jc_dict({{u"甲", 7, 1}}, 3, m), nullptr);
}

// The analysis text of an entry, rendered from pieces cut at load, equals
// the text a dictionary without costs renders by reading the same string
// (surfaces shorter and longer than the units an item strips, one-digit
// and longer numbers, empty items, a line end that ends the items).
TEST(JapaneseCostLattice, EntryAnalysisTextsEqualThoseReadFromTheirStrings) {
  const std::vector<std::string> table = {"",     "0;N",     "2する;V", "1a,2b,c", "12x,3y",
                                          ",a",   "a,,b",    "x\nrest", "9zz",     "3",
                                          "a,b,", "0;N,1;V", "5,0ab",   "\n"};
  std::vector<d_ustring*> strings;
  for (const std::string& t : table) {
    d_ustring* u = new_d_ustring(16);
    // The table is ASCII but for する, copied unit by unit from UTF-8.
    std::u16string text;
    for (size_t i = 0; i < t.size();) {
      const auto b = static_cast<unsigned char>(t[i]);
      if (b < 0x80) {
        text += static_cast<char16_t>(b);
        ++i;
      } else {
        text += static_cast<char16_t>(((b & 0x0F) << 12) | ((t[i + 1] & 0x3F) << 6) |
                                      (t[i + 2] & 0x3F));
        i += 3;
      }
    }
    set_units_d_ustring(u, reinterpret_cast<const uint16_t*>(text.c_str()),
                        static_cast<uint32_t>(text.size()));
    strings.push_back(u);
  }
  const auto n = static_cast<uint32_t>(strings.size());
  auto automaton = [] {
    FSOBJECT* f = new_at_l44_fso_with_capacity(16, nullptr);
    auto* a = static_cast<AT_L44*>(f->underlying);
    add_state_at_l44(a);
    add_path_utf16_at_l44(a, 0, reinterpret_cast<const uint16_t*>(u"甲"), 2);
    f->nb_states = a->nb_states;
    f->nb_transitions = a->nb_transitions;
    return f;
  };
  // Takes its automaton.
  j_mdic* plain = make_j_mdic(automaton(), strings.data(), n, new_euc_table());
  // One word whose entries carry the strings in turn.
  auto* c = new j_costs();
  c->before_size = c->after_size = 1;
  c->matrix = {0};
  for (uint32_t i = 0; i < n; ++i) c->entries.push_back({0, 0, 0, static_cast<uint16_t>(i)});
  c->entries.back().item |= J_ENTRY_LAST;
  c->classes = {{0, 0, 1, 0, 1, J_TAG_UNKNOWN}};
  c->unknown = {{0, 0, 100, 0}};
  FSOBJECT* cost_words = automaton();
  j_mdic* costed = make_j_mdic_with_costs(cost_words, strings.data(), n, new_euc_table(), c);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(costed, nullptr);
  const std::u16string surface = u"ABCDEFGHIJK";
  d_ustring* want = new_d_ustring(8);
  d_ustring* got = new_d_ustring(8);
  for (uint32_t i = 0; i < n; ++i)
    for (const uint32_t len : {0u, 1u, 2u, 3u, 5u, 11u})
      for (const uint16_t joiner : {uint16_t{','}, uint16_t{' '}}) {
        const auto* units = reinterpret_cast<const uint16_t*>(surface.c_str());
        const uint32_t want_items = render_j_analysis(want, units, len, i + 2, plain, joiner);
        const uint32_t got_items =
            render_j_analysis(got, units, len, J_TAG_ENTRY | i, costed, joiner);
        EXPECT_EQ(got_items, want_items) << table[i] << " " << len;
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(get_d_ustring(got))),
                  std::u16string(reinterpret_cast<const char16_t*>(get_d_ustring(want))))
            << table[i] << " " << len;
      }
  free_d_ustring(want);
  free_d_ustring(got);
  for (d_ustring* u : strings) free_d_ustring(u);
  free_j_mdic(plain);
  free_j_mdic(costed);
  cost_words->release(cost_words, 0);
}

}  // namespace
