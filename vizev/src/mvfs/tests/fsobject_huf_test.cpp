/*
 * Checks the symbol counts, distance codes and state type codes derived from an automaton against
 * figures gathered directly from its own lists. sample builds the automaton and raw flattens its
 * transitions by state and then list order, the order in which the lists and printed distances are
 * compared. The tests wrap the automaton in an FSOBJECT and drop only that surface, while the
 * automaton stays with its own unique_ptr.
 */
#include "mvfs/fsobject_huf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"
#include "mvzp/hf_ascii.h"
#include "testing/recording_handler.h"

namespace {

using hf_own = std::unique_ptr<HF_ASCII, free_fn<free_hf_ascii>>;
struct aut_del {
  void operator()(AT_L13* a) const { free_at_l13(a, 0); }
};
// Releasing goes through the object's own function pointer, so one owner type serves the different
// kinds of code returned here.
struct code_del {
  void operator()(code_o* c) const {
    if (c) c->release(c, 0);
  }
};
using code_own = std::unique_ptr<code_o, code_del>;

// A word tree plus one loop and one transition back, so that distances of
// every sign occur.
AT_L13* sample() {
  AT_L13* a = init_at_l13(64);
  add_state_atl13(a);
  for (const char* w : {"cat", "car", "cart", "dog", "do", "zebra"})
    add_path_tree_atl13(a, 0, w, 5);
  // The words must be in place first, as these transitions use states 3 and 5. Their distances are
  // 3 - 3 = 0 and 1 - 5 = -4.
  add_trans_atl13(a, 3, '!', 3);
  add_trans_atl13(a, 5, '#', 1);
  return a;
}

struct raw_trans {
  uint32_t source, label, arrival;
};
std::vector<raw_trans> raw(const AT_L13* a) {
  std::vector<raw_trans> out;
  for (uint32_t s = 0; s < a->nb_states; ++s)
    for (const atl13_trans* t = a->state[s]->first; t; t = t->next)
      out.push_back({s, label_atl13_trans(t), arrival_atl13_trans(t)});
  return out;
}

TEST(FsobjectHuf, CountsMatchTheAutomatonsOwnLists) {
  vizev_testing::recording_handler rec;
  std::unique_ptr<AT_L13, aut_del> a(sample());
  FSOBJECT* f = at_l13_fso_wrap(a.get());
  const std::vector<raw_trans> ts = raw(a.get());
  uint32_t counts[256] = {0};
  for (const raw_trans& t : ts) ++counts[t.label];

  const uint32_t band0[] = {0, MV_END};
  hf_own h(hf_ascii_of_fso(f, band0));
  ASSERT_TRUE(h);
  hf_own hb(hf_ascii_of_band_fso(f, 0));
  hf_own hr(hf_ascii_of_at_l13(a.get()));
  for (const HF_ASCII* c : {h.get(), hb.get(), hr.get()}) {
    uint32_t n = 0;
    // The code must hold exactly the bytes that occur: ten letters plus ! and # make 12.
    for (int b = 0; b < 256; ++b) n += counts[b] != 0;
    EXPECT_EQ(c->n, n);
    // Total cost is compared, not single code lengths, because ties in a Huffman construction can
    // give different codes of equal cost.
    EXPECT_EQ(cost_of_counts_hf_ascii(counts, c), cost_of_counts_hf_ascii(counts, h.get()));
  }
  d_int* list = new_d_int(4);
  ASSERT_EQ(band_labels_fso(list, f, 0), ts.size());
  for (size_t i = 0; i < ts.size(); ++i)
    EXPECT_EQ(static_cast<uint32_t>(get_d_int(list, i)), ts[i].label);
  // The list still holds the labels, so the call has to replace them and not append.
  ASSERT_EQ(stype_list_fso(list, f), a->nb_states);
  for (uint32_t s = 0; s < a->nb_states; ++s)
    EXPECT_EQ(static_cast<uint32_t>(get_d_int(list, s)), a->state[s]->type);
  free_d_int(list);

  // The object has one band, numbered 0, so asking for band 1 must give null and an error.
  const uint32_t band1[] = {1, MV_END};
  EXPECT_EQ(hf_ascii_of_fso(f, band1), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "The band 1 is too large for the dimension : 1"));
  free_fso_surface(&f);
}

