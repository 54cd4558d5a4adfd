/*
 * Checks the Elias gamma and delta coders with the elias_params record that tells them whether
 * zeros occur and whether a sign bit is needed. The record is derived from the list first, and
 * encoder and decoder must use equal ones, since the stream does not say how it was written. Short
 * lists pin exact bits, large random lists are decoded back as one stream, and cut bodies and a
 * stream of ones exercise the error paths.
 */
#include "mvzp/elias_codes.h"

#include <gtest/gtest.h>

#include <memory>

#include "mvstd/mem.h"
#include "mvzp/bit_vector.h"
#include "mvzp/tests/zp_test_util.h"
#include "testing/recording_handler.h"

namespace {

using bv_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;
// Gamma and delta share the record type, so release_gamma also takes the results of build_delta
// and read_delta.
struct params_del {
  void operator()(elias_params* p) const { release_gamma(p, 0); }
};
using params_own = std::unique_ptr<elias_params, params_del>;

std::string elias_bits_of(const bit_vector* v, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += get_bit_bit_vector(v, i) ? '1' : '0';
  return s;
}

TEST(EliasCodes, SmallExamples) {
  {
    const int32_t l[] = {3, 5};
    params_own p(build_gamma(l, 2));
    EXPECT_EQ(p->zero_flag, 0);
    EXPECT_EQ(p->same_sign, 1);
    EXPECT_EQ(p->sign, 1);
    bv_own v(new_bit_vector(64));
    EXPECT_EQ(encode_gamma(v.get(), p.get(), 0, 3), 3u);
    // 3 is binary 11: its length 2 in unary, 10, then the low bit 1.
    EXPECT_EQ(elias_bits_of(v.get(), 3), "101");
    clear_bit_vector(v.get());
    EXPECT_EQ(encode_delta(v.get(), p.get(), 0, 3), 4u);
    // Delta writes the length 2 in gamma, 100, instead of unary, then the low bit 1.
    EXPECT_EQ(elias_bits_of(v.get(), 4), "1001");
  }
  {
    const int32_t l[] = {0, -5, -3};
    params_own p(build_gamma(l, 3));
    EXPECT_EQ(p->zero_flag, 1);
    EXPECT_EQ(p->same_sign, 0);
    bv_own v(new_bit_vector(64));
    EXPECT_EQ(encode_gamma(v.get(), p.get(), 0, -5), 6u);
    // Because the list has a zero, the magnitude is raised by one: 5 becomes 6, binary 110, gamma
    // 11010. The leading 1 is the sign bit, present as same_sign is 0.
    EXPECT_EQ(elias_bits_of(v.get(), 6), "111010");
    uint32_t len = 0;
    EXPECT_EQ(decode_gamma(v.get(), p.get(), 0, &len), -5);
    EXPECT_EQ(len, 6u);
  }
  {
    const int32_t l[] = {-4, -2};
    params_own p(build_delta(l, 2));
    EXPECT_EQ(p->same_sign, 1);
    EXPECT_EQ(p->sign, 0);
    bv_own v(new_bit_vector(64));
    const uint32_t w = encode_gamma(v.get(), p.get(), 0, -4);
    EXPECT_EQ(w, gamma_length(4));  // no sign bit
    // The minus sign comes from the record, where sign 0 with same_sign 1 means negative; the
    // length pointer may be null.
    EXPECT_EQ(decode_gamma(v.get(), p.get(), 0, nullptr), -4);
  }
  {
    params_own p(build_gamma(nullptr, 0));
    // An empty list gives sign 2, and the record can still code a positive number.
    EXPECT_EQ(p->sign, 2);
    bv_own v(new_bit_vector(64));
    encode_gamma(v.get(), p.get(), 0, 9);
    EXPECT_EQ(decode_gamma(v.get(), p.get(), 0, nullptr), 9);
  }
  EXPECT_EQ(gamma_length(1), 1u);
  EXPECT_EQ(delta_length(1), 1u);
  EXPECT_EQ(delta_length(3), 4u);
}

TEST(EliasCodes, LargeRandomListsDecodeExactly) {
  // The ranges cover mixed signs, no negatives, the full int32_t range, whose lowest value has a
  // magnitude of 2^31 that does not fit an int32_t, negatives alone and small positives.
  struct row {
    int32_t lo, hi;
  } rows[] = {{-1000000, 1000000}, {0, 70000}, {-2147483647 - 1, 2147483647}, {-50, -1}, {1, 3}};
  uint32_t seed = 1;
  for (const row& r : rows) {
    const std::vector<int32_t> vals = zp_test::random_values(20000, seed++, r.lo, r.hi);
    for (int delta = 0; delta < 2; ++delta) {
      params_own p(delta ? build_delta(vals.data(), vals.size())
                         : build_gamma(vals.data(), vals.size()));
      size_t bad = 0;
      EXPECT_EQ(delta ? self_test_delta(vals.data(), vals.size(), p.get(), &bad)
                      : self_test_gamma(vals.data(), vals.size(), p.get(), &bad),
                1)
          << bad;
      // One stream, decoded with running positions.
      bv_own v(new_bit_vector(0));
      uint32_t pos = 0;
      for (int32_t x : vals)
        pos +=
            delta ? encode_delta(v.get(), p.get(), pos, x) : encode_gamma(v.get(), p.get(), pos, x);
      pos = 0;
      for (size_t i = 0; i < vals.size(); ++i) {
        uint32_t l = 0;
        const int32_t x = delta ? decode_delta(v.get(), p.get(), pos, &l)
                                : decode_gamma(v.get(), p.get(), pos, &l);
        ASSERT_EQ(x, vals[i]) << i;
        pos += l;
      }
      // The decoder must end exactly behind the last bit written.
      EXPECT_EQ(pos, v->nbits);
    }
  }
}

TEST(EliasCodes, AverageCosts) {
  const int32_t l[] = {3, 5};
  // 12 + (3 + 5) for gamma; 12 + (4 + 5) for delta.
  EXPECT_DOUBLE_EQ(average_cost_gamma(l, 2), 10.0);
  EXPECT_DOUBLE_EQ(average_cost_delta(l, 2), 10.5);
  const int32_t m[] = {0, -5};
  // The zero is coded as 1, one bit plus a sign bit; -5 takes 6 bits as above.
  EXPECT_DOUBLE_EQ(average_cost_gamma(m, 2), (12 + 2 + 6) / 2.0);
  zp_test::temp_stream s;
  std::fputs("3\n5\n", s.f);
  std::rewind(s.f);
  EXPECT_DOUBLE_EQ(average_cost_gamma_file(s.f), 10.0);
}

TEST(EliasCodes, BodiesRoundTripAndRefuseEachOther) {
  vizev_testing::recording_handler rec;
  const int32_t l[] = {0, 7, -2};
  params_own p(build_gamma(l, 3));
  zp_test::temp_stream g, d;
  write_gamma(g.f, p.get());
  write_delta(d.f, p.get());
  const auto gb = zp_test::stream_bytes(g.f);
  const auto db = zp_test::stream_bytes(d.f);
  // Both bodies have 7 bytes, so a mixed-up kind is told by the version and not by the length.
  EXPECT_EQ(gb.size(), 7u);
  EXPECT_EQ(db.size(), 7u);
  FILE* f = zp_test::stream_of(gb);
  params_own q(read_gamma(f));
  std::fclose(f);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->zero_flag, p->zero_flag);
  EXPECT_EQ(q->same_sign, p->same_sign);
  EXPECT_EQ(q->sign, p->sign);
  f = zp_test::stream_of(db);
  q.reset(read_delta(f));
  std::fclose(f);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->zero_flag, p->zero_flag);
  f = zp_test::stream_of(db);
  EXPECT_EQ(read_gamma(f), nullptr);
  std::fclose(f);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Unknown object version."));
  f = zp_test::stream_of(gb);
  EXPECT_EQ(read_delta(f), nullptr);
  std::fclose(f);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Uknown version."));
  for (size_t cut = 0; cut < gb.size(); ++cut) {
    f = zp_test::stream_of(std::vector<uint8_t>(gb.begin(), gb.begin() + cut));
    EXPECT_EQ(read_gamma(f), nullptr);
    std::fclose(f);
  }
}

TEST(EliasCodes, DamagedStreamsStayInBounds) {
  // All ones: the unary part runs to the end of the array and stops there.
  std::vector<uint8_t> ones(16, 0xFF);
  // v is a shell over the bytes owned by ones, hence free_bit_vector_shell below. The 128 one bits
  // contain no closing zero, so no expected value exists and the results are ignored; what counts
  // is that both calls return.
  bit_vector* v = bit_vector_over_bytes(ones.data(), 16);
  const int32_t l[] = {1};
  params_own p(build_gamma(l, 1));
  uint32_t len = 0;
  (void)decode_gamma(v, p.get(), 5, &len);
  (void)decode_delta(v, p.get(), 5, &len);
  free_bit_vector_shell(v);
}

}  // namespace
