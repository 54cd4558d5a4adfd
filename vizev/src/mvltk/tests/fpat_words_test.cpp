// Word-dictionary matchers and token forms of the split and break builds,
// checked against brute-force references over the words of random texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvltk/aut_tokenizer.h"
#include "mvltk/fpat.h"
#include "mvltk/fpat_builders.h"
#include "mvltk/tests/fpat_test_util.h"
#include "mvltk/tests/ltk_temp_dir.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"
#include "testing/recording_handler.h"

namespace {

using ltk_test::temp_dir;

// first word, one past the last word, class text
using wmatch = std::tuple<int, int, std::string>;

// The test holds one reference; matchers take their own.
tokenizer_o* charset_words() {
  tokenizer_o* t = wrap_charset_tkize(default_charset_tkize());
  // This reference lets one tokenizer serve pattern after pattern: a test frees each pattern
  // inside its loop and gives the reference back with free_tokenizer_o at the end.
  incref_tokenizer_o(t);
  return t;
}

// The dictionary matches of text with their class texts.
std::vector<wmatch> classes(const fpat* p, const std::string& text) {
  d_int* tok = new_d_int(4);
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  d_string* name = new_d_string(16);
  // The return value counts the matches. Match i takes slots 2 * i and 2 * i + 1 of tok, first
  // word and one past the last, but a single slot of ty.
  const int n = match_words_dictionary_fpat(tok, pos, ty, text.c_str(), p, 0);
  std::vector<wmatch> out;
  for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
    // The name buffer is reused for each match, so it is read only when the lookup returns 1. A
    // type without a text shows as "?" and fails the comparison instead of repeating the class
    // before it.
    std::string c = type_name_fpat(name, static_cast<uint32_t>(get_d_int(ty, i)), p) == 1
                        ? get_d_string(name)
                        : "?";
    out.emplace_back(get_d_int(tok, 2 * i), get_d_int(tok, 2 * i + 1), c);
  }
  free_d_int(tok);
  free_d_int(pos);
  free_d_int(ty);
  free_d_string(name);
  return out;
}

