// The word-segmenter object, the Chinese dictionary and both Chinese
// segmenters over small dictionaries made in the test, segmenter files, and
// the lattice search checked against a brute-force search and Dijkstra over
// the graph automaton.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvcjk/c_mdic.h"
#include "mvcjk/chinese_best.h"
#include "mvcjk/cjk_lattice.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvfs/at_l44.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/options.h"
#include "mvtkzo/gram_tokenizer.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/utf8_utf16.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

// Test units: A, B, C, ... stand for CJK units U+4E00, U+4E01, ...
std::u16string cjk(const std::string& letters) {
  // Characters other than A to Z keep their own code, so "ABab 1" mixes two CJK units with Latin
  // text.
  std::u16string out;
  for (char c : letters) {
    if (c >= 'A' && c <= 'Z')
      out.push_back(static_cast<char16_t>(0x4E00 + (c - 'A')));
    else
      out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  return out;
}
// The pointer lives only as long as the string. A temporary, as in u(cjk("AB")), lasts until the
// end of the full expression, which covers one call but not a later one.
const uint16_t* u(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }
std::u16string str(const uint16_t* p) {
  return p ? std::u16string(reinterpret_cast<const char16_t*>(p)) : u"";
}

// A dictionary of the words (letters as above); word i gets value 2 + i % n
// over analysis strings "0n,1x" ... ("tag<i>").
c_mdic* make_dict(const std::vector<std::string>& words, uint32_t strings = 1) {
  FSOBJECT* f = new_at_l44_fso_with_capacity(16, nullptr);
  auto* a = static_cast<AT_L44*>(f->underlying);
  // State 0 has to exist before the loop, since every path is added from it.
  add_state_at_l44(a);  // the start state
  std::set<std::string> seen;
  for (size_t i = 0; i < words.size(); ++i) {
    // A repeated word is skipped but still uses up its index: {"A", "A", "B"} with 2 strings gives
    // B the value 2 + 2 % 2 = 2.
    if (!seen.insert(words[i]).second) continue;
    std::u16string w = cjk(words[i]);
    add_path_utf16_at_l44(a, 0, u(w), static_cast<uint32_t>(2 + i % strings));
  }
  // The wrapper has its own copies of the counts, so they are taken after the last path is added.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  std::vector<std::u16string> texts;
  for (uint32_t i = 0; i < strings; ++i) {
    // The first analysis string is "12n0,3x". A dictionary value v names string v - 2.
    std::string t = "12n" + std::to_string(i) + ",3x";
    texts.emplace_back(t.begin(), t.end());
  }
  // The pointers are collected in a second pass, because a growing vector moves its strings and
  // would leave earlier pointers dangling.
  std::vector<const uint16_t*> ptrs;
  for (auto& t : texts) ptrs.push_back(u(t));
  // The dictionary takes the automaton over.
  return make_c_mdic(f, ptrs.data(), strings);
}

classifier_ref* cost_classifier(const std::vector<std::pair<std::string, std::string>>& rows) {
  vizev_testing::temp_dir tmp;
  const std::string path = tmp.path("cjk_cost_classifier.txt");
  {
    // The enclosing block closes the stream, so that the file is complete on disk before the
    // classifier is built from it.
    std::ofstream out(path);
    for (const auto& [w, c] : rows) {
      std::u16string units = cjk(w);
      d_string* s = new_d_string(16);
      utf16_to_utf8_d_string(s, u(units));
      out << get_d_string(s) << ',' << c << '\n';
      free_d_string(s);
    }
  }
  // Keeps messages raised while the classifier is built out of the test output.
  vizev_testing::recording_handler quiet;
  classifier* c = new_string_classifier(path.c_str(), ',', 0);
  std::remove(path.c_str());
  classifier_ref* ref = new_classifier_ref();
  ref->c = c;
  // The new reference is the one holder of the classifier, hence a count of 1.
  c->refcount = 1;
  return ref;
}

// One token copied out of a state. Offsets are UTF-16 units with the end inclusive, and the
// defaulted comparison lets whole token lists be compared at once.
struct word {
  uint32_t start, end;
  std::u16string text, tag;
  bool operator==(const word&) const = default;
};
// Used when a failed expectation prints a token; the text appears only as its length in units.
std::ostream& operator<<(std::ostream& o, const word& w) {
  return o << "(" << w.start << "," << w.end << "," << w.text.size() << " units)";
}

// Walks the text with the first and next calls, passing the same text each time. Text and tag are
// copied into strings before the next call moves the state on.
std::vector<word> words_of(u_tokenizer_o* seg, u_tokenizer_state* st, const std::u16string& text) {
  std::vector<word> out;
  for (auto* s = first_token_u_tokenizer_o(seg, st, u(text)); s != nullptr;
       s = next_token_u_tokenizer_o(seg, st, u(text)))
    out.push_back({get_start_u_tokenizer_state(s), get_end_u_tokenizer_state(s),
                   str(get_token_u_tokenizer_state(s)), str(get_tag_u_tokenizer_state(s))});
  return out;
}

std::vector<word> segment(u_tokenizer_o* seg, const std::u16string& text) {
  // A fresh state for each call, so no position or tag carries over from an earlier text.
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  auto out = words_of(seg, st, text);
  free_state_u_tokenizer_o(seg, st, 0);
  return out;
}

// Reduces tokens to their offsets for cases where text and tag do not matter.
std::vector<std::pair<uint32_t, uint32_t>> spans(const std::vector<word>& ws) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& w : ws) out.emplace_back(w.start, w.end);
  return out;
}

