/*
 * Checks a matcher that finds many patterns in one pass over a text. Matchers are built from
 * lists, tries, regular expressions and key sources, and what they report as (start, end, type) is
 * compared with worked examples, with a brute-force search or with another build of the same
 * patterns. Later tests pack the automata, write matchers to memory, and read them back whole,
 * damaged or cut short. The compatibility date that picks the written version is process-wide, so
 * the test that sets it ends by putting it back to 0.
 */
#include "mvltk/fpat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvltk/key_info_table.h"
#include "mvltk/parse_repository.h"
#include "mvltk/tests/fpat_test_util.h"
#include "mvltk/treg.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/options.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"
#include "testing/recording_handler.h"
#include "testing/temp_dir.h"

namespace {

using fpat_testing::from_list;
using fpat_testing::random_patterns;
using fpat_testing::test_seed_or;

using match = std::tuple<int, int, int>;  // start, end, type

std::vector<match> run_fpat(const fpat* p, const char* text, int type, uint32_t limit = 100000000) {
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(2);
  // A matcher without sub-patterns goes straight to the core, which takes a limit on the bytes
  // read. A composite goes through match_fpat, and there limit has no effect.
  int n = p->subpattern_count == 0 ? match_core_fpat(pos, nullptr, ty, text, limit, p, type, 0)
                                   : match_fpat(pos, nullptr, ty, text, p, type);
  std::vector<match> out;
  for (int i = 0; i < n; ++i)
    out.emplace_back(get_d_int(pos, 2 * static_cast<uint32_t>(i)),
                     get_d_int(pos, 2 * static_cast<uint32_t>(i) + 1),
                     get_d_int(ty, static_cast<uint32_t>(i)));
  free_d_int(pos);
  free_d_int(ty);
  return out;
}

// A trie of the strings (not minimized).
FSOBJECT* trie_of(const std::vector<std::string>& list) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(64);
  auto* a = static_cast<AT_L13*>(f->underlying);
  // State 0 has to exist before the first path is added, since each path starts there. Strings
  // share their common prefixes, so "he" and "hers" use the same first two edges.
  add_state_atl13(a);
  for (const auto& t : list) add_path_tree_atl13(a, 0, t.c_str(), AT_L13_WORD_TYPE);
  // The paths were added to the underlying automaton directly, so the counts of the wrapper are
  // set by hand.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

fpat* from_trie(const std::vector<std::string>& list) {
  FSOBJECT* f = trie_of(list);
  fpat* p = new_fpat_from_fso(f);
  // The tests go on using the matcher after this, so it must not depend on the caller keeping f.
  free_fso(f);
  return p;
}

// Brute force: every occurrence of every pattern in the order of the core
// (by end, and for one end the shorter first), then the type's rule.
std::vector<match> reference(const std::vector<std::string>& pats, const std::string& text,
                             int type) {
  std::vector<match> out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Running k downwards lists the shortest match at end i first and the longest last. Both the
    // order for type 0 and the choice of best below rest on this.
    std::vector<int> starts;  // descending
    for (int k = static_cast<int>(i); k >= 0; --k) {
      std::string sub = text.substr(static_cast<size_t>(k), i - static_cast<size_t>(k) + 1);
      if (std::find(pats.begin(), pats.end(), sub) != pats.end()) starts.push_back(k);
    }
    // Types 0 and 2 record each occurrence. Type 2 reports 1 in place of the end, so its second
    // number is not a position.
    if (type == 0 || type == 2) {
      for (int k : starts) out.emplace_back(k, type == 2 ? 1 : static_cast<int>(i), 5);
      continue;
    }
    bool have = false;
    int best = 0;
    for (int k : starts) {
      // Type 3 drops a start that falls within a recorded match which began earlier. In "ushers",
      // "she" covers 1 to 3, so "hers" starting at 2 is left out.
      if (type == 3) {
        bool inside = false;
        for (size_t j = out.size(); j-- > 0;) {
          // Recorded ends only rise, so once one lies before k the still earlier ones do too, and
          // the scan can stop.
          if (std::get<1>(out[j]) < k) break;
          if (std::get<0>(out[j]) < k) {
            inside = true;
            break;
          }
        }
        if (inside) continue;
      }
      // Later turns overwrite best with a smaller start, so what remains is the longest match
      // allowed at this end.
      have = true;
      best = k;
    }
    if (!have) continue;
    // A match that starts after the last recorded one is added, even when the two overlap: with
    // type 1 "ushers" keeps (1, 3) and adds (2, 5).
    if (out.empty() || best > std::get<0>(out.back())) {
      out.emplace_back(best, static_cast<int>(i), 5);
      continue;
    }
    // Otherwise the new match contains the last recorded one and perhaps more before it. Recorded
    // starts rise, so stepping back while the start is not below best finds them. With "b", "c"
    // and "abcd" on "abcd", (1, 1) and (2, 2) both give way to (0, 3).
    size_t j = out.size() - 1;
    while (j > 0 && std::get<0>(out[j - 1]) >= best) --j;
    out.resize(j + 1);
    out[j] = match(best, static_cast<int>(i), 5);
  }
  return out;
}

