/*
 * Runs five kinds of code through the one code_o interface, whose function pointers encode,
 * decode, write, measure and release the wrapped record. ALPHA0 is first checked bit by bit on its
 * own. The choice tests compare candidate costs; the round trip encodes a list, stores the code
 * alone, reads it back by its tag and decodes the same bits with the copy. Wrappers count
 * references and release their record, so a wrapped record is not released separately.
 */
#include "mvzp/code_o.h"

#include <gtest/gtest.h>

#include <memory>

#include "mvdt/hash_long.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvzp/alpha_n.h"
#include "mvzp/bit_vector.h"
#include "mvzp/elias_codes.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/tests/zp_test_util.h"
#include "testing/recording_handler.h"

namespace {

using bv_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;
using a0_own = std::unique_ptr<ALPHA0, free_fn<free_alpha0>>;
struct code_del {
  void operator()(code_o* c) const {
    if (c) c->release(c, 0);
  }
};
using code_own = std::unique_ptr<code_o, code_del>;

std::string bits_of(const bit_vector* v, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += get_bit_bit_vector(v, i) ? '1' : '0';
  return s;
}

// The stream stores no element count, so vals also says where to stop. A failed ASSERT leaves this
// helper, not the calling test.
void expect_decodes(const code_o* c, const bit_vector* v, const std::vector<int32_t>& vals) {
  uint32_t pos = 0;
  for (size_t i = 0; i < vals.size(); ++i) {
    uint32_t l = 0;
    ASSERT_EQ(c->decode(c, v, pos, &l), vals[i]) << i;
    pos += l;
  }
}

TEST(Alpha0, SmallExamples) {
  {
    const int32_t v[] = {5, 5, 5, 7};
    a0_own a(build_alpha0(v, 4));
    EXPECT_EQ(a->frequent, 5);
    EXPECT_EQ(a->width, 3u);
    EXPECT_EQ(a->unsigned_flag, 1u);
    bv_own bv(new_bit_vector(8));
    uint32_t pos = 0;
    for (int32_t x : v) pos += encode_alpha0(bv.get(), a.get(), pos, x);
    EXPECT_EQ(pos, 7u);
    // The frequent value is a single 1; another value is 0 and a field of width bits. Three 5s
    // take 3 bits and 7 takes 0 111, in all 3 + 4 = 7.
    EXPECT_EQ(bits_of(bv.get(), 7), "1110111");
    EXPECT_EQ(cost_alpha0(v, 4), 7u);
  }
  {
    const int32_t v[] = {-2, 3};
    a0_own a(build_alpha0(v, 2));
    EXPECT_EQ(a->unsigned_flag, 0u);
    EXPECT_EQ(a->width, 3u);
    EXPECT_EQ(a->frequent, -2);
    bv_own bv(new_bit_vector(8));
    EXPECT_EQ(encode_alpha0(bv.get(), a.get(), 0, 3), 4u);
    // The first 0 says that the value is not the frequent one; the signed field of width 3 is then
    // 0 for plus and 11 for 3.
    EXPECT_EQ(bits_of(bv.get(), 4), "0011");
    uint32_t l = 0;
    EXPECT_EQ(decode_alpha0(a.get(), bv.get(), 0, &l), 3);
    EXPECT_EQ(l, 4u);
  }
  {
    const int32_t v[] = {1, 2, 1, 2};
    a0_own a(build_alpha0(v, 4));
    // 1 and 2 occur twice each; the tie goes to 1, the first in the list.
    EXPECT_EQ(a->frequent, 1);
  }
  {
    a0_own a(build_alpha0(nullptr, 0));
    EXPECT_EQ(a->unsigned_flag, 1u);
    EXPECT_EQ(a->width, 0u);
    EXPECT_EQ(a->frequent, static_cast<int32_t>(MV_NONE));
  }
  {
    // The incremental form agrees with the build.
    const std::vector<int32_t> v = zp_test::random_values(3000, 4, -40, 90);
    a0_own a(build_alpha0(v.data(), v.size()));
    a0_own b(new_alpha0());
    hash_long* counts = new_hash_long(1000);
    uint32_t best = 0;
    // best and counts carry the state from call to call, so one pair must serve the whole list.
    for (int32_t x : v) add_value_alpha0(b.get(), x, &best, counts);
    free_hash_long(counts);
    EXPECT_EQ(a->frequent, b->frequent);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->unsigned_flag, b->unsigned_flag);
  }
}

