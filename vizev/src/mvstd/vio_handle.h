// Virtual I/O handles: one interface for writing and reading bytes whether
// they go to a standard I/O stream or to memory.
//
// A vio_handle is a small record of operations that its constructor fills.
// Two kinds exist: over a FILE (T_STDIO_VIO_HANDLE) and over a growable
// memory buffer (T_MEM_VIO_HANDLE); new_vio_handle builds further kinds from
// given operations. The document converters produce their text into memory
// handles and take it back with get_bytes_mem_vio_handle; the base types
// (d_string, d_int, d_strings) have handle forms of their binary layouts.
// Handles are closed with close_vio_handle only.
//
// Seek origins: 0 from the start, 1 from the END, 2 from the CURRENT
// position (the reverse of the standard library's SEEK_END/SEEK_CUR order).
//
// Failures: a null handle (or buffer) is reported as a warning (code 1)
// "Condition failed: %s" with the condition text, after which the operation
// returns the value its comment names. A kind without an operation gives 0
// (read, write, flush) or -1 (tell, seek, eof, getc) without a report.
// Memory for the memory kind comes from mem_alloc / mem_realloc (code 2 on
// failure). A memory handle holds less than 2 GiB: a write that would pass
// INT32_MAX bytes writes nothing and gives 0.
//
// Untrusted bytes: the little-endian readers here cannot tell the end from
// data (a byte past the end enters the value as -1); decoders of stored forms
// read through make_vio_stream_reader (mvstd/byte_reader.h), which knows the
// bytes remaining. The read_vio_ forms of the base types do so and refuse
// truncated or inconsistent input.
//
// Thread safety: a handle is used by one thread at a time.
#ifndef MVSTD_VIO_HANDLE_H
#define MVSTD_VIO_HANDLE_H

#include <cstdint>
#include <cstdio>

struct d_string;
struct d_int;

inline constexpr uint32_t T_STDIO_VIO_HANDLE = 5867290;
inline constexpr uint32_t T_MEM_VIO_HANDLE = 5867291;

// Operation slots of a kind.
using vio_close_fn = void (*)(void* impl);
using vio_tell_fn = int64_t (*)(void* impl);
using vio_seek_fn = int (*)(void* impl, int32_t offset, int origin);
using vio_eof_fn = int (*)(void* impl);
using vio_read_fn = int64_t (*)(void* impl, void* buffer, int64_t n);
using vio_write_fn = int64_t (*)(void* impl, const void* bytes, int64_t n);
using vio_flush_fn = int (*)(void* impl);

struct vio_handle {
  void* impl;            // the kind's own record
  uint32_t object_type;  // kind tag
  vio_close_fn close;    // releases impl
  vio_tell_fn tell;
  vio_seek_fn seek;    // 0 on success
  vio_eof_fn eof;      // nonzero at the end
  vio_read_fn read;    // bytes read
  vio_write_fn write;  // bytes written
  vio_flush_fn flush;
};

// Stream kind record.
struct stdio_vio_impl {
  FILE* fp;
  int32_t close_stream;  // nonzero: closing the handle closes fp
};

// Memory kind record.
struct mem_vio_impl {
  uint8_t* bytes;
  uint64_t capacity;  // bytes allocated
  int32_t size;       // bytes of content
  int32_t position;   // 0 <= position <= size
  int32_t owned;      // 1: the handle allocated bytes (frees them, accepts writes)
};

// ---- constructors: a new handle (close with close_vio_handle), or null ----

// A stream handle over fp. Null fp: warning "fp != NULL" and null.
vio_handle* impl_create_stdio_vio_handle(FILE* fp, int close_stream);
// Opens path with fopen(path, mode) and wraps it (closing the handle closes
// the stream). When the file cannot be opened: warning "fp != NULL", null.
vio_handle* open_stdio_vio_handle(const char* path, const char* mode);
// Wraps an open stream; the caller keeps the stream.
vio_handle* wrap_stdio_vio_handle(FILE* fp);
// An empty memory handle that owns its (not yet allocated) buffer.
vio_handle* new_mem_vio_handle();
// A memory handle over a copy of nbytes bytes, positioned at 0. Null bytes:
// warning "bytes != NULL"; nbytes 0: warning "nbytes != 0"; both null. Null
// also when no memory, or when nbytes is 2 GiB or more.
vio_handle* init_clone_mem_vio_handle(const void* bytes, uint64_t nbytes);
// With bytes non-null and n nonzero, a read-only handle over the caller's
// bytes in place (never written or freed by the handle; they must outlive
// it); otherwise new_mem_vio_handle(). Null when n is 2 GiB or more.
vio_handle* open_mem_vio_handle(const void* bytes, uint64_t n);
// A handle of a further kind; any slot may be null. Note the argument order
// (eof before tell and seek). Checks nothing and raises nothing; null only
// when no memory.
vio_handle* new_vio_handle(void* impl, uint32_t object_type, vio_close_fn close, vio_eof_fn eof,
                           vio_tell_fn tell, vio_seek_fn seek, vio_read_fn read, vio_write_fn write,
                           vio_flush_fn flush);

