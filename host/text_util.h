// Small text helpers that the host's files share: case folding of names and
// trimming of blank-padded fields.
//
// Case folding goes through the C library's toupper in the current locale.
// The qel program never sets a locale, so it folds ASCII letters only and
// leaves every other byte as it is.
//
// Thread-safety: pure functions, safe from any thread.
#ifndef QEL_TEXT_UTIL_H
#define QEL_TEXT_UTIL_H

#include <cctype>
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
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Returns s without its trailing blanks and NUL bytes: a name field that a
// module may pad with either.
inline std::string_view trim_right_blanks_nuls(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

}  // namespace qel

#endif  // QEL_TEXT_UTIL_H