using span_list = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(UTokenizer, PlainChineseCases) {
  c_mdic* d = make_dict({"AB", "ABC", "XY"});
  // The segmenter takes the dictionary over; the free at the end of the test is the only release
  // of both.
  u_tokenizer_o* seg = u_tokenizer_new_chinese_with(d);
  EXPECT_EQ(seg->type, U_TKZ_CHINESE);
  // Blanks before a token count towards its span: "   XY" is 0 to 4, and in "abc 12" the second
  // token starts at the space, offset 3. A text of blanks and punctuation alone gives no token.
  const struct {
    std::string text;
    span_list expect;
  } cases[] = {
      {"abc 12", {{0, 2}, {3, 5}}},
      {"   XY", {{0, 4}}},
      {"ABCAB", {{0, 2}, {3, 4}}},         // longest match wins
      {"ABDQ", {{0, 1}, {2, 2}, {3, 3}}},  // unknown units one by one
      {"", {}},
      {"  ,", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(spans(segment(seg, cjk(c.text))), c.expect) << c.text;
  auto ws = segment(seg, cjk("AB D"));
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[0].tag, u"12n0,3x");  // the analysis string whole
  // The token text leaves out the blank in front of it, and a unit the dictionary does not know
  // has an empty tag.
  EXPECT_EQ(ws[1].text, cjk("D"));
  EXPECT_EQ(ws[1].tag, u"");
  // A new text on a used state is scanned from its start.
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  // Leaves the state at the end of a nine-unit text. The two-unit text that follows must still
  // give 0 to 1.
  words_of(seg, st, cjk("ABCABCABC"));
  EXPECT_EQ(spans(words_of(seg, st, cjk("XY"))), (span_list{{0, 1}}));
  // copy_state leaves the destination's tag alone.
  u_tokenizer_state* other = new_state_u_tokenizer_o(seg);
  // A marker value, so that an overwritten tag would show after the copy.
  set_ascii_d_ustring(other->tag, "keep");
  first_token_u_tokenizer_o(seg, st, u(cjk("AB")));
  seg->copy_state(seg, other, st);
  EXPECT_EQ(str(get_tag_u_tokenizer_state(other)), u"keep");
  EXPECT_EQ(str(get_token_u_tokenizer_state(other)), cjk("AB"));
  // The states are released through the segmenter, so they go before it.
  free_state_u_tokenizer_o(seg, st, 0);
  free_state_u_tokenizer_o(seg, other, 0);
  free_u_tokenizer_o(seg, 0);
}

TEST(UTokenizer, LookupsAgree) {
  // With three strings the values are A 2, AB 3, ABCD 4, B 2 and BC 3.
  c_mdic* d = make_dict({"A", "AB", "ABCD", "B", "BC"}, 3);
  d_int* l1 = new_d_int(10);
  d_int* v1 = new_d_int(10);
  d_int* l2 = new_d_int(10);
  d_int* v2 = new_d_int(10);
  for (const char* t : {"ABCDE", "ABC", "BCA", "C", ""}) {
    std::u16string text = cjk(t);
    const uint32_t n = prefix_matches_c_mdic(l1, u(text), d, v1);
    // Two lookups of the same prefixes must agree in number, order, length and value. The count is
    // asserted first because the loop below reads both lists up to n.
    ASSERT_EQ(n, prefix_matches_by_scan_c_mdic(l2, u(text), d, v2)) << t;
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(get_d_int(l1, i), get_d_int(l2, i));
      EXPECT_EQ(get_d_int(v1, i), get_d_int(v2, i));
    }
  }
  uint32_t v = 0;
  EXPECT_EQ(longest_match_c_mdic(u(cjk("ABCDE")), d, &v), 4u);
  // The longest match in ABCDE is ABCD, the word at index 2, so its value is 2 + 2 % 3 = 4. That
  // names string 2, "12n2,3x".
  EXPECT_EQ(v, 2u + 2 % 3);
  d_ustring* info = new_d_ustring(10);
  info_string_c_mdic(info, v, d);
  EXPECT_EQ(str(get_d_ustring(info)), u"12n2,3x");
  d_ustring* tag = new_d_ustring(10);
  cjk_tag_text(tag, nullptr, v, d);
  // The tag text drops the digits that lead each part and turns the comma into a blank: "12n2,3x"
  // becomes "n2 x".
  EXPECT_EQ(str(get_d_ustring(tag)), u"n2 x");
  // These types stand for no dictionary word and give fixed names; plain and full-width Latin
  // share "ASCII".
  for (auto [type, text] : {std::pair<uint32_t, const char16_t*>{0, u"UNKN"},
                            {J_TAG_ASCII, u"ASCII"},
                            {J_TAG_FULLWIDTH_LATIN, u"ASCII"},
                            {J_TAG_KATAKANA, u"KATAKANA"},
                            {J_TAG_UNKNOWN, u"UNKNOWN"},
                            {J_TAG_NUMBER, u"NUM"}}) {
    cjk_tag_text(tag, nullptr, type, d);
    EXPECT_EQ(str(get_d_ustring(tag)), text);
  }
  // Whole-text pieces: runs below U+4E00 are one piece of value 0.
  d_int* pairs = new_d_int(10);
  EXPECT_EQ(segment_text_c_mdic(pairs, u(cjk("ab ABCDQ")), d), 3u);
  // Lengths stand at even positions, each followed by its value: "ab " is 3 units with its blank,
  // ABCD is 4 and the unknown Q is 1.
  EXPECT_EQ(get_d_int(pairs, 0), 3);
  EXPECT_EQ(get_d_int(pairs, 2), 4);
  EXPECT_EQ(get_d_int(pairs, 4), 1);
  for (d_int* a : {l1, v1, l2, v2, pairs}) free_d_int(a);
  free_d_ustring(info);
  free_d_ustring(tag);
  // No segmenter was made over this dictionary, so it is released directly.
  free_c_mdic(d, 0);
}

