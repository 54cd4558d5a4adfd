// String lists addressed by index.
//
// - d_strings: a growable list whose strings are packed one after another in
//   a single d_string buffer (each followed by a zero byte), with a d_int of
//   offsets. Every empty string shares the zero byte at offset 0. Replacing a
//   string by one no longer than it reuses its bytes; otherwise the new text
//   is appended and the old bytes stay unused until a compacting operation.
// - d_strings2: a sparse table of d_strings rows, (row, index) -> string.
// - static_d_strings: the read-only packed form, built once from a
//   d_strings, shared by reference count, with a file format of its own
//   (type STATIC_D_STRINGS_TYPE, version 1) and a memory image.
//
// Counts: `count` is one more than the highest index ever set (the number of
// strings); `max_index` is the highest index holding a stored string. Reads
// above max_index give the empty string.
//
// Growth: when the buffer lacks room for a text it is resized to twice
// (text length + used + 10). A buffer that cannot grow is reported through
// the memory handler (code 2, by mem_alloc); when the handler returns, the
// operation stores nothing and returns its failure value (0, or -1 for the
// splitters), leaving the list as it was.
//
// Binary forms: see write_d_strings, write_d_strings2, write_static_d_strings.
// Readers check every count, offset and length against the bytes that remain
// and the list's own size, and refuse inconsistent input (code 0, null).
//
// Ownership: reference count and owner id follow the engine's rule: the
// free/release functions return at once for a foreign owner id, free the
// object when the count is below 2, and otherwise decrease the count. A list
// made in a pool (new_d_strings_in_plmr) is released with its pool only.
//
// Thread safety: a list is used by one thread at a time; a built
// static_d_strings is read-only and may be read by several threads.
#ifndef MVSTD_D_STRINGS_H
#define MVSTD_D_STRINGS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct d_string;
struct d_int;
struct d_ptr;
struct plmr;
struct vio_handle;

struct d_strings {
  int32_t refcount;   // 0 at creation
  int32_t owner;      // owner id; 0 at creation, -1 for a list in an image
  uint32_t count;     // one more than the highest index ever set
  uint32_t used;      // bytes of buffer in use; 1 for an empty list
  int32_t max_index;  // highest index holding a stored string
  d_int* offsets;     // offset of each string in buffer (0: empty string)
  d_string* buffer;   // the packed strings
  d_string* work;     // scratch string (capacity 100)
};
static_assert(sizeof(d_strings) == 48);
static_assert(offsetof(d_strings, count) == 8 && offsetof(d_strings, used) == 12 &&
              offsetof(d_strings, max_index) == 16 && offsetof(d_strings, offsets) == 24 &&
              offsetof(d_strings, buffer) == 32 && offsetof(d_strings, work) == 40);

struct d_strings2 {
  int32_t row_count;  // one more than the highest row set
  d_ptr* rows;        // d_strings per row, null for an absent row
};

inline constexpr uint32_t STATIC_D_STRINGS_TYPE = 9234323;
// v1: count, offsets, size, packed bytes.
inline constexpr uint32_t STATIC_D_STRINGS_VERSION = 1;

struct static_d_strings {
  int32_t refcount;
  int32_t owner;
  uint32_t count;
  uint32_t* offsets;  // count entries into bytes
  uint32_t size;      // bytes of the packed strings
  char* bytes;
};
static_assert(sizeof(static_d_strings) == 40);
static_assert(offsetof(static_d_strings, count) == 8 && offsetof(static_d_strings, offsets) == 16 &&
              offsetof(static_d_strings, size) == 24 && offsetof(static_d_strings, bytes) == 32);

// ---- d_strings: construction and release ----

// A new list with offsets new_d_int(n) and buffer new_d_string(n); count 0,
// used 1, max index 0, work string new_d_string(100). Null when no memory.
// Caller releases with free_d_strings(list, 0).
d_strings* new_d_strings(uint32_t n);
// The same with a buffer of new_d_string(m).
d_strings* new_d_strings_sized(uint32_t n, uint32_t m);
// The same inside a pool (record, offsets, buffer and work string); null
// pool: new_d_strings(n). Released with the pool only.
d_strings* new_d_strings_in_plmr(uint32_t n, plmr* pool);
// Returns at once when owner differs from the list's owner id; with a
// reference count below 2 frees everything; otherwise decreases the count.
// Does nothing for null or for a list in a pool.
void free_d_strings(d_strings* list, int32_t owner);

// Count 0, used 1, max index 0, buffer emptied, offsets zero-filled.
void clear_d_strings(d_strings* list);
uint32_t count_d_strings(const d_strings* list);

// ---- d_strings: strings ----

