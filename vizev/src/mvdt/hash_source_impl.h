// The word sources of the open tables' readers (internal to hash_long and
// hash_string): one decoder per table reads its file form from a stream or
// from memory through either source, never past the bytes that remain.
#ifndef MVDT_HASH_SOURCE_IMPL_H
#define MVDT_HASH_SOURCE_IMPL_H

#include <cstddef>
#include <cstdint>

#include "mvstd/byte_reader.h"

namespace hash_source {

struct memory {
  byte_reader r;
  bool u32(uint32_t* v) { return br_read_u32(&r, v); }
  bool bytes(void* d, size_t n) { return br_read_bytes(&r, d, n); }
  bool fits(uint64_t count, size_t size) { return br_check_count(&r, count, size); }
};

struct stream {
  stream_reader r;
  bool u32(uint32_t* v) { return sr_read_u32(&r, v); }
  bool bytes(void* d, size_t n) { return sr_read_bytes(&r, d, n); }
  bool fits(uint64_t count, size_t size) { return sr_check_count(&r, count, size); }
};

}  // namespace hash_source

#endif  // MVDT_HASH_SOURCE_IMPL_H
