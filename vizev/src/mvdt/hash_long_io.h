// Internal to the hash_long family: one word source over a stream or a byte
// range, so that the stream and memory readers share one decoder. Not part
// of the public interface.
#pragma once

#include <cstdint>

#include "mvstd/byte_reader.h"

struct hash_long;

struct hash_long_words {
  stream_reader* sr;  // the source when reading a stream
  byte_reader* br;    // the source when reading memory
  bool read(uint32_t* v) { return sr ? sr_read_u32(sr, v) : br_read_u32(br, v); }
  bool fits(uint64_t count, size_t size) {
    return sr ? sr_check_count(sr, count, size) : br_check_count(br, count, size);
  }
};

// Decodes a hash_long file form (magic included) from `in`.
hash_long* read_hash_long_words(hash_long_words& in);
