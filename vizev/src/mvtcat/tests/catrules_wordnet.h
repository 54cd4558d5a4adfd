// Category definitions from WordNet's lexicographer files (Debian
// wordnet-base): one category per lexicographer file, the words of its
// synsets as one-term lines. Tests and benchmarks only.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace catrules_wordnet {

struct category {
  int number;
  std::string name;
  std::vector<std::string> words;
};

// Every step-th distinct word of each lexicographer file, in file order
// (words with characters the definition syntax gives a meaning are left
// out). Empty when the data files are missing.
inline std::vector<category> categories(size_t step) {
  std::map<int, category> by_file;
  std::map<int, std::set<std::string>> seen;
  std::map<int, size_t> counter;
  for (const char* file : {"data.noun", "data.verb", "data.adj", "data.adv"}) {
    std::ifstream in(std::string("/usr/share/wordnet/") + file);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == ' ') continue;
      char word[512];
      int lex = 0;
      unsigned count = 0;
      int used = 0;
      if (std::sscanf(line.c_str(), "%*s %d %*s %x%n", &lex, &count, &used) != 2) continue;
      const char* p = line.c_str() + used;
      for (unsigned k = 0; k < count; k++) {
        int n = 0;
        if (std::sscanf(p, " %511s %*s%n", word, &n) != 1) break;
        p += n;
        std::string w = word;
        size_t paren = w.find('(');
        if (paren != std::string::npos) w.resize(paren);
        std::replace(w.begin(), w.end(), '_', ' ');
        if (w.empty() || w.find_first_of("\"*?:,()\\@^$") != std::string::npos) continue;
        if (!seen[lex].insert(w).second) continue;
        if (counter[lex]++ % step != 0) continue;
        category& c = by_file[lex];
        c.number = lex + 1;
        c.name = "lexfile_" + std::to_string(lex);
        c.words.push_back(w);
      }
    }
  }
  std::vector<category> out;
  for (auto& [lex, c] : by_file) out.push_back(c);
  return out;
}

// The definition file: one line "NUMBER:NAME:\"WORD\"" per word.
inline bool write_definitions(const std::string& path, const std::vector<category>& cats) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  for (const category& c : cats)
    for (const std::string& w : c.words)
      std::fprintf(f, "%d:%s:\"%s\"\n", c.number, c.name.c_str(), w.c_str());
  return std::fclose(f) == 0;
}

}  // namespace catrules_wordnet