TEST(UTokenizer, SentenceHelpers) {
  d_ustring* out = new_d_ustring(10);
  // A full stop ends a sentence when a blank follows it, so the result is 3. In "Mr.X" it does
  // not, and all 4 units are taken. The ideographic full stop needs no blank after it.
  EXPECT_EQ(first_sentence_utf16(out, u(u"Mr. X")), 3u);
  EXPECT_EQ(first_sentence_utf16(out, u(u"Mr.X")), 4u);
  EXPECT_EQ(first_sentence_utf16(out, u(u"ab\u3002cd")), 3u);
  d_string* s = new_d_string(10);
  // The UTF-8 form counts bytes: two characters of three bytes each make 6.
  EXPECT_EQ(first_sentence_utf8(s, "\xe4\xb8\x80\xe3\x80\x82x"), 6u);
  // The result counts the skipped line breaks too, 2 + 3 = 5, while the output holds the line
  // alone.
  EXPECT_EQ(first_line_text(s, "\n\nabc\nd"), 5u);
  EXPECT_STREQ(get_d_string(s), "abc");
  free_d_string(s);
  free_d_ustring(out);
}

TEST(Lattice, WorkedCases) {
  // AB and BC: both paths cost 175; the search settles node 2 first.
  c_mdic* d = make_dict({"AB", "BC"});
  d_int* ends = new_d_int(10);
  d_int* types = new_d_int(10);
  cjk_lattice_work* w = new_cjk_lattice_work();
  // AB costs 50 and a lone C 125; a lone A costs 125 and BC 50. On this tie AB then C is expected.
  // The ends are exclusive here, 2 and 3, unlike the inclusive ends of the candidates.
  ASSERT_EQ(cjk_segment_sentence(ends, types, u(cjk("ABC")), d, w), 2u);
  EXPECT_EQ(get_d_int(ends, 0), 2);
  EXPECT_EQ(get_d_int(ends, 1), 3);
  EXPECT_EQ(get_d_int(types, 0), 2);
  EXPECT_EQ(static_cast<uint32_t>(get_d_int(types, 1)), J_TAG_UNKNOWN);
  // The same work object serves several sentences and, further down, another dictionary, so
  // results left over from an earlier call would show.
  EXPECT_EQ(cjk_segment_sentence(ends, types, u(cjk("")), d, w), 0u);
  EXPECT_EQ(cjk_segment_sentence(ends, types, u(cjk("ab 12")), d, w), 1u);
  EXPECT_EQ(static_cast<uint32_t>(get_d_int(types, 0)), J_TAG_ASCII);
  free_c_mdic(d, 0);

  // A three-unit word without word prefixes: its candidates, and one segment.
  d = make_dict({"ABC"});
  std::vector<cjk_candidate> cands;
  std::vector<uint8_t> flags;
  ASSERT_EQ(cjk_candidates(&cands, u(cjk("ABC")), d, &flags), 5u);
  // Start, inclusive end, number of units, type. A and AB only begin the word ABC, so they are
  // candidates of unknown type; B and C begin no word and get just their one-unit candidate.
  const cjk_candidate expect[] = {{0, 0, 1, J_TAG_UNKNOWN},
                                  {0, 1, 2, J_TAG_UNKNOWN},
                                  {0, 2, 3, 2},
                                  {1, 1, 1, J_TAG_UNKNOWN},
                                  {2, 2, 1, J_TAG_UNKNOWN}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(cands[i].start, expect[i].start) << i;
    EXPECT_EQ(cands[i].end, expect[i].end) << i;
    EXPECT_EQ(cands[i].type, expect[i].type) << i;
  }
  // The whole word costs 33, against 375 for three unknown units of 125 each.
  ASSERT_EQ(cjk_segment_sentence(ends, types, u(cjk("ABC")), d, w), 1u);
  EXPECT_EQ(get_d_int(types, 0), 2);
  // An unknown unit between two words is a segment of its own.
  ASSERT_EQ(cjk_segment_sentence(ends, types, u(cjk("ABCQABC")), d, w), 3u);
  // Segment 1 is the Q between the two words.
  EXPECT_EQ(static_cast<uint32_t>(get_d_int(types, 1)), J_TAG_UNKNOWN);
  free_c_mdic(d, 0);

  // Costs without classifier, and with: class 999000 ending at 1 costs 9;
  // a cost number past 1000000 is free instead of wrapping.
  d = make_dict({"AB", "A", "ABC"});
  // Without a classifier a word of n units costs 100 / n in whole numbers, so 3 units cost 33 and
  // 6 cost 16. Unknown stretches cost more as they grow: 125, 150, 250.
  const struct {
    cjk_candidate c;
    uint32_t cost;
  } table[] = {{{0, 0, 1, 2}, 100},
               {{0, 1, 2, 2}, 50},
               {{0, 2, 3, 2}, 33},
               {{0, 5, 6, 2}, 16},
               {{0, 0, 1, J_TAG_UNKNOWN}, 125},
               {{0, 1, 2, J_TAG_UNKNOWN}, 150},
               {{0, 2, 3, J_TAG_UNKNOWN}, 250}};
  std::u16string units = cjk("ABCDEF");
  for (const auto& row : table)
    EXPECT_EQ(cjk_candidate_cost(row.c, 0, u(units), row.c.end, d), row.cost);
  // Set only after the table has been checked, since the costs there hold for a dictionary without
  // a classifier.
  set_cost_classifier_c_mdic(
      d, cost_classifier({{"AB", "999000"}, {"ABC", "5000000"}, {"A", "9990000"}}));
  EXPECT_EQ(cjk_candidate_cost({0, 1, 2, 2}, 1, u(units), 1, d), 9u);
  EXPECT_EQ(cjk_candidate_cost({0, 2, 3, 2}, 1, u(units), 2, d), 0u);
  EXPECT_EQ(cjk_candidate_cost({0, 0, 1, 2}, 1, u(units), 0, d), 9u);
  EXPECT_EQ(cjk_candidate_cost({0, 3, 4, 2}, 1, u(cjk("QQQQ")), 3, d), 9999u);  // no class
  free_c_mdic(d, 0);
  free_cjk_lattice_work(w, 0);
  free_d_int(ends);
  free_d_int(types);
}