// Follows the edges of the match automaton from state 0 without using failure links. The result is
// wider than a state number, so -1 for "no such path" cannot be mistaken for a state.
int64_t walk(const fpat* p, const char* s) {
  uint32_t st = 0;
  for (; *s; ++s) {
    int64_t n = p->match_cache->step(st, static_cast<unsigned char>(*s));
    if (n < 0) return -1;
    st = static_cast<uint32_t>(n);
  }
  return st;
}

TEST(Fpat, ClassicPatternSetCompilesToTheClassicAutomaton) {
  fpat* p = from_trie({"he", "she", "his", "hers"});
  ASSERT_NE(p, nullptr);
  // One state per distinct prefix: the root, h, he, her, hers, hi, his, s, sh and she.
  EXPECT_EQ(p->match_fso->nb_states, 10u);
  EXPECT_EQ(p->failure_count, 10u);
  // The failure link of a state leads to the longest proper suffix of its string that is also a
  // prefix of some pattern, or to state 0 if there is none. So "she" goes to "he", and "hers" only
  // to "s".
  auto fail = [&](const char* s) {
    return get_d_int(p->failure, static_cast<uint32_t>(walk(p, s)));
  };
  EXPECT_EQ(fail("sh"), walk(p, "h"));
  EXPECT_EQ(fail("she"), walk(p, "he"));
  EXPECT_EQ(fail("hers"), walk(p, "s"));
  EXPECT_EQ(fail("his"), walk(p, "s"));
  EXPECT_EQ(fail("h"), 0);
  free_fpat(p, 0);
}

TEST(Fpat, FinalTypeThroughFailureLink) {
  fpat* p = from_trie({"he", "shell"});
  int64_t she = walk(p, "she");
  ASSERT_GE(she, 0);
  // "she" is just a prefix of "shell" here, but its failure link leads to the pattern "he". The
  // state must carry a final type itself, or the core would miss "he" at 1 to 2.
  EXPECT_NE(p->match_cache->final_type(static_cast<uint32_t>(she)), 0u);
  EXPECT_EQ(run_fpat(p, "she", 0), (std::vector<match>{{1, 2, 5}}));
  free_fpat(p, 0);
}

TEST(Fpat, MatchTypesOnTheDocumentedCases) {
  fpat* p = from_list({"he", "she", "hers"});
  ASSERT_NE(p, nullptr);
  // In "ushers", "he" is at 2 to 3, "she" at 1 to 3 and "hers" at 2 to 5. Type 0 reports all
  // three, by end and then shorter first.
  EXPECT_EQ(run_fpat(p, "ushers", 0), (std::vector<match>{{2, 3, 5}, {1, 3, 5}, {2, 5, 5}}));
  // Type 1 drops "he", which lies within "she", but keeps "hers", which only overlaps it.
  EXPECT_EQ(run_fpat(p, "ushers", 1), (std::vector<match>{{1, 3, 5}, {2, 5, 5}}));
  EXPECT_EQ(run_fpat(p, "ushers", 3), (std::vector<match>{{1, 3, 5}}));
  EXPECT_EQ(run_fpat(p, "ushers", 2), (std::vector<match>{{2, 1, 5}, {1, 1, 5}, {2, 1, 5}}));
  // The limit counts bytes: with 3 only "ush" is read and no pattern has ended yet, with 4 the two
  // that end at index 3 are found.
  EXPECT_EQ(run_fpat(p, "ushers", 0, 3), (std::vector<match>{}));
  EXPECT_EQ(run_fpat(p, "ushers", 0, 4), (std::vector<match>{{2, 3, 5}, {1, 3, 5}}));
  EXPECT_EQ(run_fpat(p, "", 0), (std::vector<match>{}));
  free_fpat(p, 0);
  p = from_list({"b", "abc"});
  // "b" is recorded first and is then replaced when "abc", which contains it, ends one byte later.
  EXPECT_EQ(run_fpat(p, "abc", 1), (std::vector<match>{{0, 2, 5}}));
  free_fpat(p, 0);
  p = new_fpat_from_string("abc");
  EXPECT_EQ(run_fpat(p, "xabcx", 0), (std::vector<match>{{1, 3, 5}}));
  // Starts at a value that no lookup below gives, so the 0 after the first one shows that it was
  // written.
  uint32_t type = 9;
  // The result 1 says only that the string can be followed from the start. Type 0 then marks "ab"
  // as a mere prefix, while "abd" leaves the automaton and gives 0.
  EXPECT_EQ(lookup_one_fpat(&type, "ab", p), 1);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(lookup_one_fpat(&type, "abc", p), 1);
  EXPECT_EQ(type, 5u);
  EXPECT_EQ(lookup_one_fpat(&type, "abd", p), 0);
  free_fpat(p, 0);
  vizev_testing::recording_handler rec;
  p = from_list({"a"});
  // An unknown type is reported, but the text is still matched.
  EXPECT_EQ(run_fpat(p, "aa", 7), (std::vector<match>{{0, 0, 5}, {1, 1, 5}}));
  EXPECT_TRUE(rec.saw(0, "Unknown match_type"));
  free_fpat(p, 0);
}

