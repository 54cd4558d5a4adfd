/*
 * Checks the alpha_n code, which gives listed values a symbol of a prefix code and writes other
 * values as an escape symbol and a plain field. Small lists pin the order of the list, the width
 * and sign bit of the field, and the raised error. A large list is encoded once, and the built
 * record, a copy read from its body and two relocated images must decode that same stream.
 * Positions are running sums of returned lengths, so one wrong length shifts the values after it.
 */
#include "mvzp/alpha_n.h"

#include <gtest/gtest.h>

#include <memory>

#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvzp/bit_vector.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/tests/zp_test_util.h"
#include "testing/recording_handler.h"

namespace {

using an_own = std::unique_ptr<alpha_n, free_fn<free_alpha_n>>;
using bv_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;

// out starts with N slots because top_values writes through a raw pointer; it is then cut to the
// returned number, which can be below N, as for the empty list.
std::vector<int32_t> top(std::vector<int32_t> v, uint32_t N) {
  std::vector<int32_t> out(N);
  out.resize(top_values(out.data(), v.size(), v.data(), N));
  return out;
}

// The result is not ordered by frequency: 9 occurs once in 7 7 7 9 and still precedes 7. Of the
// equally frequent 1, 2, 3 the last is left out at N = 2, and the single 6 does not displace 5 at
// N = 1.
TEST(AlphaN, TopValuesFollowTheRunningList) {
  EXPECT_EQ(top({7, 7, 7, 9}, 2), (std::vector<int32_t>{9, 7}));
  EXPECT_EQ(top({1, 2, 3}, 2), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(top({4, 4, 5, 5, 5, 6}, 1), (std::vector<int32_t>{5}));
  EXPECT_EQ(top({}, 3), (std::vector<int32_t>{}));
}

TEST(AlphaN, SmallExamples) {
  {
    const int32_t v[] = {7, 7, 7, 9};
    an_own a(build_alpha_n_top(4, v, 2));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->n, 2u);
    EXPECT_EQ(a->values[0], 9);
    EXPECT_EQ(a->values[1], 7);
    // The escape would be symbol n, here 2, after the list entries 0 and 1.
    EXPECT_EQ(a->code->index_of_byte[2], MV_NONE);  // no escape symbol
    EXPECT_EQ(a->origin, 1);
  }
  {
    const int32_t v[] = {1, 2, 3};
    an_own a(build_alpha_n_top(3, v, 2));
    // The list is 2, 1, so 3 is the escaped value and needs two bits.
    EXPECT_EQ(a->width, 2u);
    size_t bad = 0;
    EXPECT_EQ(self_test_alpha_n(v, 3, a.get(), &bad), 1);
  }
  {
    // Signed code: an escaped 0 carries sign bit 1 and decodes to 0.
    const int32_t v[] = {-3, -3, -3, 0, 5};
    const int32_t list[] = {-3};
    an_own a(build_alpha_n(v, 5, 1, list));
    EXPECT_EQ(a->unsigned_flag, 0u);
    bv_own bv(new_bit_vector(32));
    const uint32_t w = encode_alpha_n(bv.get(), a.get(), 0, 0);
    // With one listed value the escape is symbol 1; the sign bit follows its code, at position
    // esc_len.
    uint32_t esc_len = length_of_byte_hf_ascii(1, a->code);
    EXPECT_EQ(get_bit_bit_vector(bv.get(), esc_len), 1);
    uint32_t l = 0;
    EXPECT_EQ(decode_alpha_n(a.get(), bv.get(), 0, &l), 0);
    EXPECT_EQ(l, w);
  }
  {
    const int32_t v[] = {4, 4, 0, 0};
    const int32_t list[] = {4};
    an_own a(build_alpha_n(v, 4, 1, list));
    // The escaped value is 0, and a zero still takes a field of one bit.
    EXPECT_EQ(a->width, 1u);
  }
  {
    // Two distinct values: N = 2 and N = 5 give the same code and cost.
    const int32_t v[] = {1, 2, 1, 2, 2};
    EXPECT_EQ(cost_alpha_n_top(5, v, 2), cost_alpha_n_top(5, v, 5));
    an_own a(build_alpha_n_best(5, v));
    EXPECT_EQ(a->n, 2u);
  }
}

TEST(AlphaN, LargeRandomListsThroughBodyAndImage) {
  vizev_testing::recording_handler rec;
  std::vector<int32_t> vals = zp_test::random_values(20000, 9, -5, 5);
  const auto rare = zp_test::random_values(2000, 10, -100000000, 100000000);
  for (size_t i = 0; i < rare.size(); ++i) vals[i * 10] = rare[i];
  an_own a(build_alpha_n_best(vals.size(), vals.data()));
  ASSERT_TRUE(a);
  EXPECT_EQ(verify_alpha_n(a.get()), 1);
  size_t bad = 0;
  ASSERT_EQ(self_test_alpha_n(vals.data(), vals.size(), a.get(), &bad), 1) << bad;
  bv_own v(new_bit_vector(0));
  uint32_t pos = 0;
  for (int32_t x : vals) pos += encode_alpha_n(v.get(), a.get(), pos, x);
  uint64_t total = header_cost_alpha_n(a.get());
  for (int32_t x : vals) total += length_alpha_n(a.get(), x);
  // length_alpha_n computes a size without writing; the sum must match the bits that
  // encode_alpha_n reported, or cost estimates would drift from the real stream.
  EXPECT_EQ(total, header_cost_alpha_n(a.get()) + pos);
  auto check = [&](const alpha_n* c) {
    uint32_t p = 0;
    for (size_t i = 0; i < vals.size(); ++i) {
      uint32_t l = 0;
      ASSERT_EQ(decode_alpha_n(c, v.get(), p, &l), vals[i]) << i;
      p += l;
    }
  };
  zp_test::temp_stream s;
  ASSERT_EQ(write_alpha_n(s.f, a.get()), 1);
  const auto body = zp_test::stream_bytes(s.f);
  FILE* f = zp_test::stream_of(body);
  an_own r(read_alpha_n(f));
  std::fclose(f);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->origin, 2);
  check(r.get());
  for (size_t cut = 0; cut < body.size(); cut += 1 + cut / 32) {
    f = zp_test::stream_of(std::vector<uint8_t>(body.begin(), body.begin() + cut));
    EXPECT_EQ(read_alpha_n(f), nullptr) << cut;
    std::fclose(f);
  }
  // Another version word is reported and read as version 1.
  std::vector<uint8_t> v9 = body;
  v9[0] = 9;
  rec.clear();
  f = zp_test::stream_of(v9);
  an_own r9(read_alpha_n(f));
  std::fclose(f);
  EXPECT_TRUE(r9);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown version number."));

