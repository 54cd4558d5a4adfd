/*
 * Escapes and unescapes XML text into a d_string of the caller. Both directions scan for the bytes
 * to replace and copy the unchanged stretch before each one in a single piece. The two
 * whole-string escapers clear the output and pass on to the appending one, which can also be
 * called directly to build a longer string. The input must not lie in the output's own buffer,
 * because that is cleared or extended while the input is still being read.
 */
#include "mvltk/xml_escape.h"

#include <cstring>

#include "mvstd/d_string.h"

void xml_escape_append(const char* text, int32_t length, int escape_apos, d_string* out) {
  if (text == nullptr || out == nullptr) return;
  const uint64_t n = length < 0 ? strlen(text) : static_cast<uint64_t>(length);
  if (n == 0) return;
  if (!reserve_d_string(out, length_d_string(out) + 2 * n)) return;
  const char* run = text;  // start of the bytes not yet copied
  for (uint64_t i = 0; i < n; ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '"':
        rep = "&quot;";
        break;
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '\'':
        if (escape_apos) rep = "&apos;";
        break;
      default:
        break;
    }
    if (rep == nullptr) continue;
    // For "a<b" this writes "a" at i = 1, then "&lt;" follows and run moves to 2, leaving "b" for
    // the copy after the loop.
    if (text + i > run) cat_bytes_d_string(out, run, static_cast<uint64_t>(text + i - run));
    cat_bytes_d_string(out, rep, strlen(rep));
    run = text + i + 1;
  }
  if (text + n > run) cat_bytes_d_string(out, run, static_cast<uint64_t>(text + n - run));
}

char* xml_escape(const char* text, d_string* out) {
  clear_d_string(out);
  xml_escape_append(text, -1, 0, out);
  return get_d_string(out);
}

char* xml_escape_apos(const char* text, d_string* out) {
  clear_d_string(out);
  xml_escape_append(text, -1, 1, out);
  return get_d_string(out);
}

char* xml_unescape(const char* text, d_string* out) {
  clear_d_string(out);
  if (text == nullptr) return get_d_string(out);
  static constexpr struct {
    const char* entity;
    uint64_t length;
    char byte;
  } kEntities[] = {{"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}};
  const char* p = text;
  const char* run = p;
  while (*p != 0) {
    if (*p == '&') {
      for (const auto& e : kEntities) {
        // strncmp stops at the zero byte, so an entity cut off by the end of the text, such as
        // "&am", is neither matched nor read past.
        if (strncmp(p, e.entity, e.length) == 0) {
          if (p > run) cat_bytes_d_string(out, run, static_cast<uint64_t>(p - run));
          add_char_d_string(out, e.byte);
          p += e.length;
          run = p;
          // The jump skips ++p because p already stands behind the entity. A decoded '&' is not
          // looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
          goto next;
        }
      }
    }
    ++p;
  next:;
  }
  if (p > run) cat_bytes_d_string(out, run, static_cast<uint64_t>(p - run));
  return get_d_string(out);
}
