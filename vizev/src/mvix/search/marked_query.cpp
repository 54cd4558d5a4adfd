// The marked query splitter.
#include "mvix/search/marked_query.h"

namespace {

bool term_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

uint32_t split_marked_query(std::vector<std::string>* terms, std::vector<int32_t>* types,
                            const char* text) {
  terms->clear();
  types->clear();
  bool phrase = false, amp = false, bar = false, bang = false;
  int32_t type = MARKED_TERM_WORD;
  std::string term;
  // Ends the current term. An empty one is dropped, so runs of separators add nothing, and the
  // type returns to word for the next term.
  const auto store = [&] {
    if (!term.empty()) {
      terms->push_back(term);
      types->push_back(type);
    }
    term.clear();
    type = MARKED_TERM_WORD;
  };
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    const bool in_group = amp || bar || bang;
    // Inside a group a caret is ordinary text and opens no phrase.
    if (!in_group && c == '^') {
      phrase = !phrase;
      type = MARKED_TERM_PHRASE;
      continue;
    }
    if (phrase) {
      term += c;
      continue;
    }
    // The mark that opens a group makes the others literal until it closes, so "&a|b&" stays one
    // term.
    if (c == '&' && !bar && !bang) {
      amp = !amp;
      type = MARKED_TERM_GROUP;
      // The mark joins the term under way: "a&b c&" gives the single group term "a&b c&", its
      // blank included.
      term += c;
      continue;
    }
    if (amp) {
      term += c;
      continue;
    }
    if (c == '|' && !bang) {
      bar = !bar;
      type = MARKED_TERM_GROUP;
      term += c;
      continue;
    }
    if (c == '!' && !bar) {
      bang = !bang;
      type = MARKED_TERM_GROUP;
      term += c;
      continue;
    }
    if (bar || bang || term_char(static_cast<unsigned char>(c))) {
      term += c;
      continue;
    }
    store();
  }
  // Nothing is returned for an unclosed mark, not even the terms stored before it.
  if (phrase || amp || bar || bang) {
    terms->clear();
    types->clear();
    return 0;
  }
  store();
  return static_cast<uint32_t>(terms->size());
}