// Stores text at index count. 1, or 0 when the buffer cannot grow.
int add_d_strings(d_strings* list, const char* text);
// Replaces or stores the string at index (in place when the old string is
// at least as long). 1, or 0 when the buffer cannot grow.
int set_d_strings(d_strings* list, uint32_t index, const char* text);
// As set_d_strings, but when the buffer lacks room it is first compacted
// (dropping the replaced string) and grown only if that is not enough.
int set_compact_d_strings(d_strings* list, uint32_t index, const char* text);
// The address of the string at index (the shared empty string above the max
// index). When target is given it receives a copy of the string (or is made
// empty above the max index). The address is valid until the list changes.
char* get_d_strings(d_string* target, const d_strings* list, uint32_t index);
// Removes the string at index (nothing above the max index); later indices
// move down by one. The bytes are reclaimed when they are the last ones of
// the buffer.
void remove_d_strings(d_strings* list, uint32_t index);
// remove_d_strings, then compacts the buffer.
void remove_compact_d_strings(d_strings* list, uint32_t index);
// Exchanges the strings at i and j when both are at most the max index.
void swap_d_strings(d_strings* list, uint32_t i, uint32_t j);
// Stores the non-empty pieces of text between separator bytes at indices 0,
// 1, ... (the list is not cleared first). Returns the number stored, or -1
// when the buffer cannot grow (the pieces before stay stored).
int split_d_strings(d_strings* list, const char* text, char separator);
// The same, except that the escape byte makes the byte after it part of the
// piece (the escape byte is dropped). A text ending with the escape byte
// keeps that byte as the last byte of its piece. A separator equal to the
// escape byte raises code 0 "sep can't be the same as escape char" and
// returns -1 with nothing stored.
int split_escaped_d_strings(d_strings* list, const char* text, char separator, char escape);
// Appends the strings of other after this list's strings, in order.
// 1, or 0 when the buffer cannot grow (list unchanged).
// REQUIRES: other != list.
int append_d_strings(d_strings* list, const d_strings* other);
// A new array of count heap copies (mem_strdup) of strings 0 .. count-1;
// null when the count is 0 or no memory. Caller frees each copy and the
// array with mem_free.
char** to_array_d_strings(const d_strings* list);
// A heap copy (reference count and owner 0, its own work string); null when
// no memory.
d_strings* clone_d_strings(const d_strings* list);
// Prints strings 0 .. count-1, one per line, on standard output.
void print_d_strings(const d_strings* list);
// The list as a table of fixed-size records: copies size bytes to offset
// index * size (the buffer grows to (2 * index + 2) * size when too small).
// A list used this way holds records only. 1, or 0 when it cannot grow.
// REQUIRES: size > 0.
int set_record_d_strings(d_strings* list, uint32_t index, const void* record, uint32_t size);

// ---- d_strings: binary forms ----
// u32 count N; u32 max index; u32 used U; N offsets (u32); u32 0; U bytes.
// Writers return 1, or 0 when the stream reported a write error.
int write_d_strings(FILE* stream, const d_strings* list);
// Reads that form into list (cleared first) or into a new new_d_strings(100)
// when list is null, and returns it. On truncated or inconsistent input
// raises code 0 and returns null (a given list is left empty; a new one is
// freed). Caller owns a new list.
d_strings* read_d_strings(d_strings* list, FILE* stream);
// The same layout written and read word by word (write_u32 / read_u32); the
// reader always makes a new list.
int write_packed_d_strings(const d_strings* list, FILE* stream);
d_strings* read_packed_d_strings(FILE* stream);
// The handle forms (count + 1 offsets moved as one block).
int write_vio_d_strings(const d_strings* list, vio_handle* handle);
d_strings* read_vio_d_strings(vio_handle* handle, d_strings* list);

// ---- d_strings2 ----

// Row count 0, rows of capacity n. Null when no memory. Free with
// free_d_strings2.
d_strings2* new_d_strings2(uint32_t n);
// Creates an absent row as new_d_strings(100), raises the row count to at
// least row + 1, then set_d_strings on the row. 1, or 0 when no memory.
int set_d_strings2(d_strings2* table, uint32_t row, uint32_t index, const char* text);
int set_compact_d_strings2(d_strings2* table, uint32_t row, uint32_t index, const char* text);
int set_record_d_strings2(d_strings2* table, uint32_t row, uint32_t index, const void* record,
                          uint32_t size);
// Null for an absent row; else the address of the row's string at index.
char* get_d_strings2(const d_strings2* table, uint32_t row, uint32_t index);
// Sets strings 0 .. n-1 of list from the row's strings (empty when the row
// is absent). 1, or 0 when no memory.
int copy_row_d_strings2(d_strings* list, const d_strings2* table, uint32_t row, uint32_t n);
void clear_d_strings2(d_strings2* table);
// Frees every row, the rows array and the record. Null allowed.
void free_d_strings2(d_strings2* table);
// u32 row count R; per row u32 1 and the row's d_strings form, or u32
// 100000000 for an absent row (a row is read only when the word is 1).
int write_d_strings2(FILE* stream, const d_strings2* table);
// Null after raising code 0 on truncated or inconsistent input.
d_strings2* read_d_strings2(FILE* stream);
// Row count, then every row's handle form without presence words (an
// absent row is written as an empty list).
int write_vio_d_strings2(const d_strings2* table, vio_handle* handle);
d_strings2* read_vio_d_strings2(vio_handle* handle);

// ---- static_d_strings ----

// Null when n is 0; otherwise strings 0 .. n-1 of list packed one after
// another (an absent string as a lone zero byte), reference count and owner
// 0. Null when no memory, or when the packed size exceeds 32 bits. Release
// with release_static_d_strings(s, 0).
static_d_strings* build_static_d_strings(uint32_t n, const d_strings* list);
// The string at index, or null when index is not below the count.
const char* get_static_d_strings(uint32_t index, const static_d_strings* s);
void release_static_d_strings(static_d_strings* s, int32_t owner);
// u32 type 9234323; u32 version 1; u32 count N; N offsets; u32 size S; S
// bytes. 1, or 0 on a write error.
int write_static_d_strings(FILE* stream, const static_d_strings* s);
// Raises code 0 "Incorrect file type (%u)\n" or "Unknown version (%u)\n" and
// returns null on a wrong header; raises code 0 and returns null on
// truncated or inconsistent input (an offset outside the bytes, bytes that
// do not end with a zero byte). Caller owns the result.
static_d_strings* read_static_d_strings(FILE* stream);
// Opens path, checks the file header (106, 9234323) and reads the object.
// Raises code 0 "%s: cannot open file\n" or "%s: unknown file type (%u)\n"
// and returns null.
static_d_strings* load_static_d_strings(const char* path);

#endif  // MVSTD_D_STRINGS_H
