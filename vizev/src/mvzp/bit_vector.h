// bit_vector: the growable array of bits that every compressed stream of the
// engine is written into (Huffman-coded text, integer codes, the state
// streams of compressed automata, the fixed-width fields of REG_MAPPING).
//
// A vector is addressed by absolute bit positions chosen by the writer
// (usually a running sum of the lengths the encoders return), so any bit can
// be read again at any time. Position p lives in byte p / 8 under the mask
// 128 >> (p mod 8): the first position of a byte is its most significant bit
// and values written most significant bit first read naturally in a dump.
//
// Invariants: bytes beyond the written positions are 0; `nbits` is a
// high-water mark (one more than the highest position ever written; clearing
// a bit never lowers it).
//
// Reads never leave the byte array: a position at or beyond 8 x nbytes reads
// as 0, so a decoder driven by damaged data returns garbage values but never
// reads out of bounds.
//
// File body and memory image: doc/formats/bit_vector.md. The body has no
// header of its own; it is embedded in other formats.
//
// Thread-safety: none per vector; reading a vector that nobody modifies is
// safe from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct image_layout;
struct image_reloc;
struct plmr;

struct bit_vector {
  uint32_t nbits;   // high-water mark of written positions
  uint8_t* bytes;   // owned by the record (except over_bytes vectors)
  uint32_t nbytes;  // size of the byte array
};
static_assert(sizeof(bit_vector) == 24);
static_assert(offsetof(bit_vector, nbits) == 0);
static_assert(offsetof(bit_vector, bytes) == 8);
static_assert(offsetof(bit_vector, nbytes) == 16);

// ---- creation and release ----
// A vector meant for about n bits: n / 8 + 1 zeroed bytes, nbits 0. Null
// after the memory handler returned. Release with free_bit_vector.
bit_vector* new_bit_vector(uint32_t n);
// A record over `nbytes` bytes that the caller owns (nbits 0). Release with
// free_bit_vector_shell; the bytes must outlive the record and must not be
// written through it.
bit_vector* bit_vector_over_bytes(uint8_t* bytes, uint32_t nbytes);
// Frees the bytes and the record. Null is allowed.
void free_bit_vector(bit_vector* v);
// Frees only the record (vectors made by bit_vector_over_bytes and image
// wrappers). Null is allowed.
void free_bit_vector_shell(bit_vector* v);
// Zeroes every byte and sets nbits to 0.
void clear_bit_vector(bit_vector* v);
uint8_t* bytes_bit_vector(const bit_vector* v);
uint32_t byte_count_bit_vector(const bit_vector* v);

// ---- single bits ----
// Sets (bit != 0) or clears the bit at pos, growing the array when byte
// pos / 8 does not exist (new size: round(1.3 x nbytes) when that exceeds
// pos / 8 + 1, else pos / 8 + 1; zero-filled). Raises nbits to pos + 1 when
// lower. Returns nbits. When the array cannot grow (memory handler
// returned) nothing is written and nbits is returned unchanged.
uint32_t set_bit_bit_vector(bit_vector* v, uint32_t pos, int bit);
// 1 when the bit is set, else 0 (also beyond the array).
int get_bit_bit_vector(const bit_vector* v, uint32_t pos);

// ---- runs of bits (each returns the number of bits written or read) ----
// n - 1 ones then one zero at pos; returns n (n = 0 writes nothing).
uint32_t write_unary_bit_vector(bit_vector* v, uint32_t pos, uint32_t n);
// Reads up to and including the first zero bit from pos; stores the count
// of bits read (ones + 1) in *out and returns it. A run of ones that reaches
// the end of the array ends at the end (positions there read as 0).
uint32_t read_unary_bit_vector(const bit_vector* v, uint32_t pos, uint32_t* out);
// Writes the n low-order bits of value at pos, most significant first.
// n above 32 is taken as 32. Returns n.
uint32_t write_bits_bit_vector(bit_vector* v, uint32_t pos, uint32_t n, uint32_t value);
// Reads n bits from pos into the low n bits of the result, the first bit
// most significant (n = 0 gives 0; n above 32 is taken as 32).
uint32_t get_bits_bit_vector(const bit_vector* v, uint32_t pos, uint32_t n);
// The 64 bits from pos, the first one most significant (bits beyond the
// array are 0). Decoders take a window once and consume it.
uint64_t peek64_bit_vector(const bit_vector* v, uint32_t pos);
// With is_signed 0 as get_bits_bit_vector; with 1 the first bit is a sign
// and the next n - 1 bits the magnitude (a set sign negates it).
int32_t read_int_bit_vector(const bit_vector* v, uint32_t pos, uint32_t n, int is_signed);