// Every segmentation of a stretch, by brute force: the cheapest cost.
uint64_t brute_min(const std::vector<cjk_candidate>& cs, const std::vector<uint32_t>& cost,
                   uint32_t at, uint32_t end) {
  // Reaching the end exactly costs nothing more. The recursion tries every chain of candidates, so
  // its time grows exponentially and it suits only short texts.
  if (at == end) return 0;
  // All bits set means that no chain of candidates reaches the end from here.
  uint64_t best = ~uint64_t{0};
  for (size_t i = 0; i < cs.size(); ++i)
    if (cs[i].start == at) {
      // Candidate ends are inclusive, so the next one has to start at end + 1.
      const uint64_t rest = brute_min(cs, cost, cs[i].end + 1, end);
      // Without this test the "no path" value plus a cost would wrap round to a small number and
      // win.
      if (rest != ~uint64_t{0}) best = std::min(best, rest + cost[i]);
    }
  return best;
}

TEST(Lattice, SearchAgreesWithDijkstraAndBruteForce) {
  // A fixed seed with plain remainders of the generator's output repeats the same rounds on every
  // run, so a failure can be reproduced.
  std::mt19937 rng(20261218);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> words;
    // Six words of one to three units over A to D; repeats are dropped by make_dict.
    for (int i = 0; i < 6; ++i) {
      std::string wd;
      for (int k = 0, n = 1 + rng() % 3; k < n; ++k)
        wd.push_back(static_cast<char>('A' + rng() % 4));
      words.push_back(wd);
    }
    c_mdic* d = make_dict(words, 2);
    std::string text;
    // Texts of 2 to 10 units over A to E. E occurs in no word, so unknown units turn up as well.
    for (int k = 0, n = 2 + rng() % 9; k < n; ++k)
      text.push_back(static_cast<char>('A' + rng() % 5));
    const std::u16string units = cjk(text);
    std::vector<cjk_candidate> cs;
    std::vector<uint8_t> flags;
    cjk_candidates(&cs, u(units), d, &flags);
    // Stretches by the inner cover rule, independently.
    std::vector<int> inner(units.size() + 2, 0);
    for (const auto& c : cs)
      for (uint32_t k = c.start + 1; k <= c.end; ++k) ++inner[k];
    // inner[k] now counts the candidates that cross the boundary before unit k. A candidate from 0
    // to 2 raises inner[1] and inner[2]; where the count is 0, the text falls apart into
    // independent stretches.
    d_int* ends = new_d_int(10);
    d_int* types = new_d_int(10);
    cjk_lattice_work* w = new_cjk_lattice_work();
    const uint32_t n = cjk_segment_sentence(ends, types, u(units), d, w);
    ASSERT_GT(n, 0u);
    // The last exclusive end must be the text length, so no unit at the end is lost.
    ASSERT_EQ(static_cast<size_t>(get_d_int(ends, n - 1)), units.size());
    // Per stretch: the cost of the segments equals the cheapest cost.
    uint32_t p = 0, seg = 0;
    while (p < units.size()) {
      // o moves to the next boundary that no candidate crosses, one past the stretch.
      uint32_t o = p + 1;
      while (o < units.size() && inner[o] != 0) ++o;
      std::vector<cjk_candidate> local;
      std::vector<uint32_t> cost;
      for (size_t i = 0; i < cs.size(); ++i)
        if (cs[i].start >= p && cs[i].end < o) {
          // Offsets are made relative to the stretch, so the brute-force search runs from 0 to o -
          // p. local and cost grow together, and index i names the same candidate in both.
          cjk_candidate c = cs[i];
          c.start -= p;
          c.end -= p;
          local.push_back(c);
          cost.push_back(cjk_candidate_cost(c, flags[i], u(units) + cs[i].start, c.end, d));
        }
      uint64_t got = 0;
      uint32_t a = 0;
      // Segments whose end is at most o belong to this stretch; a is the relative start of the
      // next one.
      while (seg < n && static_cast<uint32_t>(get_d_int(ends, seg)) <= o) {
        const uint32_t b = static_cast<uint32_t>(get_d_int(ends, seg)) - p;
        // The result holds only ends and types, so the cost of a segment is looked up again as the
        // cheapest candidate with exactly these bounds.
        uint64_t best = ~uint64_t{0};
        for (size_t i = 0; i < local.size(); ++i)
          if (local[i].start == a && local[i].end + 1 == b)
            best = std::min<uint64_t>(best, cost[i]);
        // A segment that matches no candidate would mean the search made up an edge.
        ASSERT_NE(best, ~uint64_t{0}) << text;
        got += best;
        a = b;
        ++seg;
      }
      // Costs are compared, not cuts, because two different segmentations may be equally cheap.
      EXPECT_EQ(got, brute_min(local, cost, 0, o - p)) << text << " at " << p;
      p = o;
    }
    // One stretch from 0 that no candidate spans: the same path as Dijkstra
    // over the graph automaton of the whole text.
    bool one_stretch = true;
    // Holds when each inner boundary of the text is crossed by some candidate, so the search had
    // to treat the text as a whole.
    for (uint32_t k = 1; k < units.size(); ++k) one_stretch = one_stretch && inner[k] != 0;
    bool spanned = false;
    // Looks for a single candidate that covers the whole text; such rounds are left out of the
    // path comparison.
    for (const auto& c : cs) spanned = spanned || (c.start == 0 && c.end + 1 == units.size());
    if (one_stretch && !spanned) {
      d_int* e2 = new_d_int(10);
      d_int* t2 = new_d_int(10);
      const uint32_t m = cjk_segment_whole(e2, t2, u(units), d, nullptr);
      // Here the cuts and types must match one by one, so ties have to be broken the same way by
      // both searches.
      ASSERT_EQ(m, n) << text;
      for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(get_d_int(ends, i), get_d_int(e2, i)) << text;
        EXPECT_EQ(get_d_int(types, i), get_d_int(t2, i)) << text;
      }
      free_d_int(e2);
      free_d_int(t2);
    }
    free_cjk_lattice_work(w, 0);
    free_d_int(ends);
    free_d_int(types);
    free_c_mdic(d, 0);
  }
}

