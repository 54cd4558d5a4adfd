// en_tag_eval: measures the English tagger on the held-out tenth of the
// corpus (every tenth document in file order, never used for training).
//
//   en_tag_eval BROWN_DIR [RESOURCE_DIR]
//
// Each held-out sentence is given to the tagger as its words joined by
// blanks; the tagger's tokens are compared with the corpus pieces (the
// corpus tokens split as the word tokenizer splits them, with their mapped
// tags). Prints the token accuracy, the accuracy on words absent from the
// training part, and the ten most frequent confusions. A sentence whose
// tokens do not line up with the corpus pieces is counted as not aligned.
// With EN_TAG_EVAL_NO_RULES set in the environment the contextual rules are
// switched off, which shows what they add over the dictionary alone.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "en_corpus.h"
#include "en_tagging.h"
#include "mvtag/tagdoc.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

#ifndef EN_RESOURCE_DIR
#define EN_RESOURCE_DIR "resources"
#endif

using namespace en_resources;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: en_tag_eval BROWN_DIR [RESOURCE_DIR]\n");
    return 2;
  }
  const std::string dir = argc == 3 ? argv[2] : EN_RESOURCE_DIR;
  if (std::getenv("EN_TAG_EVAL_NO_RULES") != nullptr) set_no_grammar_hntagger(1);
  english_tagger tagger(dir);
  tokenizer_o* tk = load_tokenizer_o((dir + "/en.utf8.tkzo").c_str());
  if (!tagger.ok() || tk == nullptr) {
    std::fprintf(stderr, "en_tag_eval: cannot load the English resources in %s\n", dir.c_str());
    return 1;
  }
  const std::vector<corpus_document> docs = read_brown(argv[1]);
  if (docs.size() < 10) {
    std::fprintf(stderr, "en_tag_eval: no corpus documents in %s\n", argv[1]);
    return 1;
  }
  // The training vocabulary, as the builder keys it.
  std::set<std::string> known;
  for (size_t d = 0; d < docs.size(); ++d) {
    if (held_out(d)) continue;
    for (const tagged_sentence& s : docs[d].sentences)
      for (const tagged_word& w : s)
        for (const piece& p : split_token(tk, w)) {
          known.insert(p.text);
          known.insert(lower_ascii(p.text));
        }
  }
  uint64_t tokens = 0, right = 0, unknown = 0, unknown_right = 0, sentences = 0, unaligned = 0;
  std::map<std::pair<std::string, std::string>, uint64_t> confusions;
  for (size_t d = 0; d < docs.size(); ++d) {
    if (!held_out(d)) continue;
    for (const tagged_sentence& s : docs[d].sentences) {
      std::vector<piece> gold;
      std::string text;
      for (const tagged_word& w : s) {
        for (piece& p : split_token(tk, w)) gold.push_back(std::move(p));
        if (!text.empty()) text += ' ';
        text += w.word;
      }
      ++sentences;
      const std::vector<tagged_token> got = tagger.tag_sentence(text);
      bool aligned = got.size() == gold.size();
      for (size_t i = 0; aligned && i < got.size(); ++i) aligned = got[i].text == gold[i].text;
      if (!aligned) {
        ++unaligned;
        continue;
      }
      for (size_t i = 0; i < got.size(); ++i) {
        const bool ok = got[i].tag == gold[i].tag;
        const bool unseen = !known.count(gold[i].text) && !known.count(lower_ascii(gold[i].text));
        ++tokens;
        right += ok;
        if (unseen) {
          ++unknown;
          unknown_right += ok;
        }
        if (!ok) ++confusions[{gold[i].tag, got[i].tag}];
      }
    }
  }
  free_tokenizer_o(tk, 0);
  auto pct = [](uint64_t a, uint64_t b) {
    return b ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0;
  };
  std::printf("held-out sentences: %llu (not aligned: %llu)\n",
              static_cast<unsigned long long>(sentences),
              static_cast<unsigned long long>(unaligned));
  std::printf("token accuracy: %.2f%% (%llu of %llu)\n", pct(right, tokens),
              static_cast<unsigned long long>(right), static_cast<unsigned long long>(tokens));
  std::printf("unknown-word accuracy: %.2f%% (%llu of %llu)\n", pct(unknown_right, unknown),
              static_cast<unsigned long long>(unknown_right),
              static_cast<unsigned long long>(unknown));
  std::vector<std::pair<uint64_t, std::pair<std::string, std::string>>> top;
  for (const auto& [k, n] : confusions) top.emplace_back(n, k);
  std::stable_sort(top.begin(), top.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("top confusions (expected -> tagged: count):\n");
  for (size_t i = 0; i < top.size() && i < 10; ++i)
    std::printf("  %s -> %s: %llu\n", top[i].second.first.c_str(), top[i].second.second.c_str(),
                static_cast<unsigned long long>(top[i].first));
  return 0;
}
