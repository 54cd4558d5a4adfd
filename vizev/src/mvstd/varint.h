// Prefix varints: unsigned integers whose code length is announced by the
// leading 1 bits of the first byte, so a reader knows a value's length from
// its first byte alone. The payload follows big-endian (most significant bits
// in the free low bits of the first byte).
//
//   bytes  first byte  values below     bytes  first byte  values below
//   1      0xxxxxxx    2^7              6      111110xx    2^42
//   2      10xxxxxx    2^14             7      1111110x    2^49
//   3      110xxxxx    2^21             8      11111110    2^56
//   4      1110xxxx    2^28             9      11111111    2^64
//   5      11110xxx    2^35
//
// The 32-bit code uses the first four rows and writes every value from 2^28
// up as 0xF0 followed by the four bytes of the value; the two codes give the
// same bytes for every value below 2^32, so decode_varint64 reads what
// encode_varint wrote. Encoders always choose the shortest form; decoders do
// not check for it.
//
// These coders sit in the inner loops of index building and querying and do
// not check their input: the decoders read as many bytes as the first byte
// announces, and the caller guarantees they are there. Untrusted bytes are
// decoded with br_read_varint / sr_read_varint (mvstd/byte_reader.h), which
// report out-of-data and overflow.
//
// Thread safety: stateless; any number of threads on separate buffers.
#ifndef MVSTD_VARINT_H
#define MVSTD_VARINT_H

#include <cstddef>
#include <cstdint>

struct d_string;
struct d_int;

// Longest codes.
inline constexpr int VARINT_MAX_BYTES = 5;
inline constexpr int VARINT64_MAX_BYTES = 9;

// Length of the 32-bit code of v (1 to 5).
int encode_varint_size(uint32_t v);
// Writes the 32-bit code of v at buffer and returns its length (1 to 5).
// REQUIRES: 5 bytes free at buffer.
int encode_varint(uint8_t* buffer, uint32_t v);
// Reads one 32-bit code at buffer, stores its value and returns the number of
// bytes read. A first byte from 0xF0 up is the 5-byte form; its low four bits
// are ignored. REQUIRES: the announced bytes are present.
int decode_varint(uint32_t* value, const uint8_t* buffer);

// Writes the 64-bit code of v and returns its length (1 to 9).
// REQUIRES: 9 bytes free at buffer.
int encode_varint64(uint8_t* buffer, uint64_t v);
// Reads one 64-bit code, stores its value and returns the bytes read.
// REQUIRES: the announced bytes are present.
int decode_varint64(uint64_t* value, const uint8_t* buffer);

// Length of the code whose first byte is b (1 to 9 for the 64-bit code).
int varint64_length(uint8_t first_byte);

// Writes the 32-bit codes of count values one after the other into d's
// buffer from its first byte and returns the number of bytes written. The
// buffer is first made large enough for 5 bytes a value with resize_d_string;
// d's length is not changed. When the buffer cannot grow (the memory handler
// returned) returns 0 and writes nothing. REQUIRES: d and values non-null.
size_t encode_varint_array(d_string* d, const uint32_t* values, uint32_t count);
// Reads count 32-bit codes from bytes into elements 0..count-1 of d (grown
// first with resize_d_int when its capacity is below count) and returns the
// number of bytes read; 0 when d cannot grow (the memory handler returned).
// REQUIRES: the bytes of count codes are present.
size_t decode_varint_array(d_int* d, uint32_t count, const uint8_t* bytes);
// As encode_varint_array for 64-bit values, with room for 9 bytes a value.
size_t encode_varint64_array(d_string* d, const uint64_t* values, uint32_t count);

#endif  // MVSTD_VARINT_H
