// Small text helpers that the host's files share: case folding of names,
// trimming of blank-padded fields and reading a whole text file.
//
// Case folding goes through the C library's toupper in the current locale.
// The qel program never sets a locale, so it folds ASCII letters only and
// leaves every other byte as it is.
//
// Thread-safety: pure functions, safe from any thread.
#ifndef QEL_TEXT_UTIL_H
#define QEL_TEXT_UTIL_H

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace qel {

// Returns s with every letter upper case.
inline std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return r;
}

// Returns s without its trailing blanks (' ' only): the padding of a
// fixed-width character value or name.
inline std::string_view trim_right_blanks(std::string_view s) {
  // Values are often padded far beyond their text (a wide variable): eight
  // blanks at a time first.
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  size_t n = s.size();
  while (n >= 8) {
    uint64_t word;
    memcpy(&word, s.data() + n - 8, 8);
    if (word != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

// Returns s without its trailing blanks and NUL bytes: a name field that a
// module may pad with either.
inline std::string_view trim_right_blanks_nuls(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Reads the whole file at path into out (replacing its content). Returns
// false, with out unspecified, when the file cannot be opened or a read
// fails (a directory, a device error).
inline bool read_whole_file(const std::string& path, std::string& out) {
  out.clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !ferror(f);
  return fclose(f) == 0 && ok;
}

}  // namespace qel

#endif  // QEL_TEXT_UTIL_H