TEST(Lattice, LongAmbiguousRunEndsQuickly) {
  c_mdic* d = make_dict({"AA"});
  // AA matches at each pair of neighbours, so every boundary is crossed and the 50000 units form
  // one stretch. The cheapest path takes 25000 words of two units. A search with exponential or
  // quadratic work would show here as a very slow test.
  std::u16string text(50000, static_cast<char16_t>(0x4E00));
  d_int* ends = new_d_int(10);
  d_int* types = new_d_int(10);
  cjk_lattice_work* w = new_cjk_lattice_work();
  EXPECT_EQ(cjk_segment_sentence(ends, types, u(text), d, w), 25000u);
  free_cjk_lattice_work(w, 0);
  free_d_int(ends);
  free_d_int(types);
  free_c_mdic(d, 0);
}

TEST(ChineseBest, WordsRunsClassesAndUtf8) {
  c_mdic* d = make_dict({"AB", "BC", "ABCDEF", "CD"});
  u_tokenizer_o* seg = u_tokenizer_new_chinese_best_with(d);
  EXPECT_EQ(seg->type, U_TKZ_CHINESE);
  // Without sub-tokenizer a Latin run is one word with its space.
  auto ws = segment(seg, cjk("ABab cd"));
  // The blank inside a Latin run does not split it: AB, then "ab cd" as one token.
  ASSERT_EQ(ws.size(), 2u);
  EXPECT_EQ(ws[1].text, u"ab cd");
  EXPECT_EQ(ws[1].tag, u"ASCII");
  EXPECT_EQ(segment(seg, u"").size(), 0u);
  // With a sub-tokenizer that cuts at spaces: two words, shifted offsets.
  tokenizer_o* latin = new_from_charset_tokenizer_o("[A-Za-z0-9]");
  ASSERT_NE(latin, nullptr);
  // The sub-tokenizer goes to the dictionary and is not released by the test itself.
  set_subtokenizer_c_mdic(d, latin);
  ws = segment(seg, cjk("ABab cd"));
  ASSERT_EQ(ws.size(), 3u);
  // The run starts at unit 2, and the sub-tokenizer's offsets are shifted by that: "ab" is 2 to 3,
  // and "cd", at 3 within the run, becomes 5 to 6.
  EXPECT_EQ((std::pair{ws[1].start, ws[1].end}), (std::pair{2u, 3u}));
  EXPECT_EQ(ws[1].text, u"ab");
  EXPECT_EQ((std::pair{ws[2].start, ws[2].end}), (std::pair{5u, 6u}));
  EXPECT_EQ(ws[2].tag, u"ASCII");
  // The class classifier classes words of four units and more.
  set_class_classifier_c_mdic(d, cost_classifier({{"ABCDEF", "place"}, {"CD", "short"}}));
  u_tokenizer_state* st = new_state_u_tokenizer_o(seg);
  d_ustring* cls = new_d_ustring(10);
  ASSERT_NE(first_token_u_tokenizer_o(seg, st, u(cjk("ABCDEF"))), nullptr);
  EXPECT_EQ(get_class_u_tokenizer_state(cls, st), 1);
  EXPECT_EQ(str(get_d_ustring(cls)), u"place");
  // CD has a class in the classifier, but two units are too few for it to be looked up.
  ASSERT_NE(first_token_u_tokenizer_o(seg, st, u(cjk("CD"))), nullptr);
  EXPECT_EQ(get_class_u_tokenizer_state(cls, st), 0);
  // UTF-8 entry: a word of one three-byte character after "ab".
  ASSERT_NE(first_token_utf8_chinese_best(seg, st, "ab\xe4\xb8\x82"), nullptr);
  ASSERT_NE(next_token_utf8_chinese_best(seg, st), nullptr);
  // Offsets stay in units for UTF-8 input too: the character takes bytes 2 to 4, but start and end
  // are both 2.
  EXPECT_EQ(get_start_u_tokenizer_state(st), 2u);
  EXPECT_EQ(get_end_u_tokenizer_state(st), 2u);
  EXPECT_STREQ(get_utf8_text_u_tokenizer_state(st), "\xe4\xb8\x82");
  EXPECT_EQ(next_token_utf8_chinese_best(seg, st), nullptr);
  // copy_state: the copy continues from its own current segment (0).
  u_tokenizer_state* copy = new_state_u_tokenizer_o(seg);
  const std::u16string three = cjk("ABQCD");
  first_token_u_tokenizer_o(seg, st, u(three));
  next_token_u_tokenizer_o(seg, st, u(three));
  next_token_u_tokenizer_o(seg, st, u(three));
  seg->copy_state(seg, copy, st);
  // The source state had moved on to CD, its third segment. The copy counts from segment 0, so its
  // next token is segment 1, the Q at unit 2.
  ASSERT_NE(next_token_u_tokenizer_o(seg, copy, u(three)), nullptr);
  EXPECT_EQ(get_start_u_tokenizer_state(copy), 2u);
  free_state_u_tokenizer_o(seg, copy, 0);
  free_state_u_tokenizer_o(seg, st, 0);
  free_d_ustring(cls);
  free_u_tokenizer_o(seg, 0);
}

