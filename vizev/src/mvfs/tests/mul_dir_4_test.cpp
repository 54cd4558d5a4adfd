/*
 * Packs automata into shared label and target arrays and checks that the packed form keeps the
 * words, transitions, state types and file bytes of its source. In the packed form a state is
 * known by its base, the position to which a label is added to find the transition's cell; the
 * optional bases list links source state numbers to these positions. Tests build a source with
 * dictionary() or by hand as a MUL_L4, pack it, wrap the record, and compare through the slots of
 * FSOBJECT. Wrappers made here usually do not own the record, so mul_dir_4_own must outlive them.
 * The last test recomputes the placement with a plain first-fit search.
 */
#include "mvfs/mul_dir_4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_minimize.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_int.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, void (*)(FSOBJECT*)>;
// A wrapper whose record stays with its other holder.
struct dir_surface_deleter {
  void operator()(FSOBJECT* f) const { free_fso_surface(&f); }
};
using dir_surf_own = std::unique_ptr<FSOBJECT, dir_surface_deleter>;

// Bytes written by `write`, through a temporary file.
std::string written(const std::function<void(FILE*)>& write) {
  return fso_test::written_to_file(write);
}

// Reads from a temporary file holding bytes (a regular file: the reader
// knows how many bytes remain).
template <typename T>
T* read_from(const std::string& bytes, T* (*reader)(FILE*)) {
  return fso_test::read_file_bytes(bytes, reader);
}

// Two records are compared through these bytes, which covers their whole stored content in one
// step.
std::string bytes_of(const MUL_DIR_4* m) {
  return written([&](FILE* f) { write_mul_dir_4(f, m); });
}

// The value of a word walked through the slots (band 0 labels are bytes).
uint32_t walk_words(FSOBJECT* f, const std::string& w) {
  fso_trans_buf* b = f->getTransX(f);
  uint32_t s = 0;
  for (unsigned char c : w) {
    // Only the buffer b carries the found transition; arrStateX takes the next state from it.
    if (f->firstTransLetX(f, b, s, c, 0) == nullptr) {
      f->freeTransX(f, b);
      return MV_NONE;
    }
    s = f->arrStateX(f, b);
  }
  f->freeTransX(f, b);
  uint32_t t = f->stateType(f, s);
  // A type of 0 marks a state that is not final, so stopping inside a word is reported as MV_NONE,
  // just like a missing transition.
  return t != 0 ? t : MV_NONE;
}

using fso_test::random_words;

// Values are 1 + 3(i mod 70000), so they are never 0 and stay distinct for the first 70000 words.
// The returned wrapper is released by the callers with free_fso, which takes the automaton with
// it.
FSOBJECT* dictionary(const std::vector<std::string>& words, bool minimize) {
  AT_L13* a = init_at_l13(16);
  add_state_atl13(a);
  for (size_t i = 0; i < words.size(); ++i)
    add_path_tree_atl13(a, 0, words[i].c_str(), 1 + static_cast<uint32_t>(i % 70000) * 3);
  if (minimize) minimize_at_l13(a, 1, nullptr, nullptr);
  return at_l13_fso_wrap(a);
}

TEST(MulDir4, PackedDictionaryAnswersEveryWordAndRejectsNearMisses) {
  std::vector<std::string> words = random_words(17, 3000);
  std::set<std::string> ref(words.begin(), words.end());
  for (bool minimize : {false, true}) {
    fso_own src(dictionary(words, minimize), free_fso);
    d_int* bases = new_d_int(4);
    mul_dir_4_own m(fso_to_mul_dir_4(src.get(), 0, bases));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nb_states, src->nb_states);
    // State 0 must sit at base 0: walk_words starts at 0 in the source and in the packed table
    // alike.
    EXPECT_EQ(bases->data[0], 0);
    free_d_int(bases);
    assert_mul_dir_4(m.get());
    // Through a written and read copy as well.
    mul_dir_4_own back(read_from(bytes_of(m.get()), read_mul_dir_4));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(bytes_of(back.get()), bytes_of(m.get()));
    // Both wrappers leave their records alone, since m and back free them. Being declared later,
    // the wrappers are destroyed first.
    dir_surf_own f(mul_dir_4_fso_wrap(m.get()));
    dir_surf_own g(mul_dir_4_fso_wrap(back.get()));
    std::mt19937 rng(5);
    for (const std::string& w : words) {
      uint32_t want = walk_words(src.get(), w);
      ASSERT_NE(want, MV_NONE) << w;
      EXPECT_EQ(walk_words(f.get(), w), want) << w;
      EXPECT_EQ(walk_words(g.get(), w), want) << w;
      // The third entry starts as the word itself and has one letter replaced on the next line.
      std::string near[] = {w + static_cast<char>('a' + rng() % 13), w.substr(0, w.size() - 1), w,
                            w + "z"};
      near[2][rng() % w.size()] = static_cast<char>('a' + rng() % 13);
      for (const std::string& x : near) {
        // A near miss can be another word of the list. Its expected value then comes from the
        // source instead of MV_NONE.
        uint32_t expect = ref.count(x) ? walk_words(src.get(), x) : MV_NONE;
        EXPECT_EQ(walk_words(f.get(), x), expect) << x;
        EXPECT_EQ(walk_words(g.get(), x), expect) << x;
      }
    }
  }
}

