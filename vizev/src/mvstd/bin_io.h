// Binary object streams: the word primitives every stored engine object is
// written and read with, chunked transfers of large arrays, and the file
// cookies through which a sub-object shared by several objects is written
// once per stream.
//
// Conventions every stored format follows:
// - words are little-endian and moved one byte at a time, so files are the
//   same on every platform;
// - an object begins with a versioned header (u32 type code, u32 version) or
//   the older form (u32 BIN_OLD_HEADER, u32 type code) written with
//   write_two_u32 and checked with check_magic; a saved file starts with the
//   older form followed by the object's own form;
// - an absent optional member is the single word BIN_ABSENT (100000000);
// - lengths and counts are u32; a size that may exceed 99,999,999 is written
//   as BIN_ABSENT followed by a u64 (write_long_size / sr_read_long_size).
//
// Readers of stored files decode through the bounded reader
// (mvstd/byte_reader.h), which knows how many bytes remain, tells the end of
// the data from a value, stops at its first failed read and refuses counts
// that cannot fit: the words written here are read back with its sr_read_*
// and br_read_* functions.
//
// Thread safety: the word primitives keep no state. The file-cookie registry
// is process-wide and guarded by a mutex, so different threads may write and
// read different streams at the same time; one stream is used by one thread.
#ifndef MVSTD_BIN_IO_H
#define MVSTD_BIN_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "mvstd/base.h"

// First word of the older object header (106, type code).
inline constexpr uint32_t BIN_OLD_HEADER = 106;
// Word written in place of an absent member, and the escape before a u64 size.
inline constexpr uint32_t BIN_ABSENT = MV_NONE;
// Largest transfer fread_big / fwrite_big make in one library call (32 MiB).
inline constexpr size_t BIN_BIG_CHUNK = 33554432;

// ---- words on streams (stream first, value second) ----
// Writers write the value little-endian, one byte at a time. Write errors are
// left in the stream's error indicator (check ferror or the fclose result).
void write_u8(FILE* f, uint32_t v);   // low byte of v
void write_u16(FILE* f, uint32_t v);  // low 16 bits of v
void write_u32(FILE* f, uint32_t v);
void write_u64(FILE* f, uint64_t v);  // forwards to write_u64_le
void write_u64_le(FILE* f, uint64_t v);
void write_two_u32(FILE* f, uint32_t first, uint32_t second);
void write_float(FILE* f, float v);  // the four bytes of the IEEE single value

// Header checks of loaders, read through the bounded reader: a pair cut
// short reads as two zeros, which no type code equals.
// Reads two words: stores the first in *first and returns the second; both
// are 0 when the stream ends before the pair is complete.
// REQUIRES: first != nullptr.
uint32_t read_two_u32(FILE* f, uint32_t* first);
// Reads two words; returns 1 when both were read and the second equals
// type_code, else 0. The first word read is not compared with `first`
// (every caller passes 106).
int check_magic(FILE* f, uint32_t first, uint32_t type_code);

// write_bool_int writes the words 0 and v; write_true_int the words 1 and v.
void write_bool_int(FILE* f, uint32_t v);
void write_true_int(FILE* f, uint32_t v);

// n 32-bit words in memory order (little-endian on the platforms served).
// Returns the number of words written (fewer when a write failed).
size_t write_u32_array(FILE* f, const uint32_t* values, size_t n);

// A size that may exceed 99,999,999: below it one u32; otherwise the word
// BIN_ABSENT followed by the size as a u64.
void write_long_size(FILE* f, uint64_t size);

// ---- words in memory ----
// put_: write little-endian at *cursor and advance it by 4 or 8.
void put_u32(uint8_t** cursor, uint32_t v);
void put_u64(uint8_t** cursor, uint64_t v);
// Writes v little-endian at buf (no cursor).
void store_u32(void* buf, uint32_t v);
// get_: load a little-endian word at *cursor and advance it by 4 or 8.
uint32_t get_u32(const uint8_t** cursor);
uint64_t get_u64(const uint8_t** cursor);
inline uint32_t get_u32(uint8_t** cursor) { return get_u32(const_cast<const uint8_t**>(cursor)); }
inline uint64_t get_u64(uint8_t** cursor) { return get_u64(const_cast<const uint8_t**>(cursor)); }
// The little-endian word at buf.
uint32_t load_u32(const void* buf);
// The n-byte (n <= 8) little-endian value at buf: the one decoder of
// little-endian words in memory, which the bounded readers use too.
uint64_t load_le(const void* buf, size_t n);

// Packed words holding a 24-bit value and an 8-bit tag in the top byte.
uint32_t get_tag_u32(uint32_t word);    // the top byte
uint32_t get_low24_u32(uint32_t word);  // the low 24 bits
// Writes the top byte (the fourth byte in memory) of the word at addr.
void set_tag_u32(uint32_t* addr, uint32_t tag);
// Replaces the low 24 bits of the word at addr, keeping the top byte.
void set_low24_u32(uint32_t* addr, uint32_t value);