TEST(UTokenizer, Utf16Units) {
  // Order 0 puts the high byte first, order 1 the low byte.
  EXPECT_EQ(stream_bytes::written([](FILE* f) { write_utf16_unit(uint16_t{0x4E2D}, f, 0); }),
            std::string("\x4E\x2D"));
  EXPECT_EQ(stream_bytes::written([](FILE* f) { write_utf16_unit(uint16_t{0x4E2D}, f, 1); }),
            std::string("\x2D\x4E"));
  // A stream that ends before both bytes are read gives 0xFFFF, whether one byte or none was
  // there.
  for (const auto& [bytes, order, unit] :
       {std::tuple{std::string("\x4E\x2D"), 0, 0x4E2Du},
        std::tuple{std::string("\x4E\x2D"), 1, 0x2D4Eu},
        std::tuple{std::string("\x4E"), 0, 0xFFFFu}, std::tuple{std::string(), 1, 0xFFFFu}}) {
    FILE* f = stream_bytes::stream_of(bytes);
    EXPECT_EQ(read_utf16_unit(f, order), unit);
    std::fclose(f);
  }
  EXPECT_EQ(is_ascii_letter_unit('z'), 1);
  EXPECT_EQ(is_ascii_letter_unit('1'), 0);
  EXPECT_EQ(is_ascii_alnum_unit('1'), 1);
  // The low byte of this unit is that of 'a', so a test that looked at eight bits only would
  // accept it.
  EXPECT_EQ(is_ascii_alnum_unit(0x4E00 + 'a'), 0);
}

