// HF_ASCII: canonical Huffman code over byte symbols.
//
// Built from 256 occurrence counts. Symbols are the bytes with a nonzero
// count, numbered 0, 1, ... in ascending byte order (a code always has at
// least two symbols: with no counted byte, bytes 0 and 1 are used; with one,
// byte 0 - or byte 1 when the sole symbol is byte 0 - is added after it).
// The code is kept in canonical form: the code words of length l are
// first_code[l], first_code[l] + 1, ... assigned to the symbols of that
// length in ascending index order, so a code is described by its symbols
// per length and the count of code words per length, and decoding needs no
// tree (one first-code comparison per bit read).
//
// Code words are at most HF_ASCII_MAX_LENGTH (32) bits. Counts so skewed that
// the plain Huffman lengths would exceed it are limited to 32 bits by moving
// the deepest leaves up (the code stays complete and canonical); every other
// count table gets exactly the Huffman lengths of the in-place heap method.
//
// A code built from counts or read from a version 1 body has code words and
// lengths per symbol and can encode; a copy or a code read from a version 2
// body can only decode.
//
// Bodies (versions 1 and 2) and memory image: doc/formats/hf_ascii.md.
//
// Thread-safety: codes are immutable after the build or read; any number of
// threads may encode or decode with one code (into their own vectors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct bit_vector;
struct image_layout;
struct image_reloc;
struct plmr;

inline constexpr uint32_t HF_ASCII_MAGIC = 181818;
// Body versions.
// v1: symbols, per-length tables, then code words and code lengths per symbol.
// v2: the same without code words and lengths (decoding only).
inline constexpr uint32_t HF_ASCII_VERSION_1 = 1;
inline constexpr uint32_t HF_ASCII_VERSION_2 = 2;
inline constexpr uint32_t HF_ASCII_MAX_LENGTH = 32;

struct HF_ASCII {
  uint32_t n;                 // number of symbols, 2..256
  uint32_t* index_of_byte;    // 256 entries; MV_NONE for a byte that is no symbol
  uint8_t* byte_of_index;     // n bytes
  uint32_t max_length;        // L
  uint32_t* first_code;       // L + 1 entries; [0] = MV_NONE, [L] = 0
  uint32_t* count_of_length;  // L + 1 entries; [0] = 0
  uint8_t** symbols;          // L + 1 pointers; [l] -> the indices of length l
                              // in code order; [1..L] point into one n-byte buffer
  uint32_t* codeword;         // n entries, or null
  uint32_t* codelength;       // n entries, or null
};
static_assert(sizeof(HF_ASCII) == 72);
static_assert(offsetof(HF_ASCII, index_of_byte) == 8);
static_assert(offsetof(HF_ASCII, byte_of_index) == 16);
static_assert(offsetof(HF_ASCII, max_length) == 24);
static_assert(offsetof(HF_ASCII, first_code) == 32);
static_assert(offsetof(HF_ASCII, count_of_length) == 40);
static_assert(offsetof(HF_ASCII, symbols) == 48);
static_assert(offsetof(HF_ASCII, codeword) == 56);
static_assert(offsetof(HF_ASCII, codelength) == 64);

// ---- building and release ----
// The code of 256 counts (indexed by byte), with code words and lengths.
// Null after the memory handler returned. Release with free_hf_ascii.
// REQUIRES: counts has 256 entries.
HF_ASCII* build_hf_ascii(const uint32_t* counts);
// Frees every array, the shared symbol buffer, the pointer array and the
// record. Null is allowed. Not for image wrappers (free_hf_ascii_wrapper).
void free_hf_ascii(HF_ASCII* code);
// A deep copy without code words and lengths (decoding only); null when
// memory ran out.
HF_ASCII* copy_hf_ascii(const HF_ASCII* code);
// Counts the bytes of the file at path and builds their code; the number of
// bytes read goes to *total (may be null). Raises code 0
// "I can't open the file %s." and returns null when it cannot be opened.
HF_ASCII* hf_ascii_of_file(const char* path, uint64_t* total);

// Structural check (tests and tools): 1 when the tables describe a complete
// canonical code of at most 32-bit words whose symbol and byte tables are
// consistent (and, with code words, every word is the canonical one); the
// same check the readers and the image relocation make. Else 0.
int verify_hf_ascii(const HF_ASCII* code);

// ---- coding ----
// Writes the code word of byte at pos, most significant bit first; returns
// its length. A byte that is no symbol, or a code without code words,
// raises code 0 "Invalid character specified (%oo / %ud / %Xh)\n" and
// returns 0 with nothing written.
uint32_t encode_bv_hf_ascii(bit_vector* v, uint32_t pos, uint32_t byte, const HF_ASCII* code);
// Decodes one code word at pos; returns the symbol byte and stores the code
// length in *length (may be null). Any bits decode to some symbol within at
// most L bits; nothing is read outside the vector.
uint32_t decode_symbol_hf_ascii(const HF_ASCII* code, const bit_vector* v, uint32_t pos,
                                uint32_t* length);