// The core goes on after a match end that records nothing: later matches
// are not dropped.
TEST(Fpat, LaterMatchesAreKeptAfterASkippedEnd) {
  fpat* p = from_list({"ab", "b"});
  // Type 3: nothing recorded before "b" at 1 is skipped? No: "ab" ends at 1.
  EXPECT_EQ(run_fpat(p, "xab xb", 3), (std::vector<match>{{1, 2, 5}, {5, 5, 5}}));
  free_fpat(p, 0);
}

TEST(Fpat, AgreesWithBruteForceOnRandomTextsAndPatternSets) {
  uint32_t seed = 4242;
  // The seed can be set from outside to repeat a failed run; the messages below print it.
  if (const char* e = getenv("VIZEV_TEST_SEED")) seed = static_cast<uint32_t>(atoi(e));
  std::mt19937 rng(seed);
  const char alphabet[] = "abc";
  auto random_string = [&](size_t lo, size_t hi) {
    size_t n = lo + rng() % (hi - lo + 1);
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(alphabet[rng() % 3]);
    return s;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> pats;
    size_t np = 1 + rng() % 6;
    for (size_t i = 0; i < np; ++i) pats.push_back(random_string(1, 5));
    // unique removes only neighbouring duplicates, so the sort must come first.
    std::sort(pats.begin(), pats.end());
    pats.erase(std::unique(pats.begin(), pats.end()), pats.end());
    // The same patterns in two builds, from a list and from an unminimized trie. Both must agree
    // with the brute-force search, so the form of the input automaton cannot change the matches.
    fpat* minimal = from_list(pats);
    fpat* trie = from_trie(pats);
    ASSERT_NE(minimal, nullptr);
    ASSERT_NE(trie, nullptr);
    for (int t = 0; t < 5; ++t) {
      std::string text = random_string(0, 40);
      for (int type = 0; type < 4; ++type) {
        auto want = reference(pats, text, type);
        ASSERT_EQ(run_fpat(minimal, text.c_str(), type), want)
            << "seed " << seed << " round " << round << " type " << type << " text " << text;
        ASSERT_EQ(run_fpat(trie, text.c_str(), type), want)
            << "seed " << seed << " round " << round << " type " << type << " text " << text;
      }
    }
    free_fpat(minimal, 0);
    free_fpat(trie, 0);
  }
}

