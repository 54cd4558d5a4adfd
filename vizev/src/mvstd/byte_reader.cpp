// Bounded readers over memory, streams and virtual I/O handles.
#include "mvstd/byte_reader.h"

#include <sys/stat.h>

#include <bit>
#include <cstring>

#include "mvstd/bin_io.h"
#include "mvstd/varint.h"
#include "mvstd/vio_handle.h"

namespace {

// Works on either reader type, and its 0 result lets a caller set the flag and report failure in
// one return statement.
template <class R>
int fail(R* r) {
  r->failed = 1;
  return 0;
}

// Divides the remaining bytes rather than multiplying the count, so a huge count from the data
// cannot overflow and pass. With 10 bytes left and 4-byte records, 10 / 4 gives 2: a count of 2
// passes and 3 is refused. A record size of 0 becomes 1, which also avoids dividing by zero.
int checked_capacity(uint64_t remaining, uint64_t count, size_t min_record_size) {
  const uint64_t m = min_record_size == 0 ? 1 : min_record_size;
  return count <= remaining / m ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Memory

byte_reader make_byte_reader(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // For a null pointer both ends are null and n is ignored, so the reader is simply empty and no
  // arithmetic is done on null.
  return byte_reader{b, b == nullptr ? b : b + n, 0};
}

const uint8_t* br_take(byte_reader* r, size_t n) {
  // Compares sizes instead of forming pos + n, which for a large n would point outside the buffer
  // before any test could be made.
  if (br_remaining(r) < n) {
    fail(r);
    return nullptr;
  }
  const uint8_t* p = r->pos;
  r->pos += n;
  return p;
}

// A reader over null hands back its null position even for a successful take of 0 bytes, so n == 0
// has to be accepted separately.
int br_skip(byte_reader* r, size_t n) { return br_take(r, n) != nullptr || n == 0 ? 1 : 0; }

int br_read_bytes(byte_reader* r, void* dst, size_t n) {
  if (n == 0) return 1;
  const uint8_t* p = br_take(r, n);
  if (p == nullptr) return 0;
  std::memcpy(dst, p, n);
  return 1;
}

int br_read_u8(byte_reader* r, uint8_t* v) {
  const uint8_t* p = br_take(r, 1);
  if (p == nullptr) return 0;
  *v = *p;
  return 1;
}

int br_read_u16(byte_reader* r, uint16_t* v) {
  const uint8_t* p = br_take(r, 2);
  if (p == nullptr) return 0;
  *v = static_cast<uint16_t>(load_le(p, 2));
  return 1;
}

int br_read_u32(byte_reader* r, uint32_t* v) {
  const uint8_t* p = br_take(r, 4);
  if (p == nullptr) return 0;
  *v = static_cast<uint32_t>(load_le(p, 4));
  return 1;
}

int br_read_u64(byte_reader* r, uint64_t* v) {
  const uint8_t* p = br_take(r, 8);
  if (p == nullptr) return 0;
  *v = load_le(p, 8);
  return 1;
}

int br_read_float(byte_reader* r, float* v) {
  uint32_t w;
  if (!br_read_u32(r, &w)) return 0;
  std::memcpy(v, &w, sizeof *v);
  return 1;
}

int br_read_double(byte_reader* r, double* v) {
  uint64_t w;
  if (!br_read_u64(r, &w)) return 0;
  std::memcpy(v, &w, sizeof *v);
  return 1;
}

int br_read_long_size(byte_reader* r, uint64_t* v) {
  // The marker and the u64 are two separate reads, so the start is kept to undo the first. With
  // the marker followed by only 3 bytes, the u32 read succeeds, the u64 read fails, and pos goes
  // back to the marker while failed stays set.
  const byte_reader saved = *r;
  uint32_t w;
  if (!br_read_u32(r, &w)) return 0;
  if (w != BIN_ABSENT) {
    *v = w;
    return 1;
  }
  uint64_t big;
  if (!br_read_u64(r, &big)) {
    r->pos = saved.pos;
    return 0;
  }
  *v = big;
  return 1;
}

int br_check_count(byte_reader* r, uint64_t count, size_t min_record_size) {
  if (checked_capacity(br_remaining(r), count, min_record_size)) return 1;
  return fail(r);
}

namespace {

// The value of the code at p whose first byte c is 0x80 or more, from nine
// readable bytes: the eight after the first are loaded at once and the
// payload taken from their top. Gives decode_varint64's value.
inline uint64_t decode_long_varint64(const uint8_t* p, uint32_t c, int n) {
  uint64_t w;
  std::memcpy(&w, p + 1, sizeof w);
  // The first payload byte is the most significant, so a little-endian load must be reversed
  // before the shifts below.
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  // A nine-byte code starts with 0xFF, which holds no value bits; the eight loaded bytes are the
  // whole value.
  if (n == VARINT64_MAX_BYTES) return w;
  // Keeps the value bits below the length prefix. For 81 05, n is 2 and the mask 0x3F, so high is
  // 1; shifted by 8 it gives 256, and w >> 56 adds the 5, making 261.
  const uint64_t high = c & (0xFFu >> n);
  return (high << (8 * (n - 1))) | (w >> (8 * (VARINT64_MAX_BYTES - n)));
}

}  // namespace

br_status br_read_varint64(byte_reader* r, uint64_t* v) {
  const size_t left = br_remaining(r);
  if (left != 0 && *r->pos < 0x80) {  // one-byte values: the common case
    *v = *r->pos++;
    return BR_OK;
  }
  if (left >= static_cast<size_t>(VARINT64_MAX_BYTES)) {  // every code fits: no length check
    const uint32_t c = *r->pos;
    // The leading one bits of the first byte count the bytes that follow: 0x80 to 0xBF have one,
    // so n is 2, and 0xFF has eight, so n is 9.
    const int n = std::countl_one(static_cast<uint8_t>(c)) + 1;
    *v = decode_long_varint64(r->pos, c, n);
    r->pos += n;
    return BR_OK;
  }
  // Near the end the length must be checked before decoding. The test for 0 comes first because
  // the length is taken from *r->pos, which is not readable at the end.
  if (left == 0 || left < static_cast<size_t>(varint64_length(*r->pos))) {
    fail(r);
    return BR_OUT_OF_DATA;
  }
  r->pos += decode_varint64(v, r->pos);
  return BR_OK;
}

br_status br_read_varint(byte_reader* r, uint32_t* v) {
  if (r->pos != r->end && *r->pos < 0x80) {
    *v = *r->pos++;
    return BR_OK;
  }
  const uint8_t* start = r->pos;
  uint64_t wide;
  const br_status st = br_read_varint64(r, &wide);
  if (st != BR_OK) return st;
  if (wide > UINT32_MAX) {
    // The 64-bit read succeeded and moved pos past the code, so the position is put back by hand
    // to keep the rule that a failure consumes nothing.
    r->pos = start;
    r->failed = 1;
    return BR_OVERFLOW;
  }
  *v = static_cast<uint32_t>(wide);
  return BR_OK;
}

// ---------------------------------------------------------------------------
// Streams and handles

stream_reader make_stream_reader(FILE* fp) {
  stream_reader r{fp, nullptr, 0, 0, 0, 0};
  if (fp == nullptr) return r;
  struct stat st;
  const int fd = fileno(fp);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const long pos = ftell(fp);
    if (pos >= 0) {
      const uint64_t size = static_cast<uint64_t>(st.st_size);
      // A position beyond the end, such as 120 in a file of 100 bytes, gives 0 instead of wrapping
      // to a huge remainder.
      r.remaining = static_cast<uint64_t>(pos) <= size ? size - static_cast<uint64_t>(pos) : 0;
      r.known_size = 1;
    }
  }
  return r;
}

stream_reader make_vio_stream_reader(vio_handle* h) {
  stream_reader r{nullptr, h, 0, 0, 0, 0};
  if (h == nullptr) return r;
  if (h->object_type == T_MEM_VIO_HANDLE && h->impl != nullptr) {
    const mem_vio_impl* m = static_cast<const mem_vio_impl*>(h->impl);
    r.remaining = static_cast<uint64_t>(m->size - m->position);
    r.known_size = 1;
  } else if (h->object_type == T_STDIO_VIO_HANDLE && h->impl != nullptr) {
    // Only the size is borrowed from this temporary reader. The result keeps fp null, so its reads
    // still go through the handle.
    const stream_reader s = make_stream_reader(static_cast<stdio_vio_impl*>(h->impl)->fp);
    r.remaining = s.remaining;
    r.known_size = s.known_size;
  }
  return r;
}

uint64_t sr_remaining(const stream_reader* r) {
  return r->known_size ? r->remaining : SR_UNKNOWN_BUDGET + r->seen;
}

namespace {

// Reads exactly n bytes from the source; fails without reading when the
// known remainder is too short.
int sr_raw(stream_reader* r, void* dst, size_t n) {
  if (n == 0) return 1;
  // Where the size is unknown a failed read means the source has ended:
  // nothing more is read. (Where it is known, the remainder refuses at once.)
  if (r->failed && !r->known_size) return 0;
  if (r->known_size && n > r->remaining) return fail(r);
  uint64_t got = 0;
  if (r->fp != nullptr) {
    got = fread_big(dst, 1, n, r->fp);
  } else if (r->vio != nullptr) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    // A handle may deliver fewer bytes than asked, so reading goes on until n are in; 0 or a
    // negative result ends it.
    while (got < n) {
      const int64_t k = read_vio_handle(r->vio, p + got, static_cast<int64_t>(n - got));
      if (k <= 0) break;
      got += static_cast<uint64_t>(k);
    }
  }
  if (r->known_size) r->remaining -= got < r->remaining ? got : r->remaining;
  // Bytes of a short read count too, since they have left the source even though the call fails.
  r->seen += got;
  if (got < n) return fail(r);
  return 1;
}

}  // namespace

