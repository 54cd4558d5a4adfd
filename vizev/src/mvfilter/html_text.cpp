// The small HTML to text converter: see html_text.h.
#include "mvfilter/html_text.h"

#include <cstring>
#include <memory>

#include "mvfilter/html_text_writer.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// Turns HTML into plain text in one forward loop that decides by the byte at `p`: references are
// decoded, "__" markers and tags are dropped or replaced, the rest is copied. Each branch of
// html_to_text_n moves `p` past what it took or sets it to null when a needed end is missing,
// which ends the loop. The loop and small_converter write through the same html_text_writer, whose
// `failed` flag also stops the loop. The output's length and NUL are set once, after the last
// byte.
constexpr uint32_t kWholeText = 100000000;

inline bool begins(const char* p, const char* s, size_t n) { return std::strncmp(p, s, n) == 0; }

// The byte of a decoded reference.
inline char decoded_byte(uint8_t code, const html_text_state* table) {
  return table->space[code] ? ' ' : static_cast<char>(code);
}

// Position after the first of the end tags `a` or `b` (both begin with
// '<') that begins at or after p, or null. One pass, so that many blocks
// closed by one spelling never rescan the text for the other.
const char* after_first(const char* p, const char* a, const char* b) {
  const size_t na = std::strlen(a), nb = std::strlen(b);
  for (p = std::strchr(p, '<'); p; p = std::strchr(p + 1, '<')) {
    if (begins(p, a, na)) return p + na;
    if (begins(p, b, nb)) return p + nb;
  }
  return nullptr;
}

struct small_converter {
  html_text_writer w;
  const html_text_state* table;
  std::unique_ptr<d_string, free_fn<free_d_string>> scratch;

  // Meta extraction at the '<' of a meta tag; returns the position after
  // the tag's '>', or null when the text ends first.
  const char* meta_tag(const char* p) {
    const char* q = p + 5;
    bool named = false;
    for (; *q && *q != '>'; ++q)
      if (begins(q, "keyword", 7) || begins(q, "Keyword", 7) || begins(q, "descrip", 7) ||
          begins(q, "Descrip", 7)) {
        named = true;
        break;
      }
    if (named) {
      for (; *q && *q != '>'; ++q) {
        if (begins(q, "content=\"", 9) || begins(q, "CONTENT=\"", 9) ||
            begins(q, "Contnet=\"", 9)) {
          q += 9;
          const char* end = q;
          while (*end && *end != '"' && *end != '>') ++end;
          write_value(q, static_cast<uint64_t>(end - q));
          // `end` rests on the quote, a '>' or the NUL, so the search for the tag's '>' goes on
          // from the end of the value; a '>' inside the value cuts it short and closes the tag.
          q = end;
          break;
        }
      }
    }
    const char* gt = std::strchr(q, '>');
    return gt ? gt + 1 : nullptr;
  }

  // A meta value, decoded through the scratch string straight into the
  // output (never longer than the value).
  void write_value(const char* value, uint64_t n) {
    // Made at the first value and kept for the next ones, so a text without meta values needs no
    // scratch string.
    if (!scratch) scratch.reset(new_d_string(1000));
    char* at = scratch ? w.room(n) : nullptr;
    // decode_html_entities reads up to a NUL, but the value ends at a quote in the source, so it
    // is copied out first.
    if (!at || !ncopy_d_string(scratch.get(), value, n)) {
      w.failed = true;
      return;
    }
    // The decoder wrote straight into the writer's buffer, so the position is recomputed from the
    // returned pointer.
    w.pos = static_cast<uint64_t>(decode_html_entities(at, scratch->buf, table) - w.buf);
  }
};

}  // namespace

html_text_state* new_html_text_state() { return new_html_ref_flags(); }

char* decode_html_entities(char* dst, const char* src, const html_text_state* blank_table) {
  while (*src) {
    uint8_t code;
    size_t len;
    if (*src == '&' && match_html_latin1_reference(src + 1, &code, &len)) {
      *dst++ = decoded_byte(code, blank_table);
      src += 1 + len;
    } else {
      *dst++ = *src++;
    }
  }
  return dst;
}

