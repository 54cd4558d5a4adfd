// AT_LT12 against the word lists it is built from: paths in stored order,
// runs joined by continuation links, values of each type, the object
// surface, files that round-trip and readers that refuse damage.
#include "mvfs/at_lt12.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "testing/fso_owners.h"
#include "testing/recording_handler.h"

namespace {

using lt12_own = std::unique_ptr<AT_LT12, release_as_owner_fn<free_at_lt12>>;
using path_own = std::unique_ptr<at_lt12_path_buf, free_fn<free_at_lt12_path_buf>>;

// Every (path text, value) from state 0 in enumeration order.
std::vector<std::pair<std::string, uint32_t>> lt12_paths(AT_LT12* a) {
  std::vector<std::pair<std::string, uint32_t>> out;
  path_own buf(new_at_lt12_path_buf(4));
  d_string* text = new_d_string(16);
  uint32_t final = 0;
  for (uint32_t v = first_path_at_lt12(buf.get(), a, 0, &final); v != AT_LT12_NONE;
       v = next_path_at_lt12(buf.get(), a)) {
    EXPECT_EQ(is_path_in_at_lt12(buf.get(), a), 1);
    path_text_at_lt12(text, buf.get(), a);
    out.emplace_back(get_d_string(text), v);
  }
  free_d_string(text);
  return out;
}

// A word tree over `words` with type 1 + length % 3.
l13_own word_tree(const std::vector<std::string>& words) {
  l13_own t(init_at_l13(100));
  add_state_atl13(t.get());
  for (const std::string& w : words)
    add_path_tree_atl13(t.get(), 0, w.c_str(), 1 + static_cast<uint32_t>(w.size() % 3));
  return t;
}

// States 0..n-1 of a type-0 automaton with the given transitions, added in
// order.
lt12_own manual(uint32_t n, const std::vector<std::tuple<uint32_t, char, uint32_t>>& trans,
                uint32_t type = AT_LT12_BYTE_VALUES) {
  lt12_own a(new_at_lt12(type));
  for (uint32_t s = 0; s < n; ++s) add_state_at_lt12(a.get());
  for (auto [s, l, d] : trans)
    EXPECT_EQ(add_trans_at_lt12(a.get(), s, static_cast<uint8_t>(l), d), 1);
  return a;
}

// The transitions of s through the object's slots, as "label>arrival".
std::string slot_walk(FSOBJECT* f, uint32_t s) {
  std::string out;
  fso_trans_buf* b = f->getTransX(f);
  for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t))
    out += std::string(1, static_cast<char>(f->labelX(f, t, 0))) + ">" +
           std::to_string(f->arrStateX(f, t)) + " ";
  f->freeTransX(f, b);
  return out;
}

TEST(AtLt12, WordTreePathsAreTheSortedWordsWithTheirTypes) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::vector<std::string> words = fso_test::random_words(seed, 300);
    l13_own t = word_tree(words);
    lt12_own a(at_lt12_from_at_l13(t.get()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nb_states, t->nb_states);
    EXPECT_EQ(a->nb_transitions, t->nb_transitions);
    // AT_L13 keeps labels in order, so stored order is alphabetical order:
    // a word comes before its extensions, exactly std::set's order.
    std::vector<std::pair<std::string, uint32_t>> want;
    for (const std::string& w : words)
      want.emplace_back(w, 1 + static_cast<uint32_t>(w.size() % 3));
    EXPECT_EQ(lt12_paths(a.get()), want);

    l13_own back(at_l13_from_at_lt12(a.get()));
    ASSERT_NE(back, nullptr);
    lt12_own again(at_lt12_from_at_l13(back.get()));
    EXPECT_EQ(lt12_paths(again.get()), want);
  }
}

TEST(AtLt12, ASecondRunJoinsTheFirstThroughAContinuationLink) {
  // 1 -b-> 2, 1 -a-> 3, then 2 -c-> 3, then 1 -d-> 0 and 1 -a-> 2.
  lt12_own a = manual(4, {{1, 'b', 2}, {1, 'a', 3}, {2, 'c', 3}, {1, 'd', 0}, {1, 'a', 2}});
  EXPECT_EQ(a->nb_transitions, 5u);
  wrap_own f(at_lt12_fso_wrap(a.get()));
  EXPECT_EQ(slot_walk(f.get(), 1), "b>2 a>3 d>0 a>2 ");
  EXPECT_EQ(slot_walk(f.get(), 2), "c>3 ");
  EXPECT_EQ(slot_walk(f.get(), 0), "");
  // Sorting reorders the first run only.
  finish_at_lt12(a.get());
  EXPECT_EQ(slot_walk(f.get(), 1), "a>3 b>2 d>0 a>2 ");
}

