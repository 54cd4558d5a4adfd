// The stored-form slots of every finite-state kind, over one table of
// kinds: the container bytes survive a read and a write, a write to a full
// stream fails, and every truncation of a stored object is refused without
// leaks.
#include "mvfs/fso_kind_slots.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l44.h"
#include "mvfs/at_lt12.h"
#include "mvfs/at_lt14.h"
#include "mvfs/at_lt44.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvfs/mul_hf.h"
#include "mvfs/mul_l4.h"
#include "mvfs/str_fso.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_lt113.h"
#include "mvfs/tr_lt114.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "testing/recording_handler.h"

namespace {

using aut_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
using trl_own = std::unique_ptr<TR_L143, free_fn<destroy_tr_l143>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

aut_own words() {
  aut_own a(init_at_l13(10));
  add_state_atl13(a.get());
  for (const char* w : {"ab", "abc", "b", "ba", "cab"}) add_path_tree_atl13(a.get(), 0, w, 5);
  return a;
}
trl_own numbering() {
  aut_own a = words();
  trl_own t(new_tr_l143(0));
  EXPECT_EQ(tr_l143_from_at_l13(t.get(), a.get()), 1);
  t->output_kind = TR_L143_OUT_INT;
  return t;
}
// A letter-to-letter transducer with a cycle.
trl_own letters() {
  trl_own t(new_tr_l143(4));
  for (int i = 0; i < 3; ++i) add_state_trl143(t.get());
  add_trans_tr_l143(t.get(), 0, 'a', 'b', 1);
  add_trans_tr_l143(t.get(), 1, 'b', 'c', 2);
  add_trans_tr_l143(t.get(), 2, 'c', 'a', 0);
  add_trans_tr_l143(t.get(), 0, 'c', 'c', 2);
  t->state[2]->final_value = 5;
  t->nb_transitions = 4;
  return t;
}
// An object of a kind built from the word automaton through a wrapper of it.
template <class K>
FSOBJECT* from_words(K* (*convert)(FSOBJECT*), FSOBJECT* (*wrap)(K*)) {
  aut_own a = words();
  fso_own src(at_l13_fso_wrap(a.release()));
  return wrap(convert(src.get()));
}
FSOBJECT* two_band_mul_l4() {
  FSOBJECT* f = new_mul_l4_fso_with_capacity(4, 2);
  for (uint32_t band = 0; band < 2; ++band)
    f->setAlph(f, band, init_alph_o_from_type(ALPH_TAG_INT));
  for (int s = 0; s < 3; ++s) f->addState(f);
  const uint32_t l1[] = {1, 7}, l2[] = {2, 0};
  f->addTrans(f, 0, l1, 1);
  f->addTrans(f, 1, l2, 2);
  f->addTrans(f, 2, l1, 0);
  f->setStateType(f, 2, 3);
  return f;
}

struct kind_case {
  const char* name;
  uint32_t tag;
  FSOBJECT* (*make)();  // an object owning its kind object (free_fso)
};

const kind_case kKinds[] = {
    {"AT_L13", AT_L13_TAG, [] { return at_l13_fso_wrap(words().release()); }},
    {"AT_TAB_L13", AT_TAB_L13_TAG,
     [] { return at_tab_l13_fso_wrap(at_tab_l13_of_at_l13(words().get())); }},
    {"AT_DIR_13", AT_DIR_13_TAG,
     [] { return at_dir_13_fso_wrap(at_l13_to_at_dir_13(words().get(), nullptr, 0)); }},
    {"AT_L44", AT_L44_TAG, [] { return at_l44_fso_wrap(at_l44_from_at_l13(words().get())); }},
    {"AT_LT12", AT_LT12_TAG, [] { return at_lt12_fso_wrap(at_lt12_from_at_l13(words().get())); }},
    {"AT_LT14", AT_LT14_TAG, [] { return from_words(at_lt14_from_fso, at_lt14_fso_wrap); }},
    {"AT_LT44", AT_LT44_TAG, [] { return from_words(at_lt44_from_fso, at_lt44_fso_wrap); }},
    {"MUL_HF", MUL_HF_TAG, [] { return mul_hf_fso_wrap(mul_hf_from_at_l13(words().get())); }},
    {"MUL_DIR_4", MUL_DIR_4_TAG,
     [] {
       aut_own a = words();
       fso_own src(at_l13_fso_wrap(a.release()));
       return mul_dir_4_fso_wrap(fso_to_mul_dir_4(src.get(), 0, nullptr));
     }},
    {"MUL_L4", MUL_L4_TAG, two_band_mul_l4},
    {"TR_L143", TR_L143_TAG, [] { return tr_l143_fso_wrap(numbering().release()); }},
    {"TR_D143", TR_D143_TAG,
     [] { return tr_d143_fso_wrap(tr_l143_to_tr_d143(numbering().get(), nullptr, 1)); }},
    {"TR_LT113", TR_LT113_TAG,
     [] { return tr_lt113_fso_wrap(tr_l143_2_tr_lt113(letters().get())); }},
    {"TR_LT114", TR_LT114_TAG,
     [] { return tr_lt114_fso_wrap(tr_l143_to_tr_lt114(letters().get())); }},
};

// What the write slot puts on a stream: the kind's tag, then its body.
std::string slot_bytes(FSOBJECT* f) {
  int ok = 0;
  std::string bytes = fso_test::memfile([&](FILE* out) { ok = f->write(f, out); });
  EXPECT_EQ(ok, 1);
  return bytes;
}

// The write slot reports a write to a full disk as a failure.
void expect_full_disk_fails(FSOBJECT* f) {
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(f->write(f, full), 0);
  fclose_file(full);
}

// Reads `body` (what follows the tag) with the read slot of a new empty
// object of the kind; null when the slot refused it.
FSOBJECT* read_slot(uint32_t tag, FILE* in) {
  const fso_kind_entry* kind = find_fso_kind(tag);
  if (kind == nullptr) return nullptr;
  FSOBJECT* f = kind->new_empty();
  if (f == nullptr) return nullptr;
  if (f->read(f, in)) return f;
  free_fso(f);
  return nullptr;
}

// The lengths of the prefixes to try: every one of a small body; of a large
// one, the first 256, a spread over the rest and the last 8.
std::vector<size_t> prefix_lengths(size_t size) {
  std::vector<size_t> out;
  for (size_t n = 0; n < size; ++n)
    if (size <= 512 || n < 256 || n + 8 >= size || n % (size / 256) == 0) out.push_back(n);
  return out;
}

class FsoKindSlots : public ::testing::TestWithParam<kind_case> {};

TEST_P(FsoKindSlots, ContainerBytesSurviveReadAndWrite) {
  fso_own f(GetParam().make());
  ASSERT_TRUE(f);
  const std::string bytes = slot_bytes(f.get());
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(load_u32(bytes.data()), GetParam().tag);
  FILE* in = fso_test::file_of(bytes.substr(4));
  fso_own back(read_slot(GetParam().tag, in));
  fclose_file(in);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, GetParam().tag);
  EXPECT_EQ(back->nb_states, f->nb_states);
  EXPECT_EQ(back->nb_transitions, f->nb_transitions);
  EXPECT_EQ(slot_bytes(back.get()), bytes);
}