void html_to_text(d_string* out, const char* text, int32_t reserved,
                  const html_text_state* blank_table, int32_t meta) {
  html_to_text_n(out, text, kWholeText, reserved, blank_table, meta);
}

void html_to_text_n(d_string* out, const char* text, uint32_t length, int32_t,
                    const html_text_state* blank_table, int32_t meta) {
  const uint64_t n = length == kWholeText ? std::strlen(text) : strnlen(text, length);
  if (!resize_d_string(out, n + 1000)) return;
  small_converter cv{html_text_writer(out), blank_table, nullptr};
  html_text_writer& w = cv.w;
  const char* p = text;
  const char* const end = text + n;
  // The searches below stop at the NUL and not at `end`, so with a limited length `p` can land
  // beyond `end`; that is why the test is `<`.
  while (p && p < end && !w.failed) {
    const char c = *p;
    if (c == '&') {
      uint8_t code;
      size_t len;
      if (match_html_latin1_reference(p + 1, &code, &len)) {
        w.put(decoded_byte(code, blank_table));
        p += 1 + len;
      } else {
        w.put('&');
        ++p;
      }
      continue;
    }
    if (c == '_' && p[1] == '_') {
      if (begins(p, "__KESTRUNE DOC ", 15)) {
        const char* body = std::strstr(p + 15, "__CONTENT\n");
        p = body ? body + 10 : nullptr;
      } else if (begins(p, "__ENDCONTENT\n", 13)) {
        p += 13;
      } else {
        w.put('_');
        ++p;
      }
      continue;
    }
    if (c != '<') {
      w.put(c);
      ++p;
      continue;
    }
    if (begins(p, "<script", 7) || begins(p, "<SCRIPT", 7)) {
      p = after_first(p + 7, "</script>", "</SCRIPT>");
    } else if (begins(p, "<!--", 4)) {
      // The search starts after the opening dashes, so "<!-->" is not closed by its own.
      const char* e = std::strstr(p + 4, "-->");
      p = e ? e + 3 : nullptr;
    } else if (begins(p, "<style", 6) || begins(p, "<STYLE", 6)) {
      p = after_first(p + 6, "</style>", "</STYLE>");
    } else if (begins(p, "<META NAME=", 11)) {
      const char* q = p + 11;
      if (begins(q, "keywords CONTENT=", 17) || begins(q, "'keywords' CONTENT=", 19) ||
          begins(q, "\"keywords\" CONTENT=", 19)) {
        // The '=' found is that of CONTENT=, since q begins after NAME=; the comparison has just
        // proved that it exists, so strchr cannot give null.
        q = std::strchr(q, '=') + 1;
        for (; *q && *q != '>'; ++q) w.put(*q);
        p = *q ? q + 1 : q;
      } else {
        const char* gt = std::strchr(q, '>');
        if (gt) w.blank();
        p = gt ? gt + 1 : nullptr;
      }
    } else if (begins(p, "<b>", 3)) {
      // No blank is written for bold tags, so that "<b>H</b>ello" stays one word.
      p += 3;
    } else if (begins(p, "</b>", 4) || begins(p, "<\\b>", 4)) {
      p += 4;
    } else if (begins(p, "<br>", 4) || begins(p, "<tr>", 4) || begins(p, "<td>", 4)) {
      // Only the bare tags come here; "<tr align=x>" and "</tr>" reach the last branch and give a
      // blank.
      w.put('\n');
      p += 4;
    } else if (begins(p, "<\\tr>", 5) || begins(p, "<\\td>", 5)) {
      w.put('\n');
      p += 5;
    } else if (meta && (begins(p, "<meta", 5) || begins(p, "<Meta", 5) || begins(p, "<META", 5))) {
      // A tag that begins "<META NAME=" has been taken above and does not get here, even with
      // `meta` set.
      p = cv.meta_tag(p);
    } else {
      const char* gt = std::strchr(p + 1, '>');
      if (gt) w.blank();
      p = gt ? gt + 1 : nullptr;
    }
  }
  if (w.failed) return;
  set_char_d_string(out, w.pos, 0);
}
