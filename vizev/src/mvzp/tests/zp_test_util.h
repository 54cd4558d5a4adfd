// Shared helpers of this folder's tests: a private temporary directory,
// stream round trips and image relocation at a different address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mvstd/mmap_image.h"
#include "testing/temp_dir.h"

namespace zp_test {

// A directory under $TMPDIR (or /tmp) removed with its files at the end.
class temp_dir {
 public:
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  vizev_testing::temp_dir dir_{"mvzp_test"};
  std::string path_ = dir_.dir();
};

// A temporary stream (regular file, so readers know its size).
struct temp_stream {
  FILE* f = std::tmpfile();
  ~temp_stream() {
    if (f) std::fclose(f);
  }
};

// Bytes of a stream from its start.
inline std::vector<uint8_t> stream_bytes(FILE* f) {
  std::vector<uint8_t> out;
  std::fflush(f);
  std::rewind(f);
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
  return out;
}

// A fresh stream holding the given bytes, positioned at the start.
inline FILE* stream_of(const std::vector<uint8_t>& bytes) {
  FILE* f = std::tmpfile();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// An 8-aligned buffer that an image is copied into to map it elsewhere.
struct image_buffer {
  std::vector<uint64_t> words;
  explicit image_buffer(uint64_t bytes) : words(bytes / 8 + 1, 0) {}
  char* data() { return reinterpret_cast<char*>(words.data()); }
};

// Copies an image laid out at `from` (base address `base`) to a new buffer
// and returns its reloc; the buffer keeps the bytes alive.
inline image_reloc move_image(const void* from, uint64_t size, uint64_t base, image_buffer* to) {
  std::memcpy(to->data(), from, size);
  return make_image_reloc(to->data(), size, base);
}

inline std::vector<int32_t> random_values(size_t n, uint32_t seed, int32_t lo, int32_t hi) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int32_t> d(lo, hi);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = d(g);
  return v;
}

}  // namespace zp_test
