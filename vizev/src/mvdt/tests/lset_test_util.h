// Helpers shared by the integer-table tests: a temporary stream and a
// relocation harness that lays an image out at one address and wraps it at
// another.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mvstd/mmap_image.h"

namespace lset_test {

// An anonymous temporary stream opened "w+b"; removed when closed.
inline FILE* temp_stream() {
  FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  return f;
}

// Two 8-aligned buffers of `size` bytes. Laying an image out in one and
// moving it to the other relocates it up or down, depending on which of the
// two the allocator placed higher.
struct two_buffers {
  explicit two_buffers(uint64_t n) : a(n / 8 + 1), b(n / 8 + 1), size(n) {}
  char* first() { return reinterpret_cast<char*>(a.data()); }
  char* second() { return reinterpret_cast<char*>(b.data()); }
  std::vector<uint64_t> a, b;
  uint64_t size;
};

// Copies an image laid out at `from` to `to` and returns its relocation.
inline image_reloc move_image(const char* from, char* to, uint64_t size) {
  std::memcpy(to, from, size);
  std::memset(const_cast<char*>(from), 0xAB, size);  // the old place must not be read
  return make_image_reloc(to, size, reinterpret_cast<uint64_t>(from));
}

// Reads the whole stream into an 8-aligned buffer.
inline std::vector<uint64_t> slurp(FILE* f, uint64_t* size) {
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  std::vector<uint64_t> buf(static_cast<size_t>(n) / 8 + 1);
  EXPECT_EQ(std::fread(buf.data(), 1, static_cast<size_t>(n), f), static_cast<size_t>(n));
  *size = static_cast<uint64_t>(n);
  return buf;
}

}  // namespace lset_test