// Greedy longest entry at each word (words: runs of letters and digits).
std::vector<wmatch> reference(const std::map<std::vector<std::string>, std::string>& dict,
                              const std::string& text) {
  std::vector<std::string> words;
  std::string w;
  // The added blank closes a word that runs to the end of the text; without it "x y" would yield
  // just "x".
  for (char c : text + " ") {
    if (isalnum(static_cast<unsigned char>(c))) {
      w += c;
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  std::vector<wmatch> out;
  for (size_t i = 0; i < words.size();) {
    // best is one past the last word of the longest entry found. Such an end is at least 1, so 0
    // can stand for "no entry starts here".
    size_t best = 0;
    std::vector<std::string> seq;
    // The scan does not stop at the first sequence that is no entry, since a longer one may still
    // be. With the single entry "x y z", both "x" and "x y" fail before the third word succeeds.
    for (size_t j = i; j < words.size(); ++j) {
      seq.push_back(words[j]);
      if (dict.count(seq) != 0) best = j + 1;
    }
    if (best == 0) {
      ++i;
      continue;
    }
    // seq has grown to the end of the text and must shrink to the matched words, or dict.at would
    // throw. For the words new, york, city and the entry "new york", i is 0 and best is 2, so
    // three words become two.
    seq.resize(best - i);
    out.emplace_back(static_cast<int>(i), static_cast<int>(best), dict.at(seq));
    // Going on behind the match keeps matches from overlapping; a word inside a longer match is
    // not looked at again.
    i = best;
  }
  return out;
}

// Random lists of one to six entries are built, plain in even rounds and folded in odd ones, and
// each is matched against four random texts. The vocabulary has "x", "y" and "xy", so a matcher
// that lost word boundaries would take "x y" for "xy".
TEST(WordDictionaryFpat, MatchesAgreeWithGreedyReference) {
  const uint32_t seed = fpat_testing::test_seed_or(126);
  std::mt19937 rng(seed);
  const char* vocab[] = {"x", "y", "xy", "Yx", "z"};
  temp_dir d;
  tokenizer_o* tz = charset_words();
  for (int round = 0; round < 60; ++round) {
    const bool fold = round % 2 == 1;
    std::map<std::vector<std::string>, std::string> dict;
    std::string list;
    for (int i = 0, ne = 1 + static_cast<int>(rng() % 6); i < ne; ++i) {
      std::vector<std::string> seq;
      std::string key;
      for (int k = 0, nw = 1 + static_cast<int>(rng() % 3); k < nw; ++k) {
        seq.push_back(vocab[rng() % 5]);
        // Words are joined by two blanks or a tab, at random, while seq keeps the bare words. The
        // builder therefore has to treat either kind of gap as one word break to agree with the
        // reference.
        key += (k > 0 ? (rng() % 2 ? "  " : "\t") : "") + seq.back();
      }
      // Only the reference key is lowered. The list line keeps its case, so "Yx" reaches the
      // builder unfolded and folding it is the builder's work.
      if (fold)
        for (std::string& s : seq) std::transform(s.begin(), s.end(), s.begin(), ::tolower);
      // A repeated key is left out of the list as well as of dict, because which class wins is the
      // subject of ListRules. The class number still follows i, so a list may go from C0 to C2.
      if (dict.count(seq) != 0) continue;
      dict[seq] = "C" + std::to_string(i);
      list += key + ",C" + std::to_string(i) + "\n";
    }
    fpat* p =
        build_class_fpat_from_words(d.write("w", list).c_str(), tz, nullptr, 0, 0, fold ? 1 : 0);
    ASSERT_NE(p, nullptr) << list;
    EXPECT_EQ(p->dictionary_mode, 1u);
    EXPECT_EQ(p->case_folded, fold ? 1u : 0u);
    for (int t = 0; t < 4; ++t) {
      std::string text;
      // Up to nine words follow, and none at all gives the empty text, for which both sides must
      // return no matches. About one separator in four has a comma, which the reference skips, so
      // an entry "x y" also matches "x, y".
      for (int i = 0, nw = static_cast<int>(rng() % 10); i < nw; ++i)
        text += std::string(rng() % 4 == 0 ? ", " : " ") + vocab[rng() % 5];
      std::string matched = text;
      // The reference keys are lower case in folded rounds, so the text has to be lowered before
      // it goes to either side; "Yx" would otherwise miss the key "yx".
      if (fold) std::transform(matched.begin(), matched.end(), matched.begin(), ::tolower);
      ASSERT_EQ(classes(p, matched), reference(dict, matched))
          << "seed " << seed << " round " << round << " list '" << list << "' text '" << text
          << "'";
    }
    free_fpat(p, 0);
  }
  free_tokenizer_o(tz, 0);
}

TEST(WordDictionaryFpat, ListRules) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  tokenizer_o* tz = charset_words();
  // Expected spans count words, not bytes: in "in new york" the pair {1, 3} covers words 1 and 2.
  // The flag sorted goes to the builder and changes how KEY is read.
  struct {
    const char* list;
    int sorted;
    const char* text;
    std::vector<wmatch> expected;
  } rows[] = {
      // Blanks become one "/"; a repeated key keeps its first class.
      {"new  york,CITY\nnew york,DUP\n", 0, "in new york", {{1, 3, "CITY"}}},
      {" york ,PLACE\n", 0, "york", {{0, 1, "PLACE"}}},
      // "\," is a comma of KEY (no word path reaches it); the class is the
      // rest of the line after the first unescaped comma.
      {"a\\,b,X\nb,Y,Z\n", 0, "a b", {{1, 2, "Y,Z"}}},
      // Keys not next to each other: the later class stands.
      {"ab,1\ncd,2\nab,3\n", 0, "ab cd", {{0, 1, "3"}, {1, 2, "2"}}},
      // The sorted form takes KEY as it stands: a blank is no word break.
      {"new york,CITY\nyork,P\n", 1, "new york", {{1, 2, "P"}}},
      {"b/c,BC\na,A\n", 1, "a b c", {{0, 1, "A"}, {1, 3, "BC"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.list);
    fpat* p = build_class_fpat_from_list(d.write("l", r.list).c_str(), tz, nullptr, 0, r.sorted, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(classes(p, r.text), r.expected);
    // The pattern points to the very tokenizer it was given, not to a copy of it.
    EXPECT_EQ(p->pattern_tokenizer, tz);
    free_fpat(p, 0);
  }
  fpat* f = build_class_fpat_from_list_folded(d.write("f", "New York,NY\n").c_str(), tz, nullptr, 0,
                                              0, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(classes(f, "new york"), (std::vector<wmatch>{{0, 2, "NY"}}));
  free_fpat(f, 0);
  // A line without a comma stops the build; a key left empty is reported
  // and left out.
  rec.clear();
  // The good first line does not save the build: one line without a comma turns the whole result
  // into a null pointer.
  EXPECT_EQ(
      build_class_fpat_from_words(d.write("m", "a,1\nnocomma\n").c_str(), tz, nullptr, 0, 0, 0),
      nullptr);
  EXPECT_EQ(rec.last().message, "data format wrong [nocomma]\n");
  rec.clear();
  fpat* e = build_class_fpat_from_words(d.write("e", " \t,1\nq,2\n").c_str(), tz, nullptr, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(rec.last().message, "data wrong [ \t,1]\n");
  // The bad line costs only its own entry; "q" after it is still found, as word 1 of the text.
  EXPECT_EQ(classes(e, "x q"), (std::vector<wmatch>{{1, 2, "2"}}));
  free_fpat(e, 0);
  EXPECT_EQ(build_class_fpat_sorted((d.path + "/none").c_str(), tz, nullptr, 0, 0, 0), nullptr);
  free_tokenizer_o(tz, 0);
}

// A word automaton of the keys.
FSOBJECT* words_automaton(const std::vector<std::string>& keys) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(64);
  auto* a = static_cast<AT_L13*>(f->underlying);
  // State 0 has to exist before the loop, because each path is added starting from it.
  add_state_atl13(a);
  for (const std::string& k : keys) add_path_tree_atl13(a, 0, k.c_str(), AT_L13_WORD_TYPE);
  // The wrapper has its own state and transition counts. They are copied after the last key, as
  // counts taken earlier would miss states that the later paths add.
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

TEST(WordDictionaryFpat, FromAutomatonAndInfoList) {
  vizev_testing::recording_handler rec;
  temp_dir d;
  tokenizer_o* tz = charset_words();
  const std::string info = d.write("i", "red/apple,FRUIT\nRed,COLOUR\n");
  FSOBJECT* a = words_automaton({"red/apple", "Red"});
  // The keys are already in the "/" form. Without folding, "Red" and "red" stay different, so word
  // 0 matches "Red" by itself and words 1 and 2 match "red/apple". The automaton stays with the
  // caller here and is used again for the folded build.
  fpat* p = new_class_fpat_from_fso(a, info.c_str(), tz, nullptr, 0);
  ASSERT_NE(p, nullptr);
  // Class texts from an info list keep their line ends.
  EXPECT_EQ(classes(p, "Red red apple"),
            (std::vector<wmatch>{{0, 1, "COLOUR\n"}, {1, 3, "FRUIT\n"}}));
  EXPECT_EQ(p->case_folded, 0u);
  // The dictionary form matched over tokens, and written and read back.
  fpat_token_work* w = new_fpat_token_work();
  d_int* tok = new_d_int(4);
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  // The single match is "red/apple": lower-case "red" alone is not a key of this unfolded pattern.
  EXPECT_EQ(match_tokens_fpat(tok, pos, nullptr, ty, "a red apple", 0, p, w), 1);
  const std::string saved = d.path + "/p.fpat";
  // The file is made by save_fpat_file and not by d.write, so its name is entered in d.files by
  // hand.
  d.files.push_back(saved);
  ASSERT_EQ(save_fpat_file(saved.c_str(), p), 1);
  fpat* back = load_fpat(saved.c_str());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(classes(back, "Red red apple"), classes(p, "Red red apple"));
  free_fpat(back, 0);
  free_fpat_token_work(w);
  free_d_int(tok);
  free_d_int(pos);
  free_d_int(ty);
  free_fpat(p, 0);
  // Folded: the automaton copy and the info keys are lowered; the input is
  // released.
  fpat* f = new_class_fpat_from_fso_folded(a, info.c_str(), tz, nullptr, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->case_folded, 1u);
  // The key "Red" was given with a capital, so a match on "red" shows that the automaton and the
  // info list were lowered alike. Had just one of them been, the class text could not be found.
  EXPECT_EQ(classes(f, "red"), (std::vector<wmatch>{{0, 1, "COLOUR\n"}}));
  free_fpat(f, 0);
  // The same entries given as a numbering transducer (TR_L143) or its
  // packed form (TR_D143), which is used as it is.
  for (int kind : {FSO_TR_L143, FSO_TR_D143}) {
    // Each kind needs a fresh automaton, since the folded build above has released the first one.
    FSOBJECT* words = words_automaton({"red/apple", "Red"});
    // Numbering the words of an automaton needs a finite set of them, hence no cycles. The mark is
    // set by hand and is true here, because the keys were added as a tree of paths.
    static_cast<AT_L13*>(words->underlying)->props->acyclic = FSO_YES;
    TR_L143* t = new_tr_l143(words->nb_states + 1);
    ASSERT_EQ(tr_l143_from_at_l13(t, static_cast<AT_L13*>(words->underlying)), 1);
    free_fso(words);
    FSOBJECT* in = nullptr;
    if (kind == FSO_TR_L143) {
      in = tr_l143_fso_wrap(t);
    } else {
      in = tr_d143_fso_wrap(tr_l143_to_tr_d143(t, nullptr, 0));
      // The packed form stands on its own, so the unpacked transducer can go. In the other branch
      // it must stay, as the wrapper still refers to it.
      free_tr_l143(t, 0);
    }
    fpat* k = new_class_fpat_from_fso(in, info.c_str(), tz, nullptr, 0);
    ASSERT_NE(k, nullptr) << kind;
    EXPECT_EQ(k->match_fso == in, kind == FSO_TR_D143);
    EXPECT_EQ(classes(k, "Red red apple"),
              (std::vector<wmatch>{{0, 1, "COLOUR\n"}, {1, 3, "FRUIT\n"}}));
    free_fpat(k, 0);
    // Ownership follows the check of match_fso above: a packed input has become part of the
    // pattern and went with it, so freeing it here would free it twice. An unpacked input still
    // belongs to the test.
    if (kind == FSO_TR_L143) free_fso(in);
  }
  // Another kind of automaton is refused.
  FSOBJECT* other = new_at_dir_13_fso();
  rec.clear();
  EXPECT_EQ(new_class_fpat_from_fso(other, info.c_str(), tz, nullptr, 0), nullptr);
  EXPECT_EQ(rec.last().message, "Incorrect transducer type after optimization");
  // A refused input is not taken over, so the caller still has to free it.
  free_fso(other);
  free_tokenizer_o(tz, 0);
}

using match = std::tuple<int, int, int>;  // start, end, type

// Ends are positions of the last matched character, unlike the word matches above, whose end is
// one past the last word.
std::vector<match> run(const fpat* p, const char* text) {
  return fpat_testing::matches_of(p, text, 0);
}

// Words; with `commas`, a comma is a token too (as the dictionary-form
// list rewriting needs).
tokenizer_o* aut_words(temp_dir& d, bool commas = false) {
  // Each line of the word list is a pattern and a type number. A list that fails to build comes
  // back as a null tokenizer, which the calling tests assert against.
  aut_tokenizer* a = build_aut_tokenizer(
      nullptr, d.write("words", commas ? "[a-zA-Z0-9]+,2\n[,],3\n" : "[a-zA-Z0-9]+,2\n").c_str());
  tokenizer_o* t = a != nullptr ? new_aut_tokenizer(a) : nullptr;
  if (t != nullptr) incref_tokenizer_o(t);
  return t;
}

TEST(TokenBreakFpat, DictionaryAndExpandedForms) {
  temp_dir d;
  tokenizer_o* tok = aut_words(d);
  ASSERT_NE(tok, nullptr);
  // The spans include the slashes around tokens: in "/we/new/york/" the match runs from the slash
  // at 3, which also closes "we", to the one at 12. The second row reports both "x" and the longer
  // "x", "y" from the same start, so matching here is not reduced to the longest entry.
  struct {
    const char* list;
    const char* text;  // a token string
    std::vector<std::pair<int, int>> spans;
    std::vector<int> infos;
  } rows[] = {
      {"a/b,1\n", "/a/ s/b/", {{0, 7}}, {1}},
      {"x\\ty,2\nx,7\n", "/x/\t/y/", {{0, 2}, {0, 6}}, {7, 2}},
      {"new york,4\n", "/we/new/york/", {{3, 12}}, {4}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.list);
    fpat* p = build_token_break_fpat(d.write("l", r.list).c_str(), tok, 0, 1, 0, 0);
    ASSERT_NE(p, nullptr);
    std::vector<match> got = run(p, r.text);
    // The sizes must agree before the loop, which indexes spans and infos by the position in got.
    ASSERT_EQ(got.size(), r.spans.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::get<0>(got[i]), r.spans[i].first);
      EXPECT_EQ(std::get<1>(got[i]), r.spans[i].second);
      // The type in a match is the pattern's own number for the entry; type_value_fpat turns it
      // back into the INFO of the list line.
      EXPECT_EQ(type_value_fpat(static_cast<uint32_t>(std::get<2>(got[i])), p), r.infos[i]);
    }
    free_fpat(p, 0);
  }
  // Expanded: "?" (kept in its token by this tokenizer) stands for any
  // letter.
  aut_tokenizer* qa = build_aut_tokenizer(nullptr, d.write("q", "[a-zA-Z0-9?]+,2\n").c_str());
  ASSERT_NE(qa, nullptr);
  tokenizer_o* q = new_aut_tokenizer(qa);
  fpat* x = build_token_break_fpat(d.write("x", "c?t,3\n").c_str(), q, 1, 0, 0, 0);
  ASSERT_NE(x, nullptr);
  // "c9t" is not matched because 9 is no letter. Neighbouring matches share the slash at 4, and
  // the type in this form is INFO + 1, so 3 is reported as 4.
  EXPECT_EQ(run(x, "/cat/cut/c9t/"), (std::vector<match>{{0, 4, 4}, {4, 8, 4}}));
  free_fpat(x, 0);
  free_tokenizer_o(q, 0);
  free_tokenizer_o(tok, 0);
}

TEST(SplitTokenFpat, ChunksMatchLikeTheWholeList) {
  temp_dir d;
  tokenizer_o* tok = aut_words(d, true);
  ASSERT_NE(tok, nullptr);
  std::mt19937 rng(1261);
  fpat_token_work* w = new_fpat_token_work();
  d_int* tp = new_d_int(4);
  d_int* pos = new_d_int(4);
  d_int* ty = new_d_int(4);
  const char* vocab[] = {"a", "b", "Ab", "c"};
  // Token and text positions of every match, and its type in the list
  // form (INFO + 1; dictionary numbers are per chunk and left out).
  auto matches = [&](const fpat* p, const std::string& text, bool dict, bool fold) {
    // A set makes the comparison independent of the order in which the subpatterns report their
    // matches.
    std::set<std::tuple<int, int, int, int, int>> out;
    const int n = fold ? match_tokens_folded_fpat(tp, pos, nullptr, ty, text.c_str(), 0, p, w)
                       : match_tokens_fpat(tp, pos, nullptr, ty, text.c_str(), 0, p, w);
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i)
      out.emplace(get_d_int(tp, 2 * i), get_d_int(tp, 2 * i + 1), get_d_int(pos, 2 * i),
                  get_d_int(pos, 2 * i + 1), dict ? -1 : get_d_int(ty, i));
    return out;
  };
  for (int round = 0; round < 6; ++round) {
    // dict changes each round and sensitive every second one, so the first four rounds run through
    // the four combinations and the last two repeat the insensitive pair.
    const bool dict = round % 2 == 0;
    const int sensitive = round / 2 % 2;
    std::string list;
    std::set<std::string> used;
    for (int i = 0; i < 8; ++i) {
      std::string k = vocab[rng() % 4];
      if (rng() % 2) k += std::string(" ") + vocab[rng() % 4];
      std::string lk = k;
      std::transform(lk.begin(), lk.end(), lk.begin(), ::tolower);
      // Keys are compared in lower case, so no two entries can fall together when the builder
      // folds. INFO is the size of the set after the insertion, which numbers the kept entries 1,
      // 2, 3 without gaps.
      if (!used.insert(lk).second) continue;
      list += k + "," + std::to_string(used.size()) + "\n";
    }
    const std::string path = d.write("s", list);
    // The flags have opposite senses: the whole-list builders are told whether to fold, the split
    // builders whether case matters. Hence !sensitive here and sensitive below.
    fpat* whole = dict ? build_token_dicnum_fpat_fold(path.c_str(), tok, nullptr, 0, !sensitive)
                       : build_token_list_fpat_fold(path.c_str(), tok, nullptr, !sensitive);
    fpat* split = dict ? build_split_token_dicnum_fpat(path.c_str(), tok, nullptr, 0, 3, sensitive)
                       : build_split_token_list_fpat(path.c_str(), tok, nullptr, 0, 3, sensitive);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(split, nullptr);
    // With a single subpattern the comparison would say nothing about splitting.
    EXPECT_GE(split->subpattern_count, 2u);
    for (fpat* s : split->subpatterns) EXPECT_EQ(s->case_folded, sensitive ? 0u : 1u);
    size_t found = 0;
    for (int t = 0; t < 8; ++t) {
      std::string text;
      for (int i = 0, n = static_cast<int>(rng() % 8); i < n; ++i)
        text += std::string(" ") + vocab[rng() % 4];
      auto a = matches(whole, text, dict, !sensitive);
      found += a.size();
      EXPECT_EQ(a, matches(split, text, dict, !sensitive)) << list << "|" << text;
    }
    // Two empty sets are equal too, so a round in which nothing matched must not count as
    // agreement.
    EXPECT_GT(found, 0u);
    free_fpat(whole, 0);
    free_fpat(split, 0);
  }
  free_fpat_token_work(w);
  free_d_int(tp);
  free_d_int(pos);
  free_d_int(ty);
  free_tokenizer_o(tok, 0);
}

}  // namespace

namespace {

// The key "red" is listed twice with different classes, and it also begins "red apple", so one
// text shows both which class wins and that the shorter match is kept.
TEST(ClassStringFpat, DictionaryFormSurvivesSaveAndLoad) {
  temp_dir d;
  fpat* p = build_cl_strings_fpat_actual(
      d.write("c", "red apple,FRUIT\nred,COLOUR\nred,HUE\n").c_str(), 0, 0);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->reverse_fso, nullptr);
  EXPECT_EQ(p->reverse_fso->type, FSO_TR_D143);
  EXPECT_EQ(p->match_fso->type, FSO_AT_DIR_13);
  const std::string saved = d.path + "/c.fpat";
  d.files.push_back(saved);
  ASSERT_EQ(save_fpat_file(saved.c_str(), p), 1);
  fpat* back = load_fpat(saved.c_str());
  ASSERT_NE(back, nullptr);
  d_string* name = new_d_string(8);
  // The built and the loaded pattern go through the same walk and must give the same listing, so
  // class names as well as spans have to survive the file.
  for (const fpat* m : {p, back}) {
    std::string got;
    for (const match& x : run(m, "a red apple")) {
      ASSERT_EQ(type_name_fpat(name, static_cast<uint32_t>(std::get<2>(x)), m), 1);
      got += std::to_string(std::get<0>(x)) + "-" + std::to_string(std::get<1>(x)) + ":" +
             get_d_string(name) + ";";
    }
    // The last line of a key names its class.
    EXPECT_EQ(got, "2-4:HUE;2-10:FRUIT;");
  }
  free_d_string(name);
  free_fpat(back, 0);
  free_fpat(p, 0);
}

}  // namespace