// A pattern whose loop is reached by a symbol it also loops on, the loop's
// other symbols sorting before it ("a[a0]+", as in "[a-z][a-z0-9]+"),
// compiles to a small automaton; it once made a new state at every step
// until memory ran out. It matches as the same pattern over symbols that
// sort the other way ("a[ab]+" with "b" for "0").
TEST(Fpat, LoopsReachedByTheirOwnSymbolCompileSmallAndMatch) {
  // Sets up the parse repository for the regular expressions compiled below. As the first local of
  // the test it is destroyed last, after both matchers are done with.
  struct repository_use {
    repository_use() { init_parse_repository(); }
    ~repository_use() { fini_parse_repository(); }
  } use;
  auto compiled = [](const char* expression) {
    FSOBJECT* f = regex_to_fsobject(expression, nullptr, nullptr, nullptr);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // pointer. The null result is caught by the ASSERTs below.
    EXPECT_NE(f, nullptr) << expression;
    fpat* p = f != nullptr ? new_fpat_from_fso(f) : nullptr;
    free_fso(f);
    return p;
  };
  fpat* looped = compiled("a[a0]+");
  fpat* reference = compiled("a[ab]+");
  ASSERT_NE(looped, nullptr);
  ASSERT_NE(reference, nullptr);
  EXPECT_LE(looped->match_fso->nb_states, 8u);
  std::mt19937 rng(test_seed_or(77));
  // 'x' belongs to neither pattern and so breaks the runs.
  const char alphabet[] = "a0x";
  for (int round = 0; round < 200; ++round) {
    std::string text, mapped;
    for (size_t i = 0, n = rng() % 24; i < n; ++i) text.push_back(alphabet[rng() % 3]);
    mapped = text;
    // One byte is replaced by one byte, so positions stay comparable: "a00x" becomes "abbx", and
    // both matchers must report the same spans.
    std::replace(mapped.begin(), mapped.end(), '0', 'b');
    for (int type = 0; type < 4; ++type)
      ASSERT_EQ(run_fpat(looped, text.c_str(), type), run_fpat(reference, mapped.c_str(), type))
          << text << " type " << type;
  }
  free_fpat(looped, 0);
  free_fpat(reference, 0);
}

// Sorted keys for the key-source constructor: the words with their
// numbers, and the same read backwards.
struct key_sources {
  // Both lists must be sorted by their strings, and a key must carry the same number in both. They
  // must not change while a matcher is being built, as the callbacks hand out pointers into them.
  std::vector<std::pair<std::string, uint32_t>> forward, reversed;
  // One step of the key source: gives the key at the cursor with its number and moves the cursor
  // on. Null marks the end and leaves the number untouched.
  static const char* next(const std::vector<std::pair<std::string, uint32_t>>& v, uint32_t* cursor,
                          uint32_t* number) {
    if (*cursor >= v.size()) return nullptr;
    *number = v[*cursor].second;
    return v[(*cursor)++].first.c_str();
  }
  // Static, so that it can be passed as a plain function pointer; the object comes back through
  // data.
  static const char* next_forward(uint32_t* cursor, uint32_t* number, void* data) {
    return next(static_cast<key_sources*>(data)->forward, cursor, number);
  }
  static const char* next_reversed(uint32_t* cursor, uint32_t* number, void* data) {
    return next(static_cast<key_sources*>(data)->reversed, cursor, number);
  }
};

TEST(Fpat, KeySourcesBuildTheSameMatcher) {
  std::mt19937 rng(test_seed_or(31));
  for (int round = 0; round < 60; ++round) {
    // The set removes duplicates and yields the keys in sorted order, which the forward list
    // needs.
    std::set<std::string> keys;
    for (size_t i = 0, n = 1 + rng() % 5; i < n; ++i) {
      std::string s;
      for (size_t k = 0, m = 1 + rng() % 4; k < m; ++k) s.push_back("abc"[rng() % 3]);
      keys.insert(s);
    }
    key_sources src;
    std::map<std::string, uint32_t> number;
    for (const auto& k : keys) {
      // The right side is evaluated first, before k is inserted, so the numbers run 7, 8, 9 and so
      // on.
      number[k] = 7 + static_cast<uint32_t>(number.size());
      src.forward.emplace_back(k, number[k]);
      src.reversed.emplace_back(std::string(k.rbegin(), k.rend()), number[k]);
    }
    // Reversing destroys the order: "ab" before "ba" becomes "ba" before "ab", so the reversed
    // keys are sorted again.
    std::sort(src.reversed.begin(), src.reversed.end());
    fpat* p =
        new_fpat_from_key_sources(key_sources::next_forward, key_sources::next_reversed, &src, 0);
    ASSERT_NE(p, nullptr);
    fpat* reference = from_list(std::vector<std::string>(keys.begin(), keys.end()));
    std::string text;
    for (size_t i = 0, n = rng() % 30; i < n; ++i) text.push_back("abc"[rng() % 3]);
    for (int type = 0; type < 4; ++type) {
      const auto want = run_fpat(reference, text.c_str(), type);
      const auto got = run_fpat(p, text.c_str(), type);
      // Must hold before got is indexed by the positions of want below.
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) {
        const int s = std::get<0>(got[k]), e = std::get<1>(got[k]);
        EXPECT_EQ(s, std::get<0>(want[k]));
        EXPECT_EQ(e, std::get<1>(want[k]));
        // For type 2 the second number is not an end, so the matched text cannot be cut out to
        // look up its number.
        if (type == 2) continue;
        // The builder gives a key numbered N the final type N + 1.
        EXPECT_EQ(static_cast<uint32_t>(std::get<2>(got[k])),
                  number[text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s + 1))] + 1);
      }
    }
    free_fpat(p, 0);
    free_fpat(reference, 0);
  }
}

