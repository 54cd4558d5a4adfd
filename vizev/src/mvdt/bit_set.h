// bit_set: growable set of bit positions with union, intersection, listing
// and a binary form (document filters). Bit i lives in byte i/8 under the
// mask 0x80 >> (i mod 8): the most significant bit of each byte comes first.
// Reads beyond the set give 0; stores beyond it grow it.
//
// Binary form (doc/formats/bit_set.md): u32 byte count n, then n bytes.
// Reading makes a set of 8n bits, which has n + 1 bytes (the last one zero).
//
// Thread safety: none per set; the masks are constant.
#ifndef MVDT_BIT_SET_H
#define MVDT_BIT_SET_H

#include <cstdint>
#include <cstdio>

struct d_int;

struct bit_set {
  uint8_t* bytes;
  uint32_t byte_count;
};

// A set of n/8 + 1 zero bytes; null after the memory handler returned. Free
// with free_bit_set.
bit_set* new_bit_set(uint32_t n);
// Flag 1 sets the bit, any other flag clears it. When the position's byte is
// beyond the set it first grows to (2 x position)/8 + 1 bytes. 1, or 0 when
// the set could not grow.
int set_bit_set(bit_set* s, uint32_t position, int flag);
// 1 or 0; 0 beyond the set.
int test_bit_set(const bit_set* s, uint32_t position);
// Grows to n/8 + 1 bytes when smaller (new bytes zero). 1, or 0.
int grow_bit_set(bit_set* s, uint32_t n);
// Makes room for n + 1 bytes, copies the n bytes and sets the byte count to
// n. 1, or 0 when memory was short (the set unchanged).
int load_bytes_bit_set(bit_set* s, const void* bytes, uint32_t n);
// Grows s to cover other's bytes, then ORs byte by byte. 1, or 0.
int or_bit_set(bit_set* s, const bit_set* other);
// ANDs over the common bytes; bytes of s beyond other's become zero.
void and_bit_set(bit_set* s, const bit_set* other);
// A new set with a copy of the bytes and the same byte count, or null.
bit_set* copy_bit_set(const bit_set* s);
// Number of bits set.
uint32_t count_bit_set(const bit_set* s);
// With out null, count_bit_set; else stores the positions of the set bits in
// ascending order at out indexes 0, 1, ... and returns their number.
uint32_t list_bit_set(d_int* out, const bit_set* s);
uint8_t* bytes_bit_set(const bit_set* s);
// All bytes zero.
void clear_bit_set(bit_set* s);
// Returns 1, or 0 when a write failed.
int write_bit_set(FILE* fp, const bit_set* s);
// Null when the stream ends before the bytes that the count announces.
bit_set* read_bit_set(FILE* fp);
// Frees bytes and record. Accepts null.
void free_bit_set(bit_set* s);

#endif  // MVDT_BIT_SET_H