// ---- size changes ----
// Replaces the array by a zero-filled array of n bytes holding the old
// contents. Returns 1. A size smaller than the current one raises code 0
// "the new size %d is smaller than the original size %d" and returns 0 with
// the vector unchanged; 0 also when memory ran out.
int resize_bit_vector(bit_vector* v, uint32_t n);
// When n < nbytes replaces the array by a copy of its first n bytes;
// otherwise nothing. nbits is not touched.
void shrink_bit_vector(bit_vector* v, uint32_t n);

// ---- file body ----
// Writes u32 nbits, u32 nbytes, the bytes. Returns 1, or 0 on a write error.
int write_bit_vector(FILE* file, const bit_vector* v);
// A new vector from a file body (nbits as stored). Raises code 0 and returns
// null: "Truncated bit vector body.\n" when the stream ends before the
// declared bytes; "Invalid bit vector body (%u bits, %u bytes).\n" when nbits
// exceeds 8 x nbytes. Caller owns the result (free_bit_vector).
bit_vector* read_bit_vector(FILE* file);

// ---- memory images (doc/formats/bit_vector.md) ----
// align8(24) + align8(nbytes) (the second term only when bytes is set).
uint64_t serialized_size_bit_vector(const bit_vector* v);
// Lays the image out at dst (8-aligned, room for the size); the copy's
// pointer holds the address of the copied bytes. Returns the bytes used.
uint64_t serialize_bit_vector(void* dst, const bit_vector* v);
// Lays the same image out at the layout's next offset (as part of a larger
// image); returns the address the image stores for its record.
uint64_t lay_bit_vector(image_layout& l, const bit_vector* v);
// Writes the image at the stream's position (a multiple of 8), the pointer
// holding the file position of the bytes. Returns the bytes written, 0 on
// failure.
uint64_t serialize_to_file_bit_vector(FILE* file, const bit_vector* v);
// A new record (heap, or the pool when given) copying the image record at
// `record` with its bytes pointer rebased; the bytes stay in the image.
// Every address is checked against the reloc's bounds (and nbits against
// 8 x nbytes): null after raising code 0 "Invalid memory image.\n" when a
// check fails. Heap wrappers are released with free_bit_vector_shell.
bit_vector* offset_pointers_bit_vector(const void* record, const image_reloc* r);
bit_vector* offset_pointers_bit_vector_with_plmr(const void* record, const image_reloc* r,
                                                 plmr* pool);

// ---- debugging (text on an open stream; bits print as "1"/"0") ----
// The first n bits, then "\n".
void print_bits_bit_vector(FILE* file, const bit_vector* v, uint32_t n);
// Bits start .. start + n - 1, then "\n".
void print_range_bit_vector(FILE* file, const bit_vector* v, uint32_t start, uint32_t n);
// Every byte from the last to the first as print_byte_bits prints it, each
// followed by " ", then "\n".
void print_bytes_bit_vector(FILE* file, const bit_vector* v);
// The bytes from the byte of bit position pos down to byte 0 when that byte
// exists, else all bytes, as print_bytes_bit_vector.
void print_bytes_from_bit_vector(FILE* file, const bit_vector* v, uint32_t pos);
// The 8 bits of a byte, most significant first, then "\n".
void print_byte_bits(FILE* file, uint8_t byte);
// The 32 bits of a word as "%d " each, most significant first, then "\n".
void print_word_bits(FILE* file, uint32_t word);

// ---- small word functions ----
// Position of the highest set bit (0 for 0 and 1).
uint32_t floor_log2(uint32_t x);
// Bits of an unsigned number in the fixed-width codes: floor_log2(x) + 1,
// and 1 for 0.
inline uint32_t bits_of_u32(uint32_t x) { return x == 0 ? 1 : floor_log2(x) + 1; }
// Bit k (0 = least significant) of value.
int bit_of_int(uint32_t value, uint32_t k);
// Sets (bit != 0) or clears the bit under mask 128 >> k of *word and
// returns its old value (0 or 1). REQUIRES: k < 8.
int set_bit_of_word(uint32_t* word, uint32_t k, int bit);
// (byte >> k) & 1.
int bit_of_byte(uint8_t byte, uint32_t k);
// *byte = (((*byte >> k) | value) << k) | (*byte & ((1 << k) - 1)).
// REQUIRES: k < 8.
void or_into_byte(uint8_t* byte, uint32_t k, uint32_t value);
