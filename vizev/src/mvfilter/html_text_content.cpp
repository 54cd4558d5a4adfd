// HTML to text in one pass: see html_text_content.h.
#include "mvfilter/html_text_content.h"

#include <cstring>

#include "mvfilter/html_entity.h"
#include "mvfilter/html_tag_class.h"
#include "mvfilter/html_text_writer.h"
#include "mvstd/d_string.h"

namespace {

// Converts HTML to text in one pass with a loop that switches on a mode. Plain mode writes text
// and handles each '<', either at once or by entering skip (script and style), comment or tag
// mode; those write nothing until their end is found and then return to plain. converter holds the
// writer, so entity and meta_tag append to the same output as the loop. After the loop a word cut
// by the limit is completed and the length is set.
inline bool begins(const char* p, const char* s, size_t n) { return std::strncmp(p, s, n) == 0; }

inline bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes that end a run of plain text.
struct stop_table {
  bool stop[256];
};
constexpr stop_table make_stops() {
  stop_table t{};
  // The NUL is a stop as well, so a run of plain bytes ends with the text without a test of its
  // own.
  t.stop[0] = t.stop[static_cast<unsigned char>('\n')] = t.stop[static_cast<unsigned char>('\r')] =
      t.stop[static_cast<unsigned char>('&')] = t.stop[static_cast<unsigned char>('<')] = true;
  return t;
}
constexpr stop_table kStops = make_stops();

struct converter {
  html_text_writer w;
  const uint8_t* blank_table;
  int32_t utf8;

  // The reference at p ('&'), decoded up to its first NUL; returns the
  // bytes taken.
  uint32_t entity(const char* p) {
    char bytes[4];
    uint32_t n = 0, consumed = 0;
    if (!decode_html_entity_bytes(p, bytes, &n, &consumed, blank_table, utf8)) {
      w.put('&');
      return 1;
    }
    // Stops at a NUL byte, so "&#0;" takes four bytes of the text and writes nothing.
    for (uint32_t i = 0; i < n && bytes[i]; ++i) w.put(bytes[i]);
    return consumed;
  }

  // A meta tag at p ("<meta" in any of the three spellings): its keyword or
  // description value as a line, or nothing. Returns the position after it.
  const char* meta_tag(const char* p) {
    const char* q = p + 5;
    bool named = false;
    for (; *q && *q != '>'; ++q) {
      if (begins(q, "keyword", 7) || begins(q, "Keyword", 7) || begins(q, "KeyWord", 7) ||
          begins(q, "descrip", 7) || begins(q, "Descrip", 7)) {
        named = true;
        break;
      }
    }
    if (named) {
      bool content = false;
      for (; *q && *q != '>'; ++q) {
        if (begins(q, "content=\"", 9) || begins(q, "CONTENT=\"", 9) ||
            begins(q, "Contnet=\"", 9)) {
          content = true;
          break;
        }
      }
      if (content) {
        q += 9;
        while (*q && *q != '"' && *q != '>') {
          if (*q == '&')
            q += entity(q);
          else
            w.put(*q++);
        }
        while (*q && *q != '>') ++q;
        w.put('\n');
      }
    }
    if (*q == '>') ++q;
    return q;
  }
};

}  // namespace