// Gives each test a directory of its own and helpers to read and write whole files as bytes.
class SegmenterFiles : public ::testing::Test {
 protected:
  vizev_testing::temp_dir folder_{"cjkseg_files"};
  std::string dir = folder_.dir();
  void SetUp() override { std::filesystem::create_directories(dir); }
  void TearDown() override {
    // The checksum switch is a process-wide setting. Turning it on again here protects later tests
    // when an assertion leaves a test while it is off.
    set_checksum_check(1);
    std::filesystem::remove_all(dir);
  }
  std::string bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void put(const std::string& path, const std::string& b) {
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // next line loads it.
    std::ofstream(path, std::ios::binary) << b;
  }
};

TEST_F(SegmenterFiles, SaveLoadAndRefuse) {
  c_mdic* d = make_dict({"AB", "BC", "ABCD"}, 2);
  set_cost_classifier_c_mdic(d, cost_classifier({{"AB", "999000"}}));
  u_tokenizer_o* plain = u_tokenizer_new_chinese_with(d);
  ++d->refcount;  // the plain kind takes no count of its own but releases it
  u_tokenizer_o* best = u_tokenizer_new_chinese_best_with(d);
  const std::string p = dir + "/p.seg", b = dir + "/b.seg";
  ASSERT_EQ(save_u_tokenizer_o(p.c_str(), plain), 1);
  ASSERT_EQ(save_u_tokenizer_o(b.c_str(), best), 1);
  const std::u16string text = cjk("ABCDxBCAB");
  // The expected tokens come from the segmenters that were saved; a loaded one has to reproduce
  // them with text, tags and offsets.
  const auto want_plain = segment(plain, text), want_best = segment(best, text);
  for (const auto& [path, magic, want, lattice] :
       {std::tuple{p, U_TKZ_CHINESE, want_plain, false},
        std::tuple{b, U_TKZ_CHINESE_BEST_MAGIC, want_best, true}}) {
    const std::string file = bytes(path);
    // The first two words are the header, which substr(8) cuts off below. The third is the code
    // that tells the kinds apart.
    uint32_t words[3];
    std::memcpy(words, file.data(), 12);
    EXPECT_EQ(words[0], SEGMENTER_CHECKSUM_HEADER);
    EXPECT_EQ(words[2], magic);
    u_tokenizer_o* s = load_u_tokenizer_o(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, U_TKZ_CHINESE);
    // Both files load with the same type, so only this question shows that the lattice kind came
    // back as itself.
    EXPECT_EQ(is_chinese_best_u_tokenizer_o(s), lattice ? 1 : 0);
    EXPECT_EQ(segment(s, text), want);
    // Written again, the file is the same.
    const std::string again = dir + "/again.seg";
    // Equal bytes after load and save show that nothing was dropped or reordered on the way.
    ASSERT_EQ(save_u_tokenizer_o(again.c_str(), s), 1);
    EXPECT_EQ(bytes(again), file);
    free_u_tokenizer_o(s, 0);
    // Without the header it loads the same, also with the check off.
    put(again, file.substr(8));
    s = load_u_tokenizer_o(again.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(segment(s, text), want);
    free_u_tokenizer_o(s, 0);
    // With the check off, a file must load both without and with its header, so the header is
    // skipped rather than taken for the record.
    set_checksum_check(0);
    s = load_u_tokenizer_o(again.c_str());
    ASSERT_NE(s, nullptr);
    free_u_tokenizer_o(s, 0);
    s = load_u_tokenizer_o(path.c_str());
    ASSERT_NE(s, nullptr);
    free_u_tokenizer_o(s, 0);
    // The check has to be on again before the damaged file is tried, since that test expects the
    // checksum to catch the change.
    set_checksum_check(1);
    // One flipped body byte: "corrupted file", nothing loaded.
    std::string flipped = file;
    // The middle byte lies well behind the eight header bytes, so the stored checksum itself stays
    // as it was.
    flipped[file.size() / 2] ^= 0x20;
    put(again, flipped);
    {
      vizev_testing::recording_handler rec;
      EXPECT_EQ(load_u_tokenizer_o(again.c_str()), nullptr);
      EXPECT_TRUE(rec.saw(0, again + ": corrupted file\n"));
    }
    // Every truncation of the body is refused, without the header.
    const std::string body = file.substr(8);
    // The step grows with the cut, 1 for the first seven lengths and 2 from 7 on. The early fields
    // are tried byte by byte while the number of loads stays small.
    for (size_t cut = 0; cut < body.size(); cut += 1 + cut / 7) {
      put(again, body.substr(0, cut));
      // A new recorder for each cut, so a message from an earlier cut cannot satisfy the check.
      vizev_testing::recording_handler rec;
      u_tokenizer_o* t = load_u_tokenizer_o(again.c_str());
      EXPECT_EQ(t, nullptr) << cut;
      if (t != nullptr) free_u_tokenizer_o(t, 0);
      EXPECT_TRUE(rec.saw(0, again + ": incorrect file type\n")) << cut;
    }
  }
  {
    vizev_testing::recording_handler rec;
    // Four bytes that are no known code and have nothing after them.
    put(dir + "/x.seg", std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(load_u_tokenizer_o((dir + "/x.seg").c_str()), nullptr);
    EXPECT_TRUE(rec.saw(0, dir + "/x.seg: incorrect file type\n"));
    EXPECT_EQ(load_u_tokenizer_o((dir + "/none.seg").c_str()), nullptr);
  }
  free_u_tokenizer_o(plain, 0);
  free_u_tokenizer_o(best, 0);
}

TEST_F(SegmenterFiles, InconsistentDictionaryRefused) {
  c_mdic* d = make_dict({"AB", "BC"}, 2);
  const std::string good = stream_bytes::written([&](FILE* f) { write_c_mdic(f, d); });
  free_c_mdic(d, 0);
  FILE* f = stream_bytes::stream_of(good);
  c_mdic* back = read_c_mdic(f);
  std::fclose(f);
  // The untouched stream must load first. That ties the refusal further down to the shortened
  // table and not to the way the stream is made.
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->nb_strings, 2u);
  free_c_mdic(back, 0);
  // One analysis string fewer than the values need.
  d = make_dict({"AB", "BC"}, 2);
  // The words have values 2 and 3 and so need strings 0 and 1. With a count of 1, value 3 points
  // past the table. The string is released by hand because the table no longer reaches it.
  free_d_ustring(d->strings[1]);
  d->nb_strings = 1;
  const std::string short_table = stream_bytes::written([&](FILE* g) { write_c_mdic(g, d); });
  free_c_mdic(d, 0);
  vizev_testing::recording_handler rec;
  f = stream_bytes::stream_of(short_table);
  EXPECT_EQ(read_c_mdic(f), nullptr);
  std::fclose(f);
  // Only the fact that an error of code 0 was raised is checked, not its wording.
  EXPECT_GT(rec.count(0), 0u);
  // A kind code no reader knows.
  rec.clear();
  f = stream_bytes::stream_of(std::string("\xD7\xF8\x8C\x00", 4));
  EXPECT_EQ(read_any_tokenizer_o(f), nullptr);
  std::fclose(f);
  EXPECT_TRUE(rec.saw(0,
                      "[mvcjk/chinese_tokenizer/chinese_tkzo_protocol,196,read_tokenizer_o] "
                      "error 0.\nUnknown tokenizer type.\n"));
}

}  // namespace
