// LI rule automata: packing checked against the automaton it was built from,
// the trigger-set flag, the file form and refusal of damaged records.
#include "mvliti/li.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "mvliti/tests/liti_fixture.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

using namespace liti_fixture;

namespace {

// The transitions of the automaton, as a map (state, label) -> target.
std::map<std::pair<uint32_t, uint32_t>, uint32_t> transitions_of(const AT_L44* a) {
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> out;
  for (uint32_t s = 0; s < a->nb_states; ++s)
    for (const at_l44_trans* t = a->state[s]->first; t != nullptr; t = t->next)
      out[{s, t->label}] = t->arrival;
  return out;
}

std::string li_bytes(const li* x) {
  return stream_bytes::written([&](FILE* f) { EXPECT_EQ(write_li(f, x), 1); });
}

}  // namespace

TEST(Li, PackingFindsEveryTransitionOfRandomAutomata) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    aut_own a(random_automaton(seed, 3000));
    li_own x(build_li_of(a.get()));
    ASSERT_TRUE(x);
    ASSERT_EQ(x->nb_states, a->nb_states);
    const auto expected = transitions_of(a.get());
    size_t found = 0;
    for (uint32_t s = 0; s < x->nb_states; ++s) {
      EXPECT_EQ(x->arrival[s], a->state[s]->type);
      // Brute force over every label the arrays could hold: exactly the
      // automaton's transitions are found.
      for (uint32_t label = 0; label < 64; ++label) {
        const auto it = expected.find({s, label});
        const uint32_t target = next_state_li(x.get(), s, label);
        if (it == expected.end()) {
          EXPECT_EQ(target, MV_NONE) << s << " " << label;
        } else {
          EXPECT_EQ(target, it->second);
          ++found;
        }
      }
      const uint64_t cell = uint64_t{x->base[s]} + LI_TRIGGER_CODE;
      const bool trigger = cell < x->check.size() && x->check[cell] == LI_TRIGGER_CODE;
      EXPECT_EQ(x->trigger[s], trigger ? 1 : 0);
      EXPECT_EQ(trigger, expected.count({s, LI_TRIGGER_CODE}) == 1);
    }
    EXPECT_EQ(found, expected.size());
    EXPECT_EQ(check_consistency_li_trigset(x.get()), 1);
    // Bases are distinct.
    std::vector<uint32_t> bases(x->base);
    std::sort(bases.begin(), bases.end());
    EXPECT_EQ(std::adjacent_find(bases.begin(), bases.end()), bases.end());
  }
}

// State after state, the base is the lowest one not yet used whose cells are
// all free: the same bases as a plain first-fit search from 0.
TEST(Li, PackingGivesEachStateTheLowestBaseThatFits) {
  for (uint32_t seed : {4u, 5u}) {
    aut_own a(random_automaton(seed, 600));
    li_own x(build_li_of(a.get()));
    ASSERT_TRUE(x);
    std::vector<std::vector<uint32_t>> labels(a->nb_states);
    for (const auto& [from_label, to] : transitions_of(a.get()))
      labels[from_label.first].push_back(from_label.second);
    std::vector<bool> cell_taken, base_taken;
    auto taken = [](const std::vector<bool>& v, size_t i) { return i < v.size() && v[i]; };
    for (uint32_t s = 0; s < a->nb_states; ++s) {
      size_t b = 0;
      while (taken(base_taken, b) ||
             std::any_of(labels[s].begin(), labels[s].end(),
                         [&](uint32_t l) { return taken(cell_taken, b + l); }))
        ++b;
      ASSERT_EQ(x->base[s], b) << "seed " << seed << ", state " << s;
      base_taken.resize(std::max(base_taken.size(), b + 1));
      base_taken[b] = true;
      for (uint32_t l : labels[s]) {
        cell_taken.resize(std::max(cell_taken.size(), b + l + 1));
        cell_taken[b + l] = true;
      }
    }
  }
}

TEST(Li, StateWithoutTransitionsTakesLowestUnusedBase) {
  // State 0 -> 1 on label 3 and -> 2 on label 5; states 1 and 2 have none.
  aut_own a(new_at_l44(3));
  for (int i = 0; i < 3; ++i) add_state_at_l44(a.get());
  add_trans_at_l44(a.get(), 0, 3, 1);
  add_trans_at_l44(a.get(), 0, 5, 2);
  li_own x(build_li_of(a.get()));
  ASSERT_TRUE(x);
  EXPECT_EQ(x->base[0], 0u);
  EXPECT_EQ(x->base[1], 1u);
  EXPECT_EQ(x->base[2], 2u);
  EXPECT_EQ(x->check.size(), 6u);
  EXPECT_EQ(x->trans, (std::vector<uint32_t>{3, 1, 5, 2, MV_END, MV_END, MV_END}));
}

TEST(Li, WritesReadsAndRefusesDamage) {
  aut_own a(random_automaton(7, 200));
  li_own x(build_li_of(a.get()));
  ASSERT_TRUE(x);
  const std::string bytes = li_bytes(x.get());
  EXPECT_EQ(load_u32(bytes.data()), LI_TYPE);
  li_own back(stream_bytes::read_back(bytes, read_li));
  ASSERT_TRUE(back);
  EXPECT_EQ(li_bytes(back.get()), bytes);

  vizev_testing::recording_handler rec;
  for (size_t n = 0; n < bytes.size(); n += 1 + n / 8) {
    li* cut = stream_bytes::read_back(bytes.substr(0, n), read_li);
    EXPECT_EQ(cut, nullptr) << n;
    free_li(cut, 0);
  }
  // A base moved so that base + label leaves the packed arrays; a target
  // beyond the states; a transition offset beyond the list.
  const uint32_t n = x->nb_states;
  const size_t list_len_at = 12 + 4 * n * 2 + n + 4 * n;
  const size_t list_len = load_u32(bytes.data() + list_len_at);
  const size_t bases_at = list_len_at + 4 + 4 * list_len;
  std::string bad = bytes;
  store_u32(bad.data() + bases_at, static_cast<uint32_t>(x->check.size()));
  EXPECT_EQ(stream_bytes::read_back(bad, read_li), nullptr);
  bad = bytes;
  store_u32(bad.data() + list_len_at + 8, 0x7fffffff);  // target of the first transition
  EXPECT_EQ(stream_bytes::read_back(bad, read_li), nullptr);
  bad = bytes;
  store_u32(bad.data() + 12 + 4 * n * 2 + n, static_cast<uint32_t>(list_len));
  EXPECT_EQ(stream_bytes::read_back(bad, read_li), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect file type (2039839)\n"));
  bad = bytes;
  store_u32(bad.data() + 4, 2);
  EXPECT_EQ(stream_bytes::read_back(bad, read_li), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version (2)\n"));
  // Lookups out of range find nothing.
  EXPECT_EQ(next_state_li(x.get(), n, 1), MV_NONE);
  EXPECT_EQ(next_state_li(x.get(), 0, 0xffffffffu), MV_NONE);
}
