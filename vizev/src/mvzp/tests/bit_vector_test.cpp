/*
 * Pins down how a bit_vector stores fields: the most significant bit comes first, a write past the
 * end enlarges the array, nbits remembers the highest position written, and reads past the array
 * give zeros. Random fields are compared with a plain vector of bools. Bodies and memory images
 * must then bring back the same bits, while short or inconsistent ones are refused with a null
 * result.
 */
#include "mvzp/bit_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvzp/tests/zp_test_util.h"
#include "testing/recording_handler.h"

namespace {

using bv_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;

std::string bits_of(const bit_vector* v, uint32_t from, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += get_bit_bit_vector(v, from + i) ? '1' : '0';
  return s;
}

TEST(BitVector, GrowthFollowsTheRule) {
  struct row {
    uint32_t start_bytes, pos, want_bytes;
  } rows[] = {{1, 8, 2}, {10, 100, 13}, {15, 120, 20}, {1, 7, 1}, {4, 1000, 126}};
  // For a multiple n of 8, new_bit_vector(n) allocates n / 8 + 1 bytes, hence (start_bytes - 1) *
  // 8. Position 1000 needs 1000 / 8 + 1 = 126 bytes and gets just that; position 120 needs 16, but
  // an array of 15 grows to 20, so growth also depends on the old size.
  for (const row& r : rows) {
    bv_own v(new_bit_vector((r.start_bytes - 1) * 8));
    ASSERT_EQ(v->nbytes, r.start_bytes);
    set_bit_bit_vector(v.get(), r.pos, 1);
    EXPECT_EQ(v->nbytes, r.want_bytes) << r.start_bytes << " " << r.pos;
    EXPECT_EQ(v->nbits, r.pos + 1);
    EXPECT_EQ(get_bit_bit_vector(v.get(), r.pos), 1);
  }
}

TEST(BitVector, SmallCases) {
  bv_own v(new_bit_vector(0));
  EXPECT_EQ(v->nbytes, 1u);
  EXPECT_EQ(write_bits_bit_vector(v.get(), 0, 3, 5), 3u);
  // 5 is 101 in three bits, placed from the top of the first byte: 1010 0000.
  EXPECT_EQ(v->bytes[0], 0xA0);
  // Clearing beyond the written bits still raises the high-water mark.
  set_bit_bit_vector(v.get(), 20, 0);
  EXPECT_EQ(v->nbits, 21u);
  clear_bit_vector(v.get());
  write_bits_bit_vector(v.get(), 0, 4, 0xE);  // 1110
  uint32_t n = 0;
  // Unary n is n - 1 ones and a closing zero, so 1110 reads as 4 and the number 1 is the single
  // bit 0.
  EXPECT_EQ(read_unary_bit_vector(v.get(), 0, &n), 4u);
  EXPECT_EQ(n, 4u);
  clear_bit_vector(v.get());
  set_bit_bit_vector(v.get(), 0, 1);
  // The bit was set beforehand, which shows that a write also clears bits.
  EXPECT_EQ(write_unary_bit_vector(v.get(), 0, 1), 1u);
  EXPECT_EQ(get_bit_bit_vector(v.get(), 0), 0);
  write_bits_bit_vector(v.get(), 0, 4, 0xB);  // 1011
  // Signed fields are sign and magnitude, not two's complement: 1 then 011 is -3.
  EXPECT_EQ(read_int_bit_vector(v.get(), 0, 4, 1), -3);
  EXPECT_EQ(read_int_bit_vector(v.get(), 0, 4, 0), 11);
  EXPECT_EQ(get_bits_bit_vector(v.get(), 0, 0), 0u);
  // Reads beyond the array give zeros.
  EXPECT_EQ(get_bits_bit_vector(v.get(), 4000, 32), 0u);
  EXPECT_EQ(floor_log2(0), 0u);
  EXPECT_EQ(floor_log2(1), 0u);
  EXPECT_EQ(floor_log2(0x80000000u), 31u);
  EXPECT_EQ(bits_of_u32(0), 1u);
  EXPECT_EQ(bits_of_u32(5), 3u);
}

TEST(BitVector, RandomFieldsMatchAReference) {
  std::mt19937 g(7);
  bv_own v(new_bit_vector(0));
  std::vector<bool> ref;
  uint32_t pos = 0;
  std::vector<std::pair<uint32_t, uint32_t>> fields;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t n = g() % 33;
    const uint32_t value = g();
    const uint32_t skip = g() % 3;
    pos += skip;
    // value is a full 32-bit number while n may be smaller, so the bits above the field must be
    // ignored. The 0 to 2 skipped bits stay false in ref and must read as zeros.
    write_bits_bit_vector(v.get(), pos, n, value);
    if (ref.size() < pos + n) ref.resize(pos + n, false);
    for (uint32_t k = 0; k < n; ++k) ref[pos + k] = (value >> (n - 1 - k)) & 1;
    fields.push_back({pos, n});
    pos += n;
  }
  for (uint32_t p = 0; p < ref.size(); ++p)
    ASSERT_EQ(get_bit_bit_vector(v.get(), p), ref[p] ? 1 : 0);
  for (auto [p, n] : fields) {
    uint32_t want = 0;
    for (uint32_t k = 0; k < n; ++k) want = (want << 1) | (ref[p + k] ? 1 : 0);
    ASSERT_EQ(get_bits_bit_vector(v.get(), p, n), want);
    uint64_t w = peek64_bit_vector(v.get(), p);
    // A shift by 64 is undefined in C++, so empty fields are left out.
    if (n) {
      ASSERT_EQ(static_cast<uint32_t>(w >> (64 - n)), want);
    }
  }
  EXPECT_EQ(v->nbits, ref.size());
}

