/*
 * Checks maps that store a list of numbers either directly in fixed-width fields or as small
 * corrections to a sloped line. The tests compare the cost functions with the form that the
 * builder picks, then read the values back by index. The same value check is applied to maps that
 * were read from a stream, relocated from an image or parsed from text, while damaged bodies and
 * gaps in the text have to be refused.
 */
#include "mvzp/reg_mapping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvzp/bit_vector.h"
#include "mvzp/tests/zp_test_util.h"
#include "testing/recording_handler.h"

namespace {

using map_own = std::unique_ptr<REG_MAPPING, free_fn<free_reg_mapping>>;

// The count is compared first and ends the helper on a mismatch, so the loop never asks the map
// for an index beyond its end.
void expect_values(const REG_MAPPING* m, const std::vector<uint32_t>& v) {
  ASSERT_EQ(m->count, v.size());
  for (uint32_t i = 0; i < v.size(); ++i) ASSERT_EQ(value_reg_mapping(i, m), v[i]) << i;
}

TEST(RegMapping, SmallExamples) {
  {
    const std::vector<uint32_t> v = {0, 10, 20, 30};
    // Stored directly, the largest value 30 needs 5 bits, and 4 * 5 = 20. On a line of slope 10
    // all corrections are 0, but a field is still one bit wide, hence a cost of 4.
    EXPECT_EQ(direct_cost(v.data(), 4), 20u);
    EXPECT_EQ(min_slope_cost(v.data(), 4), 4u);
    EXPECT_EQ(mean_slope_cost(v.data(), 4), 4u);
    map_own m(build_reg_mapping(v.data(), 4));
    EXPECT_EQ(m->type, REG_MAPPING_LINEAR);
    EXPECT_EQ(m->width, 1u);
    EXPECT_EQ(value_reg_mapping(2, m.get()), 20u);
  }
  {
    const std::vector<uint32_t> v = {0, 7, 15, 22};
    // The slopes come from the ratios v[i] / i for i >= 1: 7, 7.5 and 7.333. The least is 7 and
    // the mean 7.2777. With slope 7 the corrections are 0, 0, 1, 1, which fit in one bit.
    EXPECT_DOUBLE_EQ(min_slope(v.data(), 4), 7.0);
    EXPECT_NEAR(mean_slope(v.data(), 4), 7.27777, 1e-4);
    map_own m(build_reg_mapping(v.data(), 4));
    EXPECT_EQ(m->type, REG_MAPPING_LINEAR);
    EXPECT_DOUBLE_EQ(m->slopes[0], 7.0);
    EXPECT_EQ(m->width, 1u);
    EXPECT_EQ(value_reg_mapping(3, m.get()), 22u);
  }
  {
    const std::vector<uint32_t> v = {0, 1, 2, 3};
    map_own m(build_direct_reg_mapping(v.data(), 4));
    EXPECT_EQ(m->width, 2u);
    EXPECT_EQ(m->count, 4u);
    expect_values(m.get(), v);
  }
  {
    // Mean-slope corrections below the line: a signed map.
    const std::vector<uint32_t> v = {0, 100, 101, 300, 400, 401, 600};
    // The mean ratio is 530.7 / 6 = 88.45. At index 2 the line is near 177 but the value is 101,
    // so the correction is negative; at index 1 it is positive.
    map_own m(build_mean_slope_reg_mapping(v.data(), static_cast<uint32_t>(v.size())));
    EXPECT_EQ(m->is_signed, 1u);
    expect_values(m.get(), v);
  }
  {
    // A zero after the first element cannot be held by the min-slope map.
    const std::vector<uint32_t> v = {0, 0, 5, 9};
    // The maximum marks the form as impossible and keeps it from winning the choice of the
    // cheapest map.
    EXPECT_EQ(min_slope_cost(v.data(), 4), UINT64_MAX);
    map_own m(build_reg_mapping(v.data(), 4));
    expect_values(m.get(), v);
  }
}

TEST(RegMapping, RandomListsReturnEveryValue) {
  std::mt19937 g(5);
  for (int t = 0; t < 60; ++t) {
    const uint32_t n = 1 + g() % 3000;
    std::vector<uint32_t> v(n);
    uint32_t pos = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // The lists take turns: steps of 1 to 8, steps of 1 to 200, and arbitrary 32-bit values that
      // follow no line.
      if (t % 3 == 2) {
        v[i] = g();  // arbitrary
      } else {
        v[i] = pos;  // increasing positions, as state streams have
        pos += 1 + g() % (t % 3 == 0 ? 8 : 200);
      }
    }
    map_own m(build_reg_mapping(v.data(), n));
    ASSERT_TRUE(m);
    EXPECT_EQ(verify_reg_mapping(m.get()), 1);
    expect_values(m.get(), v);
    const uint64_t best = std::min(
        {direct_cost(v.data(), n), min_slope_cost(v.data(), n), mean_slope_cost(v.data(), n)});
    // Count times width is the size of the fields in bits, so this proves that the builder took
    // the cheapest of the three forms.
    EXPECT_EQ(uint64_t{m->count} * m->width, best);
  }
}