TEST(Fpat, CompositeFillsOneList) {
  fpat* c = new_fpat();
  c->subpatterns = {from_list({"ab"}), from_list({"b"})};
  c->subpattern_count = 2;
  // The composite counts as a user of each sub-pattern, so a reference is taken for it by hand.
  for (fpat* s : c->subpatterns) ++s->refcount;
  // The matches of the first sub-pattern all come before those of the second; they are not merged
  // by position.
  EXPECT_EQ(run_fpat(c, "abab", 0),
            (std::vector<match>{{0, 1, 5}, {2, 3, 5}, {1, 1, 5}, {3, 3, 5}}));
  uint32_t type = 0;
  // "b" is not a path of the first sub-pattern, so the lookup has to go on to the second.
  EXPECT_EQ(lookup_fpat(&type, "b", c), 1);
  EXPECT_EQ(type, 5u);
  free_fpat(c, 0);
}

TEST(Fpat, FreeFollowsTheOwnerRule) {
  fpat* p = from_list({"x"});
  p->owner = 7;
  p->refcount = 3;
  // The caller passes an owner number, and one that differs from p->owner changes nothing.
  free_fpat(p, 1);
  EXPECT_EQ(p->refcount, 3);
  free_fpat(p, 7);
  EXPECT_EQ(p->refcount, 2);
  // Brought down to the last reference, so that the next call releases the matcher. p must not be
  // used after it.
  p->refcount = 1;
  free_fpat(p, 7);
}

// Gives the written form as a string, or an empty string when the writer reports failure.
std::string bytes_of(fpat* p, bool with_tokenizer = true) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  int ok = with_tokenizer ? write_fpat(f, p) : write_fpat_without_tokenizer(f, p);
  // The buffer and its length are valid only once the stream is closed, so the copy is made after
  // this; the buffer then belongs to the caller and is freed.
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return ok ? s : std::string();
}

fpat* read_bytes(const std::string& s) {
  // The stream reads straight from the memory of s, so it is closed before returning. The cast is
  // needed only for the parameter type, as the stream is opened for reading.
  FILE* f = fmemopen(const_cast<char*>(s.data()), s.size(), "rb");
  fpat* p = read_fpat(f);
  fclose(f);
  return p;
}

TEST(Fpat, CompactFormsMatchAlikeAndRoundTrip) {
  std::mt19937 rng(test_seed_or(77));
  for (int round = 0; round < 80; ++round) {
    const std::vector<std::string> pats = random_patterns(&rng, 5, 4, "abc");
    fpat* plain = from_list(pats);
    // Three matchers from the same patterns: plain stays as built and sets the expected matches,
    // direct has its automata packed, and numbered reports entry numbers as types.
    fpat* direct = from_list(pats);
    fpat* numbered = from_list(pats);
    ASSERT_EQ(compact_direct_fpat(direct), 1);
    ASSERT_EQ(compact_types_fpat(numbered, 1), 1);
    ASSERT_EQ(direct->match_fso->type, static_cast<uint32_t>(FSO_AT_DIR_13));
    ASSERT_EQ(numbered->reverse_fso->type, static_cast<uint32_t>(FSO_TR_D143));
    // Read back from the packed form, so that this form is checked through the file format as
    // well.
    fpat* reread = read_bytes(bytes_of(direct));
    ASSERT_NE(reread, nullptr);
    for (int t = 0; t < 4; ++t) {
      std::string text;
      // 'd' appears in no pattern, so the texts also lead back to the start.
      for (size_t i = 0, n = rng() % 30; i < n; ++i) text.push_back("abcd"[rng() % 4]);
      for (int type = 0; type < 4; ++type) {
        const auto want = run_fpat(plain, text.c_str(), type);
        EXPECT_EQ(run_fpat(direct, text.c_str(), type), want) << round << " " << text;
        EXPECT_EQ(run_fpat(reread, text.c_str(), type), want) << round << " " << text;
        // Entry numbers as types: positions alike, each type the number of
        // the matched text in the reverse transducer.
        auto numbered_matches = run_fpat(numbered, text.c_str(), type);
        ASSERT_EQ(numbered_matches.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
          EXPECT_EQ(std::get<0>(numbered_matches[k]), std::get<0>(want[k]));
          EXPECT_EQ(std::get<1>(numbered_matches[k]), std::get<1>(want[k]));
          if (type == 2) continue;
          const std::string m =
              text.substr(static_cast<size_t>(std::get<0>(want[k])),
                          static_cast<size_t>(std::get<1>(want[k]) - std::get<0>(want[k]) + 1));
          uint32_t entry = 0;
          // The number reported in a match and the one found by looking up the matched text must
          // be the same.
          EXPECT_EQ(lookup_reverse_one_fpat(&entry, nullptr, m.c_str(), numbered), 1);
          EXPECT_EQ(static_cast<uint32_t>(std::get<2>(numbered_matches[k])), entry);
        }
      }
    }
    // Every entry has its own number.
    std::set<uint32_t> numbers;
    for (const auto& pat : pats) {
      uint32_t entry = 0;
      ASSERT_EQ(lookup_reverse_fpat(&entry, nullptr, pat.c_str(), numbered), 1);
      numbers.insert(entry);
    }
    // Equal sizes mean that no two patterns share a number.
    EXPECT_EQ(numbers.size(), pats.size());
    free_fpat(reread, 0);
    free_fpat(plain, 0);
    free_fpat(direct, 0);
    free_fpat(numbered, 0);
  }
}