TEST(FsobjectHuf, DistancesAndTheirCodes) {
  std::unique_ptr<AT_L13, aut_del> a(sample());
  FSOBJECT* f = at_l13_fso_wrap(a.get());
  std::vector<int32_t> want;
  for (const raw_trans& t : raw(a.get()))
    want.push_back(static_cast<int32_t>(t.arrival - t.source));
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::tmpfile(), std::fclose);
  print_arr_diffs_fso(out.get(), f);
  std::rewind(out.get());
  for (int32_t d : want) {
    int x = 0;
    ASSERT_EQ(std::fscanf(out.get(), "%d", &x), 1);
    EXPECT_EQ(x, d);
  }
  code_own c(arr_diff_code_fso(f));
  ASSERT_TRUE(c);
  std::unique_ptr<bit_vector, free_fn<free_bit_vector>> v(new_bit_vector(0));
  uint32_t pos = 0;
  // encode_signed returns the number of bits written, so pos is where the next value starts.
  // Decoding retraces the same positions through l.
  for (int32_t d : want) pos += c->encode_signed(c.get(), v.get(), pos, d);
  pos = 0;
  for (int32_t d : want) {
    uint32_t l = 0;
    ASSERT_EQ(c->decode_signed(c.get(), v.get(), pos, &l), d);
    pos += l;
  }
  // A loop gives 0 and a transition back a negative distance: the
  // favoured-value code carries a sign bit.
  std::unique_ptr<ALPHA0, free_fn<free_alpha0>> fixed(arr_diff_fixed_code_fso(f));
  EXPECT_EQ(fixed->unsigned_flag, 0u);
  EXPECT_EQ(fixed->frequent, 1);
  uint64_t bits = 0;
  for (int32_t d : want) bits += length_alpha0(fixed.get(), d);
  EXPECT_EQ(arr_diff_bits_fso(f, nullptr), bits);
  code_own raw_code(arr_diff_code_of_at_l13(a.get()));
  EXPECT_EQ(raw_code->tag, c->tag);
  free_fso_surface(&f);
}

TEST(FsobjectHuf, StateTypeCodes) {
  vizev_testing::recording_handler rec;
  std::unique_ptr<AT_L13, aut_del> a(sample());
  code_own c(stype_code_of_at_l13(a.get()));
  EXPECT_EQ(c->tag, HF_ASCII_CODE_TAG);
  // 255 is the largest type that fits in a byte code and must pass without an error. Raising it to
  // 256 makes the byte code fail, and stype_code_fso then has to choose another kind of code.
  a->state[2]->type = 255;
  FSOBJECT* f = at_l13_fso_wrap(a.get());
  hf_own h(build_hf_ascii_stype_fso(f));
  EXPECT_NE(h->index_of_byte[255], MV_NONE);
  EXPECT_EQ(rec.count(), 0u);
  a->state[2]->type = 256;
  h.reset(build_hf_ascii_stype_fso(f));
  EXPECT_TRUE(rec.saw(MV_ERROR,
                      "The type 256 of the state 2 is bigger than 255 and cannot be encoded with a "
                      "HF_ASCII code"));
  code_own i(stype_code_fso(f));
  ASSERT_TRUE(i);
  EXPECT_NE(i->tag, HF_ASCII_CODE_TAG);
  free_fso_surface(&f);
}

TEST(FsobjectHuf, EndOfStateSymbol) {
  std::unique_ptr<AT_L13, aut_del> a(sample());
  // The starting value 99 is neither expected result, so a call that leaves end unwritten is
  // noticed.
  uint32_t end = 99;
  hf_own h(hf_ascii_of_at_l13_with_end(a.get(), &end));
  EXPECT_EQ(end, 1u);
  EXPECT_NE(h->index_of_byte[1], MV_NONE);
  std::unique_ptr<AT_L13, aut_del> full(init_at_l13(300));
  add_state_atl13(full.get());
  add_state_atl13(full.get());
  // Bytes 1 to 254 are all taken as labels here, and the result is 0. In the sample byte 1 is free
  // and becomes the end symbol.
  for (uint32_t b = 1; b <= 254; ++b) add_trans_atl13(full.get(), 0, b, 1);
  h.reset(hf_ascii_of_at_l13_with_end(full.get(), &end));
  EXPECT_EQ(end, 0u);
}

}  // namespace
