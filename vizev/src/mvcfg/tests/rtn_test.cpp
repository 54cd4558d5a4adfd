// Recursive transition networks: grammar files, the file form, flattening
// (checked against an enumeration of the grammar's language) and chart
// parsing (one bracketed path per parse tree).
#include "mvcfg/rtn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"
#include "testing/temp_dir.h"

namespace {

// Owners must be declared so that the network is released even when an ASSERT leaves the test
// early.
struct rtn_del {
  void operator()(rtn* r) const { free_rtn(r, 0); }
};
using rtn_own = std::unique_ptr<rtn, rtn_del>;
struct fso_del {
  void operator()(FSOBJECT* f) const { free_fso(f); }
};
using fso_own = std::unique_ptr<FSOBJECT, fso_del>;

rtn_own from_text(const std::string& text, const char* root) {
  // fmemopen takes a writable pointer, but mode "r" only reads, so the cast does not let the text
  // change. The stream reads the string's own memory, so text must live until fclose.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  rtn* r = build_from_gram_file_rtn(f, root);
  fclose(f);
  return rtn_own(r);
}

std::string name_of(alph_o* a, uint32_t id) {
  d_string* s = new_d_string(16);
  string_of_id_alph_o(a, s, id);
  // The bytes are copied with their stored length before the d_string is freed.
  std::string out(get_d_string(s), length_d_string(s));
  free_d_string(s);
  return out;
}

std::string capture_rtn(const std::function<void(FILE*)>& write) {
  return stream_bytes::written(write);
}

// The rules of a grammar text as the test reads them: name -> symbols.
std::multimap<std::string, std::vector<std::string>> rules_of(const std::string& text) {
  // A deliberately simple reader: it splits on blanks, so the '=' must stand alone, as in "*NP =
  // the *N". Written as "*S=a b", the name would come out as "*S=a". A line such as "*ADV =" gives
  // an empty right side, and repeated rules stay repeated.
  std::multimap<std::string, std::vector<std::string>> rules;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '*') continue;
    std::istringstream words(line);
    std::string name, eq, w;
    words >> name >> eq;
    std::vector<std::string> rhs;
    while (words >> w) rhs.push_back(w);
    rules.emplace(name, rhs);
  }
  return rules;
}

// Every terminal string of at most max_len words that the grammar derives
// from root (brute force over sentential forms; the grammars of these tests
// have no cycles of empty or unit rules).
std::set<std::vector<std::string>> language(const std::string& text, const std::string& root,
                                            size_t max_len) {
  auto rules = rules_of(text);
  std::set<std::vector<std::string>> out, seen;
  std::vector<std::vector<std::string>> work{{root}};
  while (!work.empty()) {
    std::vector<std::string> form = work.back();
    work.pop_back();
    // Different derivations can reach the same form; expanding it once is enough for a set of
    // sentences.
    if (!seen.insert(form).second) continue;
    size_t terminals = 0, first_nt = form.size();
    for (size_t i = 0; i < form.size(); ++i) {
      // A symbol counts as a network exactly when some rule has it on the left, whatever its
      // spelling.
      if (rules.count(form[i]) == 0)
        ++terminals;
      else if (first_nt == form.size())
        first_nt = i;
    }
    // Expansion never removes a terminal, so a form with too many can be dropped. The second bound
    // stops growth through networks and leaves room for six symbols that may still vanish; in
    // kSmallGrammar only *ADV can, and it occurs at most once in a sentence.
    if (terminals > max_len || form.size() > max_len + 6) continue;
    if (first_nt == form.size()) {
      out.insert(form);
      continue;
    }
    auto range = rules.equal_range(form[first_nt]);
    for (auto it = range.first; it != range.second; ++it) {
      // Only the leftmost network is replaced. That loses nothing, since every derivable sentence
      // has a leftmost derivation, and it avoids visiting the same expansions in other orders.
      std::vector<std::string> next(form.begin(), form.begin() + first_nt);
      next.insert(next.end(), it->second.begin(), it->second.end());
      next.insert(next.end(), form.begin() + first_nt + 1, form.end());
      work.push_back(next);
    }
  }
  return out;
}

