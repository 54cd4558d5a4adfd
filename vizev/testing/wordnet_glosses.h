// Test documents from WordNet noun glosses (Debian package wordnet-base):
// each document is "<noun> is <definition>", the definition being the
// gloss up to its first ";", cut into lower-cased words of letters and
// digits. Header-only; tests and benchmarks only.
#pragma once

#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace wordnet_glosses {

inline const char* const kDataNoun = "/usr/share/wordnet/data.noun";

inline bool available() { return std::ifstream(kDataNoun).good(); }

inline std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char ch : text + " ") {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      out.push_back(word);
      word.clear();
    }
  }
  return out;
}

// The documents of the wanted nouns and of the first `others` other nouns
// of one lower-case word, in file order (the first gloss of each wanted
// noun).
inline std::vector<std::vector<std::string>> documents(const std::set<std::string>& wanted,
                                                       size_t others) {
  std::vector<std::vector<std::string>> docs;
  std::ifstream in(kDataNoun);
  std::string line;
  size_t taken = 0;
  std::set<std::string> found;
  while (std::getline(in, line) && (taken < others || found.size() < wanted.size())) {
    if (line.empty() || line[0] == ' ') continue;
    const size_t bar = line.find(" | ");
    if (bar == std::string::npos) continue;
    const std::string head = line.substr(0, bar);
    // offset lex_filenum ss_type w_cnt word lex_id ...
    std::vector<std::string> fields;
    size_t p = 0;
    for (int k = 0; k < 5 && p != std::string::npos; ++k) {
      const size_t q = head.find(' ', p);
      fields.push_back(head.substr(p, q == std::string::npos ? q : q - p));
      p = q == std::string::npos ? q : q + 1;
    }
    if (fields.size() < 5 ||
        fields[4].find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
      continue;
    const std::string& noun = fields[4];
    const bool named = wanted.count(noun) != 0 && found.count(noun) == 0;
    if (!named && taken >= others) continue;
    std::string gloss = line.substr(bar + 3);
    gloss = gloss.substr(0, gloss.find(';'));
    std::vector<std::string> doc{noun, "is"};
    for (const std::string& w : words_of(gloss)) doc.push_back(w);
    docs.push_back(doc);
    if (named)
      found.insert(noun);
    else
      ++taken;
  }
  return docs;
}

}  // namespace wordnet_glosses