// Every transition of every state through the slots, keyed by source state
// (bases mapped back to state numbers).
std::multiset<std::vector<uint32_t>> transitions(FSOBJECT* f, const std::vector<uint32_t>& states,
                                                 const std::function<uint32_t(uint32_t)>& name) {
  // A multiset ignores the order of transitions but keeps duplicates, so a transition lost or
  // stored twice shows up as a difference.
  std::multiset<std::vector<uint32_t>> out;
  uint32_t b = f->spaceDim(f);
  fso_trans_buf* c = f->getTransX(f);
  std::vector<uint32_t> labels(b);
  for (uint32_t s : states) {
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t; t = f->nextTransX(f, t)) {
      f->labelsX(f, labels.data(), t);
      // A row is the source state, one label per band and the target. Both states go through
      // name(), so bases and plain state numbers become comparable.
      std::vector<uint32_t> row{name(s)};
      row.insert(row.end(), labels.begin(), labels.end());
      row.push_back(name(f->arrStateX(f, t)));
      out.insert(row);
    }
    // One further row per state records its type, so finality is compared too, even for states
    // without transitions.
    out.insert({name(s), MV_NONE, f->stateType(f, s)});
  }
  f->freeTransX(f, c);
  return out;
}

TEST(MulDir4, MultiBandPackingKeepsEveryTransition) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 gen(seed);
    // The cast makes the results uint32_t; the generator's own type may be wider, and the braced
    // label arrays below would reject that as narrowing.
    auto rng = [&] { return static_cast<uint32_t>(gen()); };
    const uint32_t n = 60, b = 3;
    MUL_L4* l = new_mul_l4(n + 1, b);
    for (uint32_t s = 0; s < n; ++s) add_state_mul_l4(l);
    // A chain keeps every state accessible and co-accessible.
    for (uint32_t s = 0; s + 1 < n; ++s) {
      // The three ranges call for different widths: labels below 40 fit one byte, those up to 299
      // need two, and those up to 79999 need four.
      uint32_t x[] = {rng() % 40, rng() % 300, rng() % 80000};
      add_trans_mul_l4(l, s, x, s + 1);
      for (uint32_t k = rng() % 4; k > 0; --k) {
        uint32_t y[] = {rng() % 40, rng() % 300, rng() % 80000};
        if (l->state[s]->first->labels[0] != y[0]) add_trans_mul_l4(l, s, y, rng() % n);
      }
    }
    // Types are stored in target cells, so a type of 70000 alone forces 4-byte targets although
    // the table has only 60 states.
    l->state[n - 1]->type = 70000;
    l->state[n / 2]->type = 3;
    // Row labels of one state must differ: keep the first per row label.
    for (uint32_t s = 0; s < n; ++s) {
      // A cell is found from the base and the label of band 0, so two transitions with the same
      // one would need the same cell. Only neighbours are compared, which relies on equal labels
      // standing next to each other. The count is lowered by hand to stay in step with the list.
      for (mul_l4_trans* t = l->state[s]->first; t && t->next;) {
        if (t->next->labels[0] == t->labels[0]) {
          t->next = t->next->next;
          --l->nb_transitions;
        } else {
          t = t->next;
        }
      }
    }
    fso_own src(mul_l4_fso_wrap(l), free_fso);
    // The flags are set by hand because the list was built directly. Entry s of bases is read
    // below as the base of source state s, so packing has to work on these very states.
    l->props->accessible = FSO_YES;
    l->props->trimmed = FSO_YES;
    d_int* bases = new_d_int(4);
    mul_dir_4_own m(fso_to_mul_dir_4(src.get(), 0, bases));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->widths[1], 2u);
    EXPECT_EQ(m->widths[2], 4u);
    EXPECT_EQ(m->target_width, 4u);  // a state type above 65535
    std::vector<uint32_t> base(bases->data, bases->data + n);
    free_d_int(bases);
    dir_surf_own f(mul_dir_4_fso_wrap(m.get()));
    std::vector<uint32_t> states(n);
    for (uint32_t s = 0; s < n; ++s) states[s] = s;
    auto same = [](uint32_t s) { return s; };
    // Turns a base back into its state number. An unknown base gives MV_NONE, which no source row
    // has as a state, so the comparison fails visibly.
    auto by_base = [&](uint32_t x) {
      for (uint32_t s = 0; s < n; ++s)
        if (base[s] == x) return s;
      return MV_NONE;
    };
    EXPECT_EQ(transitions(f.get(), base, by_base), transitions(src.get(), states, same));
    EXPECT_EQ(f->nb_transitions, src->nb_transitions);
    // Lookups on other bands follow primary-band order.
    fso_trans_buf* c = f->getTransX(f.get());
    for (uint32_t s = 0; s < n; ++s)
      for (const mul_l4_trans* t = l->state[s]->first; t; t = t->next) {
        // Several transitions of a state may share a label on band 2, so only the label found is
        // checked and not the target.
        ASSERT_NE(f->firstTransLetX(f.get(), c, base[s], t->labels[2], 2), nullptr);
        EXPECT_EQ(f->labelX(f.get(), c, 2), t->labels[2]);
        ASSERT_NE(f->firstTransLetX(f.get(), c, base[s], t->labels[0], 0), nullptr);
        // Band 0 labels are unique within a state, so the target is certain. In the source,
        // labels[b] is the slot after the b labels and holds the target state.
        EXPECT_EQ(f->arrStateX(f.get(), c), base[t->labels[b]]);
        EXPECT_EQ(f->nextTransLetX(f.get(), c, t->labels[0], 0), nullptr);
      }
    f->freeTransX(f.get(), c);
  }
}