// Acceptance of a word sequence by a (possibly nondeterministic) automaton
// over a string alphabet.
bool accepts(FSOBJECT* fso, const std::vector<std::string>& words) {
  // Follows all paths at once by keeping the set of states reachable after each word. Labels are
  // compared exactly, so the wildcard has no special meaning here, and a word that labels no
  // transition empties the set and leads to rejection. An empty sequence is accepted only if state
  // 0 is final.
  alph_o* a = FSO_getAlph(fso, 0);
  if (fso->nb_states == 0) return false;
  std::set<uint32_t> now{0};
  for (const std::string& w : words) {
    const uint32_t id = find_alph_o(a, w.c_str());
    std::set<uint32_t> next;
    fso_trans_buf* buf = FSO_getTransX(fso);
    for (uint32_t s : now)
      for (fso_trans_buf* t = FSO_firstTransX(fso, buf, s); t != nullptr;
           t = FSO_nextTransX(fso, t))
        if (fso->labelX(fso, t, 0) == id) next.insert(FSO_arrStateX(fso, t));
    FSO_freeTransX(fso, buf);
    now = next;
  }
  for (uint32_t s : now)
    if (FSO_stateType(fso, s) != 0) return true;
  return false;
}

// The set forgets order and repetition, so a caller that cares about duplicates has to check the
// number of lines separately.
std::set<std::string> split_lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.insert(line);
  return out;
}

constexpr const char* kSmallGrammar =
    "# a small grammar without recursion\n"
    "*S = *NP *VP\n"
    "*NP = the *N\n"
    "*NP = *N\n"
    "*N = dog\n"
    "*N = cat\n"
    "*VP = runs\n"
    "*VP = sees *NP\n"
    "*VP = *ADV sleeps\n"
    "*ADV =\n"
    "*ADV = often\n";

TEST(RtnFlatten, AcceptsExactlyTheGrammarsSentences) {
  vizev_testing::temp_dir tmp;
  std::string path = tmp.path("rtn_testXXXXXX");
  // mkstemp replaces the six X characters inside path itself, so path names the real file
  // afterwards.
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, kSmallGrammar, strlen(kSmallGrammar)), (ssize_t)strlen(kSmallGrammar));
  close(fd);
  fso_own flat(build_flat_fso_from_gram_file(path.c_str(), "*S"));
  unlink(path.c_str());
  ASSERT_TRUE(flat);
  // The longest sentence, such as "the dog sees the cat", has five words, so this bound covers the
  // whole language.
  const size_t max_len = 5;
  const auto lang = language(kSmallGrammar, "*S", max_len);
  ASSERT_EQ(lang.size(), 4u * 7);  // 4 NP x (runs, sleeps, often sleeps, sees + 4 NP)
  const std::vector<std::string> vocab{"the", "dog", "cat", "runs", "sees", "sleeps", "often"};
  // Every sequence up to max_len words over the vocabulary (and one unknown
  // word) is accepted exactly when the grammar derives it.
  std::vector<std::string> all(vocab);
  all.push_back("bird");
  // level holds all sequences of the current length, and each is extended by each of the eight
  // words. Lengths 0 to 5 give 1 + 8 + 64 + 512 + 4096 + 32768 = 37449 checks, which the last
  // expectation guards against shrinking unnoticed.
  std::vector<std::vector<std::string>> level{{}};
  size_t checked = 0;
  for (size_t len = 0; len <= max_len; ++len) {
    std::vector<std::vector<std::string>> next;
    for (const auto& seq : level) {
      EXPECT_EQ(accepts(flat.get(), seq), lang.count(seq) == 1) << ::testing::PrintToString(seq);
      ++checked;
      if (len < max_len)
        for (const auto& w : all) {
          next.push_back(seq);
          next.back().push_back(w);
        }
    }
    level.swap(next);
  }
  EXPECT_GT(checked, 30000u);
}

TEST(RtnFlatten, EndFlagOffKeepsTheEndMarker) {
  rtn_own r = from_text("*S = a b\n", "*S");
  ASSERT_TRUE(r);
  // With flag 0 the "$" that closes the root network remains an ordinary last label. With flag 1
  // it is gone and the state before it accepts, so "a b" is a sentence but its prefix "a" is not.
  fso_own with_end(flatten_rtn(r.get(), 0, nullptr));
  fso_own without_end(flatten_rtn(r.get(), 1, nullptr));
  ASSERT_TRUE(with_end && without_end);
  EXPECT_TRUE(accepts(with_end.get(), {"a", "b", "$"}));
  EXPECT_FALSE(accepts(with_end.get(), {"a", "b"}));
  EXPECT_TRUE(accepts(without_end.get(), {"a", "b"}));
  EXPECT_FALSE(accepts(without_end.get(), {"a", "b", "$"}));
  EXPECT_FALSE(accepts(without_end.get(), {"a"}));
}

TEST(RtnFlatten, CenterRecursionIsRefused) {
  vizev_testing::recording_handler rec;
  // The grammar describes n times a, then c, then n times b. No finite automaton accepts that
  // language, so flattening has to give up with an error and a null result, although building the
  // network itself succeeds.
  rtn_own r = from_text("*S = a *S b\n*S = c\n", "*S");
  ASSERT_TRUE(r);
  fso_own flat(flatten_rtn(r.get(), 1, nullptr));
  EXPECT_FALSE(flat);
  EXPECT_TRUE(rec.saw(MV_ERROR));
}