TEST(CodeO, ChoiceBreaksTiesTowardEarlierCandidates) {
  // ALPHA0 and gamma both cost 59 bits here, delta more.
  const std::vector<int32_t> tie = {12, 1, 3, 9, 33, 8, 3, 2, 1, 2, 1};
  // ALPHA0: three 1s take 3 bits and the other eight values 1 + 6 each, since 33 needs six bits: 3
  // + 56 = 59. Gamma: 12 header bits and 47 for the values, also 59.
  ASSERT_EQ(cost_alpha0(tie.data(), tie.size()), 59u);
  ASSERT_DOUBLE_EQ(average_cost_gamma(tie.data(), tie.size()) * tie.size(), 59.0);
  code_own c(build_best_code_o(tie.data(), tie.size()));
  EXPECT_EQ(c->tag, ALPHA0_CODE_TAG);

  // 100 large values repeated: alpha_n with 100 values is the cheapest.
  std::vector<int32_t> many;
  const auto big = zp_test::random_values(100, 21, 100000000, 2000000000);
  for (int r = 0; r < 100; ++r) many.insert(many.end(), big.begin(), big.end());
  code_own best(build_best_code_o(many.data(), many.size()));
  ASSERT_EQ(best->tag, ALPHA_N_CODE_TAG);
  EXPECT_EQ(static_cast<alpha_n*>(best->object)->n, 100u);
  for (int level = 0; level < 3; ++level) {
    code_own c0(build_code_o(many.data(), many.size(), level));
    if (level == 0) {
      // Level 0 leaves alpha_n out; on this list level 1 yields one with 5 values and level 2 one
      // with 100.
      EXPECT_NE(c0->tag, ALPHA_N_CODE_TAG);
    } else {
      ASSERT_EQ(c0->tag, ALPHA_N_CODE_TAG);
      EXPECT_EQ(static_cast<alpha_n*>(c0->object)->n, level == 1 ? 5u : 100u);
    }
  }
  // Small magnitudes with a few large ones: gamma or delta beat ALPHA0.
  std::vector<int32_t> geo = zp_test::random_values(5000, 3, 1, 4);
  // This one value needs 29 bits and would set ALPHA0's field width for the whole list, while
  // gamma and delta pay for it once.
  geo[7] = 1 << 28;
  code_own g(build_code_o(geo.data(), geo.size(), 0));
  EXPECT_TRUE(g->tag == GAMMA_CODE_TAG || g->tag == DELTA_CODE_TAG);
}