// Code length of a symbol byte (0 for a byte that is no symbol or a code
// without lengths).
uint32_t length_of_byte_hf_ascii(uint32_t byte, const HF_ASCII* code);
// Code word of a symbol byte, its length to *length (0 and 0 as above).
uint32_t code_of_byte_hf_ascii(uint32_t* length, uint32_t byte, const HF_ASCII* code);
// Sum over the 256 bytes of count x code length (zero counts skipped).
uint64_t cost_of_counts_hf_ascii(const uint32_t* counts, const HF_ASCII* code);
// Sum of the code lengths of n bytes plus size_in_bits_hf_ascii(code).
uint64_t cost_of_bytes_hf_ascii(size_t n, const uint8_t* bytes, const HF_ASCII* code);

// ---- sizes ----
// 8 x (1112 + 2n + 16L), and 1096 + 2n + 16(L + 1): the space of a code
// without code words, in bits and in bytes.
uint64_t size_in_bits_hf_ascii(const HF_ASCII* code);
uint64_t size_hf_ascii(const HF_ASCII* code);
// Bytes (and bits) of the memory image.
uint64_t image_size_hf_ascii(const HF_ASCII* code);
uint64_t image_bits_hf_ascii(const HF_ASCII* code);

// ---- bodies ----
// Write a version 1 (with code words) or version 2 body. Return 1, or 0 on a
// write error; write_hf_ascii_v1 of a code without code words writes a
// version 2 body instead (a version 1 body needs them).
int write_hf_ascii_v1(FILE* file, const HF_ASCII* code);
int write_hf_ascii(FILE* file, const HF_ASCII* code);
// Reads either version. Null after raising code 0: "The input file is of
// incorrect type." for a magic other than 181818; "Invalid Huffman code
// body.\n" when a count or table does not describe a complete canonical
// code of at most 32-bit words over at most 256 symbols (or the stream ends
// early). A version other than 1 reads as version 2 (no code words).
HF_ASCII* read_hf_ascii(FILE* file);
// The same bodies in memory: 1040 + 10n + 8(L + 1) bytes for version 1.
uint64_t buffer_size_hf_ascii_v1(const HF_ASCII* code);
// Writes a version 1 body at *cursor (room for buffer_size_hf_ascii_v1
// bytes) and advances it. Returns 1 (0 for a code without code words,
// nothing written).
int write_buffer_hf_ascii_v1(uint8_t** cursor, const HF_ASCII* code);
// Reads either version from *cursor, never past end, and advances the
// cursor past it. Failures as read_hf_ascii (the cursor is then unchanged).
HF_ASCII* read_buffer_hf_ascii(const uint8_t** cursor, const uint8_t* end);

// ---- memory images ----
// serialized_size_hf_ascii = image_size_hf_ascii.
uint64_t serialized_size_hf_ascii(const HF_ASCII* code);
// Lays the image out at dst (8-aligned, room for the size), pointers holding
// addresses inside dst. Returns the bytes used.
uint64_t serialize_hf_ascii(void* dst, const HF_ASCII* code);
// Lays the same image out at the layout's next offset (as part of a larger
// image); returns the address the image stores for its record.
uint64_t lay_hf_ascii(image_layout& l, const HF_ASCII* code);
// Writes the image at the stream's position (a multiple of 8), pointers
// holding file positions. Returns the bytes written, 0 on failure.
uint64_t serialize_to_file_hf_ascii(FILE* file, const HF_ASCII* code);
// A new record and a new pointer array (heap, or the pool when given),
// rebased from the image record at `record`; all other arrays stay in the
// image. The image is checked like a body (complete canonical code, tables
// in bounds): null after raising code 0 "Invalid memory image.\n". Heap
// wrappers are released with free_hf_ascii_wrapper.
HF_ASCII* offset_pointers_hf_ascii(const void* record, const image_reloc* r);
HF_ASCII* offset_pointers_hf_ascii_with_plmr(const void* record, const image_reloc* r, plmr* pool);
// Frees the record and pointer array of a heap wrapper. Null is allowed.
void free_hf_ascii_wrapper(HF_ASCII* code);

// ---- file coder ----
// Writes path + ".hf": the version 2 body, the input's byte count (u32) and
// the code words of all input bytes packed most significant bit first (a
// final partial byte padded with 0 bits). Returns 1, or 0 after raising code
// 0 ("I can't open the file %s." / "I can't write on the file %s.").
int f_encode_hf_ascii(const char* path);
// path must end in ".hf"; decodes into path without its last three
// characters. Returns 1, or 0 after raising code 0: "The input file %s
// should be a .hf file.\n", "I can't open the input file %s\n", "I can't
// write on the file %s\n", or a body error of read_hf_ascii.
int f_decode_hf_ascii(const char* path);

// ---- display ----
// "Huffman coding of type HF_ASCII\n", "%d symbols.\n", a header, one line
// per index with byte, length, code word and its bits, then the counts and
// first codes per length.
void print_hf_ascii(FILE* file, const HF_ASCII* code);
// Reads the words 106 and 181818, a version 1 body, the word 923847 and a
// bit_vector body from in, then decodes the vector line by line (each line
// ends with a decoded "\n") and prints each line with "%s\n" on out, until
// the line to come is empty. Nothing is printed when the words do not match.
void print_lines_hf_ascii_file(FILE* out, FILE* in);