TEST(RegMapping, BodyAndImageRoundTrips) {
  vizev_testing::recording_handler rec;
  std::vector<uint32_t> v;
  // Steps vary between 13 and 23, close enough to a line for the linear form to win without all
  // corrections being zero.
  for (uint32_t i = 0, p = 0; i < 1000; ++i, p += 13 + (i * 7919) % 11) v.push_back(p);
  map_own m(build_reg_mapping(v.data(), static_cast<uint32_t>(v.size())));
  // Stops here for any other form, because the slope is read through the pointer below.
  ASSERT_EQ(m->type, REG_MAPPING_LINEAR);
  zp_test::temp_stream s;
  ASSERT_EQ(write_reg_mapping(s.f, m.get()), 1);
  const auto body = zp_test::stream_bytes(s.f);
  FILE* f = zp_test::stream_of(body);
  map_own r(read_reg_mapping(f));
  std::fclose(f);
  ASSERT_TRUE(r);
  // Compares the bits of the double, since even a tiny change of the slope could move a value
  // computed from it.
  EXPECT_EQ(0, std::memcmp(r->slopes, m->slopes, 8));
  EXPECT_EQ(r->unused_word, 0u);
  expect_values(r.get(), v);
  // Tries each short length one by one and then takes steps that grow with the cut.
  for (size_t cut = 0; cut < body.size(); cut += 1 + cut / 16) {
    f = zp_test::stream_of(std::vector<uint8_t>(body.begin(), body.begin() + cut));
    EXPECT_EQ(read_reg_mapping(f), nullptr) << cut;
    std::fclose(f);
  }
  struct poke {
    size_t at;
    uint8_t byte;
  } pokes[] = {{4, 7},
               {8, 2},
               {12 + 7, 0x7F} /* slope NaN/huge */,
               {24, 0x40} /* width 64 */,
               {20, 0xFF} /* count beyond the fields */};
  for (const poke& p : pokes) {
    std::vector<uint8_t> bad = body;
    bad[p.at] = p.byte;
    // The byte 0x7F alone may leave a huge but finite number. With 0xF0 next to it, all eleven
    // exponent bits are set, which makes the slope infinite or NaN.
    if (p.at == 12 + 7) bad[p.at - 1] = 0xF0;
    f = zp_test::stream_of(bad);
    // Forgets the error of the previous poke, so that each one has to raise its own.
    rec.clear();
    EXPECT_EQ(read_reg_mapping(f), nullptr) << p.at;
    std::fclose(f);
    EXPECT_TRUE(rec.saw(MV_ERROR)) << p.at;
  }
  const uint64_t size = serialized_size_reg_mapping(m.get());
  zp_test::image_buffer a(size), b(size);
  ASSERT_EQ(serialize_reg_mapping(a.data(), m.get()), size);
  image_reloc rl = zp_test::move_image(a.data(), size, reinterpret_cast<uintptr_t>(a.data()), &b);
  REG_MAPPING* w = offset_pointers_reg_mapping(b.data(), &rl);
  ASSERT_NE(w, nullptr);
  expect_values(w, v);
  // The wrapper has to go before b receives the file image, because its arrays point into b.
  free_reg_mapping_wrapper(w);
  zp_test::temp_stream fs;
  ASSERT_EQ(serialize_to_file_reg_mapping(fs.f, m.get()), size);
  auto img = zp_test::stream_bytes(fs.f);
  image_reloc rl2 = zp_test::move_image(img.data(), size, 0, &b);
  w = offset_pointers_reg_mapping(b.data(), &rl2);
  ASSERT_NE(w, nullptr);
  expect_values(w, v);
  free_reg_mapping_wrapper(w);
}

TEST(RegMapping, TextForms) {
  vizev_testing::recording_handler rec;
  zp_test::temp_stream good, bad;
  std::fputs("0 0\n1 7\n2 15\n3 22\n", good.f);
  std::rewind(good.f);
  map_own m(reg_mapping_of_file(good.f));
  ASSERT_TRUE(m);
  expect_values(m.get(), {0, 7, 15, 22});
  // Parsing used up the stream, so it goes back to the start. The ratio comes from the last line,
  // 22 / 3.
  std::rewind(good.f);
  EXPECT_DOUBLE_EQ(last_ratio_file(good.f), 22.0 / 3);
  // Index 1 is missing. The first column has to count up from 0 without gaps, so the file is
  // refused instead of being filled in.
  std::fputs("0 0\n2 7\n", bad.f);
  std::rewind(bad.f);
  EXPECT_EQ(reg_mapping_of_file(bad.f), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "put_map_file_in_tab: the input numbers should be from 0 to N\n"));
}

}  // namespace