TEST(RtnGrammarFile, RuleSyntax) {
  struct row {
    const char* text;
    std::vector<std::vector<std::string>> sentences;  // of *S
  };
  // The rows show that '=' needs no blanks around it, that a carriage return and words between
  // name and '=' are dropped, that "!{x y}" makes the single word "!x y" even though it holds a
  // blank, that an unclosed brace runs to the end of the line, and that lines not starting with
  // '*' are skipped.
  const row rows[] = {
      {"*S=a b\n", {{"a", "b"}}},
      {"*S = a b\r\n", {{"a", "b"}}},
      {"*S ignored words = a   \t b\n", {{"a", "b"}}},
      {"*S = !{x y} !z\n", {{"!x y", "!z"}}},
      {"*S = !{open\n", {{"!open"}}},
      {"comment line\n*S = a\n\n*S = b c\n", {{"a"}, {"b", "c"}}},
      {"*S = *T a\n*T =\n*T = t\n", {{"a"}, {"t", "a"}}},
      {"*S = x *T\n*T = \t \n", {{"x", ""}}},
  };
  for (const row& r : rows) {
    rtn_own net = from_text(r.text, "*S");
    ASSERT_TRUE(net) << r.text;
    fso_own flat(flatten_rtn(net.get(), 1, nullptr));
    ASSERT_TRUE(flat) << r.text;
    for (const auto& s : r.sentences) EXPECT_TRUE(accepts(flat.get(), s)) << r.text;
    // An automaton that accepted everything would pass the sentence checks; a word found in no row
    // catches that.
    EXPECT_FALSE(accepts(flat.get(), {"zzz"})) << r.text;
  }
}

TEST(RtnGrammarFile, TabBelongsToTheNameAndMissingEqualsRaises) {
  vizev_testing::recording_handler rec;
  // Only a blank or '=' ends a name here, so the first line defines a network called "*S\tx" and
  // adds nothing to *S. The second line has no '=': it raises the error and is skipped, and
  // reading goes on, which leaves "d" as the only sentence.
  rtn_own r = from_text("*S\tx = a\n*S b c\n*S = d\n", "*S");
  ASSERT_TRUE(r);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect syntax on line: *S b c."));
  alph_o* a = FSO_getAlph(r->fso, 0);
  EXPECT_NE(find_alph_o(a, "*S\tx"), FSO_NONE);
  fso_own flat(flatten_rtn(r.get(), 1, nullptr));
  EXPECT_TRUE(accepts(flat.get(), {"d"}));
  EXPECT_FALSE(accepts(flat.get(), {"b", "c"}));
}

TEST(RtnRecord, NoRulesGivesRootAsTerminal) {
  rtn_own r = from_text("nothing here\n", "*S");
  ASSERT_TRUE(r);
  alph_o* a = FSO_getAlph(r->fso, 0);
  EXPECT_EQ(name_of(a, r->root), "NROOT");
  // *S has no rule, so it is a terminal like any word, and the network accepts the text "*S"
  // itself. Only NROOT is a network.
  EXPECT_TRUE(is_terminal_rtn(r.get(), find_alph_o(a, "*S")));
  EXPECT_TRUE(is_terminal_rtn(r.get(), find_alph_o(a, "$")));
  EXPECT_FALSE(is_terminal_rtn(r.get(), r->root));
  // One state 0, then NROOT's three states: 0 -NROOT-> 1 -*S-> 2 -$-> 3.
  EXPECT_EQ(r->fso->nb_states, 4u);
  fso_own flat(flatten_rtn(r.get(), 1, nullptr));
  EXPECT_TRUE(accepts(flat.get(), {"*S"}));
}

TEST(RtnRecord, BracketsAndRootNetwork) {
  rtn_own r = from_text("*S = a *T\n*T = b\n", "*S");
  ASSERT_TRUE(r);
  alph_o* a = FSO_getAlph(r->fso, 0);
  const uint32_t t = find_alph_o(a, "*T");
  // The bracket arrays are indexed by symbol id and hold bracket_count entries, so the id is
  // checked before use. A terminal's entry is FSO_NONE, because only networks are bracketed in
  // parses.
  ASSERT_LT(t, r->bracket_count);
  EXPECT_EQ(name_of(a, r->open_bracket[t]), "(*T");
  EXPECT_EQ(name_of(a, r->close_bracket[t]), "*T)");
  EXPECT_EQ(r->open_bracket[find_alph_o(a, "a")], FSO_NONE);
  // The minimized rule automaton has one final state without transitions:
  // NROOT ends there, so only two states were added.
  const uint32_t states_before = r->fso->nb_states - 2;
  EXPECT_GT(states_before, 0u);
  EXPECT_EQ(assert_rtn(r.get()), 1);
  // "$" and NROOT already present keep their ids; nb_symbols grows by 2.
  const uint32_t end = find_alph_o(a, "$"), nroot = r->root, nb = r->nb_symbols;
  EXPECT_EQ(add_root_rtn(r.get(), "NROOT", "$"), nroot);
  EXPECT_EQ(find_alph_o(a, "$"), end);
  EXPECT_EQ(r->nb_symbols, nb + 2);
}

