// The Japanese lattice: arc costs as a table, candidates and regions on
// small cases, the cheapest path against a second implementation over
// random texts, and the lattice segmenter kind (words, word classes,
// pieces, its file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/j_lattice.h"
#include "mvcjk/j_mdic.h"
#include "mvcjk/japanese_best.h"
#include "mvcjk/tests/ja_lattice_check.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"
#include "testing/temp_path.h"

namespace {

// Builds small dictionaries in memory, with or without word scores, runs the lattice over short
// texts and compares the result with hand-made tables or with the checker in the included header.
// A text passes from candidates with their flags to arc costs and then to segments given as ends
// and tags. Later tests put such a dictionary inside a segmenter, walk its tokens, and send it
// through a file and back. Candidate and token ends are inclusive, while the ends of lattice
// segments are exclusive.
const uint16_t* ja_units(const std::u16string& s) {
  return reinterpret_cast<const uint16_t*>(s.c_str());
}

// A dictionary of the words, each with the analysis "0;N" (its base form
// is itself), and a cost classifier of the scored words when given.
j_mdic* dict_of(const std::vector<std::u16string>& words,
                const std::vector<std::pair<std::u16string, uint32_t>>& scores = {},
                bool with_costs = false) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(64, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  // The paths below start at state 0, so that state has to exist before the first word is added.
  add_state_at_l44(a);
  // Each word gets the value 2, which belongs to the first analysis string. That is why tag 2 in
  // the expected tables of this file means a dictionary word.
  for (const auto& w : words) add_path_utf16_at_l44(a, 0, ja_units(w), 2);
  // The counts are copied after the last path is in, since adding words creates states and
  // transitions.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  d_ustring* analysis = new_d_ustring(8);
  set_ascii_d_ustring(analysis, "0;N");
  j_mdic* d = make_j_mdic(f, &analysis, 1, new_euc_table());
  free_d_ustring(analysis);
  // The flag decides, not the list: scores passed without it are ignored, and with it an empty
  // list still attaches a classifier.
  if (!with_costs) return d;
  const std::string path = vizev_testing::temp_path("ja_costs.txt");
  {
    // The builder takes a path, so the scores go through a text file with one "word,score" line
    // each, such as 東京,10000 in UTF-8. The inner block ends the stream's life, which flushes and
    // closes the file before the builder opens it.
    std::ofstream out(path);
    for (const auto& [w, score] : scores) {
      d_string* s = new_d_string(16);
      utf16_to_utf8_d_string(s, ja_units(w));
      out << get_d_string(s) << ',' << score << '\n';
      free_d_string(s);
    }
  }
  classifier* c = nullptr;
  {
    vizev_testing::recording_handler quiet;  // the builder's progress lines
    c = new_string_classifier(path.c_str(), ',', 0);
  }
  std::remove(path.c_str());
  d->cost = new_classifier_ref();
  d->cost->c = c;
  // The classifier is hung into the new reference directly, so its count is set by hand to that
  // one holder.
  c->refcount = 1;
  return d;
}

// A segment as the tables write it: its own text rather than offsets, with the tag. The defaulted
// comparison lets whole vectors be compared at once.
struct ja_segment {
  std::u16string text;
  uint32_t tag;
  bool operator==(const ja_segment&) const = default;
};

// Turns the parallel arrays of ends and tags into texts. Each segment begins where the one before
// ended, so for 東京都 the ends 2 and 3 give units 0 to 1 and unit 2.
std::vector<ja_segment> ja_segments(const std::u16string& text, const j_mdic* d) {
  d_int* ends = new_d_int(16);
  d_int* tags = new_d_int(16);
  j_lattice_work* w = new_j_lattice_work();
  const uint32_t n = j_segment_lattice(ends, tags, ja_units(text), d, w);
  std::vector<ja_segment> out;
  uint32_t from = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const auto to = static_cast<uint32_t>(get_d_int(ends, i));
    out.push_back({text.substr(from, to - from), static_cast<uint32_t>(get_d_int(tags, i))});
    from = to;
  }
  free_j_lattice_work(w, 0);
  free_d_int(ends);
  free_d_int(tags);
  return out;
}