TEST(AtLt12, MarkerLabelsAreNotStoredAndLimitsAreRefused) {
  lt12_own a = manual(2, {});
  EXPECT_EQ(add_trans_at_lt12(a.get(), 0, 0, 1), 1);
  EXPECT_EQ(a->nb_transitions, 0u);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(add_trans_at_lt12(a.get(), 0, 'x', 70000), 0);
  EXPECT_EQ(add_trans_at_lt12(a.get(), 5, 'x', 1), 0);
  EXPECT_EQ(rec.count(MV_ERROR), 2u);
  EXPECT_EQ(a->nb_transitions, 0u);

  // A continuation needs a 16-bit position: fill past 65535 with other
  // states' runs, then come back to state 0.
  lt12_own big(new_at_lt12(AT_LT12_BYTE_VALUES));
  for (uint32_t s = 0; s < 40000; ++s) add_state_at_lt12(big.get());
  EXPECT_EQ(add_trans_at_lt12(big.get(), 0, 'a', 1), 1);
  for (uint32_t s = 1; s < 40000; ++s) ASSERT_EQ(add_trans_at_lt12(big.get(), s, 'a', 0), 1);
  rec.clear();
  EXPECT_EQ(add_trans_at_lt12(big.get(), 0, 'b', 1), 0);
  EXPECT_EQ(rec.count(MV_ERROR), 1u);
  // The state's first run is still whole.
  wrap_own f(at_lt12_fso_wrap(big.get()));
  EXPECT_EQ(slot_walk(f.get(), 0), "a>1 ");
}