TEST(RtnFile, RoundTripAndRefusals) {
  rtn_own r = from_text(kSmallGrammar, "*S");
  ASSERT_TRUE(r);
  std::string bytes = capture_rtn([&](FILE* f) { EXPECT_EQ(write_rtn(f, r.get()), 1); });
  FILE* in = fmemopen(bytes.data(), bytes.size(), "rb");
  rtn_own back(read_rtn(in));
  fclose(in);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->nb_symbols, r->nb_symbols);
  EXPECT_EQ(back->root, r->root);
  EXPECT_EQ(back->any_symbol, r->any_symbol);
  ASSERT_EQ(back->terminal_flags_length, r->terminal_flags_length);
  // The flag array is compared by its own length in bytes, while the bracket arrays below hold
  // four-byte ids, hence the factor 4.
  EXPECT_EQ(0, memcmp(back->terminal_flags, r->terminal_flags, r->terminal_flags_length));
  ASSERT_EQ(back->bracket_count, r->bracket_count);
  EXPECT_EQ(0, memcmp(back->open_bracket, r->open_bracket, 4 * r->bracket_count));
  EXPECT_EQ(0, memcmp(back->close_bracket, r->close_bracket, 4 * r->bracket_count));
  // The printed form also covers the automaton and its alphabet names, which the field comparisons
  // above do not reach.
  EXPECT_EQ(capture_rtn([&](FILE* f) { display_rtn(f, back.get()); }),
            capture_rtn([&](FILE* f) { display_rtn(f, r.get()); }));
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(capture_rtn([&](FILE* f) {
              display_rtn(f, r.get());
            }).rfind("RTN of type rtn\nRoot : NROOT\nTHE AUTOMATON:\n", 0),
            0u);

  vizev_testing::recording_handler rec;
  struct bad {
    size_t offset;
    uint32_t value;
    const char* message;
  };
  // Each row overwrites one four-byte word. The last one leaves file type and version intact, so
  // the refusal has to come from the check of the body.
  for (const bad& b : {bad{0, 1, "Incorrect file type"}, bad{4, 3, "Unknown version"},
                       bad{20, 0x7fffffff, "Incorrect rtn body"}}) {
    // A fresh copy for each row keeps the changes from adding up, so every message belongs to one
    // change alone.
    std::string copy = bytes;
    memcpy(copy.data() + b.offset, &b.value, 4);
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    EXPECT_EQ(read_rtn(f), nullptr);
    fclose(f);
    ASSERT_GT(rec.count(), 0u);
    EXPECT_NE(rec.last().message.find(b.message), std::string::npos) << rec.last().message;
    // Clearing makes the count check of the next row depend on that row's own error.
    rec.clear();
  }
  // Every truncation is refused, never read out of bounds.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    FILE* f = fmemopen(bytes.data(), cut == 0 ? 1 : cut, "rb");
    rtn* t = cut == 0 ? nullptr : read_rtn(f);
    fclose(f);
    EXPECT_EQ(t, nullptr) << cut;
    free_rtn(t, 0);
  }
}

constexpr const char* kAmbiguousGrammar =
    "*S = *NP *VP\n"
    "*NP = I\n"
    "*NP = the man\n"
    "*NP = the telescope\n"
    "*NP = *NP *PP\n"
    "*VP = saw *NP\n"
    "*VP = *VP *PP\n"
    "*PP = with *NP\n";

