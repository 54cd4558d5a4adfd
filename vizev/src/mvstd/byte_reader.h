// Bounded readers for untrusted bytes.
//
// Every decoder of a stored format reads through one of two readers that know
// how many bytes remain, so that no length, count or offset taken from the
// data can make it read past the end or allocate more than the data could
// describe:
// - byte_reader {pos, end}: bytes in memory (a mapped image, a buffer);
// - stream_reader: a FILE* or a vio_handle, with the bytes remaining known
//   where the source can tell (regular files, memory handles) and a fixed
//   allocation budget where it cannot (pipes, sockets) that grows with the
//   bytes actually read, so that a few bytes never buy a large allocation.
//
// Both decode the engine's little-endian words, the u32/u64 long-size
// convention (BIN_ABSENT then a u64), raw byte runs and prefix varints
// (mvstd/varint.h). Every operation returns 1 on success and 0 when the data
// ends first; the varint readers return a br_status that tells out-of-data
// from overflow. A failed read consumes nothing it reports (the memory reader
// leaves pos unchanged) and sets the reader's `failed` flag, so a decoder may
// run a sequence of reads and test the flag once at the end. A stream reader
// whose size is unknown stops at its first failed read: every later read
// fails at once without touching the source, so a loop driven by a count
// from the data costs no I/O after the data has ended (where the size is
// known, a read beyond the remainder fails at once anyway).
//
// Readers raise nothing: the caller turns a failure into its own message
// ("Incorrect file type", "Unknown version", a truncated-file report) and its
// documented null result.
//
// Thread safety: a reader is a small value used by one thread; it keeps no
// global state.
#ifndef MVSTD_BYTE_READER_H
#define MVSTD_BYTE_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct vio_handle;

enum br_status : int {
  BR_OK = 0,           // value decoded
  BR_OUT_OF_DATA = 1,  // the data ended before the value was complete
  BR_OVERFLOW = 2,     // the value does not fit the requested width
};

// ---- memory ----
struct byte_reader {
  const uint8_t* pos;  // next byte to read
  const uint8_t* end;  // one past the last readable byte
  int failed;          // set by the first read that failed
};

// A reader over n bytes at p. REQUIRES: p != nullptr or n == 0.
byte_reader make_byte_reader(const void* p, size_t n);
// Bytes left to read.
inline size_t br_remaining(const byte_reader* r) { return static_cast<size_t>(r->end - r->pos); }
// 1 when every byte has been consumed (callers refuse trailing junk with it).
inline int br_at_end(const byte_reader* r) { return r->pos == r->end; }

int br_read_u8(byte_reader* r, uint8_t* v);
int br_read_u16(byte_reader* r, uint16_t* v);
int br_read_u32(byte_reader* r, uint32_t* v);
int br_read_u64(byte_reader* r, uint64_t* v);
int br_read_float(byte_reader* r, float* v);
int br_read_double(byte_reader* r, double* v);
// Reads a size written by write_long_size (u32, or BIN_ABSENT then u64).
int br_read_long_size(byte_reader* r, uint64_t* v);
// Copies n bytes to dst. REQUIRES: dst != nullptr or n == 0.
int br_read_bytes(byte_reader* r, void* dst, size_t n);
// Skips n bytes.
int br_skip(byte_reader* r, size_t n);
// Returns the address of the next n bytes in place and consumes them, or null
// (nothing consumed) when fewer remain.
const uint8_t* br_take(byte_reader* r, size_t n);
// 1 when `count` records of at least min_record_size bytes each can still be
// present; the check callers make before allocating for a count read from
// the data. A min_record_size of 0 is treated as 1.
int br_check_count(byte_reader* r, uint64_t count, size_t min_record_size);

