// English text for the tokenizing benchmarks: the licence texts of
// /usr/share/common-licenses, or generated words and punctuation when the
// folder is missing. Header-only; benchmark code only.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace bench_text {

// The licence texts concatenated (about 1 MB of generated text without
// them); NUL bytes become blanks.
inline std::string licence_text() {
  std::string base;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      base.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  if (base.empty()) {
    std::mt19937 rng(3);
    const char* punct[] = {" ", " ", " ", ", ", ". ", "\n"};
    while (base.size() < (1u << 20)) {
      for (int n = 2 + static_cast<int>(rng() % 8); n > 0; --n)
        base += static_cast<char>('a' + rng() % 26);
      base += punct[rng() % 6];
    }
  }
  for (char& c : base)
    if (c == '\0') c = ' ';
  return base;
}

// en-large.csv of the folder VIZEV_CORPUS_DIR names, else the licence
// texts.
inline std::string corpus_text() {
  if (const char* dir = std::getenv("VIZEV_CORPUS_DIR")) {
    std::ifstream in(std::string(dir) + "/en-large.csv", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!s.empty()) return s;
  }
  return licence_text();
}

}  // namespace bench_text