TEST(RtnParse, OnePathPerParseTree) {
  rtn_own r = from_text(kAmbiguousGrammar, "*S");
  ASSERT_TRUE(r);
  d_string* out = new_d_string(64);
  struct row {
    const char* sentence;
    std::set<std::string> parses;
  };
  const row rows[] = {
      {"I saw the man", {"(*S/(*NP/I/*NP)/(*VP/saw/(*NP/the/man/*NP)/*VP)/*S)/"}},
      {"I saw the man with the telescope",
       {"(*S/(*NP/I/*NP)/(*VP/(*VP/saw/(*NP/the/man/*NP)/*VP)/(*PP/with/(*NP/the/telescope/*NP)/"
        "*PP)/*VP)/*S)/",
        "(*S/(*NP/I/*NP)/(*VP/saw/(*NP/(*NP/the/man/*NP)/(*PP/with/(*NP/the/telescope/*NP)/*PP)/"
        "*NP)/*VP)/*S)/"}},
      {"I saw", {}},
      {"saw the man", {}},
  };
  for (const row& rw : rows) {
    const uint32_t n = parse_string_rtn(out, rw.sentence, r.get());
    // The count is compared on its own because split_lines would hide a path written twice. For
    // sentences without a parse it is the only check; the text in out is then ignored.
    EXPECT_EQ(n, rw.parses.size()) << rw.sentence;
    const std::string text(get_d_string(out), length_d_string(out));
    EXPECT_EQ(rw.parses.empty() ? std::set<std::string>{} : split_lines(text), rw.parses)
        << rw.sentence << "\n"
        << text;
  }
  free_d_string(out);
}

// Every parse tree of a sentence, as the bracketed text the parser writes,
// by brute force over the rules (grammars without cycles that read no word,
// so the trees are finite).
class tree_enumerator {
 public:
  tree_enumerator(std::multimap<std::string, std::vector<std::string>> rules,
                  std::vector<std::string> words)
      : words_(std::move(words)) {
    // The rule automaton holds each rule once: so does the reference.
    std::set<std::pair<std::string, std::vector<std::string>>> seen;
    for (const auto& rule : rules)
      if (seen.insert(rule).second) rules_.insert(rule);
  }

  // Fills the table span by span, shortest first; the trees of one span may
  // depend on other symbols over the same span (empty and unit rules), so
  // each span is recomputed until nothing changes.
  std::vector<std::string> trees(const std::string& root) {
    // Results for shorter spans are final when a longer span uses them. Within one span the rules
    // run in name order: for "*A = *B" the first pass sees no trees for *B yet, and the second
    // picks them up. The loop ends because no cycle of rules can go round without reading a word.
    const size_t n = words_.size();
    for (size_t w = 0; w <= n; ++w)
      for (size_t i = 0; i + w <= n; ++i)
        for (bool changed = true; changed;) {
          changed = false;
          for (const auto& rule : rules_) {
            std::vector<std::string> now = compute(rule.first, i, i + w);
            // Sorting makes the comparison independent of the order in which trees are found, so
            // changed is set only when the trees themselves differ.
            std::sort(now.begin(), now.end());
            std::vector<std::string>& old = memo_[key(rule.first, i, i + w)];
            if (now != old) {
              old = now;
              changed = true;
            }
          }
        }
    return memo_[key(root, 0, n)];
  }

 private:
  static std::string key(const std::string& sym, size_t i, size_t j) {
    // The trees of *S over words 0 to 4 are stored under "*S|0|4"; the end is exclusive.
    return sym + "|" + std::to_string(i) + "|" + std::to_string(j);
  }
  std::vector<std::string> get(const std::string& sym, size_t i, size_t j) {
    // A network's span that has not been computed yet yields an empty list, which the repeated
    // passes in trees() correct later. A terminal yields one tree, and only over a single equal
    // word.
    if (rules_.count(sym) != 0) return memo_[key(sym, i, j)];
    if (j == i + 1 && words_[i] == sym) return {sym + "/"};
    return {};
  }
  std::vector<std::string> compute(const std::string& sym, size_t i, size_t j) {
    std::vector<std::string> out;
    auto range = rules_.equal_range(sym);
    for (auto it = range.first; it != range.second; ++it)
      for (const std::string& inner : sequence(it->second, 0, i, j))
        out.push_back("(" + sym + "/" + inner + sym + ")/");
    return out;
  }
  // The trees of rhs[k..] over words i..j: a terminal covers one word, a
  // network any number.
  std::vector<std::string> sequence(const std::vector<std::string>& rhs, size_t k, size_t i,
                                    size_t j) {
    std::vector<std::string> out;
    if (k == rhs.size()) {
      // One empty text, not an empty list, stands for a finished right side: the caller combines
      // every head with every tail, so an empty list would wipe out the heads already found.
      if (i == j) out.push_back("");
      return out;
    }
    // m is where the symbol's part ends and the rest begins. A network may cover nothing, so it
    // starts at i; a terminal needs a word and starts at i + 1. Two heads and three tails at one
    // split give six trees.
    for (size_t m = rules_.count(rhs[k]) != 0 ? i : i + 1; m <= j; ++m)
      for (const std::string& head : get(rhs[k], i, m))
        for (const std::string& tail : sequence(rhs, k + 1, m, j)) out.push_back(head + tail);
    return out;
  }

