// Reverse-readable integer codes: prefix varints whose bytes are stored in
// reverse order, so that a reader holding a pointer just past a code learns
// its length from the last byte and steps back over it. The postings of an
// index end with their own byte length in this code and are walked from
// their end towards their start.
//
// A code of n bytes holds the value's low bits in its first n - 1 bytes, low
// byte first, and the length tag with the value's high bits in its last
// byte:
//
//   last byte   bytes  values below      last byte   bytes  values below
//   0xxxxxxx    1      2^7               111110xx    6      2^42
//   10xxxxxx    2      2^14              1111110x    7      2^49
//   110xxxxx    3      2^21              11111110    8      2^56
//   1110xxxx    4      2^28              11111111    9      2^64
//   11110xxx    5      2^35
//
// The 32-bit form is the same up to 2^28 and writes larger values as their
// four bytes, low byte first, followed by 0xF0. Encoders choose the shortest
// form, so both forms give the same bytes for every 32-bit value.
//
// The plain decoders sit in the posting walks and trust their input (the
// caller guarantees the announced bytes are there); bytes that come from a
// file are decoded with the *_checked forms, which never read before the
// start of the buffer and refuse tags that cannot end a code.
//
// Thread safety: stateless.
#ifndef MVIX_VIX_RVARINT_H
#define MVIX_VIX_RVARINT_H

#include <cstddef>
#include <cstdint>

inline constexpr int RVARINT_MAX_BYTES = 5;
inline constexpr int RVARINT64_MAX_BYTES = 9;

// Writes the code of value at buffer (upwards) and returns its length (1 to
// 9). REQUIRES: 9 bytes free at buffer.
int encode_rvarint64(uint8_t* buffer, uint64_t value);
// Decodes the code whose last byte is end[-1]; returns the bytes it takes
// (1 to 9). REQUIRES: that many bytes lie before end.
int decode_rvarint64(uint64_t* value, const uint8_t* end);
// The 32-bit form: 1 to 5 bytes. Any last byte from 0xF0 up is read as the
// 5-byte form whose first four bytes hold the value.
int encode_rvarint(uint8_t* buffer, uint32_t value);
int decode_rvarint(uint32_t* value, const uint8_t* end);

// Length of the code ending in tag byte t (64-bit form).
int rvarint64_length(uint8_t t);

// Bounded decoders over the bytes [begin, end): the length of the code that
// ends at end, with its value in *value, or 0 (value untouched) when end ==
// begin or the tag announces more bytes than lie between begin and end.
// The 32-bit one also refuses the tags 0xF1 to 0xFF, which no 32-bit value
// ends with.
int decode_rvarint64_checked(uint64_t* value, const uint8_t* begin, const uint8_t* end);
int decode_rvarint_checked(uint32_t* value, const uint8_t* begin, const uint8_t* end);

#endif  // MVIX_VIX_RVARINT_H
