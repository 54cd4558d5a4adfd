/*
 * Writes unsigned integers as 1 to 9 bytes with the length tag in the last byte, so a reader who
 * knows just the end of a code can decode it and step back to the one before. The low bytes come
 * first; the tag holds the length in its leading bits and the top of the value in the rest.
 * Decoders return the length, and the checked ones return 0 if the code does not fit between begin
 * and end.
 */
#include "mvix/vix/rvarint.h"

#include <cstring>

namespace {

// Tag prefix and payload mask of the last byte of an n-byte code.
constexpr uint8_t kTagPrefix[10] = {0, 0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
// Indexed by length, so entry 0 is a filler. Lengths 8 and 9 leave no value bits in the tag.
constexpr uint8_t kTagMask[10] = {0, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00, 0x00};

// The n low bytes before end, little-endian.
inline uint64_t load_low(const uint8_t* start, int n) {
  uint64_t v = 0;
  std::memcpy(&v, start, static_cast<size_t>(n));  // little-endian host
  return v;
}

inline int length_for(uint64_t value) {
  if (value < (uint64_t{1} << 7)) return 1;
  if (value < (uint64_t{1} << 14)) return 2;
  if (value < (uint64_t{1} << 21)) return 3;
  if (value < (uint64_t{1} << 28)) return 4;
  if (value < (uint64_t{1} << 35)) return 5;
  if (value < (uint64_t{1} << 42)) return 6;
  if (value < (uint64_t{1} << 49)) return 7;
  if (value < (uint64_t{1} << 56)) return 8;
  return 9;
}

// 300 takes two bytes: 0x2C, then 0x80 | 1 = 0x81. read_code turns them back into 0x2C + (1 << 8)
// = 300.
inline int write_code(uint8_t* buffer, uint64_t value, int n) {
  const int low = n - 1;
  for (int i = 0; i < low && i < 8; ++i) buffer[i] = static_cast<uint8_t>(value >> (8 * i));
  // With nine bytes the shift would be 64, which is undefined for a 64-bit value.
  const uint64_t high = low >= 8 ? 0 : value >> (8 * low);
  buffer[low] = static_cast<uint8_t>(kTagPrefix[n] | (high & kTagMask[n]));
  return n;
}

inline uint64_t read_code(const uint8_t* end, int n) {
  const uint8_t t = end[-1];
  const int low = n - 1;
  uint64_t v = low > 0 ? load_low(end - n, low) : 0;
  if (low < 8) v |= static_cast<uint64_t>(t & kTagMask[n]) << (8 * low);
  return v;
}

}  // namespace

int rvarint64_length(uint8_t t) {
  if (t < 0x80) return 1;
  if (t < 0xC0) return 2;
  if (t < 0xE0) return 3;
  if (t < 0xF0) return 4;
  if (t < 0xF8) return 5;
  if (t < 0xFC) return 6;
  if (t < 0xFE) return 7;
  if (t == 0xFE) return 8;
  return 9;
}

int encode_rvarint64(uint8_t* buffer, uint64_t value) {
  return write_code(buffer, value, length_for(value));
}

int decode_rvarint64(uint64_t* value, const uint8_t* end) {
  const int n = rvarint64_length(end[-1]);
  *value = read_code(end, n);
  return n;
}

int encode_rvarint(uint8_t* buffer, uint32_t value) {
  // From 2^28 up, the four plain bytes and 0xF0 equal the five-byte code of encode_rvarint64.
  if (value < (uint32_t{1} << 28)) return write_code(buffer, value, length_for(value));
  std::memcpy(buffer, &value, 4);
  buffer[4] = 0xF0;
  return 5;
}

int decode_rvarint(uint32_t* value, const uint8_t* end) {
  const uint8_t t = end[-1];
  if (t >= 0xF0) {
    uint32_t v = 0;
    std::memcpy(&v, end - 5, 4);
    *value = v;
    return 5;
  }
  const int n = rvarint64_length(t);
  *value = static_cast<uint32_t>(read_code(end, n));
  return n;
}

int decode_rvarint64_checked(uint64_t* value, const uint8_t* begin, const uint8_t* end) {
  if (end <= begin) return 0;
  const int n = rvarint64_length(end[-1]);
  if (end - begin < n) return 0;
  *value = read_code(end, n);
  return n;
}

int decode_rvarint_checked(uint32_t* value, const uint8_t* begin, const uint8_t* end) {
  if (end <= begin) return 0;
  const uint8_t t = end[-1];
  // A 32-bit value leaves the value bits of a five-byte tag at zero, so larger tags are refused.
  if (t > 0xF0) return 0;
  const int n = t == 0xF0 ? 5 : rvarint64_length(t);
  if (end - begin < n) return 0;
  return decode_rvarint(value, end);
}