  std::multimap<std::string, std::vector<std::string>> rules_;
  std::vector<std::string> words_;
  std::map<std::string, std::vector<std::string>> memo_;
};

TEST(RtnParse, RandomGrammarsGiveOnePathPerParseTree) {
  uint32_t seed = 4242;
  // The seed can be set from the environment and is printed on failure, so a failing grammar can
  // be produced again. mt19937 yields the same numbers for the same seed on every platform.
  if (const char* env = getenv("VIZEV_TEST_SEED")) seed = static_cast<uint32_t>(atoi(env));
  std::mt19937 rng(seed);
  const std::vector<std::string> nets = {"*S", "*A", "*B"};
  const std::vector<std::string> terms = {"a", "b"};
  d_string* out = new_d_string(64);
  for (int g = 0; g < 25; ++g) {
    std::string text;
    for (size_t n = 0; n < nets.size(); ++n)
      for (int r = 0, rules = 1 + rng() % 3; r < rules; ++r) {
        std::vector<std::string> rhs;
        bool has_terminal = false;
        for (int k = 0, len = 1 + rng() % 3; k < len; ++k) {
          // Picks 0 and 1 are the terminals and 2 to 4 the networks, so each symbol is a terminal
          // in about two cases of five.
          const size_t pick = rng() % (nets.size() + terms.size());
          if (pick < terms.size()) {
            rhs.push_back(terms[pick]);
            has_terminal = true;
          } else {
            rhs.push_back(nets[pick - terms.size()]);
          }
        }
        // A rule of networks only may name later networks alone: every
        // cycle then reads a word.
        bool cyclic = false;
        for (const std::string& s : rhs)
          for (size_t m = 0; m <= n; ++m) cyclic |= !has_terminal && s == nets[m];
        // Replacing one symbol by a terminal is enough, since the rule then reads a word. "*A =
        // *S" becomes "*A = a" or "*A = b", while "*S = *A" is left alone because *A comes later.
        if (cyclic) rhs[0] = terms[rng() % 2];
        // The blanks around '=' are needed by rules_of, which reads the same text as the network
        // builder.
        text += nets[n] + " =";
        for (const std::string& s : rhs) text += " " + s;
        text += "\n";
        // An empty rule for the last network (more make the sentences so
        // ambiguous that listing their trees takes long).
        if (n + 1 == nets.size() && rng() % 3 == 0) text += nets[n] + " =\n";
      }
    rtn_own r = from_text(text, "*S");
    ASSERT_TRUE(r) << text;
    const auto rules = rules_of(text);
    for (int len = 0; len <= 4; ++len)
      for (int bits = 0; bits < (1 << len); ++bits) {
        std::vector<std::string> words;
        std::string sentence;
        for (int k = 0; k < len; ++k) {
          words.push_back(terms[(bits >> k) & 1]);
          sentence += (k ? " " : "") + words.back();
        }
        // The table is keyed by span and not by words, so every sentence needs an enumerator of
        // its own.
        tree_enumerator trees(rules, words);
        std::vector<std::string> expected = trees.trees("*S");
        const uint32_t n = parse_string_rtn(out, sentence.c_str(), r.get());
        // A vector keeps repeated lines, so a path written twice makes the comparison fail. Since
        // out is reused, a sentence without parses must also leave no line from the previous one.
        std::vector<std::string> got;
        std::istringstream lines(std::string(get_d_string(out), length_d_string(out)));
        for (std::string line; std::getline(lines, line);) got.push_back(line);
        ASSERT_EQ(n, got.size());
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, expected) << "seed " << seed << "\n" << text << sentence;
      }
  }
  free_d_string(out);
}

TEST(RtnParse, WildcardMatchesUnknownWords) {
  rtn_own r = from_text("*S = the ?\n*S = the dog barks\n", "*S");
  ASSERT_TRUE(r);
  d_string* out = new_d_string(64);
  // The path shows the word that was read, "zebra", and not the "?" of the rule. A single path has
  // no line end after it.
  EXPECT_EQ(parse_string_rtn(out, "the zebra", r.get()), 1u);
  EXPECT_STREQ(get_d_string(out), "(*S/the/zebra/*S)/");
  // The exact label wins over the wildcard: "dog" does not end a sentence.
  EXPECT_EQ(parse_string_rtn(out, "the dog", r.get()), 0u);
  EXPECT_EQ(parse_string_rtn(out, "the dog barks", r.get()), 1u);
  free_d_string(out);
}

