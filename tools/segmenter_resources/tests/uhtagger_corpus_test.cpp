// The tokenizer sets the build makes for the text front, over every line of
// the Chinese and Japanese corpora (when present): each token's text is the
// input bytes from its start to its end, and no token spans two words of
// the set's segmenter (checked against a walk of the segmenter itself).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvcjk/token_list.h"
#include "mvcjk/tokenizer_set.h"
#include "mvcjk/u_tokenizer_o.h"
#include "mvcl/chmap.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/encoding.h"

namespace {

// A corpus that can't be opened gives an empty vector, since getline fails at once on the bad
// stream; check_corpus reads that as a corpus that is absent and skips.
std::vector<std::string> lines_of(const char* name) {
  std::vector<std::string> lines;
  std::ifstream in(std::string(CJK_CORPORA) + "/" + name);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The byte spans [first, last] of the segmenter's words over a UTF-8 line.
std::vector<std::pair<int32_t, int32_t>> segmenter_words(const tokenizer_set* set,
                                                         const std::string& line, d_ustring* u,
                                                         d_int* positions) {
  std::vector<std::pair<int32_t, int32_t>> out;
  // Fills u with the line's UTF-16 units and positions with the byte offset of each unit. If the
  // conversion fails the result is empty, so every token of that line then counts as bad.
  if (!touni_map_chmap(u, positions, line.c_str(), static_cast<uint32_t>(line.size()),
                       ENCODING_UTF8, set->char_map))
    return out;
  u_tokenizer_state* st = new_state_u_tokenizer_o(set->segmenter);
  const uint16_t* units = get_d_ustring(u);
  // st->end is the last unit of the word, so the byte before the next unit's offset is the word's
  // last byte. For a first word of two 3-byte characters, units 0 to 1, positions[2] is 6 and the
  // span is [0, 5].
  for (auto* at = first_token_u_tokenizer_o(set->segmenter, st, units); at != nullptr;
       at = next_token_u_tokenizer_o(set->segmenter, st, units))
    out.emplace_back(get_d_int(positions, st->start), get_d_int(positions, st->end + 1) - 1);
  free_state_u_tokenizer_o(set->segmenter, st, 0);
  return out;
}

void check_corpus(const char* set_name, const char* corpus) {
  const std::string path = std::string(CJK_RESOURCE_DIR) + "/" + set_name;
  tokenizer_set* set = load_tokenizer_set(path.c_str());
  ASSERT_NE(set, nullptr) << path;
  const std::vector<std::string> lines = lines_of(corpus);
  // GTEST_SKIP returns from this function, so the set has to be freed before it.
  if (lines.empty()) {
    free_tokenizer_set(set, 0);
    GTEST_SKIP() << "no corpus " << corpus;
  }
  token_list* list = new_token_list(set);
  token_list_context* c = new_token_list_context();
  d_ustring* u = new_d_ustring(1000);
  d_int* positions = new_d_int(1000);
  size_t tokens = 0, tagged = 0, bad = 0;
  for (const std::string& line : lines) {
    const auto words = segmenter_words(set, line, u, positions);
    const uint32_t n = tokenize_text_token_list(list, line.c_str(), ENCODING_UTF8, set, c, nullptr);
    // w only moves forward within a line, which relies on tokens coming in ascending order of
    // start.
    size_t w = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t start = get_token_start_token_list(list, i);
      const uint32_t end = get_token_end_token_list(list, i);
      const char* text = get_token_text_token_list(list, i);
      // Token ends are inclusive, hence the + 1 in the length. The range tests come first because
      // compare throws when start lies beyond the line.
      const bool same = text != nullptr && end >= start && end < line.size() &&
                        line.compare(start, end - start + 1, text) == 0;
      while (w < words.size() && words[w].second < static_cast<int32_t>(start)) ++w;
      // A token may be shorter than its word but may not cross its edge: with words [0, 5] and [6,
      // 8], token [3, 5] passes and token [3, 8] fails.
      const bool inside = w < words.size() && words[w].first <= static_cast<int32_t>(start) &&
                          static_cast<int32_t>(end) <= words[w].second;
      if (!same || !inside) {
        // Only the first five mismatches are printed; the rest are still counted for the check
        // after the loop.
        if (++bad <= 5)
          ADD_FAILURE() << corpus << ": token " << i << " [" << start << "," << end << "] \""
                        << (text ? text : "(null)") << "\" of: " << line;
      }
      const char* tag = get_token_tag_token_list(list, i);
      if ((tag != nullptr && tag[0] != '\0') || has_token_flag_token_list(list, i)) ++tagged;
    }
    tokens += n;
  }
  EXPECT_EQ(bad, 0u);
  // Without this a tokenizer that returned nothing would pass the check on bad.
  EXPECT_GT(tokens, lines.size());
  // Nearly every word has a tag or its analyses.
  EXPECT_GT(tagged * 100, tokens * 95) << tagged << " of " << tokens;
  std::printf("%s over %s: %zu lines, %zu tokens\n", set_name, corpus, lines.size(), tokens);
  free_d_ustring(u);
  free_d_int(positions);
  free_token_list_context(c, 0);
  free_token_list(list, 0);
  free_tokenizer_set(set, 0);
}

TEST(UhtaggerCorpus, ChineseTokensAreInputBytesWithinSegmenterWords) {
  check_corpus("chinese.uhtagger", "zh.txt");
}

TEST(UhtaggerCorpus, JapaneseTokensAreInputBytesWithinSegmenterWords) {
  check_corpus("jp.uhtagger", "ja.txt");
}

}  // namespace