// ---- operations on any handle ----

// Calls the kind's close, then frees the handle. Null: warning only.
void close_vio_handle(vio_handle* h);
// The kind's result; -1 for a null handle (warning) or a kind without it.
int64_t tell_vio_handle(vio_handle* h);
int eof_vio_handle(vio_handle* h);
// Origin 0 start, 1 end, 2 current. 0 on success; -1 when refused, for a
// null handle (warning) or a kind without seek.
int seek_vio_handle(vio_handle* h, int32_t offset, int origin);
// Reads up to n bytes; the count read. 0 for a null handle or buffer (each
// with its warning), n <= 0 or a kind without read.
int64_t read_vio_handle(vio_handle* h, void* buffer, int64_t n);
// Writes n bytes (n == -1: the NUL-terminated length of bytes); the count
// written. 0 for a null handle (warning), null bytes, n == 0 or a kind
// without write.
int64_t write_vio_handle(vio_handle* h, const void* bytes, int64_t n);
// Writes text and a line feed; 1 when all were written, else 0. Null handle
// or text: warning and 0.
int puts_vio_handle(vio_handle* h, const char* text);
// The kind's result, 0 for a kind without flush; a null handle: warning, 1.
int flush_vio_handle(vio_handle* h);
// Formats with printf conventions and writes the text; the count written
// (0 when no memory).
int64_t printf_vio_handle(vio_handle* h, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Writes the low byte of c; 1 when written, else 0 (null handle: warning).
int putc_vio_handle(vio_handle* h, int c);
// The next byte (0..255), or -1 at the end, for a kind without read, or for
// a null handle (warning).
int getc_vio_handle(vio_handle* h);

// ---- little-endian values ----
// Writers return 1 (write_double_vio_handle: 1 only when all 8 bytes were
// written). Readers take a byte past the end as -1 into the value.
int write_u8_vio_handle(vio_handle* h, uint32_t v);
int write_u16_vio_handle(vio_handle* h, uint32_t v);
int write_u32_vio_handle(vio_handle* h, uint32_t v);
int write_u64_vio_handle(vio_handle* h, uint64_t v);
int write_double_vio_handle(vio_handle* h, double v);
uint32_t read_u8_vio_handle(vio_handle* h);
uint32_t read_u16_vio_handle(vio_handle* h);
uint32_t read_u32_vio_handle(vio_handle* h);
uint64_t read_u64_vio_handle(vio_handle* h);
double read_double_vio_handle(vio_handle* h);
// n values; writers return 1 when all bytes were written, readers the number
// of whole values read.
int write_u16_array_vio_handle(vio_handle* h, const uint16_t* values, uint32_t n);
int64_t read_u16_array_vio_handle(vio_handle* h, uint16_t* values, uint32_t n);
int write_u32_array_vio_handle(vio_handle* h, const uint32_t* values, uint32_t n);
int64_t read_u32_array_vio_handle(vio_handle* h, uint32_t* values, uint32_t n);
int write_ptr_array_vio_handle(vio_handle* h, void* const* values, uint32_t n);
int64_t read_ptr_array_vio_handle(vio_handle* h, void** values, uint32_t n);

// ---- memory handles ----
// Sets *nbytes to 0, then for a memory handle to its size, and returns its
// buffer (the handle's; valid until the handle is closed or written again).
// Any other kind: warning "wrapper_handle->object_type == T_MEM_VIO_HANDLE"
// and null.
uint8_t* get_bytes_mem_vio_handle(vio_handle* wrapper_handle, uint64_t* nbytes);

// ---- binary forms of base types through a handle ----
// Same layouts as their stream forms (write_d_string, write_d_int,
// write_d_strings). Writers return 1, or 0 when a write fell short.
// Readers fill the given object (or a new one when it is null) and return
// it; on truncated or inconsistent input they raise code 0 (the message names
// the type) and return null, leaving a given object valid. A new object is
// owned by the caller.
int write_vio_d_string(const d_string* s, vio_handle* h);
d_string* read_vio_d_string(vio_handle* h, d_string* s);
int write_vio_d_int(vio_handle* h, const d_int* a);
d_int* read_vio_d_int(vio_handle* h, d_int* a);
// The handle forms of d_strings and d_strings2 are declared in
// mvstd/d_strings.h.

#endif  // MVSTD_VIO_HANDLE_H