// Prefix varints. The 32-bit reader refuses (BR_OVERFLOW) a code whose value
// exceeds 32 bits, including the 5-byte forms F1..F7 that decode_varint reads
// leniently; the 64-bit reader never overflows. On any failure nothing is
// consumed and *v is unchanged.
br_status br_read_varint(byte_reader* r, uint32_t* v);
br_status br_read_varint64(byte_reader* r, uint64_t* v);

// ---- streams ----
// Bytes a stream_reader lets a caller allocate for when the source cannot
// tell its size (pipes, fmemopen streams) before it has read anything; the
// allowance then grows by the bytes read so far. Callers that must accept
// larger objects from such sources grow as they read.
inline constexpr uint64_t SR_UNKNOWN_BUDGET = uint64_t{4} << 20;

struct stream_reader {
  FILE* fp;            // the source when reading a stream, else null
  vio_handle* vio;     // the source when reading a handle, else null
  uint64_t remaining;  // bytes left when known_size is set
  int known_size;      // 1 when `remaining` is exact
  int failed;          // set by the first read that failed; later reads fail
  uint64_t seen;       // bytes read so far
};

// A reader over fp from its current position; the bytes remaining are the
// file's size less the position when fp is a seekable regular file.
stream_reader make_stream_reader(FILE* fp);
// A reader over a handle from its current position; memory handles know
// their size, stream handles as make_stream_reader.
stream_reader make_vio_stream_reader(vio_handle* h);

// Bytes left when known, else SR_UNKNOWN_BUDGET plus the bytes read so far.
uint64_t sr_remaining(const stream_reader* r);
int sr_read_u8(stream_reader* r, uint8_t* v);
int sr_read_u16(stream_reader* r, uint16_t* v);
int sr_read_u32(stream_reader* r, uint32_t* v);
int sr_read_u64(stream_reader* r, uint64_t* v);
int sr_read_float(stream_reader* r, float* v);
int sr_read_double(stream_reader* r, double* v);
int sr_read_long_size(stream_reader* r, uint64_t* v);
// Reads exactly n bytes into dst (1), or fails (0) when the source ends
// first; a failed read may have consumed part of the bytes.
int sr_read_bytes(stream_reader* r, void* dst, size_t n);
int sr_skip(stream_reader* r, size_t n);
// As br_check_count against sr_remaining.
int sr_check_count(stream_reader* r, uint64_t count, size_t min_record_size);
// Read n little-endian words into dst (1), or fail (0) without reading when
// n words cannot be present (sr_check_count) or when the source ends first
// (dst then holds a part of the words). REQUIRES: dst != nullptr or n == 0.
int sr_read_u16_array(stream_reader* r, uint16_t* dst, size_t n);
int sr_read_u32_array(stream_reader* r, uint32_t* dst, size_t n);
br_status sr_read_varint(stream_reader* r, uint32_t* v);
br_status sr_read_varint64(stream_reader* r, uint64_t* v);

// A reader of sections that other readers interleave with (an object read
// through its own reader between two words): each call starts a fresh
// stream reader at the stream's position, and the first failed read makes
// every later call fail (ok stays false).
struct sticky_file_reader {
  FILE* f;
  bool ok = true;

  // The next word (0 once a read failed).
  uint32_t u32() {
    uint32_t v = 0;
    if (!ok) return 0;
    stream_reader r = make_stream_reader(f);
    if (!sr_read_u32(&r, &v)) ok = false;
    return v;
  }
  // True when the stream can still hold n records of at least `width` bytes.
  bool fits(uint64_t n, size_t width) {
    if (!ok) return false;
    stream_reader r = make_stream_reader(f);
    if (!sr_check_count(&r, n, width)) ok = false;
    return ok;
  }
  // Reads exactly n bytes into dst.
  bool bytes(void* dst, size_t n) {
    if (!ok || n == 0) return ok;
    stream_reader r = make_stream_reader(f);
    if (!sr_read_bytes(&r, dst, n)) ok = false;
    return ok;
  }
};

#endif  // MVSTD_BYTE_READER_H