TEST(MulDir4, EdgeCasesOfThePacking) {
  // One final state without transitions: base 0 and its type cell.
  {
    MUL_L4* l = new_mul_l4(4, 1);
    add_state_mul_l4(l);
    l->state[0]->type = 9;
    l->props->accessible = l->props->trimmed = FSO_YES;
    fso_own src(mul_l4_fso_wrap(l), free_fso);
    mul_dir_4_own m(mul_dir_4_row(src.get(), 0));
    ASSERT_NE(m, nullptr);
    // With no transitions the largest label counts as 0, so the empty label is 1 and the type
    // label 2. The type of the state at base 0 then sits in cell 0 + 2, which makes 3 cells.
    EXPECT_EQ(m->empty, 1u);
    EXPECT_EQ(m->type_label, 2u);
    EXPECT_EQ(m->size, 3u);
    dir_surf_own f(mul_dir_4_fso_wrap(m.get()));
    fso_trans_buf* c = f->getTransX(f.get());
    EXPECT_EQ(f->firstTransX(f.get(), c, 0), nullptr);
    EXPECT_EQ(f->stateType(f.get(), 0), 9u);
    f->freeTransX(f.get(), c);
  }
  // Every row label 0..L used: empty L + 1, type L + 2. A row label of 256
  // takes two bytes; one of 70000 four.
  for (uint32_t top : {3u, 256u, 70000u}) {
    MUL_L4* l = new_mul_l4(4, 1);
    add_state_mul_l4(l);
    add_state_mul_l4(l);
    l->state[1]->type = 5;
    std::vector<uint32_t> labels = {top};
    // Labels 0 to 3 leave no gap, so the two reserved labels move above them to 4 and 5, and
    // max_labels grows to 5.
    if (top == 3) labels = {0, 1, 2, 3};
    for (uint32_t x : labels) add_trans_mul_l4(l, 0, &x, 1);
    l->props->accessible = l->props->trimmed = FSO_YES;
    fso_own src(mul_l4_fso_wrap(l), free_fso);
    mul_dir_4_own m(mul_dir_4_row(src.get(), 0));
    ASSERT_NE(m, nullptr);
    dir_surf_own f(mul_dir_4_fso_wrap(m.get()));
    fso_trans_buf* c = f->getTransX(f.get());
    if (top == 3) {
      EXPECT_EQ(m->empty, 4u);
      EXPECT_EQ(m->type_label, 5u);
      EXPECT_EQ(m->max_labels[0], 5u);
      EXPECT_EQ(m->widths[0], 1u);
      std::vector<uint32_t> seen;
      for (fso_trans_buf* t = f->firstTransX(f.get(), c, 0); t; t = f->nextTransX(f.get(), t))
        seen.push_back(f->labelX(f.get(), t, 0));
      EXPECT_EQ(seen, labels);
    } else {
      // A lone label of 256 or 70000 leaves 0 and 1 free, and those become the empty and the type
      // label. They need no room above the largest label.
      EXPECT_EQ(m->empty, 0u);
      EXPECT_EQ(m->type_label, 1u);
      EXPECT_EQ(m->widths[0], top == 256 ? 2u : 4u);
      ASSERT_NE(f->firstTransLetX(f.get(), c, 0, top, 0), nullptr);
      EXPECT_EQ(f->stateType(f.get(), f->arrStateX(f.get(), c)), 5u);
    }
    // Labels above the largest, or equal to the empty or type label, give
    // nothing.
    EXPECT_EQ(f->firstTransLetX(f.get(), c, 0, m->max_labels[0] + 1, 0), nullptr);
    EXPECT_EQ(f->firstTransLetX(f.get(), c, 0, m->empty, 0), nullptr);
    EXPECT_EQ(f->firstTransLetX(f.get(), c, 0, m->type_label, 0), nullptr);
    // A base far beyond the table must give null and not an access past the arrays.
    EXPECT_EQ(f->firstTransLetX(f.get(), c, 0xFFFFFFF0u, 0, 0), nullptr);
    f->freeTransX(f.get(), c);
  }
}

