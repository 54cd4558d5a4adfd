// A synthetic Word file for tests: a compound-file header and a FIB with
// the text boundaries and story lengths the Word reader reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

inline void put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// A compound file with the FIB at 2^exponent: main text "Hello\r" at
// F + 1024, footnote "note", header "head" (story lengths as nFib says).
inline std::string word_file(int exponent, uint32_t nfib, uint32_t flags = 0,
                             uint32_t ident = 0xA5EC) {
  const size_t f = size_t{1} << exponent;
  std::string b(f + 2048, '\0');
  b.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  b[30] = static_cast<char>(exponent);
  put16(b, f, ident);
  put16(b, f + 2, nfib);
  put16(b, f + 10, flags);
  const std::string main = "Hello \x93world\x94\r\x0C\x07\xE9", note = "note", head = "head";
  const uint32_t fc_min = 1024;
  put32(b, f + 24, fc_min);
  put32(b, f + 28, fc_min + static_cast<uint32_t>(main.size() + note.size() + head.size()));
  const size_t lengths_at = nfib >= 105 || nfib == 102 ? 76 : 48;
  put32(b, f + lengths_at, static_cast<uint32_t>(main.size()));
  put32(b, f + lengths_at + 4, static_cast<uint32_t>(note.size()));
  put32(b, f + lengths_at + 8, static_cast<uint32_t>(head.size()));
  b.replace(f + fc_min, main.size() + note.size() + head.size(), main + note + head);
  return b;
}

}  // namespace
