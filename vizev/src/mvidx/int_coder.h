// int_coder: a canonical prefix code over 32-bit values, built from the
// values' frequencies, used to compress the term index's integer lists.
//
// Codes of one length are consecutive integers starting at first_codes[l];
// first_codes[max_length] is 0 and each shorter length starts at half the
// end of the next longer one, so a bit string v of length l is a complete
// code exactly when v >= first_codes[l]. Bits go most significant first: in
// bytes from bit 7, in 32-bit words from bit 31.
//
// Unlike the older form of this code, a stream with one distinct value gets
// a one-bit code (0), every block decoder takes the number of values the
// block holds (padding bits are never decoded as values), and the bit reader
// of word streams is a per-stream record.
//
// Thread safety: a built or read coder is read-only and may be shared; a
// bit_reader belongs to one thread.
#ifndef MVIDX_INT_CODER_H
#define MVIDX_INT_CODER_H
#include <cstdint>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mvstd/mem.h"

struct d_string;
struct d_int;

// Longest code a coder may hold (the per-length tables have this many + 1
// entries at most).
inline constexpr uint32_t INT_CODER_MAX_LENGTH = 50;
// Values read and encoded at a time by the block file tools.
inline constexpr uint32_t INT_CODER_BLOCK_VALUES = 100000;

struct int_coder {
  uint32_t nb_values = 0;                               // values read when the code was built
  uint32_t nb_symbols = 0;                              // distinct values
  std::unordered_map<uint32_t, uint32_t> symbol_index;  // value -> symbol (built coders only)
  std::vector<uint32_t> symbol_values;                  // symbol -> value
  std::vector<uint64_t> codes;                          // symbol -> code (built coders only)
  std::vector<uint32_t> code_lengths;                   // symbol -> length (built coders only)
  uint32_t max_length = 0;
  std::vector<uint64_t> first_codes;                     // per length 0..max_length
  std::vector<uint32_t> length_counts;                   // per length 0..max_length
  std::vector<std::vector<uint32_t>> symbols_by_length;  // per length, in code order
};

// An empty coder with room for `capacity` symbols. Caller frees with
// free_int_coder.
int_coder* new_int_coder(uint32_t capacity);
void free_int_coder(int_coder* coder);
using int_coder_own = std::unique_ptr<int_coder, free_fn<free_int_coder>>;

// Reads 32-bit values from the stream's position to its end and builds the
// code over them (replacing what the coder held); the stream's end-of-file
// state is cleared afterwards. Returns 1, or 0 after raising code 0
// ("Cannot build integer code\n") when a value count or a code length
// exceeds the coder's limits.
int build_int_coder(FILE* stream, int_coder* coder);
// The same over n values in memory.
int build_int_coder_values(const uint32_t* values, size_t n, int_coder* coder);

// The code file: nb_values, nb_symbols and the values, max_length,
// first_codes, length_counts, then the symbols of each used length. Returns 1,
// or 0 when a write failed. Flushes the stream.
int write_int_coder(FILE* stream, const int_coder* coder);
// Reads a code file into the coder (which can then decode, not encode).
// Returns 1, or 0 after raising code 0 "Invalid integer code file\n" when the
// file is truncated or its tables do not form a canonical code.
int read_int_coder(FILE* stream, int_coder* coder);

// Encodes n values into out (emptied first; its length is set to the result)
// and returns the number of bytes: the index of the byte being filled + 1, so
// codes ending on a byte boundary leave one zero byte. A value the coder
// does not know raises code 0 ("Value %u has no code\n") and gives 0.
uint64_t encode_block_int_coder(d_string* out, const uint32_t* values, size_t n,
                                const int_coder* coder);
// The same, returning the index of the byte being filled (one less; 0 after
// the refusal too).
uint64_t encode_block_int_coder_exact(d_string* out, const uint32_t* values, size_t n,
                                      const int_coder* coder);

// Decodes at most `count` values from n_bytes bytes into out (from element
// 0) and returns the number decoded; decoding stops at the count, at the end
// of the bytes, and at a bit string that is no code of the coder. count is
// the number of values the block was encoded from.
uint32_t decode_block_int_coder(d_int* out, const uint8_t* bytes, uint64_t n_bytes, uint32_t count,
                                const int_coder* coder);

// The bit reader of one stream of 32-bit words.
struct bit_reader {
  FILE* stream = nullptr;
  uint32_t word = 0;
  int bits_left = 0;
};
// 0 or 1, or -1 when the stream has no further word.
int read_bit(bit_reader* reader);

// Encodes every 32-bit value from in_stream's position into 32-bit words of
// out_stream (a partial last word has its bits at the top). Returns the number
// of values encoded, or -1 after raising code 0 when a value has no code or a
// write failed.
int64_t encode_stream_int_coder(FILE* out_stream, FILE* in_stream, const int_coder* coder);
// The same with a partial last word written as its bits were shifted in
// from the right (not moved to the top).
int64_t encode_stream_int_coder_low(FILE* out_stream, FILE* in_stream, const int_coder* coder);
// Decodes up to `count` values from the words of in_stream and writes each as
// a 32-bit word. Returns the number decoded, or -1 when a write failed.
int64_t decode_stream_int_coder(FILE* out_stream, FILE* in_stream, uint32_t count,
                                const int_coder* coder);
// decode_stream_int_coder until the words run out, with no count.
int64_t decode_stream_int_coder_all(FILE* out_stream, FILE* in_stream, const int_coder* coder);

// File tools. compress_blocks writes the code, then per block of up to
// 100000 values: the value count, the byte count and the bytes;
// decompress_blocks reverses it. compress_stream writes the code and one
// word stream; decompress_stream reverses it (the count is the code's
// nb_values). Each returns 1, or 0 after raising code 0 when reading or
// writing failed.
int compress_blocks(FILE* out, FILE* in);
int decompress_blocks(FILE* out, FILE* in);
int compress_stream(FILE* out, FILE* in);
int decompress_stream(FILE* out, FILE* in);

// Checks of the pointer heap that code lengths are made over (slots 1 .. n
// point at the slots holding the values). print_heap writes "%d:%d=%d\n"
// (position, pointer, value pointed at) for positions 1 .. n to stream.
// check_heap returns 1 when no parent points at a larger value than its
// children do, else 0 after raising code 0 "check heap: n=%d i=%d root=%d
// left=%d\n" (or "right=") for the first such parent. A pointer outside the
// slots is refused the same way as "check heap: n=%d i=%d outside\n".
void print_heap(FILE* stream, const std::vector<uint64_t>& heap, uint32_t n);
int check_heap(const std::vector<uint64_t>& heap, uint32_t n);

#endif  // MVIDX_INT_CODER_H