TEST(AtLt12, ValuesOfEachType) {
  lt12_own w(new_at_lt12(AT_LT12_FLOAT_WEIGHTS));
  add_state_at_lt12(w.get());
  add_state_at_lt12(w.get());
  EXPECT_EQ(set_weight_at_lt12(w.get(), 1, 1.0f), 1);
  EXPECT_EQ(state_value_at_lt12(w.get(), 1), 1065353216u);
  EXPECT_EQ(w->value_index[1], 1);
  EXPECT_EQ(set_weight_at_lt12(w.get(), 1, 0.0f), 1);  // not final any more
  EXPECT_EQ(state_value_at_lt12(w.get(), 1), 0u);
  EXPECT_EQ(set_weight_at_lt12(w.get(), 1, 2.0f), 1);  // a new index
  EXPECT_EQ(w->value_index[1], 2);
  EXPECT_EQ(set_weight_at_lt12(w.get(), 1, 3.0f), 1);  // the same index
  EXPECT_EQ(w->value_index[1], 2);
  EXPECT_EQ(set_int_value_at_lt12(w.get(), 1, 5), 0);  // wrong type

  // The integer table grows by half past its 200 entries.
  lt12_own n(new_at_lt12(AT_LT12_INT_VALUES));
  for (uint32_t s = 0; s < 500; ++s) {
    add_state_at_lt12(n.get());
    ASSERT_EQ(set_int_value_at_lt12(n.get(), s, static_cast<int32_t>(s) - 250), 1);
  }
  EXPECT_GE(n->int_capacity, 501u);
  for (uint32_t s = 0; s < 500; ++s)
    EXPECT_EQ(state_value_at_lt12(n.get(), s),
              static_cast<uint32_t>(static_cast<int32_t>(s) - 250));

  vizev_testing::recording_handler rec;
  EXPECT_EQ(new_at_lt12(7), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown type.\n"));
}

TEST(AtLt12, EmptyPathAndCyclesWithoutFinalState) {
  lt12_own a = manual(2, {{0, 'a', 1}, {1, 'b', 0}});
  path_own buf(new_at_lt12_path_buf(1));
  uint32_t final = 99;
  // No final state on the cycle: no path, and the walk ends.
  EXPECT_EQ(first_path_at_lt12(buf.get(), a.get(), 0, &final), AT_LT12_NONE);
  a->byte_values[0] = 7;  // the start is final: the empty path
  EXPECT_EQ(first_path_at_lt12(buf.get(), a.get(), 0, &final), 7u);
  EXPECT_EQ(final, 0u);
  EXPECT_EQ(buf->length, 0u);
  d_string* text = new_d_string(4);
  path_text_at_lt12(text, buf.get(), a.get());
  EXPECT_STREQ(get_d_string(text), "");
  // Then "ab" back to the start, and so on: each call returns.
  EXPECT_EQ(next_path_at_lt12(buf.get(), a.get()), 7u);
  path_text_at_lt12(text, buf.get(), a.get());
  EXPECT_STREQ(get_d_string(text), "ab");
  free_d_string(text);
}

TEST(AtLt12, PathCheckNamesTheFault) {
  lt12_own a = manual(3, {{0, 'a', 1}, {1, 'b', 2}});
  a->byte_values[2] = 1;
  path_own buf(new_at_lt12_path_buf(2));
  uint32_t final = 0;
  ASSERT_EQ(first_path_at_lt12(buf.get(), a.get(), 0, &final), 1u);
  vizev_testing::recording_handler rec;
  EXPECT_EQ(is_path_in_at_lt12(buf.get(), a.get()), 1);
  buf->labels[1] = 'z';
  EXPECT_EQ(is_path_in_at_lt12(buf.get(), a.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect label: z != b\n"));
  buf->labels[1] = 'b';
  a->byte_values[2] = 0;
  EXPECT_EQ(is_path_in_at_lt12(buf.get(), a.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "The last state is not terminal.\n"));
  buf->positions[0] = 4000;
  EXPECT_EQ(is_path_in_at_lt12(buf.get(), a.get()), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "No transition 4000 at state 0\n"));
}

TEST(AtLt12, ObjectSurface) {
  lt12_own a = manual(3, {{0, 'x', 1}, {1, 'y', 2}, {0, 'z', 2}}, AT_LT12_INT_VALUES);
  fso_own f(at_lt12_fso_wrap(a.release()));
  // nextTransX follows the continuation run of state 0.
  EXPECT_EQ(slot_walk(f.get(), 0), "x>1 z>2 ");
  // The alphabet: epsilon '0' without one in the properties; cached.
  alph_o* alph = f->getAlph(f.get(), 0);
  ASSERT_NE(alph, nullptr);
  EXPECT_EQ(f->getAlph(f.get(), 0), alph);
  {
    vizev_testing::recording_handler rec;
    f->setAlph(f.get(), 0, alph);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Not implemented\n"));
  }
  // addState / addTrans keep both counts.
  EXPECT_EQ(f->addState(f.get()), 4u);
  const uint32_t label = 'w';
  EXPECT_EQ(f->addTrans(f.get(), 3, &label, 0), AT_LT12_NONE);
  EXPECT_EQ(f->nb_states, 4u);
  EXPECT_EQ(f->nb_transitions, 4u);
  // Deleting the first transition of 0 leaves its continuation.
  f->deleteFirstTransX(f.get(), 0);
  EXPECT_EQ(slot_walk(f.get(), 0), "z>2 ");
  EXPECT_EQ(f->nb_transitions, 3u);
  // Deleting the transition after another inside a run.
  lt12_own b = manual(2, {{0, 'a', 1}, {0, 'b', 1}, {0, 'c', 0}});
  wrap_own g(at_lt12_fso_wrap(b.get()));
  fso_trans_buf* prev = g->getTransX(g.get());
  fso_trans_buf* h = g->getTransX(g.get());
  g->firstTransX(g.get(), prev, 0);
  g->firstTransX(g.get(), h, 0);
  g->nextTransX(g.get(), h);
  ASSERT_NE(g->deleteTransX(g.get(), 0, prev, h), nullptr);
  EXPECT_EQ(g->labelX(g.get(), h, 0), static_cast<uint32_t>('c'));
  g->freeTransX(g.get(), prev);
  g->freeTransX(g.get(), h);
  EXPECT_EQ(slot_walk(g.get(), 0), "a>1 c>0 ");
  EXPECT_EQ(b->nb_transitions, 2u);

  // A type 3 state type read and written back is a number, not the weight.
  lt12_own w(new_at_lt12(AT_LT12_FLOAT_WEIGHTS));
  add_state_at_lt12(w.get());
  set_weight_at_lt12(w.get(), 0, 0.5f);
  wrap_own fw(at_lt12_fso_wrap(w.get()));
  const uint32_t pattern = fw->stateType(fw.get(), 0);
  EXPECT_EQ(pattern, 1056964608u);
  fw->setStateType(fw.get(), 0, pattern);
  EXPECT_EQ(w->weights[w->value_index[0]], 1056964608.0f);

  // A new object of the same value type, empty.
  fso_own n(f->init_new_fso(f.get()));
  ASSERT_NE(n, nullptr);
  auto* na = static_cast<AT_LT12*>(n->underlying);
  EXPECT_EQ(na->value_type, static_cast<uint32_t>(AT_LT12_INT_VALUES));
  EXPECT_EQ(na->nb_states, 0u);
  EXPECT_EQ(na->state_capacity, 5000u);
}

std::string saved(const AT_LT12* a) {
  return fso_test::written_to_file([&](FILE* f) { write_at_lt12(f, a); });
}

TEST(AtLt12, FilesRoundTripWithTheirCapacities) {
  l13_own t = word_tree(fso_test::random_words(9, 200));
  lt12_own a(at_lt12_from_at_l13(t.get()));
  a->props->epsilon[0] = '#';
  const std::string bytes = saved(a.get());
  lt12_own b(fso_test::read_file_bytes(bytes, read_at_lt12));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(saved(b.get()), bytes);
  EXPECT_EQ(b->state_capacity, a->state_capacity);
  EXPECT_EQ(b->pos_capacity, a->pos_capacity);
  EXPECT_EQ(b->int_capacity, a->int_capacity);
  EXPECT_EQ(lt12_paths(b.get()), lt12_paths(a.get()));

  // Through a saved file and through the object reader.
  fso_test::scratch_dir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string path = dir.path() + "/a.lt12";
  ASSERT_EQ(save_at_lt12(path.c_str(), a.get()), 1);
  lt12_own c(load_at_lt12(path.c_str()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(saved(c.get()), bytes);
  wrap_own f(at_lt12_fso_wrap(a.get()));
  const std::string container = fso_test::written_to_file([&](FILE* out) {
    write_u32(out, FSO_CONTAINER_TAG);
    f->write(f.get(), out);
  });
  EXPECT_EQ(container.substr(4, 8), std::string("\xaa\x4f\0\0\xaa\x4f\0\0", 8));

  // Every type survives.
  for (uint32_t type : {0u, 1u, 3u}) {
    lt12_own v = manual(2, {{0, 'q', 1}}, type);
    if (type == 0) v->byte_values[1] = 3;
    if (type == 1) v->value_index[1] = 300;
    if (type == 3) set_weight_at_lt12(v.get(), 1, 0.25f);
    lt12_own r(fso_test::read_file_bytes(saved(v.get()), read_at_lt12));
    ASSERT_NE(r, nullptr) << type;
    EXPECT_EQ(lt12_paths(r.get()), lt12_paths(v.get())) << type;
  }
}

TEST(AtLt12, DamagedFilesAreRefused) {
  lt12_own a = manual(3, {{0, 'a', 1}, {1, 'b', 2}, {0, 'c', 2}}, AT_LT12_INT_VALUES);
  set_int_value_at_lt12(a.get(), 2, 9);
  const std::string good = saved(a.get());
  vizev_testing::recording_handler rec;
  {
    std::string bad = good;
    bad[0] = 1;
    EXPECT_EQ(fso_test::read_file_bytes(bad, read_at_lt12), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "Incorrect object type (20225)\n"));
  }
  // Every truncation is refused.
  for (size_t n = 0; n < good.size(); n += 97)
    EXPECT_EQ(fso_test::read_file_bytes(good.substr(0, n), read_at_lt12), nullptr) << n;
  // A state-table entry outside the positions, and a link that loops.
  const size_t table = good.find(std::string("\x88\x13\0\0", 4)) + 4;  // state capacity 5000
  ASSERT_NE(table, std::string::npos);
  std::string far = good;
  std::memcpy(far.data() + table, "\xff\xff\0\0", 4);
  EXPECT_EQ(fso_test::read_file_bytes(far, read_at_lt12), nullptr);
  // Positions: the run end after 'c' (state 0's continuation) pointing back
  // at state 0's first run makes a loop.
  const size_t labels = table + 5000 * 4 + 4 + 4 + 1 + 4;
  const size_t links = labels + 5000;
  std::string loop = good;
  const uint16_t back = static_cast<uint16_t>(a->state_table[0]);
  const uint32_t end_of_c = a->last;
  std::memcpy(loop.data() + links + 2 * end_of_c, &back, 2);
  EXPECT_EQ(fso_test::read_file_bytes(loop, read_at_lt12), nullptr);
  lt12_own ok(fso_test::read_file_bytes(good, read_at_lt12));
  EXPECT_NE(ok, nullptr);
}

}  // namespace
