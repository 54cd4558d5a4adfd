// Term lists from WordNet and texts from CSV corpora for the term matcher's
// differential test and benchmark. Header-only; test and benchmark code.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace catmatch_corpus {

// The lemmas of a WordNet index file (/usr/share/wordnet/index.noun ...),
// "_" made a blank, keeping only lemmas of lowercase ASCII letters and
// blanks and having at least min_senses senses (the third field; common
// words have many); every `step`-th one from `first`, at most `limit`.
inline std::vector<std::string> wordnet_lemmas(const std::string& path, size_t step, size_t first,
                                               size_t limit, int min_senses = 0) {
  std::vector<std::string> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  std::string line;
  size_t n = 0;
  for (int c = 0; c != EOF && out.size() < limit;) {
    line.clear();
    while ((c = fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (line.empty() || line[0] == ' ') continue;  // the licence header
    std::string lemma = line.substr(0, line.find(' '));
    bool ok = !lemma.empty();
    for (char& ch : lemma) {
      if (ch == '_') ch = ' ';
      ok = ok && (ch == ' ' || (ch >= 'a' && ch <= 'z'));
    }
    if (min_senses > 0) {
      const size_t third = line.find(' ', line.find(' ') + 1);
      ok = ok && third != std::string::npos && atoi(line.c_str() + third + 1) >= min_senses;
    }
    if (!ok || n++ % step != first % step) continue;
    out.push_back(lemma);
  }
  fclose(f);
  return out;
}

// The last field of every record of a CSV file with a header line (quoted
// fields with doubled quotes, line ends inside quotes kept); at most limit.
inline std::vector<std::string> csv_texts(const std::string& path, size_t limit) {
  std::vector<std::string> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  std::string field;
  bool quoted = false, header = true;
  for (int c; (c = fgetc(f)) != EOF && out.size() < limit;) {
    if (quoted) {
      if (c == '"') {
        const int d = fgetc(f);
        if (d == '"') {
          field.push_back('"');
        } else {
          quoted = false;
          if (d != EOF) ungetc(d, f);
        }
      } else {
        field.push_back(static_cast<char>(c));
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      field.clear();
    } else if (c == '\n') {
      if (!header) out.push_back(field);
      header = false;
      field.clear();
    } else if (c != '\r') {
      field.push_back(static_cast<char>(c));
    }
  }
  fclose(f);
  return out;
}

// A term file of mixed classes from lemmas: by position, plain, case-kept
// ("_C", first letter raised), truncated (a prefix of a one-word lemma and
// "*") and wildcard (one middle letter of a one-word lemma made "?"). Rule
// ids count from first_id. Each returned entry is the term as written.
inline std::vector<std::string> mixed_terms(const std::vector<std::string>& lemmas) {
  std::vector<std::string> out;
  for (size_t i = 0; i < lemmas.size(); ++i) {
    std::string t = lemmas[i];
    const bool one_word = t.find(' ') == std::string::npos;
    switch (i % 4) {
      case 0:
        break;
      case 1:
        t[0] = static_cast<char>(toupper(static_cast<unsigned char>(t[0])));
        t += "_C";
        break;
      case 2:
        if (one_word && t.size() >= 5) t = t.substr(0, t.size() - 2) + "*";
        break;
      case 3:
        if (one_word && t.size() >= 3) t[t.size() / 2] = '?';
        break;
    }
    out.push_back(t);
  }
  return out;
}

}  // namespace catmatch_corpus