// Prices single candidates by hand, without running a lattice. One-unit words are dearer than
// longer ones at the same score: with 5000, 東 costs 10000 - 500 = 9500 and ア costs 20000 - 5000 =
// 15000, against 2500 for 京都. Scores from 10000 upward stop at 0, which matters because costs are
// unsigned.
TEST(JaLattice, CostRows) {
  j_mdic* plain = dict_of({u"東京"});
  j_mdic* d = dict_of({u"東京", u"京都", u"東", u"ア", u"ー"},
                      {{u"東京", 10000},
                       {u"京都", 5000},
                       {u"東", 5000},
                       {u"ア", 5000},
                       {u"ー", 3000},
                       {u"都都", 12000}},
                      true);
  // The units are those of the candidate alone, while start is its place in the lattice. The two
  // are independent, so the flag 0 row can use start 3 and show that its 20000 does not come from
  // the rule for the lattice start.
  struct row {
    const char* what;
    const j_mdic* dict;
    std::u16string units;
    uint32_t start;
    uint8_t flag;
    uint32_t cost;
  } rows[] = {
      {"no cost classifier", plain, u"東京", 0, 1, 20000},
      {"flag 0 (no dictionary word)", d, u"東京", 3, 0, 20000},
      {"unscored at the lattice start", d, u"都都都", 0, 1, 20000},
      {"unscored elsewhere", d, u"都都都", 2, 1, 10000},
      {"score 10000 or more", d, u"東京", 1, 1, 0},
      {"score above 10000", d, u"都都", 1, 1, 0},
      {"two units, score 5000", d, u"京都", 1, 1, 2500},
      {"one unit, score 5000 (tenth)", d, u"東", 1, 1, 9500},
      {"one katakana unit, score 5000", d, u"ア", 1, 1, 15000},
      {"one long-vowel mark, score 3000", d, u"ー", 0, 1, 17000},
  };
  for (const auto& r : rows) {
    const auto g = static_cast<uint32_t>(r.units.size());
    // The end is inclusive: three units at start 2 give 2 to 4 with length 3.
    const cjk_candidate c{r.start, r.start + g - 1, g, 2};
    EXPECT_EQ(j_candidate_cost(c, r.flag, ja_units(r.units), r.dict), r.cost) << r.what;
  }
  free_j_mdic(plain);
  free_j_mdic(d);
}