TEST(BitVector, ResizeAndShrink) {
  vizev_testing::recording_handler rec;
  bv_own v(new_bit_vector(80));
  EXPECT_EQ(resize_bit_vector(v.get(), 3), 0);
  EXPECT_TRUE(rec.saw(MV_ERROR, "the new size 3 is smaller than the original size 11"));
  EXPECT_EQ(v->nbytes, 11u);
  write_bits_bit_vector(v.get(), 0, 16, 0xBEEF);
  shrink_bit_vector(v.get(), 2);
  EXPECT_EQ(v->nbytes, 2u);
  EXPECT_EQ(get_bits_bit_vector(v.get(), 0, 16), 0xBEEFu);
  // Asking for more bytes than there are changes nothing: shrinking does not enlarge.
  shrink_bit_vector(v.get(), 5);
  EXPECT_EQ(v->nbytes, 2u);
}

TEST(BitVector, FileBodyRoundTripAndTruncation) {
  vizev_testing::recording_handler rec;
  bv_own v(new_bit_vector(100));
  write_bits_bit_vector(v.get(), 3, 20, 0xABCDE);
  zp_test::temp_stream s;
  ASSERT_EQ(write_bit_vector(s.f, v.get()), 1);
  const std::vector<uint8_t> body = zp_test::stream_bytes(s.f);
  // The body is nbits and nbytes, four bytes each, then the whole array: 100 / 8 + 1 = 13 bytes,
  // although 23 bits are in use.
  ASSERT_EQ(body.size(), 8u + v->nbytes);
  {
    FILE* f = zp_test::stream_of(body);
    bv_own r(read_bit_vector(f));
    std::fclose(f);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nbits, 23u);  // below 8 x nbytes, kept as stored
    EXPECT_EQ(r->nbytes, v->nbytes);
    EXPECT_EQ(0, std::memcmp(r->bytes, v->bytes, v->nbytes));
  }
  for (size_t cut = 0; cut < body.size(); ++cut) {
    FILE* f = zp_test::stream_of(std::vector<uint8_t>(body.begin(), body.begin() + cut));
    EXPECT_EQ(read_bit_vector(f), nullptr) << cut;
    std::fclose(f);
  }
  // Declared bytes far beyond the stream, and bits beyond the bytes.
  std::vector<uint8_t> huge = body;
  // Bytes 4 to 7 hold nbytes, low byte first, so the count becomes 0x7F0000FF.
  huge[4] = 0xFF;
  huge[7] = 0x7F;
  FILE* f = zp_test::stream_of(huge);
  EXPECT_EQ(read_bit_vector(f), nullptr);
  std::fclose(f);
  std::vector<uint8_t> bad = body;
  // nbits becomes 0xFFFF = 65535, more than the 13 x 8 = 104 bits present.
  bad[0] = 0xFF;
  bad[1] = 0xFF;
  f = zp_test::stream_of(bad);
  rec.clear();
  EXPECT_EQ(read_bit_vector(f), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR));
  std::fclose(f);
}

TEST(BitVector, ImagesMapBackAtAnotherAddress) {
  vizev_testing::recording_handler rec;
  bv_own v(new_bit_vector(200));
  for (uint32_t i = 0; i < 200; i += 3) set_bit_bit_vector(v.get(), i, 1);
  const uint64_t size = serialized_size_bit_vector(v.get());
  EXPECT_EQ(size, 24u + align8(v->nbytes));
  zp_test::image_buffer a(size), b(size);
  ASSERT_EQ(serialize_bit_vector(a.data(), v.get()), size);
  image_reloc r = zp_test::move_image(a.data(), size, reinterpret_cast<uintptr_t>(a.data()), &b);
  bit_vector* w = offset_pointers_bit_vector(b.data(), &r);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->nbits, v->nbits);
  EXPECT_EQ(bits_of(w, 0, 200), bits_of(v.get(), 0, 200));
  // The array is used in place inside the image, so b must outlive w, and w is released as a shell
  // that does not own its bytes.
  EXPECT_EQ(reinterpret_cast<char*>(w->bytes), b.data() + 24);
  free_bit_vector_shell(w);
  // File form: pointers are file positions relative to the image start.
  zp_test::temp_stream s;
  ASSERT_EQ(serialize_to_file_bit_vector(s.f, v.get()), size);
  std::vector<uint8_t> bytes = zp_test::stream_bytes(s.f);
  ASSERT_EQ(bytes.size(), size);
  image_reloc r2 = zp_test::move_image(bytes.data(), size, 0, &b);
  w = offset_pointers_bit_vector(b.data(), &r2);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(bits_of(w, 0, 200), bits_of(v.get(), 0, 200));
  free_bit_vector_shell(w);
  // A byte count reaching past the image is refused.
  uint32_t big = 1000;
  // Offset 16 of the record holds nbytes; 1000 bytes cannot lie in an image of 24 + 32 = 56.
  std::memcpy(b.data() + 16, &big, 4);
  EXPECT_EQ(offset_pointers_bit_vector(b.data(), &r2), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, IMAGE_INVALID_MESSAGE));
}

}  // namespace
