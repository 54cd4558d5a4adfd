// Internal helpers shared by the sources of this folder: stream and image
// plumbing that every code body and image writer needs. Not part of the
// public interface.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"

namespace mvzp_detail {

// Current stream position for an image writer, or -1 when it is unknown or
// not a multiple of 8.
inline int64_t image_file_position(FILE* fp) {
  const long p = std::ftell(fp);
  if (p < 0 || (p & 7) != 0) return -1;
  return p;
}

// Writes n bytes then zero bytes up to a multiple of 8. Returns 1, or 0 on a
// write error.
inline int write_padded(FILE* fp, const void* p, uint64_t n) {
  static const char zeros[8] = {0};
  if (n != 0 && std::fwrite(p, 1, n, fp) != n) return 0;
  const uint64_t pad = align8(n) - n;
  if (pad != 0 && std::fwrite(zeros, 1, pad, fp) != pad) return 0;
  return 1;
}

// Copies n bytes to dst and zero-fills up to a multiple of 8; returns the
// padded length.
inline uint64_t copy_padded(char* dst, const void* p, uint64_t n) {
  if (n != 0) std::memcpy(dst, p, n);
  const uint64_t a = align8(n);
  if (a != n) std::memset(dst + n, 0, a - n);
  return a;
}

// A new record of type T from the pool, or the heap when pool is null.
template <class T>
T* new_image_record(plmr* pool) {
  void* p = pool ? plmr_alloc(pool, sizeof(T)) : mem_alloc(sizeof(T));
  return static_cast<T*>(p);
}

// Reads n bytes from r into a new zero-filled block of `alloc` bytes
// (alloc >= n, alloc >= 1). The block grows while data arrives, so a count
// that the stream cannot back never allocates more than about twice what is
// really there. Returns the block (caller frees with mem_free), or null when
// the stream ends first or memory ran out.
inline uint8_t* sr_read_block(stream_reader* r, uint64_t n, uint64_t alloc) {
  if (alloc < n) alloc = n;
  if (alloc == 0) alloc = 1;
  if (r->known_size && n > r->remaining) return nullptr;
  const uint64_t step0 = uint64_t{1} << 20;
  uint64_t cap = alloc <= step0 || r->known_size ? alloc : step0;
  uint8_t* buf = static_cast<uint8_t*>(mem_calloc(cap));
  if (buf == nullptr) return nullptr;
  uint64_t got = 0;
  for (;;) {
    const uint64_t want = (n < cap ? n : cap) - got;
    if (want != 0 && !sr_read_bytes(r, buf + got, static_cast<size_t>(want))) {
      mem_free(buf);
      return nullptr;
    }
    got += want;
    if (got == n && cap == alloc) return buf;
    const uint64_t ncap = got == n ? alloc : (cap * 2 < alloc ? cap * 2 : alloc);
    uint8_t* nb = static_cast<uint8_t*>(mem_realloc(buf, ncap));
    if (nb == nullptr) {
      mem_free(buf);
      return nullptr;
    }
    std::memset(nb + cap, 0, ncap - cap);
    buf = nb;
    cap = ncap;
  }
}

// Reads the "%d" numbers of a text file (to its end) into a heap array and
// stores their number in *n. Null when memory ran out. Caller frees with
// mem_free.
inline int32_t* read_numbers_file(FILE* file, size_t* n) {
  size_t cap = 1024, k = 0;
  int32_t* a = static_cast<int32_t*>(mem_alloc(cap * sizeof(int32_t)));
  if (a == nullptr) return nullptr;
  int x;
  while (std::fscanf(file, "%d", &x) == 1) {
    if (k == cap) {
      int32_t* b = static_cast<int32_t*>(mem_realloc(a, 2 * cap * sizeof(int32_t)));
      if (b == nullptr) {
        mem_free(a);
        return nullptr;
      }
      a = b;
      cap *= 2;
    }
    a[k++] = x;
  }
  *n = k;
  return a;
}

}  // namespace mvzp_detail