void html_to_text_content(d_string* out, const char* text, const uint8_t* blank_table, int32_t meta,
                          pool_set*, uint32_t limit, int32_t utf8, int32_t period) {
  const uint64_t n = std::strlen(text);
  // With a limit the buffer is sized by it and not by the text, which may be far longer.
  if (!resize_d_string(out, (limit ? limit : n) + 1000)) return;
  converter cv{html_text_writer(out), blank_table, utf8};
  html_text_writer& w = cv.w;
  enum class mode { plain, skip, comment, tag } m = mode::plain;
  bool tag_breaks = false;
  const char* p = text;
  while (*p && (limit == 0 || w.pos < limit) && !w.failed) {
    switch (m) {
      case mode::skip: {
        // Nothing is written in skip, comment and tag mode, so the scan may
        // jump to the next byte that can end the mode.
        const char* lt = std::strchr(p, '<');
        if (!lt) {
          p += std::strlen(p);
          break;
        }
        p = lt;
        // The mode does not record which element it is in, so either end tag closes it: a
        // "</script>" inside a style element ends the skipping.
        if (begins(p, "</script>", 9) || begins(p, "</SCRIPT>", 9)) {
          p += 9;
          m = mode::plain;
        } else if (begins(p, "</style>", 8) || begins(p, "</STYLE>", 8)) {
          p += 8;
          m = mode::plain;
        } else {
          ++p;
        }
        break;
      }
      case mode::comment: {
        const char* end = std::strstr(p, "-->");
        p = end ? end + 3 : p + std::strlen(p);
        m = mode::plain;
        break;
      }
      case mode::tag: {
        const char* gt = std::strchr(p, '>');
        if (!gt) {
          p += std::strlen(p);
          break;
        }
        p = gt + 1;
        m = mode::plain;
        if (tag_breaks)
          w.put('\n');
        else
          w.blank();
        break;
      }
      case mode::plain: {
        const char c = *p;
        if (!kStops.stop[static_cast<unsigned char>(c)]) {
          // A run of plain bytes.
          do {
            w.put(*p++);
          } while (!kStops.stop[static_cast<unsigned char>(*p)] && (limit == 0 || w.pos < limit));
          break;
        }
        // A line break inside running text becomes a blank, so "one", a line feed and "two" give
        // "one two"; before other bytes, such as a blank or '<', it is kept.
        if (c == '\n' || c == '\r') {
          const char next = p[1];
          if (next == '\n' || next == '\r' || ascii_alnum(next))
            w.blank();
          else
            w.put(c);
          ++p;
          break;
        }
        if (c == '&') {
          p += cv.entity(p);
          break;
        }
        // '<'
        if ((p[1] == 's' || p[1] == 'S') && (begins(p, "<script", 7) || begins(p, "<SCRIPT", 7) ||
                                             begins(p, "<style", 6) || begins(p, "<STYLE", 6))) {
          m = mode::skip;
          p += p[6] ? 7 : 6;  // "<style" at the very end: stay on the NUL
          break;
        }
        if (p[1] == '!' && begins(p, "<!--", 4)) {
          m = mode::comment;
          p += 4;
          break;
        }
        if (begins(p, "<b>", 3)) {
          // Taken before the tag tests below, which would put a blank here and split a word.
          p += 3;
          break;
        }
        if (begins(p, "</b>", 4) || begins(p, "<\\b>", 4)) {
          p += 4;
          break;
        }
        uint32_t length = 0;
        if (html_tag_kind(p, &length)) {
          p += length;
          // "News</title>Text" gives "News.", a line feed and "Text" when `period` is set.
          if (period) w.put('.');
          w.put('\n');
          break;
        }
        if (meta &&
            (begins(p + 1, "meta", 4) || begins(p + 1, "Meta", 4) || begins(p + 1, "META", 4))) {
          p = cv.meta_tag(p);
          break;
        }
        m = mode::tag;
        // Asked while p is still at the '<', because the table rows begin with it; the answer is
        // used when tag mode finds the '>'. "<table border=1>" gives a line feed, "<span>" a
        // blank.
        tag_breaks = html_tag_breaks_line(p) != 0;
        ++p;
        break;
      }
    }
  }
  // Equality means the output stopped right at the limit. With limit 5, "abcdefg hi" gives "abcde"
  // in the loop and "fg" here. A step that writes several bytes can pass the limit, and then no
  // word is completed.
  if (limit && w.pos == limit)
    while (ascii_alnum(*p) && !w.failed) w.put(*p++);
  if (w.failed) return;
  set_char_d_string(out, w.pos, 0);
}

void html_to_text_latin1(d_string* out, const char* text, const uint8_t* blank_table, int32_t meta,
                         pool_set* pools, uint32_t limit) {
  // Single-byte output, with a '.' before the line feed of each exact tag.
  html_to_text_content(out, text, blank_table, meta, pools, limit, 0, 1);
}