TEST(JaLattice, CandidatesAndRuns) {
  j_mdic* d = dict_of({u"日", u"日本", u"テレ"});
  std::vector<cjk_candidate> cs;
  std::vector<uint8_t> flags;
  // An unknown unit first; dictionary words by length; a katakana run from
  // every position of the stretch unless a word as long holds the place; a
  // run of units below 256 is one candidate.
  ASSERT_EQ(j_candidates(&cs, ja_units(u"日本テレビab c"), d, &flags), 8u);
  // The unit 本 alone is not a word, yet it gets an unknown candidate, so position 1 has an arc
  // leaving it. The blank inside "ab c" belongs to the run, which therefore ends at 8.
  const cjk_candidate want[] = {{0, 0, 1, 2},
                                {0, 1, 2, 2},
                                {1, 1, 1, J_TAG_UNKNOWN},
                                {2, 3, 2, 2},
                                {2, 4, 3, J_TAG_KATAKANA},
                                {3, 4, 2, J_TAG_KATAKANA},
                                {4, 4, 1, J_TAG_KATAKANA},
                                {5, 8, 4, J_TAG_ASCII}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(cs[i].start, want[i].start) << i;
    EXPECT_EQ(cs[i].end, want[i].end) << i;
    EXPECT_EQ(cs[i].type, want[i].type) << i;
  }
  // Without cost classifier no candidate is flagged.
  EXPECT_EQ(flags, std::vector<uint8_t>(8, 0));
  // A run as long as a word from its start is left out.
  j_candidates(&cs, ja_units(u"テレ"), d, &flags);
  // The run of two from unit 0 gives way to the word テレ, and the run レ from unit 1 remains. The
  // size is asserted because cs[1] is read below.
  ASSERT_EQ(cs.size(), 2u);
  EXPECT_EQ(cs[0].type, 2u);
  EXPECT_EQ(cs[1].start, 1u);
  // Hiragana after U+FF08 is a run: closed by U+FF09 it is tagged
  // J_TAG_HIRAGANA, else the value of the walk (0 here).
  j_candidates(&cs, ja_units(u"日（ひら）"), d, &flags);
  // Without this flag the loop would pass silently if no candidate began at unit 2, the first one
  // after U+FF08.
  bool found = false;
  for (const auto& c : cs)
    if (c.start == 2) {
      EXPECT_EQ(c.type, J_TAG_HIRAGANA);
      EXPECT_EQ(c.length, 2u);
      found = true;
    }
  EXPECT_TRUE(found);
  j_candidates(&cs, ja_units(u"日（ひら"), d, &flags);
  for (const auto& c : cs)
    if (c.start == 2) {
      EXPECT_EQ(c.type, 0u);
    }
  j_candidates(&cs, ja_units(u"日ひら"), d, &flags);
  for (const auto& c : cs) EXPECT_NE(c.length, 2u);  // no run without U+FF08
  // Number and full-width Latin runs.
  j_candidates(&cs, ja_units(u"二〇二六ＡＢ"), d, &flags);
  EXPECT_EQ(cs[0].type, J_TAG_NUMBER);
  EXPECT_EQ(cs[0].length, 4u);
  // A run of two letters in this text has to begin at unit 4, so exactly four candidates come
  // before it.
  EXPECT_EQ(cs[4].type, J_TAG_FULLWIDTH_LATIN);
  EXPECT_EQ(cs[4].length, 2u);
  free_j_mdic(d);
}

TEST(JaLattice, RegionsAndPaths) {
  const uint32_t K = J_TAG_KATAKANA;
  // With no classifier both 東京|都 and 東|京都 cost two equal arcs. The winner of that tie is left
  // open, so for this dictionary the test checks the number of segments and not the words.
  j_mdic* none = dict_of(
      {u"東京", u"京都", u"東", u"都", u"テレ", u"ビ", u"すもも", u"す", u"もも", u"すもももも"});
  // For 東京都, the unscored 東 at the start costs 20000 by itself, while 東京 leaves just 都 at 10000
  // after it. すもももも comes back whole although す|もも|もも would be cheaper, which shows that this
  // region is not searched.
  j_mdic* scored = dict_of(
      {u"東京", u"京都", u"東", u"都", u"テレ", u"ビ", u"すもも", u"す", u"もも", u"すもももも"},
      {{u"東京", 9000},
       {u"京都", 5000},
       {u"テレ", 9000},
       {u"ビ", 5000},
       {u"す", 99990},
       {u"もも", 9000}},
      true);
  // The same words with scores that turn the choice round: 東 costs 10000 - 9999 = 1 here, while
  // the path through 東京 costs 2500 + 10000 = 12500.
  j_mdic* other = dict_of({u"東京", u"京都", u"東", u"都"},
                          {{u"京都", 9800}, {u"東京", 5000}, {u"東", 99990}}, true);
  struct row {
    const char* what;
    const j_mdic* d;
    std::u16string text;
    std::vector<ja_segment> want;
  } rows[] = {
      {"one katakana unit", none, u"ア", {{u"ア", K}}},
      {"unknown katakana stretch", none, u"ナイナイ", {{u"ナイナイ", K}}},
      {"run of units below 256", none, u"ab, c", {{u"ab, c", J_TAG_ASCII}}},
      {"scores choose 東京|都", scored, u"東京都", {{u"東京", 2}, {u"都", 2}}},
      {"scores choose 東|京都", other, u"東京都", {{u"東", 2}, {u"京都", 2}}},
      {"short unscored hiragana is searched", scored, u"すもも", {{u"す", 2}, {u"もも", 2}}},
      {"five hiragana spanned by a word: whole", scored, u"すもももも", {{u"すもももも", 2}}},
      {"katakana spanned by its run is searched", scored, u"テレビ", {{u"テレ", 2}, {u"ビ", 2}}},
      {"without scores the run is cheapest", none, u"テレビ", {{u"テレビ", K}}},
  };
  for (const auto& r : rows) EXPECT_EQ(ja_segments(r.text, r.d), r.want) << r.what;
  // Without cost classifier every arc costs the same: the fewest words.
  EXPECT_EQ(ja_segments(u"東京都", none).size(), 2u);
  free_j_mdic(none);
  free_j_mdic(scored);
  free_j_mdic(other);
}

