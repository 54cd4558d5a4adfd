// Path listings of letter transducers against the word pairs they are built
// from, key-line application against direct lookups, composition of two
// letter transducers, and in-place pruning of AT_L13 automata.
#include "mvfs/tr_l143_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/at_l13_trim.h"
#include "mvfs/at_l13_words.h"
#include "mvfs/fso_props.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_l143_products.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

namespace {

using tr_own = std::unique_ptr<TR_L143, release_fn<free_tr_l143>>;

// A tree transducer with one path per pair (input and output of the same
// length), final value 1 at each input's end.
tr_own pair_tree(const std::map<std::string, std::string>& pairs) {
  // Pairs share a path as long as both input and output letters agree. {"ab","xy"} and {"ac","xz"}
  // have the step a:x in common and part at state 1, whereas a:x and a:w would part at once. Each
  // output must have at least as many letters as its input, because out[i] is read for each i of
  // the input.
  tr_own t(new_tr_l143(16));
  add_state_trl143(t.get());
  for (const auto& [in, out] : pairs) {
    uint32_t s = 0;
    for (size_t i = 0; i < in.size(); ++i) {
      tr_l143_cell* c = t->state[s]->first;
      while (c != nullptr && !(label_tr_l143_cell(c) == static_cast<uint8_t>(in[i]) &&
                               (c->output & 0xFF) == static_cast<uint8_t>(out[i])))
        c = c->next;
      if (c != nullptr) {
        s = arr_state_tr_l143_cell(c);
        continue;
      }
      // add_state_trl143 returns the number of states after the addition, so the new state's own
      // number is one less.
      const uint32_t next = add_state_trl143(t.get()) - 1;
      add_trans_tr_l143(t.get(), s, static_cast<uint8_t>(in[i]), static_cast<uint8_t>(out[i]),
                        next);
      s = next;
    }
    t->state[s]->final_value = 1;
  }
  return t;
}

// getline drops the newline and also delivers a last line that lacks one. Spaces and a '\r' stay
// in the line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(TrL143Paths, ListingsHoldEveryPairOnce) {
  std::mt19937 rng(5);
  for (int round = 0; round < 5; ++round) {
    std::map<std::string, std::string> pairs;
    for (const std::string& w : fso_test::random_words(static_cast<uint32_t>(round + 1), 150)) {
      std::string o = w;
      // The output is overwritten letter by letter with 'm' to 'v', which keeps it as long as the
      // input, as pair_tree needs.
      for (char& c : o) c = static_cast<char>('m' + rng() % 10);
      pairs[w] = o;
    }
    tr_own t = pair_tree(pairs);
    std::vector<std::string> want;
    for (const auto& [in, out] : pairs) want.push_back(in + " " + out);
    // `want` and `got` are both sorted, so the listing may come in whatever order the arcs give. A
    // line listed twice would still make the vectors differ.
    std::sort(want.begin(), want.end());

    d_string* buf = new_d_string(64);
    // The inputs are distinct map keys, so each pair has a path of its own and the count must
    // equal the number of pairs.
    EXPECT_EQ(paths_to_buffer_tr_l143(buf, t.get()), pairs.size());
    std::vector<std::string> got = lines_of(std::string(get_d_string(buf), length_d_string(buf)));
    free_d_string(buf);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    const std::string printed = fso_test::written_to_file(
        [&](FILE* f) { EXPECT_EQ(print_paths_tr_l143(f, t.get()), pairs.size()); });
    got = lines_of(printed);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

TEST(TrL143Paths, EpsilonsAreLeftOutAndDeadEndsSkipped) {
  tr_own t(new_tr_l143(8));
  for (int i = 0; i < 5; ++i) add_state_trl143(t.get());
  t->props->epsilon[0] = '_';
  t->props->epsilon[1] = '_';
  add_trans_tr_l143(t.get(), 0, 'a', '_', 1);  // a:eps
  add_trans_tr_l143(t.get(), 1, '_', 'x', 2);  // eps:x
  add_trans_tr_l143(t.get(), 0, 'b', 'y', 3);  // to a dead end
  add_trans_tr_l143(t.get(), 0, 'c', 'z', 4);
  t->state[2]->final_value = 3;
  t->state[4]->final_value = 1;
  t->state[0]->final_value = 2;  // the empty path first
  d_string* buf = new_d_string(16);
  EXPECT_EQ(paths_to_buffer_tr_l143(buf, t.get()), 3u);
  // State 0 is final, so the first line is the empty pair, which is just the separating space.
  // Then a:_ followed by _:x prints as "a x". State 3 is neither final nor has arcs, so b:y yields
  // no line.
  EXPECT_EQ(std::string(get_d_string(buf), length_d_string(buf)), " \na x\nc z\n");
  free_d_string(buf);

  // With integer outputs the path printer refuses: it returns 0 and reports one error.
  t->output_kind = TR_L143_OUT_INT;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(print_paths_tr_l143(stdout, t.get()), 0u);
  EXPECT_EQ(rec.count(MV_ERROR), 1u);
}

TEST(TrL143Paths, KeyLinesCarryRanksOrOut) {
  l13_own a(init_at_l13(16));
  add_state_atl13(a.get());
  for (const char* w : {"cat", "dog", "cow"}) add_path_tree_atl13(a.get(), 0, w, 1);
  // tr_l143_from_at_l13 takes only an automaton marked acyclic.
  a->props->acyclic = 1;
  tr_own t(new_tr_l143(16));
  ASSERT_EQ(tr_l143_from_at_l13(t.get(), a.get()), 1);

  // The lines mix the accepted shapes: a key with a space, a "\r\n" ending, an unknown word and a
  // last line without a newline. The ranks follow sorted order, cat 0, cow 1 and dog 2, so k1 gets
  // 2 and k4 gets 1. Each output line ends in '\n' whatever the input had.
  const std::string in = "k1;dog\nlonger key;cat\r\nk3;cats\nk4;cow";
  FILE* fin = fso_test::file_of(in);
  std::string out = fso_test::written_to_file(
      [&](FILE* f) { EXPECT_EQ(apply_trans_to_key_lines_tr_l143(f, fin, t.get(), ';'), 1); });
  fclose_file(fin);
  const auto rank = [&](const char* w) { return std::to_string(lookup_tr_l143(w, t.get())); };
  EXPECT_EQ(out, "k1;" + rank("dog") + "\nlonger key;" + rank("cat") + "\nk3;OUT\nk4;" +
                     rank("cow") + "\n");

  vizev_testing::recording_handler rec;
  // Processing stops at the line without a separator. The result of the line before it is already
  // written and stays, and k2 is not reached.
  fin = fso_test::file_of("k1;dog\nno separator\nk2;cat\n");
  out = fso_test::written_to_file(
      [&](FILE* f) { EXPECT_EQ(apply_trans_to_key_lines_tr_l143(f, fin, t.get(), ';'), 0); });
  fclose_file(fin);
  EXPECT_EQ(out, "k1;" + rank("dog") + "\n");
  EXPECT_TRUE(rec.saw(MV_ERROR, "The input lines should be of shape KEY SEP INFO.\n"));

  // 10,000 bytes are accepted, one more is refused.
  rec.clear();
  for (size_t len : {size_t{10000}, size_t{10001}}) {
    // The length is counted without the newline: two bytes for "k;" and len - 2 for the word. The
    // word is unknown, yet the 10,000-byte line still returns 1, since an unknown word is an
    // ordinary result.
    fin = fso_test::file_of("k;" + std::string(len - 2, 'x') + "\n");
    int r = -1;
    out = fso_test::written_to_file(
        [&](FILE* f) { r = apply_trans_to_key_lines_tr_l143(f, fin, t.get(), ';'); });
    fclose_file(fin);
    EXPECT_EQ(r, len == 10000 ? 1 : 0) << len;
  }
  EXPECT_EQ(rec.count(MV_ERROR), 1u);
}

TEST(TrL143Paths, ComposingLetterTransducersChainsTheirOutputs) {
  // t1: ab -> xy, ac -> xz; t2 maps x->1, y->2, z->3 letter by letter.
  tr_own t1 = pair_tree({{"ab", "xy"}, {"ac", "xz"}});
  tr_own t2(new_tr_l143(4));
  add_state_trl143(t2.get());
  // One state with three loops rewrites letter by letter, so t1's output "xy" is read by t2 and
  // becomes "12", while t1's input "ab" stays on the input side.
  for (auto [in, out] : {std::pair{'x', '1'}, {'y', '2'}, {'z', '3'}})
    add_trans_tr_l143(t2.get(), 0, static_cast<uint8_t>(in), static_cast<uint8_t>(out), 0);
  t2->state[0]->final_value = 1;
  tr_own c(compose_tr_l143(t1.get(), t2.get()));
  ASSERT_NE(c, nullptr);
  d_string* buf = new_d_string(16);
  EXPECT_EQ(paths_to_buffer_tr_l143(buf, c.get()), 2u);
  std::vector<std::string> got = lines_of(std::string(get_d_string(buf), length_d_string(buf)));
  free_d_string(buf);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"ab 12", "ac 13"}));

  vizev_testing::recording_handler rec;
  t1->output_kind = TR_L143_OUT_INT;
  // The reported error is what counts here. tr_own copes with either result, as a unique_ptr does
  // nothing for a null pointer.
  tr_own d(compose_tr_l143(t1.get(), t2.get()));
  EXPECT_TRUE(rec.count(MV_ERROR) >= 1u);
}