TEST(CodeO, EveryKindRoundTripsThroughReadCodeO) {
  vizev_testing::recording_handler rec;
  const std::vector<int32_t> vals = zp_test::random_values(20000, 17, -300, 300);
  std::vector<int32_t> bytes = zp_test::random_values(20000, 18, 0, 255);
  // The order of insertion matters: codes[0], codes[1] and codes[2] are used by number after the
  // loop.
  std::vector<code_own> codes;
  {
    uint32_t counts[256] = {0};
    for (int32_t b : bytes) ++counts[b];
    codes.emplace_back(hf_ascii_code_o(build_hf_ascii(counts)));
  }
  codes.emplace_back(alpha0_code_o(build_alpha0(vals.data(), vals.size())));
  codes.emplace_back(gamma_code_o(build_gamma(vals.data(), vals.size())));
  codes.emplace_back(delta_code_o(build_delta(vals.data(), vals.size())));
  codes.emplace_back(alpha_n_code_o(build_alpha_n_top(vals.size(), vals.data(), 100)));
  for (const code_own& c : codes) {
    const std::vector<int32_t>& data = c->tag == HF_ASCII_CODE_TAG ? bytes : vals;
    bv_own v(new_bit_vector(0));
    uint32_t pos = 0;
    for (int32_t x : data) pos += c->encode(c.get(), v.get(), pos, x);
    expect_decodes(c.get(), v.get(), data);
    EXPECT_EQ(call_check_code_o(c.get()), 1);
    zp_test::temp_stream s;
    ASSERT_EQ(c->write(c.get(), s.f), 1);
    const auto body = zp_test::stream_bytes(s.f);
    FILE* f = zp_test::stream_of(body);
    // read_code_o must find the kind from the stored tag. The encoded bits are not part of the
    // body, so the copy decodes the stream still held in v.
    code_own r(read_code_o(f));
    std::fclose(f);
    ASSERT_TRUE(r) << c->tag;
    EXPECT_EQ(r->tag, c->tag);
    expect_decodes(r.get(), v.get(), data);
    for (size_t cut = 0; cut < body.size(); cut += 1 + cut / 16) {
      f = zp_test::stream_of(std::vector<uint8_t>(body.begin(), body.begin() + cut));
      code_own t(read_code_o(f));
      std::fclose(f);
      EXPECT_FALSE(t) << c->tag << " " << cut;
    }
    // Images exist for HF_ASCII and ALPHA0 only.
    if (c->tag == HF_ASCII_CODE_TAG || c->tag == ALPHA0_CODE_TAG) {
      const uint64_t size = c->size(c.get());
      zp_test::image_buffer a(size), b(size);
      ASSERT_EQ(serialize_code_o(a.data(), c.get()), size);
      image_reloc rl =
          zp_test::move_image(a.data(), size, reinterpret_cast<uintptr_t>(a.data()), &b);
      code_own m(offset_pointers_code_o(b.data(), &rl));
      ASSERT_TRUE(m);
      EXPECT_EQ(m->tag, c->tag);
      expect_decodes(m.get(), v.get(), data);
    }
  }
  EXPECT_EQ(codes[1]->size(codes[1].get()), 136u);
  EXPECT_EQ(codes[2]->size(codes[2].get()), 12u);
  // Messages from the cut bodies are dropped here, and the list is cleared again before the same
  // text is expected from another call; a stale message would satisfy saw.
  rec.clear();
  std::vector<uint8_t> unknown = {1, 2, 3, 4};
  FILE* f = zp_test::stream_of(unknown);
  EXPECT_EQ(read_code_o(f), nullptr);
  std::fclose(f);
  EXPECT_TRUE(rec.saw(MV_ERROR, "ADD MESSAGE."));
  rec.clear();
  char buf[64];
  EXPECT_EQ(serialize_code_o(buf, codes[2].get()), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "ADD MESSAGE."));
  EXPECT_EQ(serialize_to_file_code_o(nullptr, codes[2].get()), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Function not implemented"));
  rec.clear();
  EXPECT_EQ(codes[0]->encode_signed(codes[0].get(), nullptr, 0, 1), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "Function not implemented"));
}

TEST(CodeO, FinalCodeAndReferences) {
  uint32_t counts[256] = {0};
  counts['x'] = 2;
  counts['y'] = 1;
  HF_ASCII* h = build_hf_ascii(counts);
  code_o* c = hf_ascii_code_o(h);
  EXPECT_EQ(c->final_code(c), c);
  // d wraps a copy, and its final_code answers with a new object instead of d itself, so d and e
  // are released one by one.
  code_o* d = hf_ascii_code_o(copy_hf_ascii(h));
  code_o* e = d->final_code(d);
  EXPECT_NE(e, d);
  EXPECT_EQ(e->tag, HF_ASCII_CODE_TAG);
  d->release(d, 0);
  e->release(e, 0);
  // Two references are set by hand: the first release just lowers the count, the second gives the
  // object up.
  c->refcount = 2;
  c->release(c, 0);
  EXPECT_EQ(c->refcount, 1);
  c->release(c, 0);
  // gamma wrappers count a reference on their record.
  const int32_t v[] = {1, 2};
  elias_params* p = build_gamma(v, 2);
  code_o* g = gamma_code_o(p);
  // Wrapping took the one reference on p, so releasing g is enough.
  EXPECT_EQ(p->refcount, 1);
  g->release(g, 0);
}

TEST(CodeO, CostOffsetTable) {
  vizev_testing::recording_handler rec;
  // The cost is 1 bit, or 1 plus whole bytes: 9, 17, 25, 33. The limits are not uniform: magnitude
  // 8192 already moves up to 25, while 1048576 = 2^20 still costs 25 and 2^28 still costs 33.
  struct row {
    int32_t x;
    uint32_t bits;
  } rows[] = {{1, 1},      {0, 9},        {-63, 9},      {64, 17},       {8191, 17},
              {-8192, 25}, {1048576, 25}, {1048577, 33}, {268435456, 33}};
  for (const row& r : rows) EXPECT_EQ(cost_offset(r.x), r.bits) << r.x;
  EXPECT_EQ(cost_offset(268435457), 0u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "error cost_offset: n = 268435457 is too big\n"));
  EXPECT_EQ(cost_one_or_17(1), 1u);
  EXPECT_EQ(cost_one_or_17(2), 17u);
}

}  // namespace