// ---- large transfers ----
// As fread / fwrite, returning the number of items moved; transfers of more
// than BIN_BIG_CHUNK bytes are split into calls of at most that many bytes,
// and a short call ends the transfer. REQUIRES: size != 0 when count != 0.
size_t fread_big(void* buf, size_t size, size_t count, FILE* f);
size_t fwrite_big(const void* buf, size_t size, size_t count, FILE* f);
// Writes n bytes; 1 when all were written (or n is 0), else 0. A failed
// write also leaves the stream's error flag set, which writers check at
// their end.
int write_all(FILE* f, const void* data, size_t n);

// ---- file cookies: sub-objects shared within one stream ----
// Writer protocol, after the object's header:
//   uint32_t i;
//   if (find_in_file_cookies(f, obj, &i)) write_bool_int(f, i);  // already written
//   else { write_true_int(f, add_to_file_cookies(f, obj)); /* body */ }
// Reader protocol: the two words (flag, index), read through the bounded
// reader (a stream ending inside them is refused); flag 0 means
// get_object_from_file_cookies<T>(index, f); flag 1 means read the body and
// record the new object with set_in_file_cookies(index, obj, f).
// Indices are per stream and start at 0. Identity is the object's address on
// the writer side and the stream's address on both sides. Every stream used
// this way must be closed with fclose_file. The registry does not own the
// objects it records.
// An object is recorded with its C++ type and a back-reference is resolved
// only to an object of the type asked for: a file that refers back to an
// object of another type (an index from another reader's record) is refused
// like a missing one.

// The tag of the type an object is recorded as (one per type).
template <class T>
inline constexpr char file_cookie_kind_tag = 0;

// Returns 1 and stores the object's index when obj is recorded for f, else 0.
int find_in_file_cookies(FILE* f, const void* obj, uint32_t* index);
// Records obj, of the type tagged `kind`, for f and returns its index (its
// existing index when it is already recorded).
uint32_t add_to_file_cookies_of_kind(FILE* f, void* obj, const void* kind);
// Records obj, of the type tagged `kind`, at `index` for f, filling any gap
// with null entries. An index more than FILE_COOKIES_MAX_GAP past the end of
// f's list cannot come from a well-formed file: raises code 0 "Object not
// recovered from cookie." and returns 0 (1 on success).
inline constexpr uint32_t FILE_COOKIES_MAX_GAP = 64;
int set_in_file_cookies_of_kind(uint32_t index, void* obj, const void* kind, FILE* f);
// The object recorded at `index` for f as the type tagged `kind`. When there
// is none (no entry for f, index beyond the list, a null entry, or an object
// recorded as another type) raises code 0 "Object not recovered from
// cookie." and returns null.
void* get_object_of_kind_from_file_cookies(uint32_t index, const void* kind, FILE* f);

// The typed forms every reader and writer uses.
template <class T>
uint32_t add_to_file_cookies(FILE* f, T* obj) {
  return add_to_file_cookies_of_kind(f, obj, &file_cookie_kind_tag<T>);
}
template <class T>
int set_in_file_cookies(uint32_t index, T* obj, FILE* f) {
  return set_in_file_cookies_of_kind(index, obj, &file_cookie_kind_tag<T>, f);
}
// Clears the entry at `index`.
inline int set_in_file_cookies(uint32_t index, std::nullptr_t, FILE* f) {
  return set_in_file_cookies_of_kind(index, nullptr, nullptr, f);
}
template <class T>
T* get_object_from_file_cookies(uint32_t index, FILE* f) {
  return static_cast<T*>(get_object_of_kind_from_file_cookies(index, &file_cookie_kind_tag<T>, f));
}
// Marks f's entry closed (freeing the whole registry when no open entry is
// left), then closes f with fclose and returns its result.
int fclose_file(FILE* f);

// ---- small helpers ----
// Cuts the text at its first CR or LF and returns it. REQUIRES: text != null.
char* chomp_string(char* text);
// Switches the stream to binary mode (nothing to do on POSIX systems).
void set_binary_mode(FILE* f);
// Replaces the zero-terminated text buffer *buf of *size bytes by one of twice
// the size holding the same text (mem_alloc; the old buffer is freed with
// mem_free), updates both, and returns the address of the text's terminating
// zero in the new buffer. When the new buffer cannot be had (the memory
// handler returned, or the size would overflow) leaves both unchanged and
// returns null.
char* double_char_buff(char** buf, size_t* size);
// A disabled entry point: raises code 0 with its "broken definition" message
// and returns 0.
int double_char_buff_with_ref(...);

#endif  // MVSTD_BIN_IO_H