  const uint64_t size = serialized_size_alpha_n(a.get());
  zp_test::image_buffer ia(size), ib(size);
  ASSERT_EQ(serialize_alpha_n(ia.data(), a.get()), size);
  // Pointers in this image refer to the address ia was written at, so that address is the base;
  // the file image further down uses base 0.
  image_reloc rl =
      zp_test::move_image(ia.data(), size, reinterpret_cast<uintptr_t>(ia.data()), &ib);
  alpha_n* w = offset_pointers_alpha_n(ib.data(), &rl);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->relocated, -1);
  check(w);
  free_alpha_n_wrapper(w);
  zp_test::temp_stream fs;
  ASSERT_EQ(serialize_to_file_alpha_n(fs.f, a.get()), size);
  auto img = zp_test::stream_bytes(fs.f);
  image_reloc rl2 = zp_test::move_image(img.data(), size, 0, &ib);
  w = offset_pointers_alpha_n(ib.data(), &rl2);
  ASSERT_NE(w, nullptr);
  check(w);
  free_alpha_n_wrapper(w);
}

TEST(AlphaN, EncodingAnEscapeWithoutOneRaises) {
  vizev_testing::recording_handler rec;
  const int32_t v[] = {7, 7, 9};
  // Both distinct values are listed, so the code has no escape and 100 cannot be written; the
  // result 0 leaves a running position where it was.
  an_own a(build_alpha_n_top(3, v, 2));
  bv_own bv(new_bit_vector(8));
  EXPECT_EQ(encode_alpha_n(bv.get(), a.get(), 0, 100), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Invalid character specified (2o / 2d / 2h)\n"));
}

}  // namespace