// Random dictionaries and texts over a few kana and kanji: every searched
// region costs its cheapest path, and the segments tile the text.
TEST(JaLattice, CheapestPathAgainstSecondImplementation) {
  // The fixed seed and plain remainders, instead of library distributions, give the same rounds on
  // each platform, so a reported round number can be run again.
  std::mt19937 rng(20261218);
  // Words from the first four letters; texts mostly of them too.
  const char16_t alphabet[] = u"あい東京う（）a";
  const size_t letters = std::char_traits<char16_t>::length(alphabet);
  ja_lattice_check::totals sums;
  for (int round = 0; round < 600; ++round) {
    std::vector<std::u16string> words;
    std::vector<std::pair<std::u16string, uint32_t>> scores;
    for (int i = 0; i < 8; ++i) {
      std::u16string w;
      for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k)
        w.push_back(alphabet[rng() % 4]);
      // Repeated words are dropped, so a round may have fewer than eight. Otherwise a word could
      // get two paths and two score lines.
      if (std::find(words.begin(), words.end(), w) != words.end()) continue;
      words.push_back(w);
      // About a third of the words stay unscored. Scores reach 119999, far above 10000, so the
      // floor at 0 and the tenth taken for one-unit words both come up.
      if (rng() % 3 != 0) scores.emplace_back(w, static_cast<uint32_t>(rng() % 120000));
    }
    // Rounds 0, 4, 8 and so on run without a classifier, where the path with the fewest arcs is
    // the cheapest.
    j_mdic* d = dict_of(words, scores, round % 4 != 0);
    std::u16string text;
    for (int k = 0, n = 2 + static_cast<int>(rng() % 14); k < n; ++k)
      text.push_back(alphabet[rng() % 5 != 0 ? rng() % 4 : rng() % letters]);
    d_int* ends = new_d_int(16);
    d_int* tags = new_d_int(16);
    j_lattice_work* w = new_j_lattice_work();
    const uint32_t n = j_segment_lattice(ends, tags, ja_units(text), d, w);
    // A failed ASSERT inside the checker returns from the checker alone, so the releases below
    // still run and the next round follows.
    ja_lattice_check::check_segments(ja_units(text), static_cast<uint32_t>(text.size()), d, ends, n,
                                     "round " + std::to_string(round), &sums);
    free_j_lattice_work(w, 0);
    free_d_int(ends);
    free_d_int(tags);
    free_j_mdic(d);
  }
  // The checker skips regions with a single segment, so it could pass having compared nothing.
  // This lower bound proves that real searches took place.
  EXPECT_GT(sums.regions, 50u);
}

// Here both start and end are inclusive unit offsets into the whole text, not into a piece of it.
struct lattice_word {
  std::u16string text;
  uint32_t start, end, word_class;
  bool operator==(const lattice_word&) const = default;
};

// Each call makes its own state and passes the same text to the first and to each following step.
// The word is copied out of the state before the next step moves on.
std::vector<lattice_word> words_of(u_tokenizer_o* seg, const std::u16string& text) {
  std::vector<lattice_word> out;
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  for (auto* s = first_token_u_tokenizer_o(seg, st, ja_units(text)); s != nullptr;
       s = next_token_u_tokenizer_o(seg, st, ja_units(text))) {
    const std::u16string w(reinterpret_cast<const char16_t*>(get_token_u_tokenizer_state(st)));
    out.push_back({w, st->start, st->end, get_word_class_u_tokenizer_state(st)});
  }
  free_state_u_tokenizer_o(seg, st, 0);
  return out;
}