int sr_read_bytes(stream_reader* r, void* dst, size_t n) { return sr_raw(r, dst, n); }

int sr_skip(stream_reader* r, size_t n) {
  // Skipping reads and drops the bytes instead of seeking, so it works on pipes and keeps the
  // counters right. Skipping 10000 bytes takes reads of 4096, 4096 and 1808.
  uint8_t scratch[4096];
  while (n > 0) {
    const size_t k = n < sizeof scratch ? n : sizeof scratch;
    if (!sr_raw(r, scratch, k)) return 0;
    n -= k;
  }
  return 1;
}

int sr_read_u8(stream_reader* r, uint8_t* v) { return sr_raw(r, v, 1); }

int sr_read_u16(stream_reader* r, uint16_t* v) {
  uint8_t b[2];
  if (!sr_raw(r, b, 2)) return 0;
  *v = static_cast<uint16_t>(load_le(b, 2));
  return 1;
}

int sr_read_u32(stream_reader* r, uint32_t* v) {
  uint8_t b[4];
  if (!sr_raw(r, b, 4)) return 0;
  *v = static_cast<uint32_t>(load_le(b, 4));
  return 1;
}

int sr_read_u64(stream_reader* r, uint64_t* v) {
  uint8_t b[8];
  if (!sr_raw(r, b, 8)) return 0;
  *v = load_le(b, 8);
  return 1;
}