// A member automaton whose writer fails makes the whole write fail, also
// when no byte failed to reach the stream.
TEST(Fpat, FailedMemberWriteIsAFailure) {
  fpat* p = from_list({"ab", "b"});
  ASSERT_NE(p->match_fso, nullptr);
  EXPECT_FALSE(bytes_of(p).empty());
  const auto saved = p->match_fso->write;
  // Reports failure without touching the stream, so a check of the stream's error state alone
  // would not notice it.
  p->match_fso->write = [](FSOBJECT*, FILE*) { return 0; };
  EXPECT_TRUE(bytes_of(p).empty());
  p->match_fso->write = saved;
  free_fpat(p, 0);
}

TEST(Fpat, CompactingCyclicAndEmptyMatchers) {
  // A cyclic reverse automaton cannot be numbered: it stays, the match
  // automaton is packed, and matching is unchanged.
  fpat* plain = new_fpat_from_regex("ab+c");
  fpat* packed = new_fpat_from_regex("ab+c");
  ASSERT_NE(packed, nullptr);
  {
    vizev_testing::recording_handler rec;
    // The 0 stands for the numbering that could not be done; the checks below show that the match
    // automaton is packed all the same.
    EXPECT_EQ(compact_types_fpat(packed, 1), 0);
  }
  EXPECT_EQ(packed->match_fso->type, static_cast<uint32_t>(FSO_AT_DIR_13));
  EXPECT_EQ(packed->reverse_fso->type, static_cast<uint32_t>(FSO_AT_L13));
  for (int type = 0; type < 4; ++type)
    EXPECT_EQ(run_fpat(packed, "xabbbcabcac", type), run_fpat(plain, "xabbbcabcac", type));
  free_fpat(plain, 0);
  free_fpat(packed, 0);
  // No pattern at all: no matcher, or one that matches nothing.
  vizev_testing::recording_handler rec;
  fpat* empty = from_list({});
  if (empty != nullptr) {
    compact_direct_fpat(empty);
    EXPECT_TRUE(run_fpat(empty, "abc", 0).empty());
    free_fpat(empty, 0);
  }
}

TEST(Fpat, SimpleCoreAndReverseLookups) {
  fpat* p = from_list({"b", "c", "abcd"});
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  // pos and ty are reused from call to call, so only the first n matches are read and older values
  // behind them are ignored.
  auto simple = [&](const char* text, int type) {
    std::vector<match> out;
    const int n = match_simple_fpat(pos, nullptr, ty, text, p, type);
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
      out.emplace_back(get_d_int(pos, 2 * i), get_d_int(pos, 2 * i + 1), get_d_int(ty, i));
    return out;
  };
  // Type 1 replaces only the last recorded match (the core replaces all
  // that the new one contains).
  EXPECT_EQ(simple("abcd", 1), (std::vector<match>{{1, 1, 5}, {0, 3, 5}}));
  EXPECT_EQ(run_fpat(p, "abcd", 1), (std::vector<match>{{0, 3, 5}}));
  for (const char* text : {"abcd", "xbcbabcdc", ""})
    for (int type : {0, 2}) EXPECT_EQ(simple(text, type), run_fpat(p, text, type)) << text;
  {
    vizev_testing::recording_handler rec;
    // The simple core does not know type 3: it reports that and matches as for type 0.
    EXPECT_EQ(simple("bc", 3), run_fpat(p, "bc", 0));
    EXPECT_TRUE(rec.saw(0, "Unknown match_type"));
  }
  // A list reverse automaton stores INFO + 1 as its final type.
  uint32_t type = 9;
  // Before packing, the lookup gives 4, one less than the 5 that matches report for the same
  // pattern. After compact_direct_fpat the same call gives 5.
  EXPECT_EQ(lookup_reverse_fpat(&type, nullptr, "abcd", p), 1);
  EXPECT_EQ(type, 4u);
  // Here a mere prefix is not found, unlike in lookup_one_fpat, and type is set to 0 as well.
  EXPECT_EQ(lookup_reverse_fpat(&type, nullptr, "abc", p), 0);
  EXPECT_EQ(type, 0u);
  compact_direct_fpat(p);
  EXPECT_EQ(lookup_reverse_fpat(&type, nullptr, "abcd", p), 1);
  EXPECT_EQ(type, 5u);
  // An AT_DIR_13 reverse automaton gives type 0 in the simple core.
  EXPECT_EQ(simple("xcx", 0), (std::vector<match>{{1, 1, 0}}));
  free_d_int(pos);
  free_d_int(ty);
  free_fpat(p, 0);
}