TEST(MulDir4, ManyBasesTakeWideTargets) {
  std::vector<std::string> words = random_words(3, 40000);
  fso_own src(dictionary(words, false), free_fso);
  mul_dir_4_own m(mul_dir_4_row(src.get(), 0));
  ASSERT_NE(m, nullptr);
  // Above 65536 cells a base may no longer fit in two bytes, so targets take four. The larger word
  // values do not fit either: word 30000 has 1 + 3 * 30000 = 90001.
  EXPECT_GT(m->size, 65536u);
  EXPECT_EQ(m->target_width, 4u);
  dir_surf_own f(mul_dir_4_fso_wrap(m.get()));
  for (size_t i = 0; i < words.size(); i += 97) EXPECT_NE(walk_words(f.get(), words[i]), MV_NONE);
}

TEST(MulDir4, FsoContainerReadWrite) {
  fso_own src(dictionary(random_words(8, 200), true), free_fso);
  mul_dir_4_own m(mul_dir_4_row(src.get(), 0));
  dir_surf_own f(mul_dir_4_fso_wrap(m.get()));
  std::string bytes = written([&](FILE* fp) { f->write(f.get(), fp); });
  FILE* fp = std::tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), fp);
  rewind(fp);
  // The container's write puts the type tag first, while read expects the stream to stand after
  // it. Without this call the tag would be taken as part of the body.
  EXPECT_EQ(stream_bytes::next_word(fp), MUL_DIR_4_TAG);
  // This wrapper starts empty and its read fills in the record, so free_fso releases both.
  fso_own g(new_mul_dir_4_fso(), free_fso);
  ASSERT_EQ(g->read(g.get(), fp), 1);
  fclose_file(fp);
  EXPECT_EQ(g->nb_states, f->nb_states);
  EXPECT_EQ(written([&](FILE* out) { g->write(g.get(), out); }), bytes);
  assert_struct_fsobject(g.get());
  EXPECT_EQ(g->hasProp(g.get(), 0), 1u);
  EXPECT_EQ(g->hasProp(g.get(), 1), 0u);
}

TEST(MulDir4, ReaderRefusesBadBodies) {
  fso_own src(dictionary(random_words(9, 30), true), free_fso);
  mul_dir_4_own m(mul_dir_4_row(src.get(), 0));
  std::string good = bytes_of(m.get());
  // The handler catches the messages of all the refused reads below; it is cleared before the
  // version check so that only that read's message counts.
  vizev_testing::recording_handler rec;
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_EQ(read_from(good.substr(0, n), read_mul_dir_4), nullptr) << n;
  std::string v2 = good;
  v2[4] = 2;
  rec.clear();
  EXPECT_EQ(read_from(v2, read_mul_dir_4), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (2)\n"));
  // Every byte changed: a defined result; an accepted table walks inside.
  for (size_t i = 0; i < good.size(); ++i) {
    std::string poked = good;
    // XOR with 0x41 changes the byte whatever it was.
    poked[i] = static_cast<char>(poked[i] ^ 0x41);
    mul_dir_4_own p(read_from(poked, read_mul_dir_4));
    if (!p) continue;
    dir_surf_own f(mul_dir_4_fso_wrap(p.get()));
    fso_trans_buf* c = f->getTransX(f.get());
    // Explores the states reachable from base 0. The seen set lets each one be queued once, so
    // cycles end, and the limit of 500 bounds the work when damaged targets lead to many false
    // states.
    std::vector<uint32_t> todo{0};
    std::set<uint32_t> seen{0};
    while (!todo.empty() && seen.size() < 500) {
      uint32_t s = todo.back();
      todo.pop_back();
      (void)f->stateType(f.get(), s);
      for (fso_trans_buf* t = f->firstTransX(f.get(), c, s); t; t = f->nextTransX(f.get(), t)) {
        uint32_t a = f->arrStateX(f.get(), t);
        if (seen.insert(a).second) todo.push_back(a);
      }
    }
    f->freeTransX(f.get(), c);
  }
}

}  // namespace