TEST(RtnParse, InputGetsEndMarkAndMapStartsAtZero) {
  rtn_own r = from_text("*S = a *T\n*T = b c\n", "*S");
  ASSERT_TRUE(r);
  alph_o* a = FSO_getAlph(r->fso, 0);
  AT_L44* input = new_at_l44(10);
  set_alph_at_l44(input, a);
  set_path_text_at_l44(input, "a b c", ' ');
  // The state count is taken before parsing because parse_fso_rtn changes its input: it adds one
  // final state for the end mark, and the state that was last stops being final. An automaton that
  // is still needed unchanged has to be copied first.
  const uint32_t states = input->nb_states;
  d_int* map = new_d_int(4);
  AT_L44* result = parse_fso_rtn(input, r.get(), map);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(input->nb_states, states + 1);
  EXPECT_EQ(input->state[states]->type, 5u);
  EXPECT_EQ(input->state[states - 1]->type, 0u);
  ASSERT_GT(result->nb_states, 0u);
  EXPECT_EQ(get_d_int(map, 0), 0);
  // Result states lie at non-decreasing input states along the path.
  uint32_t s = 0;
  int32_t last = 0;
  std::string labels;
  // The sentence has a single parse, so following the first transition of each state visits the
  // whole path. Bracket labels read no word, so the input position may stay the same from one
  // state to the next but never goes back.
  while (result->state[s]->first != nullptr) {
    const at_l44_trans* t = result->state[s]->first;
    labels += name_of(a, t->label) + "/";
    s = t->arrival;
    EXPECT_GE(get_d_int(map, s), last);
    last = get_d_int(map, s);
  }
  EXPECT_EQ(labels, "(*S/a/(*T/b/c/*T)/*S)/");
  EXPECT_NE(result->state[s]->type, 0u);
  // The path ends at the input's old last state; the added end mark is not part of the result.
  EXPECT_EQ(last, static_cast<int32_t>(states - 1));
  free_at_l44(result, 0);
  free_d_int(map);
  free_at_l44(input, 0);
}

TEST(RtnParse, LatticeInputAndContextReuse) {
  rtn_own r = from_text("*S = *N runs\n*N = dog\n*N = cat\n", "*S");
  ASSERT_TRUE(r);
  alph_o* a = FSO_getAlph(r->fso, 0);
  AT_L44* input = new_at_l44(10);
  set_alph_at_l44(input, a);
  for (int i = 0; i < 3; ++i) add_state_at_l44(input);
  // Three words compete between states 0 and 1. "cow" enters the alphabet only here, after the
  // network was built, and appears in no rule, so only the "dog" and "cat" readings may survive.
  add_trans_at_l44(input, 0, find_or_add_alph_o(a, "dog"), 1);
  add_trans_at_l44(input, 0, find_or_add_alph_o(a, "cat"), 1);
  add_trans_at_l44(input, 0, find_or_add_alph_o(a, "cow"), 1);
  add_trans_at_l44(input, 1, find_or_add_alph_o(a, "runs"), 2);
  input->state[2]->type = 5;
  rtn_parse_context* c = new_rtn_parse_context(a);
  AT_L44* result = new_at_l44(10);
  // Two rounds share the context and the result automaton, so anything left over from the first
  // would show up in the second.
  for (int round = 0; round < 2; ++round) {
    // The parser alters its input, so each round works on its own copy. All states are added
    // before the transitions, because a transition may lead to a higher state.
    AT_L44* copy = new_at_l44(10);
    set_alph_at_l44(copy, a);
    for (uint32_t s = 0; s < input->nb_states; ++s) add_state_at_l44(copy);
    for (uint32_t s = 0; s < input->nb_states; ++s) {
      copy->state[s]->type = input->state[s]->type;
      for (at_l44_trans* t = input->state[s]->first; t; t = t->next)
        add_trans_at_l44(copy, s, t->label, t->arrival);
    }
    EXPECT_EQ(parse_fso_with_context_rtn(result, copy, r.get(), c, 1, nullptr), 1);
    FSOBJECT* w = at_l44_fso_wrap(result);
    std::string paths = capture_rtn([&](FILE* f) { print_paths_fso(f, w); });
    // Only the wrapper is released; result itself is filled again in the next round and freed
    // after the loop.
    free_fso_surface(&w);
    EXPECT_EQ(split_lines(paths),
              (std::set<std::string>{"(*S/(*N/cat/*N)/runs/*S)/", "(*S/(*N/dog/*N)/runs/*S)/"}));
    free_at_l44(copy, 0);
  }
  free_at_l44(result, 0);
  free_rtn_parse_context(c);
  free_at_l44(input, 0);
}

