// Builds the English query speller into OUT_DIR: the base query speller
// (en.qsp: no special speller, an empty multi speller, a letters tokenizer,
// a case semantic), the frequency lists of the rule speller counted over the
// tagged Brown corpus (en.rs_simple_freq.cl: word -> count;
// en.rs_compound_freq.cl: word -> the word pairs it begins or ends, as
// "_x/next;count" and "previous/_x;count" joined by ':'), and the text
// description en.qspell that joins them with the English speller
// (en.speller, made by en_speller_build) under the name "en".
//
// usage: en_query_speller_build BROWN_DIR OUT_DIR
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "en_build_files.h"
#include "en_corpus.h"
#include "mvcl/classifier.h"
#include "mvcl/classifier_build.h"
#include "mvspell/multi_speller.h"
#include "mvspell/query_speller.h"
#include "mvtkzo/case.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// A word pair must be seen this often to be listed, a word twice; a word
// lists at most this many pairs.
constexpr uint32_t kMinPairCount = 5;
constexpr uint32_t kMinWordCount = 2;
constexpr size_t kMaxPairsPerWord = 8;

bool fail(const std::string& message) {
  std::fprintf(stderr, "en_query_speller_build: %s\n", message.c_str());
  return false;
}

bool save(const std::string& path, const std::function<int(FILE*)>& write) {
  return en_speller::save_checked_file(path, write) || fail("cannot write " + path);
}

// Lower-case letters (and an inner apostrophe) only; empty otherwise.
std::string plain_word(const std::string& w) {
  std::string s;
  for (char c : w) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if ((c < 'a' || c > 'z') && c != '\'') return std::string();
    s.push_back(c);
  }
  return s;
}

// A string classifier over "key,value" lines, saved to path.
bool save_list(const std::string& path, const std::string& lines) {
  const std::string text = path + ".txt";
  if (!save(text, [&](FILE* f) { return std::fputs(lines.c_str(), f) >= 0 ? 1 : 0; })) return false;
  classifier* c = new_string_classifier(text.c_str(), ',', 0);
  std::remove(text.c_str());
  if (c == nullptr) return fail("cannot build " + path);
  const int ok = save_classifier(path.c_str(), c);
  free_classifier(c, 0);
  return ok != 0 || fail("cannot write " + path);
}

bool build(const std::string& brown, const std::string& out_dir) {
  std::unordered_map<std::string, uint32_t> words;
  std::map<std::pair<std::string, std::string>, uint32_t> pairs;
  for (const auto& doc : en_resources::read_brown(brown))
    for (const auto& sentence : doc.sentences) {
      std::string previous;
      for (const auto& w : sentence) {
        const std::string p = plain_word(w.word);
        if (!p.empty()) ++words[p];
        if (!p.empty() && !previous.empty()) ++pairs[{previous, p}];
        previous = p;
      }
    }
  if (words.empty()) return fail("no Brown corpus in " + brown);
  std::vector<std::pair<std::string, uint32_t>> sorted(words.begin(), words.end());
  std::sort(sorted.begin(), sorted.end());
  std::string simple;
  for (const auto& [w, n] : sorted)
    if (n >= kMinWordCount) simple += w + "," + std::to_string(n) + "\n";
  // Per word its most frequent pairs, then in text order.
  std::map<std::string, std::vector<std::pair<uint32_t, std::string>>> entries;
  for (const auto& [pair, n] : pairs) {
    if (n < kMinPairCount) continue;
    const std::string count = ";" + std::to_string(n);
    entries[pair.first].push_back({n, "_x/" + pair.second + count});
    entries[pair.second].push_back({n, pair.first + "/_x" + count});
  }
  std::string compound;
  for (auto& [w, list] : entries) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (list.size() > kMaxPairsPerWord) list.resize(kMaxPairsPerWord);
    compound += w + ",";
    for (size_t k = 0; k < list.size(); ++k) compound += (k > 0 ? ":" : "") + list[k].second;
    compound += "\n";
  }
  if (!save_list(out_dir + "/en.rs_simple_freq.cl", simple) ||
      !save_list(out_dir + "/en.rs_compound_freq.cl", compound))
    return false;

  query_speller* qs = new_query_speller();
  if (qs == nullptr) return fail("out of memory");
  qs->multi = new_multi_speller();
  qs->tokenizer = new_from_charset_tokenizer_o("[A-Za-z0-9']");
  qs->semantic = new_case_semantic();
  const bool ok = qs->multi != nullptr && qs->tokenizer != nullptr && qs->semantic != nullptr &&
                  save_query_speller((out_dir + "/en.qsp").c_str(), qs) != 0;
  free_query_speller(qs, 0);
  if (!ok) return fail("cannot write " + out_dir + "/en.qsp");
  const std::string description =
      "# The English query speller: the base query speller, and the rule speller \"en\"\n"
      "# over the English speller with word and word-pair frequencies of the Brown corpus.\n"
      "BINDATA=en.qsp\n"
      "en: en.speller, SIMPLE_FREQ=en.rs_simple_freq.cl, COMPOUND_FREQ=en.rs_compound_freq.cl\n";
  if (!save(out_dir + "/en.qspell",
            [&](FILE* f) { return std::fputs(description.c_str(), f) >= 0 ? 1 : 0; }))
    return false;
  std::fprintf(stderr, "en_query_speller_build: %zu words, %zu words with pairs\n", sorted.size(),
               entries.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: en_query_speller_build BROWN_DIR OUT_DIR\n");
    return 2;
  }
  return build(argv[1], argv[2]) ? 0 : 1;
}
