// Prefix varint coders (see varint.h for the code table).
#include "mvstd/varint.h"

#include <bit>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"

namespace {

// Writes the low `n` bytes of v big-endian at p.
inline void put_be(uint8_t* p, uint64_t v, int n) {
  // Fills from the last byte backwards, so the low byte of v lands at p[n - 1]. Bits above the low
  // n bytes are dropped, which lets encode_varint64 pass v whole after putting its top bits in
  // b[0].
  for (int i = n - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

inline uint64_t get_be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// These limits must stay equal to those in encode_varint, or the announced size and the written
// size part ways.
int encode_varint_size(uint32_t v) {
  if (v < (1u << 7)) return 1;
  if (v < (1u << 14)) return 2;
  if (v < (1u << 21)) return 3;
  if (v < (1u << 28)) return 4;
  return 5;
}

int encode_varint(uint8_t* b, uint32_t v) {
  if (v < (1u << 7)) {
    b[0] = static_cast<uint8_t>(v);
    return 1;
  }
  if (v < (1u << 14)) {
    // The prefix 10 leaves six payload bits here. For 300 (0x12C) this gives 0x81 and then 0x2C;
    // decode_varint computes (0x81 & 0x3F) << 8 | 0x2C, which is 300 again.
    b[0] = static_cast<uint8_t>(0x80 | (v >> 8));
    b[1] = static_cast<uint8_t>(v);
    return 2;
  }
  if (v < (1u << 21)) {
    b[0] = static_cast<uint8_t>(0xC0 | (v >> 16));
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v);
    return 3;
  }
  if (v < (1u << 28)) {
    b[0] = static_cast<uint8_t>(0xE0 | (v >> 24));
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
    return 4;
  }
  b[0] = 0xF0;
  b[1] = static_cast<uint8_t>(v >> 24);
  b[2] = static_cast<uint8_t>(v >> 16);
  b[3] = static_cast<uint8_t>(v >> 8);
  b[4] = static_cast<uint8_t>(v);
  return 5;
}

int decode_varint(uint32_t* value, const uint8_t* b) {
  const uint32_t c = b[0];
  if (c < 0x80) {
    *value = c;
    return 1;
  }
  if (c < 0xC0) {
    *value = ((c & 0x3F) << 8) | b[1];
    return 2;
  }
  if (c < 0xE0) {
    *value = ((c & 0x1F) << 16) | (uint32_t{b[1]} << 8) | b[2];
    return 3;
  }
  if (c < 0xF0) {
    *value = ((c & 0x0F) << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return 4;
  }
  *value = (uint32_t{b[1]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 8) | b[4];
  return 5;
}

// Counts the leading 1 bits: 0x7F has none and gives 1, 0x81 has one and gives 2, 0xFF has eight
// and gives 9.
int varint64_length(uint8_t first_byte) { return std::countl_one(first_byte) + 1; }

int encode_varint64(uint8_t* b, uint64_t v) {
  if (v < (uint64_t{1} << 32)) return encode_varint(b, static_cast<uint32_t>(v));
  if (v < (uint64_t{1} << 35)) {
    b[0] = static_cast<uint8_t>(0xF0 | (v >> 32));
    put_be(b + 1, v, 4);
    return 5;
  }
  if (v < (uint64_t{1} << 42)) {
    b[0] = static_cast<uint8_t>(0xF8 | (v >> 40));
    put_be(b + 1, v, 5);
    return 6;
  }
  if (v < (uint64_t{1} << 49)) {
    b[0] = static_cast<uint8_t>(0xFC | (v >> 48));
    put_be(b + 1, v, 6);
    return 7;
  }
  if (v < (uint64_t{1} << 56)) {
    b[0] = 0xFE;
    put_be(b + 1, v, 7);
    return 8;
  }
  b[0] = 0xFF;
  put_be(b + 1, v, 8);
  return 9;
}

int decode_varint64(uint64_t* value, const uint8_t* b) {
  const uint32_t c = b[0];
  if (c < 0x80) {
    *value = c;
    return 1;
  }
  // Must come before the general path: there n would be 9 and the shift by 8 * (n - 1) would be
  // 64, which is undefined for a 64-bit value.
  if (c == 0xFF) {
    *value = get_be(b + 1, 8);
    return 9;
  }
  // For 0xF1 the length is 5, the mask 0xFF >> 5 is 7 and the high part is 1, so the result is
  // 2^32 plus the four bytes that follow.
  const int n = varint64_length(static_cast<uint8_t>(c));
  // The payload bits of the first byte: 0xFF >> n masks the bits after the
  // prefix and its terminating 0 (none for the 8-byte form).
  const uint64_t high = c & (0xFFu >> n);
  *value = (high << (8 * (n - 1))) | get_be(b + 1, n - 1);
  return n;
}

size_t encode_varint_array(d_string* d, const uint32_t* values, uint32_t count) {
  if (count == 0) return 0;
  // Reserving the longest code for each value lets the loop run without bounds checks. The count
  // is widened first because count * 5 can exceed 32 bits.
  if (!resize_d_string(d, uint64_t{count} * VARINT_MAX_BYTES)) return 0;
  // Taken after the resize, which may move the buffer.
  uint8_t* out = reinterpret_cast<uint8_t*>(d->buf);
  size_t n = 0;
  for (uint32_t i = 0; i < count; ++i) n += static_cast<size_t>(encode_varint(out + n, values[i]));
  return n;
}

size_t encode_varint64_array(d_string* d, const uint64_t* values, uint32_t count) {
  // A zero count also returns 0, so 0 means failure only when count is not zero; a success then
  // returns at least count.
  if (count == 0) return 0;
  if (!resize_d_string(d, uint64_t{count} * VARINT64_MAX_BYTES)) return 0;
  uint8_t* out = reinterpret_cast<uint8_t*>(d->buf);
  size_t n = 0;
  for (uint32_t i = 0; i < count; ++i)
    n += static_cast<size_t>(encode_varint64(out + n, values[i]));
  return n;
}

size_t decode_varint_array(d_int* d, uint32_t count, const uint8_t* bytes) {
  if (count == 0) return 0;
  if (d->capacity < count && !resize_d_int(d, count)) return 0;
  int32_t* out = d->data;
  size_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v;
    n += static_cast<size_t>(decode_varint(&v, bytes + n));
    // Elements are signed, so codes from 2^31 up are stored as negative numbers: 0xFFFFFFFF
    // becomes -1.
    out[i] = static_cast<int32_t>(v);
  }
  return n;
}