TEST(RtnParse, FileEntryPrintsParsesOrNoParse) {
  rtn_own r = from_text("*S = *P c\n*P = a b\n", "*S");
  ASSERT_TRUE(r);
  FILE* in = tmpfile();
  fputs("a b c\nc a\n", in);
  rewind(in);
  std::string out =
      capture_rtn([&](FILE* f) { EXPECT_EQ(parse_file_rtn(in, r.get(), ' ', 0, f), 2u); });
  fclose(in);
  EXPECT_EQ(out, "(*S/(*P/a/b/*P)/c/*S)/\nNO PARSE.\n");
}

// Kept at namespace scope because the route takes a plain function, which cannot carry a string of
// its own. Messages arrive in pieces and are joined here.
std::string g_trace;
void record_trace(const char* text) { g_trace += text; }

TEST(RtnTrace, SwitchedTracesGoToTheDiagnosticsRoute) {
  rtn_own r = from_text("*S = a\n", "*S");
  ASSERT_TRUE(r);
  // The route is set before tracing is switched on, so the first message is already caught. One
  // flattening and one parse run while it is on, and the patterns below look for output from both.
  set_p_diag(record_trace);
  set_trace_rtn(1);
  fso_own flat(flatten_rtn(r.get(), 1, nullptr));
  d_string* out = new_d_string(16);
  EXPECT_EQ(parse_string_rtn(out, "a", r.get()), 1u);
  set_trace_rtn(0);
  // The traced text is set aside and the buffer emptied, so the second flattening, run with
  // tracing off, must leave it empty.
  const std::string traced = g_trace;
  g_trace.clear();
  flat.reset(flatten_rtn(r.get(), 1, nullptr));
  // The route is global and is reset here, so later tests do not write into g_trace.
  set_p_diag(nullptr);
  EXPECT_TRUE(g_trace.empty());
  EXPECT_NE(traced.find("---------  STATE S0 ------------\n[NROOT,"), std::string::npos) << traced;
  EXPECT_NE(traced.find("- a -> 1,"), std::string::npos) << traced;
  EXPECT_NE(traced.find("----------- RESULT OF FORWARD -----------\n"), std::string::npos);
  EXPECT_NE(traced.find("NROOT *S \n"), std::string::npos) << traced;
  free_d_string(out);
}

TEST(RtnBracketed, ExampleTextBecomesNetworks) {
  rtn_own r(rtn_from_bracketed_string("x (NP the dog NP) barks"));
  ASSERT_TRUE(r);
  alph_o* a = FSO_getAlph(r->fso, 0);
  // The bracketed part becomes a network with the generated name "_A0", while its brackets keep
  // the label from the text. The whole text becomes the network "_S", as the path below shows.
  const uint32_t g = find_alph_o(a, "_A0");
  ASSERT_LT(g, r->bracket_count);
  EXPECT_EQ(name_of(a, r->open_bracket[g]), "(NP");
  EXPECT_EQ(name_of(a, r->close_bracket[g]), "NP)");
  d_string* out = new_d_string(64);
  EXPECT_EQ(parse_string_rtn(out, "x the dog barks", r.get()), 1u);
  EXPECT_STREQ(get_d_string(out), "(_S/x/(NP/the/dog/NP)/barks/_S)/");
  free_d_string(out);
}

TEST(RtnRebase, MovesOntoAnotherAlphabet) {
  rtn_own r = from_text("*S = a *T\n*T = b\n", "*S");
  ASSERT_TRUE(r);
  alph_o* other = FSO_getAlph(r->fso, 0);
  ASSERT_NE(other, nullptr);
  // A fresh alphabet with symbols of its own first, so the ids change.
  alph_o* fresh = new_string_alph_o(10);
  // Two symbols added first take the lowest ids, so a stored id that was not translated would now
  // name something else.
  find_or_add_alph_o(fresh, "zero");
  find_or_add_alph_o(fresh, "one");
  // Root, brackets and transition labels all hold symbol ids and have to move together. The names
  // checked below cover the first two, and the parse at the end covers the labels.
  ASSERT_EQ(rebase_alphabet_rtn(r.get(), fresh), 1);
  EXPECT_EQ(FSO_getAlph(r->fso, 0), fresh);
  EXPECT_EQ(name_of(fresh, r->root), "NROOT");
  const uint32_t t = find_alph_o(fresh, "*T");
  ASSERT_LT(t, r->bracket_count);
  EXPECT_EQ(name_of(fresh, r->open_bracket[t]), "(*T");
  d_string* out = new_d_string(64);
  EXPECT_EQ(parse_string_rtn(out, "a b", r.get()), 1u);
  EXPECT_STREQ(get_d_string(out), "(*S/a/(*T/b/*T)/*S)/");
  free_d_string(out);
}

}  // namespace