int sr_read_float(stream_reader* r, float* v) {
  uint32_t w;
  if (!sr_read_u32(r, &w)) return 0;
  std::memcpy(v, &w, sizeof *v);
  return 1;
}

int sr_read_double(stream_reader* r, double* v) {
  uint64_t w;
  if (!sr_read_u64(r, &w)) return 0;
  std::memcpy(v, &w, sizeof *v);
  return 1;
}

int sr_read_long_size(stream_reader* r, uint64_t* v) {
  uint32_t w;
  if (!sr_read_u32(r, &w)) return 0;
  if (w != BIN_ABSENT) {
    *v = w;
    return 1;
  }
  // Unlike the memory reader, a failure here cannot give the marker back: its four bytes stay
  // consumed.
  return sr_read_u64(r, v);
}

int sr_check_count(stream_reader* r, uint64_t count, size_t min_record_size) {
  if (checked_capacity(sr_remaining(r), count, min_record_size)) return 1;
  return fail(r);
}

namespace {

// Reads n words of `width` bytes through a small buffer and decodes each.
template <class T>
int sr_read_words(stream_reader* r, T* dst, size_t n) {
  constexpr size_t width = sizeof(T);
  // Refuses an impossible count before dst is touched: 30 u32 words against 100 known bytes fail,
  // as 100 / 4 is 25. With an unknown size the budget is the limit, even if the source could
  // deliver more.
  if (!sr_check_count(r, n, width)) return 0;
  uint8_t chunk[4096];
  constexpr size_t per = sizeof chunk / width;
  while (n > 0) {
    const size_t k = n < per ? n : per;
    if (!sr_raw(r, chunk, k * width)) return 0;
    for (size_t i = 0; i < k; ++i) dst[i] = static_cast<T>(load_le(chunk + i * width, width));
    dst += k;
    n -= k;
  }
  return 1;
}

}  // namespace

int sr_read_u16_array(stream_reader* r, uint16_t* dst, size_t n) {
  return sr_read_words(r, dst, n);
}

int sr_read_u32_array(stream_reader* r, uint32_t* dst, size_t n) {
  return sr_read_words(r, dst, n);
}

br_status sr_read_varint64(stream_reader* r, uint64_t* v) {
  uint8_t b[VARINT64_MAX_BYTES];
  // The first byte is read alone because it tells how many follow, and a stream cannot return
  // bytes read too far. For a one-byte code the second read asks for 0 bytes and succeeds.
  if (!sr_raw(r, b, 1)) return BR_OUT_OF_DATA;
  const int n = varint64_length(b[0]);
  if (!sr_raw(r, b + 1, static_cast<size_t>(n - 1))) return BR_OUT_OF_DATA;
  decode_varint64(v, b);
  return BR_OK;
}

br_status sr_read_varint(stream_reader* r, uint32_t* v) {
  uint64_t wide;
  const br_status st = sr_read_varint64(r, &wide);
  if (st != BR_OK) return st;
  if (wide > UINT32_MAX) {
    // The code's bytes stay consumed. With an unknown size the flag also stops every later read of
    // at least one byte.
    r->failed = 1;
    return BR_OVERFLOW;
  }
  *v = static_cast<uint32_t>(wide);
  return BR_OK;
}
