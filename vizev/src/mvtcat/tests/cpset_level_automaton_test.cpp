/*
 * Builds small pattern automata over one shared alphabet, merges them into a single level
 * automaton and checks which pattern numbers end after a given label sequence. The merged
 * automaton carries its answer as the type of a final state, an index into an offsets array, which
 * in turn points into a flat array of sets. Walking the labels and then following those two arrays
 * turns the answer into text that a table of rows can compare.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvtcat/cpset/level_automaton.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

struct patterns {
  alph_o* alphabet = new_string_alph_o(16);
  std::vector<fso_own> automata;
  // A pattern automaton accepting each of the label sequences.
  void add(const std::vector<std::vector<const char*>>& words) {
    FSOBJECT* f = new_fso_of_alphabets(1, &alphabet, 1);
    f->addState(f);
    for (const auto& w : words) {
      // Every word starts again at state 0 and gets a path of its own, so two words with the same
      // first label leave state 0 by two arcs with that label.
      uint32_t state = 0;
      for (const char* label : w) {
        // The state count before addState is the number the new state receives, so it must be read
        // first.
        const uint32_t next = f->nb_states;
        f->addState(f);
        uint32_t ids[2] = {find_or_add_alph_o(alphabet, label), 0};
        f->addTrans(f, state, ids, next);
        state = next;
      }
      f->setStateType(f, state, 5);
    }
    automata.emplace_back(f);
  }
};

// The set of local numbers that end after reading the labels, or "none"
// when the labels lead nowhere or to a non-final state.
std::string ends_after(FSOBJECT* level, alph_o* alphabet, const std::vector<const char*>& labels,
                       const uint32_t* sets, const uint32_t* offsets, uint32_t offsets_length) {
  uint32_t state = 0;
  fso_trans_buf* buf = level->getTransX(level);
  for (const char* label : labels) {
    const uint32_t id = find_or_add_alph_o(alphabet, label);
    fso_trans_buf* t = level->firstTransLetX(level, buf, state, id, 0);
    if (t == nullptr) {
      level->freeTransX(level, buf);
      return "none";
    }
    state = level->arrStateX(level, t);
  }
  level->freeTransX(level, buf);
  const uint32_t value = level->stateType(level, state);
  // The state type indexes offsets: 0 stands for no set, and the bound keeps the lookup inside the
  // array.
  if (value == 0 || value == MV_NONE || value >= offsets_length) return "none";
  std::string out;
  for (uint32_t k = offsets[value]; sets[k] != MV_END; ++k) out += std::to_string(sets[k]) + " ";
  return out;
}

TEST(CpsetLevelAutomaton, FinalStatesNameThePatternsEndingThere) {
  patterns p;
  p.add({{"##", "paris"}});                          // 0
  p.add({{"##", "paris"}, {"##", "rome"}});          // 1
  p.add({{"##", "rome"}});                           // 2
  p.add({{"##", "paris", "##", "now"}, {"!City"}});  // 3
  std::vector<FSOBJECT*> all;
  // A pattern's number in the sets is its position in this list, so the order of the add calls
  // decides the expected rows.
  for (auto& a : p.automata) all.push_back(a.get());
  uint32_t *sets = nullptr, *offsets = nullptr, sets_length = 0, offsets_length = 0;
  fso_own level(build_level_fso_tx_data(&sets, &sets_length, &offsets, &offsets_length, all.data(),
                                        static_cast<uint32_t>(all.size())));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->type, static_cast<uint32_t>(FSO_MUL_DIR_4));
  // Three distinct sets: {0, 1}, {1, 2}, {3}; entry 0 of the offsets is 0.
  EXPECT_EQ(offsets_length, 4u);
  // Each set is stored with its closing MV_END: 3 for {0, 1}, 3 for {1, 2} and 2 for {3} make 8.
  EXPECT_EQ(sets_length, 8u);
  EXPECT_EQ(offsets[0], 0u);
  struct row {
    std::vector<const char*> labels;
    const char* ends;
  };
  const row rows[] = {
      {{"##", "paris"}, "0 1 "}, {{"##", "rome"}, "1 2 "}, {{"##", "paris", "##", "now"}, "3 "},
      {{"!City"}, "3 "},         {{"##"}, "none"},         {{"##", "milan"}, "none"},
  };
  for (const row& r : rows)
    EXPECT_EQ(ends_after(level.get(), p.alphabet, r.labels, sets, offsets, offsets_length), r.ends)
        << r.labels.size();
  mem_free(sets);
  mem_free(offsets);
  uint32_t* none_sets = nullptr;
  uint32_t* none_offsets = nullptr;
  EXPECT_EQ(
      build_level_fso_tx_data(&none_sets, &sets_length, &none_offsets, &offsets_length, nullptr, 0),
      nullptr);
}

}  // namespace