TEST_P(FsoKindSlots, WriteToAFullStreamFails) {
  fso_own f(GetParam().make());
  ASSERT_TRUE(f);
  const size_t size = slot_bytes(f.get()).size();
  expect_full_disk_fails(f.get());
  // A memory stream with room for part of the object: the head, half of
  // it, all but its last byte.
  for (size_t room : {size_t{2}, size / 2, size - 1}) {
    SCOPED_TRACE("room " + std::to_string(room));
    std::vector<char> buf(room + 1);
    FILE* small = fmemopen(buf.data(), room, "wb");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(f->write(f.get(), small), 0);
    fclose_file(small);
  }
}

TEST_P(FsoKindSlots, EveryTruncatedBodyIsRefused) {
  fso_own f(GetParam().make());
  ASSERT_TRUE(f);
  const std::string body = slot_bytes(f.get()).substr(4);
  vizev_testing::recording_handler rec;
  for (size_t n : prefix_lengths(body.size())) {
    SCOPED_TRACE("prefix " + std::to_string(n) + " of " + std::to_string(body.size()));
    const std::string prefix = body.substr(0, n);
    // A regular file, whose size the reader knows, ...
    FILE* in = fso_test::file_of(prefix);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(read_slot(GetParam().tag, in), nullptr);
    fclose_file(in);
    // ... and a memory stream, whose size it does not.
    if (n > 0) {
      std::string copy = prefix;
      FILE* mem = fmemopen(copy.data(), n, "rb");
      ASSERT_NE(mem, nullptr);
      EXPECT_EQ(read_slot(GetParam().tag, mem), nullptr);
      fclose_file(mem);
    }
    EXPECT_TRUE(rec.saw(MV_ERROR));
    rec.clear();
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FsoKindSlots, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<kind_case>& p) {
                           return std::string(p.param.name);
                         });

// A kind that is written but never read from the container.
TEST(FsoKindSlotsStrFso, WriteToAFullStreamFails) {
  STR_FSO* s = init_str_fso(0, 1, nullptr);
  ASSERT_NE(s, nullptr);
  const uint32_t rows[] = {'a', 'b', 'c'};
  ASSERT_EQ(set_rows_str_fso(s, rows, 3), 1);
  FSOBJECT* f = new_fso_of_str_fso(s);
  ASSERT_NE(f, nullptr);
  expect_full_disk_fails(f);
  EXPECT_EQ(load_u32(slot_bytes(f).data()), STR_FSO_TAG);
  f->destroy(f);
}

// The form's two words: a mismatch between MUL_HF's record counts and its
// body is refused with the kind's message.
TEST(FsoKindSlotsMulHf, HeadCountsThatDifferFromTheBodyAreRefused) {
  fso_own f(kKinds[7].make());
  ASSERT_TRUE(f);
  std::string bytes = slot_bytes(f.get());
  store_u32(bytes.data() + 4, f->nb_states + 1);
  vizev_testing::recording_handler rec;
  FILE* in = fso_test::file_of(bytes.substr(4));
  EXPECT_EQ(read_slot(MUL_HF_TAG, in), nullptr);
  fclose_file(in);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid MUL_HF body.\n"));
}

}  // namespace
