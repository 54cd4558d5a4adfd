// The cataloged 50-document index of the search tests, with the tokens and
// word counts of every document beside it for brute-force evaluation.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvidx/catalog.h"
#include "mvidx/doc_reader.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

namespace mvidx_testing {

// 50 documents over a small vocabulary with skewed frequencies, some fixed
// words in fixed documents.
inline std::vector<std::string> fixture_texts() {
  std::mt19937 rng(4242);
  const std::vector<std::string> vocab = {
      "alpha", "beta",  "gamma", "delta", "red",   "blue", "green", "new",  "york",
      "city",  "stone", "river", "tree",  "cloud", "wind", "fire",  "moon", "star",
      "lake",  "hill",  "road",  "rain",  "snow",  "sand", "leaf",  "bird", "fish"};
  std::vector<std::string> docs;
  for (int d = 0; d < 50; ++d) {
    std::string text;
    const int n = 5 + static_cast<int>(rng() % 30);
    for (int k = 0; k < n; ++k) {
      // Skewed: low indexes far more often.
      const double u = std::uniform_real_distribution<double>(0, 1)(rng);
      const size_t w = static_cast<size_t>(u * u * u * static_cast<double>(vocab.size()));
      text += vocab[std::min(w, vocab.size() - 1)] + (k % 7 == 6 ? ".\n" : " ");
    }
    if (d % 5 == 0) text += " New York City marathon";
    docs.push_back(text);
  }
  return docs;
}

struct search_fixture {
  temp_folder dir;
  std::vector<std::string> texts = fixture_texts();
  tokenizer_o* tk = nullptr;
  mv_index_own index;
  // Brute force: per document, count of each word.
  std::vector<std::map<std::string, uint32_t>> counts;
  std::vector<std::vector<std::string>> words;  // tokens of each document in order

  search_fixture() {
    tk = wrap_charset_tkize(new_charset_table(default_class_text_mv_index()));
    incref_tokenizer_o(tk);  // the test's own reference
    std::vector<std::string> paths;
    for (size_t d = 0; d < texts.size(); ++d) {
      char name[32];
      std::snprintf(name, sizeof name, "doc%02zu.txt", d);
      paths.push_back(dir / name);
      std::ofstream(paths.back()) << texts[d];
    }
    doc_source* source = new_file_list_doc_source(paths, tk);
    index.reset(catalog_source(source, nullptr, 0));
    free_doc_source(source, 0);
    token* t = new_token_tokenizer_o(tk);
    for (const std::string& s : texts) {
      counts.emplace_back();
      words.emplace_back();
      for (int ok = first_token_tokenizer_o(tk, t, s.c_str()); ok;
           ok = next_token_tokenizer_o(tk, t, s.c_str())) {
        ++counts.back()[get_text_token(t)];
        words.back().push_back(get_text_token(t));
      }
    }
    free_token_tokenizer_o(tk, t, 0);
  }
  ~search_fixture() {
    index.reset();
    free_tokenizer_o(tk, 0);
  }
  uint32_t id(const char* w) { return find_alph_o(index->alphabet, w); }
  uint32_t df(const std::string& w) {
    uint32_t n = 0;
    for (auto& c : counts) n += c.count(w) ? 1 : 0;
    return n;
  }
};

}  // namespace mvidx_testing