// A matcher with the optional parts filled in: type table, tokenizer, folding, breaks and
// separator. A version that drops or keeps one of them therefore shows a difference.
fpat* rich_matcher() {
  fpat* p = from_list({"he", "she", "hers"});
  key_info_table* t = new_key_info_table();
  t->coded = 0;
  t->numbers = {4, 5, 6};
  // Offsets into text: entry 0 is "one" at 0 and entry 1 is "two" at 4, after the three letters
  // and their terminator.
  t->offsets = {0, 4};
  // The explicit length keeps the inner terminators; without it the string would end after "one".
  t->text = std::string("one\0two\0", 8);
  // The matcher keeps a pointer to the table, and to the tokenizer below, so a reference is taken
  // for each.
  ++t->refcount;
  p->type_table = t;
  tokenizer_o* tk = new_from_charset_tokenizer_o("[a-z]");
  incref_tokenizer_o(tk);
  p->pattern_tokenizer = tk;
  p->case_folded = 1;
  p->has_breaks = 1;
  // The parentheses set all 256 entries to zero, so only the comma is marked as a break.
  p->break_table = new uint8_t[256]();
  p->break_table[','] = 1;
  p->token_separator = '|';
  return p;
}

TEST(Fpat, EveryVersionIsWrittenByDateAndReadBackEqual) {
  struct row {
    uint32_t date, version;
  };
  // Pairs such as 20070320 and 20070319 stand on the two sides of a change of version. Date 0 sets
  // no limit and gives the newest version, 9.
  const row rows[] = {{0, 9},        {20070320, 9}, {20070319, 8}, {20050303, 8},
                      {20040322, 7}, {20031022, 6}, {20021127, 5}, {20021120, 4},
                      {20021118, 3}, {20021114, 2}, {20021113, 1}, {19990101, 1}};
  fpat* p = rich_matcher();
  auto want = run_fpat(p, "ushers", 0);
  for (const row& r : rows) {
    set_compatibility_date(r.date);
    std::string b = bytes_of(p);
    ASSERT_GT(b.size(), 8u);
    uint32_t version = 0;
    // The version is the second word of the data; it is copied out because the bytes of a string
    // need not be aligned for a word.
    memcpy(&version, b.data() + 4, 4);
    EXPECT_EQ(version, r.version) << r.date;
    fpat* q = read_bytes(b);
    ASSERT_NE(q, nullptr) << r.date;
    // Writing the reread matcher under the same date must give the same bytes, so nothing that
    // this version stores is lost on the way.
    EXPECT_EQ(bytes_of(q), b) << r.date;
    EXPECT_EQ(run_fpat(q, "ushers", 0), want);
    EXPECT_EQ(q->failure_count, p->failure_count);
    EXPECT_EQ(q->pattern_tokenizer != nullptr, true);
    EXPECT_EQ(q->type_table != nullptr, r.version >= 3);
    // The table's own version follows the date too: numbers from
    // 20030121, plain texts from 20021120.
    if (r.date == 0 || r.date >= 20030121) {
      EXPECT_EQ(type_value_fpat(1, q), 5);
    }
    if (r.date == 0 || r.date >= 20021120) {
      d_string* s = new_d_string(8);
      EXPECT_EQ(type_name_fpat(s, 1, q), 1);
      EXPECT_STREQ(get_d_string(s), "two");
      free_d_string(s);
    }
    // A part that the version does not store comes back as zero: folding is kept from version 6,
    // breaks from 8 and the separator from 9.
    EXPECT_EQ(q->case_folded, r.version >= 6 ? 1u : 0u);
    EXPECT_EQ(q->has_breaks, r.version >= 8 ? 1u : 0u);
    if (r.version >= 8) {
      EXPECT_EQ(q->break_table[','], 1);
      EXPECT_EQ(q->break_table['a'], 0);
    }
    EXPECT_EQ(q->token_separator, r.version >= 9 ? '|' : 0);
    free_fpat(q, 0);
  }
  set_compatibility_date(0);
  // Without the tokenizer: absent under version 9, present under version 8.
  fpat* q = read_bytes(bytes_of(p, false));
  EXPECT_EQ(q->pattern_tokenizer, nullptr);
  free_fpat(q, 0);
  // This date selects version 8, which stores the tokenizer even when the writer is asked to leave
  // it out.
  set_compatibility_date(20060101);
  q = read_bytes(bytes_of(p, false));
  EXPECT_NE(q->pattern_tokenizer, nullptr);
  free_fpat(q, 0);
  // The date holds for the whole process, so it is put back for the tests that run later.
  set_compatibility_date(0);
  free_fpat(p, 0);
}

