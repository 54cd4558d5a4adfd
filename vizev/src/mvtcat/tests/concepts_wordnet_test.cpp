// Concept extraction against a plain lookup: a concept set of WordNet noun
// lemmas grouped by lexicographer file (person, location, animal, food,
// time) finds, in the first 1,000 documents of the English benchmark
// corpus, exactly the (concept, first token, last token) occurrences that a
// direct lookup of every token run in the same keys finds. Match type 0 and
// merge mode 0 keep every match, so resolution decides no case here.
// Skipped when the WordNet data (Debian wordnet-base) or the corpus is
// absent.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mvcl/classifier.h"
#include "mvcl/huf_hash_string.h"
#include "mvdt/hash_string.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_extract.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtcat/tests/concepts_fixture.h"
#include "mvtcat/tx/tx_context.h"
#include "mvtcat/tx/tx_data.h"
#include "mvtcat/tx/tx_match.h"
#include "mvtcat/tx/tx_merge.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

const std::vector<std::pair<std::string, std::string>> kLexfiles = {
    {"15", "location"}, {"18", "person"}, {"05", "animal"}, {"13", "food"}, {"28", "time"}};

// Lemmas of letters (words joined by "_") per lexicographer file, lower
// case, words joined by "/".
std::vector<std::set<std::string>> lemmas() {
  std::vector<std::set<std::string>> out(kLexfiles.size());
  std::ifstream in("/usr/share/wordnet/data.noun");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream fields(line);
    std::string offset, lexfile, type, count_hex;
    fields >> offset >> lexfile >> type >> count_hex;
    size_t k = 0;
    while (k < kLexfiles.size() && kLexfiles[k].first != lexfile) ++k;
    if (k == kLexfiles.size()) continue;
    const long words = std::strtol(count_hex.c_str(), nullptr, 16);
    for (long w = 0; w < words; ++w) {
      std::string word, lex_id;
      fields >> word >> lex_id;
      bool letters = !word.empty();
      for (char& c : word) {
        if (c == '_') {
          c = '/';
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
          letters = false;
        }
      }
      if (letters && word.front() != '/' && word.back() != '/' &&
          word.find("//") == std::string::npos)
        out[k].insert(word);
    }
  }
  return out;
}

// The text column of the first n rows of a two-column CSV file.
std::vector<std::string> documents(const std::string& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> docs;
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t p = all.find('\n');
  while (p != std::string::npos && p + 1 < all.size() && docs.size() < n) {
    p = all.find(',', p + 1);
    if (p == std::string::npos) break;
    std::string text;
    ++p;
    if (all[p] == '"') {
      for (++p; p < all.size(); ++p) {
        if (all[p] == '"' && p + 1 < all.size() && all[p + 1] == '"') {
          text += '"';
          ++p;
        } else if (all[p] == '"') {
          ++p;
          break;
        } else {
          text += all[p];
        }
      }
    } else {
      const size_t e = all.find('\n', p);
      text = all.substr(p, e - p);
      p = e;
    }
    docs.push_back(text);
    p = all.find('\n', p);
  }
  return docs;
}

using occurrence = std::tuple<std::string, uint32_t, uint32_t>;

TEST(ConceptsWordNet, ExtractionFindsWhatAPlainLookupFinds) {
  const std::vector<std::set<std::string>> keys = lemmas();
  if (keys[0].empty()) GTEST_SKIP() << "WordNet data (Debian package wordnet-base) not installed";
  const char* dir = std::getenv("VIZEV_BENCH_CORPORA");
  const std::string corpus =
      std::string(dir != nullptr ? dir : "/work/shared/bench/corpora") + "/en-large.csv";
  const std::vector<std::string> docs = documents(corpus, 1000);
  if (docs.size() < 1000) GTEST_SKIP() << corpus << " not available";

  // The concept set: one source per lexicographer file.
  std::vector<std::string> names, sources;
  size_t longest = 1;
  for (uint32_t k = 0; k < kLexfiles.size(); ++k) {
    names.push_back(kLexfiles[k].second);
    std::string source;
    for (const std::string& key : keys[k]) {
      source += key + ",\n";
      longest = std::max<size_t>(longest, 1 + std::count(key.begin(), key.end(), '/'));
    }
    sources.push_back(source);
  }
  concepts* set = concepts_fixture::classifier_set(names, sources, "[a-zA-Z]");
  const tx_data* d = set->tx_data_;
  ASSERT_NE(d->combined_classifier, nullptr);

  concepts_context* ctx = new_concepts_context();
  set_match_type_concepts_context(ctx, 0);  // every match, merge mode 0
  set_tx_option_concepts_context(ctx, 1);   // fold case
  tx_work_context* work = new_tx_work_context();
  concepts_result* result = new_concepts_result(set);
  d_string* name = new_d_string(16);
  d_string* joined = new_d_string(256);
  size_t total = 0;
  for (const std::string& doc : docs) {
    // The plain lookup over the same tokens: the tokenizer's tokens of the
    // lower-cased text, every run of up to `longest` tokens looked up in
    // every key set.
    std::string lower = doc;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    tokenize_joined_text(joined, nullptr, nullptr, nullptr, lower.c_str(), d->tokenizer);
    std::vector<std::string> tokens;
    std::istringstream parts(std::string(joined->buf, joined->length));
    for (std::string t; std::getline(parts, t, '/');) tokens.push_back(t);
    std::multiset<occurrence> expected, found;
    for (uint32_t s = 0; s < tokens.size(); ++s) {
      std::string run;
      for (uint32_t e = s; e < tokens.size() && e - s < longest; ++e) {
        run += (e == s ? "" : "/") + tokens[e];
        for (uint32_t k = 0; k < keys.size(); ++k)
          if (keys[k].count(run) != 0) expected.emplace(kLexfiles[k].second, s, e);
      }
    }
    std::string text = doc;
    extract_concepts(result, text.data(), set, ctx, work);
    for (uint32_t i = 0; i < get_nb_matches_concepts_result(result); ++i) {
      uint32_t s = 0, e = 0;
      get_match_name_concepts_result(name, i, set, result);
      get_match_token_span_concepts_result(&s, &e, i, result);
      found.emplace(name->buf, s, e);
    }
    ASSERT_EQ(found, expected) << doc;
    total += found.size();
  }
  EXPECT_GT(total, 1000u);
  free_d_string(name);
  free_d_string(joined);
  free_concepts_result(result, 0);
  free_tx_work_context(work, 0);
  free_concepts_context(ctx, 0);
  free_concepts(set, 0);
}

}  // namespace
