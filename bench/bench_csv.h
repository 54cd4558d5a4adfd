// The text column of the shared corpora (CSV with columns id,text, one
// header row, fields quoted with "" for a quote, CRLF line ends).
// Header-only; benchmark code only.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench_csv {

// The texts in file order; a line end inside a quoted text is kept.
inline std::vector<std::string> read_texts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string all = ss.str();
  std::vector<std::string> texts;
  size_t i = all.find('\n');
  if (i == std::string::npos) return texts;
  ++i;
  while (i < all.size()) {
    while (i < all.size() && all[i] != ',' && all[i] != '\n') ++i;
    if (i >= all.size() || all[i] == '\n') {
      ++i;
      continue;
    }
    ++i;
    std::string t;
    if (i < all.size() && all[i] == '"') {
      ++i;
      while (i < all.size()) {
        if (all[i] == '"') {
          if (i + 1 < all.size() && all[i + 1] == '"') {
            t.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        t.push_back(all[i++]);
      }
    }
    while (i < all.size() && all[i] != '\n' && all[i] != '\r') t.push_back(all[i++]);
    while (i < all.size() && all[i] != '\n') ++i;
    ++i;
    texts.push_back(std::move(t));
  }
  return texts;
}

}  // namespace bench_csv
