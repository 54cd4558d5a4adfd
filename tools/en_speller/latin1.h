// The English speller works in ISO 8859-1; its tools read and write UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace en_speller {

// UTF-8 to ISO 8859-1. False when a character lies outside ISO 8859-1 or
// the text is not UTF-8.
inline bool to_latin1(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < in.size() &&
               (static_cast<unsigned char>(in[i + 1]) & 0xC0) == 0x80) {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (in[++i] & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

// ISO 8859-1 bytes to UTF-8.
inline void to_utf8(const char* in, size_t n, std::string& out) {
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

}  // namespace en_speller