TEST(JaLatticeKind, WordsClassesAndPieces) {
  // The dictionary goes over to the segmenter: the test releases the segmenter and not the
  // dictionary.
  u_tokenizer_o* seg = u_tokenizer_new_japanese_best_with(dict_of({u"東京", u"都"}));
  EXPECT_EQ(seg->type, U_TKZ_JAPANESE);
  EXPECT_EQ(is_japanese_best_u_tokenizer_o(seg), 1);
  EXPECT_NE(j_mdic_of_segmenter(seg), nullptr);
  const std::vector<lattice_word> want = {
      {u"、", 0, 0, 5}, {u"東京", 1, 2, 2}, {u"都", 3, 3, 2}, {u"ab c", 4, 7, 2}};
  EXPECT_EQ(words_of(seg, u"、東京都ab c"), want);
  // A second, shorter text on a used state starts afresh.
  EXPECT_EQ(words_of(seg, u"都").size(), 1u);
  EXPECT_TRUE(words_of(seg, u"").empty());
  // 2500 units without separators: pieces of 1000, 1000 and 500; the words
  // tile the text and each is its text.
  for (uint32_t space : {0u, 950u}) {
    // A space value of 0 stands for no blank at all.
    std::u16string text(2500, u'京');
    if (space) text[space] = u' ';
    const auto ws = words_of(seg, text);
    uint32_t next = 0;
    bool cut_at_piece = false;
    for (const auto& w : ws) {
      ASSERT_EQ(w.start, next);
      ASSERT_EQ(w.text, text.substr(w.start, w.end - w.start + 1));
      // Without a blank the second piece starts at 1000. With one at 950 the first piece stops
      // before it, so the blank itself opens the next piece and a word must start at 950.
      cut_at_piece = cut_at_piece || w.start == (space ? space : 1000u);
      next = w.end + 1;
    }
    EXPECT_EQ(next, 2500u);
    EXPECT_TRUE(cut_at_piece);
  }
  free_u_tokenizer_o(seg, 0);
}

TEST(JaLatticeKind, FileLoadsWithItsTypeAndRefusesDamage) {
  u_tokenizer_o* seg = u_tokenizer_new_japanese_best_with(dict_of({u"東京", u"都"}));
  const std::string path = vizev_testing::temp_path("ja.best.seg");
  ASSERT_EQ(save_u_tokenizer_o(path.c_str(), seg), 1);
  // The expected words are taken before the segmenter is released, to be compared with those of
  // the loaded one.
  const auto want = words_of(seg, u"東京都");
  free_u_tokenizer_o(seg, 0);
  auto bytes = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string file = bytes(path);
  uint32_t head[4];
  ASSERT_GE(file.size(), sizeof head);
  // The head is copied as four 32-bit words, which needs the size check above and avoids an
  // unaligned read.
  std::memcpy(head, file.data(), sizeof head);
  EXPECT_EQ(head[0], SEGMENTER_CHECKSUM_HEADER);
  EXPECT_EQ(head[2], U_TKZ_JAPANESE_BEST_MAGIC);
  EXPECT_EQ(head[3], U_TKZ_JAPANESE);
  seg = load_u_tokenizer_o(path.c_str());
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->type, U_TKZ_JAPANESE);
  EXPECT_EQ(is_japanese_best_u_tokenizer_o(seg), 1);
  EXPECT_EQ(words_of(seg, u"東京都"), want);
  free_u_tokenizer_o(seg, 0);
  std::string flipped = file;
  // One bit changes and the length stays the same, so the refusal comes from the content and not
  // from a short read.
  flipped[file.size() / 2] ^= 0x20;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << flipped;
  }
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(load_u_tokenizer_o(path.c_str()), nullptr);
    EXPECT_TRUE(rec.saw(0, path + ": corrupted file\n"));
  }
  std::remove(path.c_str());
}

}  // namespace
