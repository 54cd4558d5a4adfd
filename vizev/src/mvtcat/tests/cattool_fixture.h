// Shared pieces of the rule tooling tests: a small language package (forms
// of dog, bark and big), its text context, and thesaurus texts made from
// WordNet's synsets (Debian wordnet-base).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvtcat/catmatch/catmatch_files.h"
#include "mvtcat/catrules/language_pkg.h"
#include "mvtkzo/case.h"
#include "testing/mdic_pairs.h"

namespace cattool_test {

// A package of small dictionaries (analyses word -> lemma:tag, forms lemma
// -> form:tag) with an empty case semantic written from `cs_path`.
inline language_pkg* small_package(const std::string& cs_path) {
  // "dog" is listed twice, as noun and as verb, so it is an ambiguous word.
  mdic* analysis = mdic_pairs::build({{"dog", "dog:N"},
                                      {"Dog", "dog:N"},
                                      {"DOG", "dog:N"},
                                      {"dogs", "dog:Npl"},
                                      {"dog", "dog:V"},
                                      {"barks", "bark:V3sg"},
                                      {"bark", "bark:V"},
                                      {"big", "big:A"}});
  // The tags decide what an inflected term may become: "dog@N" keeps "dog" and "dogs", while
  // without a part of speech "dogged" with its verb tag comes in too.
  mdic* forms = mdic_pairs::build({{"dog", "dog:N"},
                                   {"dog", "dogs:Npl"},
                                   {"dog", "dogged:Vpt"},
                                   {"bark", "bark:V"},
                                   {"bark", "barks:V3sg"},
                                   {"big", "big:A"},
                                   {"big", "bigger:Acmp"}});
  language_pkg* p = build_short_language_pkg(nullptr, forms, analysis);
  p->language_id = 2;
  { std::ofstream(cs_path.c_str()); }
  // The empty file has to exist and be closed before it is loaded. The braces above end the life
  // of the stream, which closes it. A failed load shows as a null semantic, which SetUp checks.
  p->semantic = load_from_txt_file_case_semantic(cs_path.c_str());
  return p;
}

// Puts the package and its context on disk in a work folder and keeps just their paths. Tests load
// the files again or hand the paths on, so nothing in memory is shared between them.
struct package_files : ::testing::Test {
  catmatch::work_dir dir;
  std::string package_path;
  std::string context_path;
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    language_pkg* p = small_package(dir.file("cs"));
    ASSERT_NE(p->semantic, nullptr);
    package_path = dir.file("en.pkg");
    FILE* f = std::fopen(package_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint32_t header[2] = {1, LANGUAGE_PKG_TYPE};  // the container's leading words
    ASSERT_EQ(std::fwrite(header, 4, 2, f), 2u);
    ASSERT_EQ(write_language_pkg(f, p), 1);
    // Closing flushes the buffered data, so a test that opens the path reads a complete package.
    std::fclose(f);
    free_language_pkg(p, 0);
    context_path = write("ctx", {"ENGLISH:Noun,Verb,Adjectives"});
  }
  // Ends each line with a newline, so a last empty string adds a blank line. A file of the same
  // name is overwritten, so names within a test must differ from those that SetUp uses.
  std::string write(const std::string& name, const std::vector<std::string>& lines) {
    std::string path = dir.file(name);
    std::ofstream out(path.c_str());
    for (const std::string& l : lines) out << l << "\n";
    return path;
  }
  // A missing file gives an empty list, and the newline at the end of a file adds no empty item.
  static std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path.c_str());
    std::string l;
    while (std::getline(in, l)) lines.push_back(l);
    return lines;
  }
};

// The synsets (word lists, blanks for underscores) of WordNet's noun and
// verb data that hold `word`.
inline std::vector<std::vector<std::string>> wordnet_synsets(const std::string& word) {
  std::vector<std::vector<std::string>> out;
  // A file that isn't there yields no lines, so without WordNet the result is empty and the caller
  // can skip its test.
  for (const char* file : {"data.noun", "data.verb"}) {
    std::ifstream in(std::string("/usr/share/wordnet/") + file);
    std::string line;
    while (std::getline(in, line)) {
      // The licence text at the top of the data files is indented by blanks, unlike the entries.
      if (line.empty() || line[0] == ' ') continue;
      std::istringstream fields(line);
      std::string offset, lex, type, count_hex;
      fields >> offset >> lex >> type >> count_hex;
      // The word count is written in hexadecimal: "0a" means ten words.
      unsigned count = static_cast<unsigned>(std::stoul(count_hex, nullptr, 16));
      std::vector<std::string> words;
      bool has = false;
      for (unsigned k = 0; k < count; k++) {
        std::string w, lex_id;
        // Each word is followed by its own number, which has to be read too or it would be taken
        // for the next word.
        fields >> w >> lex_id;
        size_t paren = w.find('(');
        if (paren != std::string::npos) w.resize(paren);
        // The underscores go before the comparison, so a `word` of more than one part must be
        // given with blanks.
        for (char& c : w)
          if (c == '_') c = ' ';
        has = has || w == word;
        words.push_back(w);
      }
      if (has) out.push_back(words);
    }
  }
  return out;
}

}  // namespace cattool_test