TEST(Fpat, EmptyBreakTableAndCompositeRoundTrip) {
  fpat* c = new_fpat();
  c->subpatterns = {from_list({"ab"}), from_list({"b"})};
  c->subpattern_count = 2;
  for (fpat* s : c->subpatterns) ++s->refcount;
  std::string b = bytes_of(c);
  fpat* q = read_bytes(b);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(bytes_of(q), b);
  EXPECT_EQ(run_fpat(q, "abab", 0), run_fpat(c, "abab", 0));
  free_fpat(q, 0);
  // A sub-pattern tag other than the type code leaves a null slot: the
  // tag of the first sub-pattern follows 12 words of the composite.
  std::string bad = b;
  uint32_t tag = 0;
  // Twelve words of four bytes put the tag at 48. It is checked before the damage, so a change of
  // layout fails here and does not spoil some other field unnoticed.
  memcpy(&tag, bad.data() + 48, 4);
  ASSERT_EQ(tag, FPAT_TYPE);
  bad[48] = 0;
  vizev_testing::recording_handler rec;
  fpat* r = read_bytes(bad);
  // Both outcomes are accepted: no matcher at all, or one with an empty first slot, which
  // free_fpat then has to cope with.
  if (r != nullptr) {
    EXPECT_EQ(r->subpatterns[0], nullptr);
    free_fpat(r, 0);
  }
  free_fpat(c, 0);
}

TEST(Fpat, ReaderRefusesAndTruncationIsSafe) {
  vizev_testing::recording_handler rec;
  fpat* p = rich_matcher();
  std::string b = bytes_of(p);
  std::string wrong = b;
  wrong[0] = 1;
  EXPECT_EQ(read_bytes(wrong), nullptr);
  EXPECT_TRUE(rec.saw(0, "Incorrect file type\n"));
  std::string ver = b;
  // One above the newest version, 9.
  ver[4] = 10;
  EXPECT_EQ(read_bytes(ver), nullptr);
  EXPECT_TRUE(rec.saw(0, "Unknown version\n"));
  // A cut file may give null or a partly filled matcher. What is required is that reading ends and
  // that whatever comes back can be freed.
  for (size_t n = 0; n < b.size(); n += 7) {
    fpat* q = read_bytes(b.substr(0, n));
    if (q != nullptr) free_fpat(q, 0);
  }
  free_fpat(p, 0);
}

TEST(Fpat, SaveAndLoad) {
  vizev_testing::recording_handler rec;
  vizev_testing::temp_dir tmp{"fpat_test"};
  ASSERT_TRUE(tmp.ok());
  const char* dir = tmp.dir().c_str();
  std::string path = std::string(dir) + "/m.fpat";
  fpat* p = from_list({"he", "she"});
  ASSERT_EQ(save_fpat_file(path.c_str(), p), 1);
  fpat* q = load_fpat(path.c_str());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(run_fpat(q, "she", 0), run_fpat(p, "she", 0));
  free_fpat(q, 0);
  EXPECT_EQ(load_fpat((std::string(dir) + "/none").c_str()), nullptr);
  EXPECT_TRUE(rec.last().message.find("Unable to open") == 0);
  // Saving fails with 0 because the parent directory does not exist.
  EXPECT_EQ(save_fpat_file((std::string(dir) + "/no/such").c_str(), p), 0);
  // The file goes first, as rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
  free_fpat(p, 0);
}

}  // namespace