namespace {

// The first-fit placement written plainly from its description: byte sets,
// one position at a time.
std::vector<uint32_t> reference_bases(FSOBJECT* f, uint32_t g, uint32_t max_row) {
  // Parameter g is the label under which a final state's type is stored. The result holds the base
  // chosen for each state, taken in state order.
  uint32_t n = f->nb_states;
  std::vector<uint32_t> out(n);
  // Bases and cells are tracked apart: a base may fall on a cell that another state's transition
  // uses, but two states may not share a base. Positions have to stay below 1 << 22, since there
  // is no bounds check.
  std::vector<uint8_t> used_base(1 << 22), used_cell(1 << 22);
  fso_trans_buf* c = f->getTransX(f);
  // j is where the search for a state starts, and it never moves back. It only has to be a
  // position that is neither a base nor a used cell.
  uint64_t j = 0;
  uint32_t counter = 0;
  for (uint32_t s = 0; s < n; ++s) {
    ++counter;
    if (s > 0 && s % 1000 == 0) j = std::max<uint64_t>(j, 300);
    // The counter holds the states placed since j last moved. When it reaches 120, j jumps 100
    // cells ahead, so that a start position that stays free but fits poorly is not tried for ever.
    if (counter == 120) {
      counter = 0;
      j += 100;
    }
    while (used_base[j] || used_cell[j]) {
      ++j;
      counter = 0;
    }
    std::vector<uint32_t> labels;
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t; t = f->nextTransX(f, t))
      labels.push_back(f->labelX(f, t, 0));
    bool fin = f->stateType(f, s) != 0;
    uint64_t b = j;
    for (;; ++b) {
      // A final state also needs its type cell b + g to be free. Example: state 0 at base 0 uses
      // cells 1 and 3. For state 1, not final and with label 1, j goes past 0 and 1 to 2; base 2
      // clashes at cell 3, base 3 needs cell 4 and is taken, though cell 3 itself is in use.
      if (used_base[b] || (fin && used_cell[b + g])) continue;
      bool clash = false;
      for (uint32_t x : labels) clash = clash || used_cell[b + x];
      if (!clash) break;
    }
    out[s] = static_cast<uint32_t>(b);
    // All cells are marked only after the base is settled, so a rejected position leaves no trace
    // for later states.
    used_base[b] = 1;
    if (fin) used_cell[b + g] = 1;
    for (uint32_t x : labels) used_cell[b + x] = 1;
  }
  f->freeTransX(f, c);
  (void)max_row;
  return out;
}

TEST(MulDir4, PlacementIsTheDescribedFirstFit) {
  fso_own src(dictionary(random_words(23, 20000), true), free_fso);
  // Placement follows state order, so the packed table and the reference must start from the same
  // numbering. Both therefore get the trimmed automaton.
  fso_own trimmed(trim_fso(src.get(), 0), free_fso);
  ASSERT_NE(trimmed, nullptr);
  trimmed->props(trimmed.get())->accessible = FSO_YES;
  trimmed->props(trimmed.get())->trimmed = FSO_YES;
  d_int* bases = new_d_int(4);
  mul_dir_4_own m(fso_to_mul_dir_4(trimmed.get(), 0, bases));
  ASSERT_NE(m, nullptr);
  std::vector<uint32_t> got(bases->data, bases->data + trimmed->nb_states);
  free_d_int(bases);
  // The reference receives the type label that the packer chose, because it decides which cells
  // final states occupy and thus where later states fit.
  EXPECT_EQ(got, reference_bases(trimmed.get(), m->type_label, m->max_labels[0]));
  EXPECT_GT(trimmed->nb_states, 1000u);  // the floor at state 1000 is exercised
}

}  // namespace
