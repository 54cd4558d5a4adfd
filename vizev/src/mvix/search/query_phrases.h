// The phrase matchers of a query service: per language a concept set whose
// multi-word terms are the phrases of that language. The order of the
// matchers is the index's language table: a request's language id is the
// position of its language (0 the first), so a request that names no
// language is read in the first matcher's language.
//
// A plain query text that holds none of the characters + - " * \ gets
// every multi-word expression the language's matcher finds in it appended
// as a quoted phrase: "machine learning in new york" becomes
// machine learning in new york "machine learning" "new york".
//
// Thread safety: the matchers are loaded on one thread and then only
// read; each expansion makes its own extraction state.
#ifndef MVIX_SEARCH_QUERY_PHRASES_H
#define MVIX_SEARCH_QUERY_PHRASES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct concepts;

struct vix_phrase_matcher {
  std::string language;
  std::shared_ptr<const concepts> set;
};

struct vix_phrase_matchers {
  std::vector<vix_phrase_matcher> entries;
};

// Loads one concept set a language, in the given order. Null when a file
// does not load; *failed is then its path (after the loader's raise).
std::shared_ptr<const vix_phrase_matchers> load_vix_phrase_matchers(
    const std::vector<std::string>& languages, const std::vector<std::string>& files,
    std::string* failed);
// The language id of name in the table: the position of the first entry
// whose language is name (without regard to ASCII case) or is the same
// language of the engine's numbering ("en" and "ENGLISH"); MV_NONE when the
// table holds no such language.
uint32_t language_id_vix_phrase_matchers(const vix_phrase_matchers* m, const char* name);
// Whether name is a language: one of the engine's numbering (a name, a code
// or a UTF-8 form, without regard to ASCII case) or the language of an
// entry of m (m may be null).
bool is_language_vix_phrase_matchers(const vix_phrase_matchers* m, const char* name);
// Appends to text, as ' "expression"' in the order found, every match of
// the language's matcher that holds more than one word, when the table has
// a matcher for language and text holds none of + - " * \. Returns the
// number of phrases appended.
uint32_t append_phrases_vix(std::string* text, const vix_phrase_matchers* m, uint32_t language);

#endif  // MVIX_SEARCH_QUERY_PHRASES_H
