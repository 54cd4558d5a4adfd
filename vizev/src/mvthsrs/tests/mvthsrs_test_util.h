// Helpers shared by the thesaurus tests. Header-only; tests only.
#pragma once

#include <cstdint>
#include <string>

namespace mvthsrs_test {

// The bytes with the little-endian word at `at` replaced by v.
inline std::string with_word(std::string bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return bytes;
}

// A table row of a refusal test: the word to change and the message raised.
struct refusal_row {
  size_t at;
  uint32_t value;
  const char* message;
};

}  // namespace mvthsrs_test
