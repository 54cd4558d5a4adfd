// Blanking of HTML markup in place.
#include "mvtcat/mcatrules/blank_html_markup.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

// The length of the first of the words that the text at p begins with, or
// 0 when it begins with none.
size_t starts_with(const char* p, std::initializer_list<const char*> words) {
  for (const char* w : words) {
    const size_t n = std::strlen(w);
    if (std::strncmp(p, w, n) == 0) return n;
  }
  return 0;
}

enum class zone { text, tag, script, meta };

}  // namespace

void blank_html_markup(char* t, int keep_meta) {
  const size_t n = std::strlen(t);
  auto blank = [&](size_t& i, size_t count) {
    for (size_t k = 0; k < count && i < n; ++k) t[i++] = ' ';
  };
  zone z = zone::text;
  bool named = false;  // a meta tag named keywords or description
  size_t i = 0;
  while (i < n) {
    size_t len = 0;
    switch (z) {
      case zone::text:
        if ((len = starts_with(t + i, {"&nbsp;", "&amp;"})) != 0) {
          blank(i, len);
        } else if (t[i] == '<') {
          blank(i, 1);
          z = starts_with(t + i, {"script", "SCRIPT", "Script"}) != 0 ? zone::script : zone::tag;
        } else {
          ++i;
        }
        break;
      case zone::tag:
        if (keep_meta && starts_with(t + i, {"meta", "META", "Meta"}) != 0) {
          z = zone::meta;
          named = false;
          break;
        }
        if (t[i] == '>') z = zone::text;
        blank(i, 1);
        break;
      case zone::script:
        // The closing tag's own ">" ends the script and its tag: the text
        // after it is text again.
        if (starts_with(t + i, {"</script>", "</SCRIPT>", "</Script>"}) != 0) {
          blank(i, 9);
          z = zone::text;
        } else {
          blank(i, 1);
        }
        break;
      case zone::meta:
        if (!named && (len = starts_with(t + i, {"name=\"", "NAME=\"", "Name=\""})) != 0) {
          blank(i, len);
          len = starts_with(t + i, {"keywords", "KEYWORDS", "Keywords", "KeyWords", "description",
                                    "DESCRIPTION", "Description"});
          named = len != 0;
          blank(i, len);
        } else if (named &&
                   (len = starts_with(t + i, {"content=\"", "CONTENT=\"", "Content=\""})) != 0) {
          blank(i, len);
          while (i < n && t[i] != '"') ++i;  // the kept value
        } else {
          if (t[i] == '>') z = zone::text;
          blank(i, 1);
        }
        break;
    }
  }
}
