// The words of the engine's language identifier (resources/languages.lid):
// which languages each word votes for, chosen from running text in each
// language (manual pages) and the word lists of the build.
//
// A word votes for a language when it is one of the language's most
// frequent words in its text and its share of that text is not far below
// its share of the text of the language where it is commonest; words that
// are frequent in no text vote for every language whose word lists hold
// them. Text in another language (untranslated paragraphs of translated
// manual pages are common) is left out first: each paragraph is voted on by
// a first model, and the paragraphs it gives another language do not count.
// Words are stored in lower case; the frequent words, and the words a list
// writes with a capital first letter (German nouns), also so, as the
// identifier looks words up as they are written.
//
// The same sources give the same sets, and so the same file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct language_id;

namespace lang_resources {

struct lid_source {
  std::string code;                      // "en", "de", ...
  int32_t id = 0;                        // the engine's language identifier
  std::vector<std::string> man_folders;  // man folders read by manual_page_text
  std::vector<std::string> word_lists;   // one word a line, or hunspell .dic files
};

struct lid_settings {
  size_t frequent = 30000;                  // the most frequent words of each text considered
  uint32_t min_count = 3;                   // fewer occurrences are no evidence
  double share = 0.3;                       // of the largest share among the texts
  size_t max_text_bytes = size_t{6} << 20;  // manual-page text per folder
};

// Words with the positions (bits, source order) of the languages they vote
// for, sorted by word, each word once.
using lid_word_list = std::vector<std::pair<std::string, uint32_t>>;

// Every word of the sources with its set. Empty when no source gives a
// word, or with more than 31 sources.
lid_word_list lid_word_sets(const std::vector<lid_source>& sources, const lid_settings& settings);

// The model of the sets (language i of sources at position i). Null after
// the model builder raised.
language_id* build_lid_model(const std::vector<lid_source>& sources, const lid_word_list& sets);

// The words a text gives the identifier, in lower case (the word tokenizer
// of mvltk/language_id_words.h).
std::vector<std::string> lid_text_words(const std::string& text);

// The word in lower case, and with its first letter in upper case (UTF-8;
// letters beyond ASCII through the C library's wide-character tables).
std::string lid_lower(const std::string& word);
std::string lid_capitalized(const std::string& lower);

}  // namespace lang_resources
