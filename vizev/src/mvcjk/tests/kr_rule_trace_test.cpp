// The trace of the Korean analyzer's rule search over a one-segment word,
// against the search worked out by hand, item by item.
#include "mvcjk/kr_rule_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mvcjk/lang_analyzer.h"
#include "mvfs/at_l13_lines.h"
#include "mvltk/sentence_token.h"
#include "mvmrph/mdic.h"
#include "mvmrph/mdic_o.h"
#include "mvmrph/mdic_o_build.h"
#include "mvstd/checked_file.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "mvuni/tests/encoding_test_util.h"
#include "testing/stream_bytes.h"

namespace kr_rule_trace_test {

// One item taken off the search stack. The rule state is given as its
// place in the rule's chain of states (0 the start, k after k characters of
// the rule): the numbers the rule automaton gives its states are read from
// the trace, each place getting one number and no two places the same, the
// start place 0.
struct popped {
  uint32_t wild, star_only, lattice_state, rule_place;
  const char* matched;
  bool match;  // the item is a match: "match rule" follows
};

std::vector<uint32_t> rule_states_in(const std::string& trace) {
  std::vector<uint32_t> out;
  const std::string key = "gram fso state: ";
  for (size_t p = trace.find(key); p != std::string::npos; p = trace.find(key, p + 1))
    out.push_back(static_cast<uint32_t>(std::stoul(trace.substr(p + key.size()))));
  return out;
}

std::string expected_trace(const std::vector<popped>& items, const std::string& actual) {
  const std::vector<uint32_t> seen = rule_states_in(actual);
  std::map<uint32_t, uint32_t> number{{0, 0}};
  std::set<uint32_t> used{0};
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    const popped& p = items[i];
    if (!number.count(p.rule_place) && i < seen.size() && !used.count(seen[i])) {
      number[p.rule_place] = seen[i];
      used.insert(seen[i]);
    }
    const uint32_t rule_state = number.count(p.rule_place) ? number[p.rule_place] : 999999;
    out += "has wild card: " + std::to_string(p.wild) + "\n";
    out += "match wild card only: " + std::to_string(p.star_only) + "\n";
    out += "token fso state: " + std::to_string(p.lattice_state) + "\n";
    out += "gram fso state: " + std::to_string(rule_state) + "\n";
    out += std::string("match string: [") + p.matched + "]\n";
    if (p.match) out += std::string("match rule: ") + p.matched + "\n";
  }
  return out;
}

class KrRuleTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    set_quiet_atl13_dic(1);
    ASSERT_FALSE(dir.path.empty());
    tokenizer_o* seg = new_from_charset_tokenizer_o("[A-Za-z0-9]");
    tkzo_path = dir.file("seg.tkzo");
    ASSERT_TRUE(save_tokenizer_o(tkzo_path.c_str(), seg));
    free_tokenizer_o(seg, 0);
    tokenizer* words = new_tokenizer_from_tokenizer_o(new_from_charset_tokenizer_o("[a-z]"));
    ASSERT_NE(words, nullptr);
    words_path = dir.file("words.tok");
    ASSERT_TRUE(save_tokenizer(words_path.c_str(), words));
    free_tokenizer(words, 0);
    // One word "ab" with the single analysis ab/N.
    mdic_o* o =
        build_pattern_mdic_o(file("wl.txt", "ab,ab/N\n").c_str(), nullptr, nullptr,
                             file("grammar.txt", "[A-Za-z0-9.]+/\n").c_str(), dir.path.c_str());
    ASSERT_NE(o, nullptr);
    mdic* m = new_mdic_from_mdic_o(o);
    ASSERT_NE(m, nullptr);
    dic_path = dir.file("d.mdic");
    FILE* f = std::fopen(dic_path.c_str(), "wb");
    const uint32_t head[2] = {1, MDIC_TYPE};
    EXPECT_EQ(std::fwrite(head, 4, 2, f), 2u);
    EXPECT_TRUE(write_mdic(f, m));
    EXPECT_EQ(close_checked_file(f), 1);
    free_mdic(m, 0);
    free_mdic_o(o);
  }
  void TearDown() override { set_kr_rule_trace(nullptr); }
  std::string file(const std::string& name, const std::string& text) {
    const std::string p = dir.file(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The trace of analysing "ab" with the one rule, and the word's tag.
  std::string trace_of(const std::string& rule, std::string* tag, bool on = true) {
    lang_analyzer* an = build_lang_analyzer_kr(
        dic_path.c_str(), tkzo_path.c_str(), words_path.c_str(),
        file("rules.txt", rule + "\n").c_str(), file("np.txt", " N \n").c_str());
    EXPECT_NE(an, nullptr);
    if (an == nullptr) return "";
    lang_analysis* a = lang_analyzer_new(4);
    const std::string text = stream_bytes::written([&](FILE* f) {
      if (on) set_kr_rule_trace(f);
      EXPECT_EQ(lang_analyzer_analyze(a, "ab", an), 1u);
      set_kr_rule_trace(nullptr);
    });
    *tag = lang_analyzer_word_count(a) == 1 ? lang_analyzer_word_tag(a, 0) : "";
    lang_analyzer_free_analysis(a);
    lang_analyzer_free(an);
    return text;
  }
  enc_test::scratch_dir dir;
  std::string tkzo_path, words_path, dic_path;
};

// The word "ab" has the one analysis roots "/ab/", tags "/N/": the lattice
// has the boundaries 0 and 1 and the path "/ab/:/N/ " through the fresh
// states 2 to 9 (2 after "/", 3 after "a", ..., 9 after the last "/").
TEST_F(KrRuleTrace, SpelledOutRule) {
  std::string tag;
  const std::string trace = trace_of("/ab/:/N/ ", &tag);
  EXPECT_EQ(trace, expected_trace({{0, 0, 0, 0, "", false},
                                   {0, 0, 2, 1, "/", false},
                                   {0, 0, 3, 2, "/a", false},
                                   {0, 0, 4, 3, "/ab", false},
                                   {0, 0, 5, 4, "/ab/", false},
                                   {0, 0, 6, 5, "/ab/:", false},
                                   {0, 0, 7, 6, "/ab/:/", false},
                                   {0, 0, 8, 7, "/ab/:/N", false},
                                   {0, 0, 9, 8, "/ab/:/N/", false},
                                   {0, 0, 1, 9, "/ab/:/N/ ", true}},
                                  trace));
  EXPECT_EQ(tag, "N");
}

// The rule "/*/:/N/ " (places 0 "/" 1 "*" 2 "/" 3 ...): after "/" the
// wildcard either stays (place 2, nothing follows on "a") or eats "a", then
// "b", as star-only items that also push the place after "*"; it never eats
// "/". The match is reached along two ways and printed each time.
TEST_F(KrRuleTrace, WildcardRule) {
  std::string tag;
  const std::string trace = trace_of("/*/:/N/ ", &tag);
  EXPECT_EQ(trace, expected_trace({{0, 0, 0, 0, "", false},         {0, 0, 2, 1, "/", false},
                                   {1, 0, 3, 2, "/a", false},       {1, 1, 3, 1, "/a", false},
                                   {1, 0, 4, 2, "/ab", false},      {1, 0, 5, 3, "/ab/", false},
                                   {1, 0, 6, 4, "/ab/:", false},    {1, 0, 7, 5, "/ab/:/", false},
                                   {1, 0, 8, 6, "/ab/:/N", false},  {1, 0, 9, 7, "/ab/:/N/", false},
                                   {1, 0, 1, 8, "/ab/:/N/ ", true}, {1, 1, 4, 1, "/ab", false},
                                   {1, 0, 4, 2, "/ab", false},      {1, 0, 5, 3, "/ab/", false},
                                   {1, 0, 6, 4, "/ab/:", false},    {1, 0, 7, 5, "/ab/:/", false},
                                   {1, 0, 8, 6, "/ab/:/N", false},  {1, 0, 9, 7, "/ab/:/N/", false},
                                   {1, 0, 1, 8, "/ab/:/N/ ", true}, {1, 0, 3, 2, "/a", false},
                                   {1, 0, 2, 2, "/", false}},
                                  trace));
  EXPECT_EQ(tag, "N");
}

// Off by default: the analysis writes nothing.
TEST_F(KrRuleTrace, OffByDefault) { EXPECT_EQ(kr_rule_trace(), nullptr); }

}  // namespace kr_rule_trace_test
