// A case semantic of the letters A-Z and a few accented Latin-1 letters
// (É, È, Ç, À) from its text form. Header-only; tests only.
#pragma once

#include <cstdio>
#include <string>

#include "mvtkzo/case.h"

namespace vizev_testing {

inline case_semantic* latin1_semantic() {
  std::string text = "CASE_STANDARD\n";
  for (char c = 'A'; c <= 'Z'; ++c) text += std::string{c, static_cast<char>(c + 32)} + "\n";
  text += "Ee \xC9\xE9 \xC8\xE8\nCc \xC7\xE7\nAa \xC0\xE0\n";
  FILE* f = fmemopen(text.data(), text.size(), "r");
  case_semantic* cs = read_text_case_semantic(f);
  std::fclose(f);
  return cs;
}

}  // namespace vizev_testing