TEST(TrL143Paths, PruningKeepsTheWordsAndDropsTransitionsToDeadStates) {
  l13_own a(init_at_l13(16));
  add_state_atl13(a.get());
  for (const char* w : {"ab", "ac", "b"}) add_path_tree_atl13(a.get(), 0, w, 1);
  // A dead branch (no final state) and an unreachable state.
  const uint32_t dead = add_state_atl13(a.get()) - 1;
  add_trans_atl13(a.get(), 0, 'z', dead);
  add_state_atl13(a.get());
  const std::string before =
      fso_test::written_to_file([&](FILE* f) { print_words_at_l13(f, a.get()); });
  // Taken after z was added, so n - 1 below means that exactly this one transition has gone.
  const uint32_t n = a->nb_transitions;
  // In place the useless states stay, without the transitions into them.
  EXPECT_NE(prune_at_l13(a.get()), 0);
  EXPECT_EQ(a->nb_transitions, n - 1);
  std::string labels;
  for (const atl13_trans* tr = a->state[0]->first; tr != nullptr; tr = tr->next)
    labels += static_cast<char>(label_atl13_trans(tr));
  // The arcs that stay keep their order. Only z is missing from the start state.
  EXPECT_EQ(labels, "ab");
  EXPECT_EQ(a->props->trimmed, 1);
  EXPECT_EQ(fso_test::written_to_file([&](FILE* f) { print_words_at_l13(f, a.get()); }), before);
}

}  // namespace
