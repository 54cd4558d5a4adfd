#include "mvfilter/pdf_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "mvfilter/pdf_doc.h"
#include "mvfilter/pdf_lex.h"
#include "mvfilter/pdf_sink.h"
#include "mvfilter/pdf_stream.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/p_catch.h"
#include "mvuni/utf8_utf16.h"

namespace {

#include "mvfilter/pdf_glyph_names.inc"
#include "mvfilter/pdf_standard_widths.inc"

constexpr int times_roman = 13;

const char* const standard_names[14] = {
    "/Courier",     "/Courier-Bold",   "/Courier-BoldOblique",   "/Courier-Oblique",
    "/Helvetica",   "/Helvetica-Bold", "/Helvetica-BoldOblique", "/Helvetica-Oblique",
    "/Symbol",      "/Times-Bold",     "/Times-BoldItalic",      "/Times-Italic",
    "/Times-Roman", "/ZapfDingbats"};

const char* skip_space(const char* p, const char* end) {
  while (p < end && pdf_is_space(*p)) ++p;
  return p;
}

// The end of the value at p: a balanced dictionary, array or string, or one
// token.
const char* skip_value(const char* p, const char* end) {
  p = skip_space(p, end);
  if (p >= end) return end;
  if (*p == '(' || *p == '[' || *p == '<') {
    int depth = 0;
    for (; p < end; ++p) {
      if (*p == '\\' && p + 1 < end) {
        ++p;
        continue;
      }
      if (*p == '(' || *p == '[' || *p == '<') ++depth;
      if ((*p == ')' || *p == ']' || *p == '>') && --depth == 0) return p + 1;
    }
    return end;
  }
  const char* q = p + 1;
  while (q < end && !pdf_is_delimiter(*q)) ++q;
  return q;
}

pdf_font* standard_font(pdf_converter* c, int n) {
  auto& slot = c->standard[static_cast<size_t>(n - 1)];
  if (!slot) {
    slot = std::make_unique<pdf_font>();
    slot->kind = 2;
    slot->object = 0;
    pdf_standard_font_widths(n, slot->widths);
  }
  return slot.get();
}

// The standard font number of a font dictionary's /BaseFont; 0 for none.
int base_font(const char* text, uint64_t length) {
  const char* end = text + length;
  const char* base = pdf_dict_value(text, length, "/BaseFont");
  if (base == nullptr) return 0;
  base = skip_space(base, end);
  return pdf_standard_font(base, static_cast<uint64_t>(end - base));
}

// The width of standard font n's glyph for Unicode value u; false when the
// font has none.
bool standard_glyph_width(int n, uint16_t u, double* width) {
  const pdf_glyph_width_entry* begin =
      pdf_standard_glyph_widths + pdf_standard_glyph_width_starts[n - 1];
  const pdf_glyph_width_entry* end = pdf_standard_glyph_widths + pdf_standard_glyph_width_starts[n];
  const auto* it = std::lower_bound(
      begin, end, u, [](const pdf_glyph_width_entry& e, uint16_t v) { return e.unicode < v; });
  if (it == end || it->unicode != u) return false;
  *width = it->width / 1000.0;
  return true;
}

// Reads the widths of a simple font from its dictionary. A standard font
// takes the standard widths, which are indexed by the codes of its built-in
// encoding; when the font has an encoding of its own (font->encoded), its
// /Widths are its widths by its own codes and are taken instead, and
// without them each code takes the width of the glyph that the encoding
// gives it.
void simple_widths(pdf_converter* c, pdf_font* font, const char* text, uint64_t length) {
  const char* end = text + length;
  const char* first_v = pdf_dict_value(text, length, "/FirstChar");
  const char* last_v = pdf_dict_value(text, length, "/LastChar");
  const char* widths = pdf_dict_value(text, length, "/Widths");
  const char* missing_v = pdf_dict_value(text, length, "/MissingWidth");
  const bool own_widths = first_v != nullptr && last_v != nullptr && widths != nullptr;
  {
    const int n = base_font(text, length);
    if (n != 0 && !(font->encoded && own_widths)) {
      pdf_standard_font_widths(n, font->widths);
      if (font->encoded)
        for (int code = 0; code < 256; ++code)
          if (font->unicode[code] != 0)
            standard_glyph_width(n, font->unicode[code], &font->widths[code]);
      return;
    }
  }
  if (!own_widths) {
    pdf_standard_font_widths(times_roman, font->widths);
    return;
  }
  const int64_t first = pdf_read_int(first_v, end);
  const int64_t last = pdf_read_int(last_v, end);
  const double missing = missing_v == nullptr ? 0 : pdf_read_real(missing_v, end);
  for (double& w : font->widths) w = missing / 1000;
  if (first < 0 || first > 255) return;
  const char* p = skip_space(widths, end);
  const char* wend = end;
  if (p < end && pdf_is_digit(*p)) {
    // An array object by reference.
    uint64_t n = 0;
    const int64_t object = pdf_read_int(p, end);
    p = object > 0 && object <= INT32_MAX
            ? pdf_object_text(c->doc, static_cast<int32_t>(object), &n)
            : nullptr;
    if (p == nullptr) return;
    wend = p + n;
    p = skip_space(p, wend);
  }
  if (p >= wend || *p != '[') return;
  ++p;
  for (int64_t code = first; code <= std::min<int64_t>(last, 255) && p < wend;) {
    p = skip_space(p, wend);
    if (p >= wend || *p == ']') break;
    uint64_t used = 0;
    const double w = pdf_read_real(p, wend, &used);
    if (used == 0) break;
    p += used;
    font->widths[code++] = w / 1000;
  }
}

bool name_at(const char* p, const char* end, const char* name) {
  const size_t n = std::strlen(name);
  return static_cast<size_t>(end - p) >= n && std::memcmp(p, name, n) == 0;
}

// The named objects of the resource subdictionary `key` (/Font or
// /XObject) into the map; fonts are loaded.
void read_named_objects(pdf_converter* c, const char* text, uint64_t length, const char* key,
                        std::unordered_map<std::string, int32_t>* map) {
  const bool load_fonts = std::strcmp(key, "/Font") == 0;
  const char* end = text + length;
  const char* fonts = pdf_dict_value(text, length, key);
  if (fonts == nullptr) return;
  const char* p = skip_space(fonts, end);
  if (p < end && pdf_is_digit(*p)) {
    const int64_t object = pdf_read_int(p, end);
    uint64_t n = 0;
    p = object > 0 && object <= INT32_MAX
            ? pdf_object_text(c->doc, static_cast<int32_t>(object), &n)
            : nullptr;
    if (p == nullptr) return;
    end = p + n;
    while (p < end && *p != '<') ++p;
  }
  if (end - p < 2 || p[0] != '<' || p[1] != '<') return;
  p += 2;
  while (p < end) {
    p = skip_space(p, end);
    if (p >= end || *p == '>') break;
    if (*p != '/') {
      p = std::max(skip_value(p, end), p + 1);
      continue;
    }
    const char* name_end = p + 1;
    while (name_end < end && !pdf_is_delimiter(*name_end)) ++name_end;
    const std::string name(p, name_end);
    const char* v = skip_space(name_end, end);
    if (v < end && pdf_is_digit(*v)) {
      uint64_t used = 0;
      const int64_t object = pdf_read_int(v, end, &used);
      v += used;
      while (v < end && *v != 'R' && *v != '/' && *v != '>') ++v;
      if (v < end && *v == 'R') ++v;
      if (object > 0 && object <= INT32_MAX) {
        (*map)[name] = static_cast<int32_t>(object);
        if (load_fonts && std::none_of(c->fonts.begin(), c->fonts.end(),
                                       [&](const pdf_font& f) { return f.object == object; }))
          pdf_load_font(c, static_cast<int32_t>(object));
      }
      p = v;
    } else {
      p = skip_value(v, end);  // an inline font: not supported
    }
  }
}

// Resource dictionary: its fonts and XObjects into the maps.
void read_resources(pdf_converter* c, const char* text, uint64_t length) {
  read_named_objects(c, text, length, "/Font", &c->font_map);
  read_named_objects(c, text, length, "/XObject", &c->xobject_map);
}

// The /Resources of a page or form dictionary, inline or by reference.
void object_resources(pdf_converter* c, const char* text, uint64_t length) {
  const char* end = text + length;
  const char* res = pdf_dict_value(text, length, "/Resources");
  if (res == nullptr) return;
  const char* p = skip_space(res, end);
  if (p < end && *p == '<') {
    read_resources(c, p, static_cast<uint64_t>(end - p));
  } else if (p < end && pdf_is_digit(*p)) {
    const int64_t object = pdf_read_int(p, end);
    uint64_t n = 0;
    const char* r = object > 0 && object <= INT32_MAX
                        ? pdf_object_text(c->doc, static_cast<int32_t>(object), &n)
                        : nullptr;
    if (r != nullptr) read_resources(c, r, n);
  }
}

// The white-space delimited token that ends before p; *token_end receives
// its end.
const char* token_before(const char* begin, const char* p, const char** token_end) {
  while (p > begin && pdf_is_space(p[-1])) --p;
  *token_end = p;
  while (p > begin && !pdf_is_space(p[-1])) --p;
  return p;
}

// The n numbers before the operator at op, read backwards.
void operands(const char* begin, const char* op, double* out, int n) {
  const char* p = op;
  for (int i = n - 1; i >= 0; --i) {
    const char* tend = nullptr;
    const char* t = token_before(begin, p, &tend);
    out[i] = pdf_read_real(t, tend);
    p = t;
  }
}

std::string font_operand(const char* begin, const char* op) {
  const char* p = op;
  for (int i = 0; i < 4 && p > begin; ++i) {
    const char* tend = nullptr;
    const char* t = token_before(begin, p, &tend);
    if (t < tend && *t == '/') {
      const char* e = t + 1;
      while (e < tend && !pdf_is_delimiter(*e)) ++e;
      return std::string(t, e);
    }
    p = t;
  }
  return std::string();
}

void td(pdf_converter* c, double tx, double ty) {
  pdf_matrix m{1, 0, 0, 1, tx, ty};
  pdf_matrix_concat(&m, c->gs.line);
  c->gs.line = m;
  c->gs.text = m;
}

// Shows one string value (text at its "(" or "<", length to its closing
// bracket) as a run.
void show(pdf_converter* c, const char* text, uint64_t length) {
  pdf_gstate& g = c->gs;
  const int32_t n = pdf_decode_string(c->chars, text, length, 0);
  if (n <= 0) {
    p_diag("Text length is 0\n");
    return;
  }
  const pdf_font* font = pdf_font_for_name(c, g.font);
  const pdf_matrix& ctm = g.ctm.back();
  const pdf_matrix scale{g.Tfs * g.Th / 100, 0, 0, g.Tfs, 0, g.Ts};
  double x = 0;
  pdf_matrix r{};
  const uint32_t units = c->chars->length;
  for (uint32_t i = 0; i < units; ++i) {
    r = scale;
    pdf_matrix_concat(&r, g.text);
    pdf_matrix_concat(&r, ctm);
    if (i == 0) x = r.e;
    const double tx = pdf_glyph_width(font, c->chars->buf[i], g.Tfs, g.Tc, g.Tw, g.Th, 0);
    pdf_matrix move{1, 0, 0, 1, tx, 0};
    pdf_matrix_concat(&move, g.text);
    g.text = move;
  }
  // The end point through the same matrices as the start, so the width is
  // measured in one space.
  pdf_matrix end = scale;
  pdf_matrix_concat(&end, g.text);
  pdf_matrix_concat(&end, ctm);
  const double width = end.e - x;
  // The codes become characters: through the font's encoding (unless the
  // string is UTF-16 text), ligatures spelt out, folded when asked.
  const bool utf16 = length >= 3 && static_cast<unsigned char>(text[1]) == 0xFE &&
                     static_cast<unsigned char>(text[2]) == 0xFF && text[0] == '(';
  const bool mapped = font->encoded && !utf16;
  const d_ustring_own owned(new_d_ustring(units + 8));
  d_ustring* chars = owned.get();
  if (chars == nullptr) return;
  for (uint32_t i = 0; i < units; ++i) {
    const uint16_t code = c->chars->buf[i];
    uint32_t ch = code;
    if (mapped && code < 256 && font->unicode[code] != 0) ch = font->unicode[code];
    if (ch >= 0xFB00 && ch <= 0xFB04) {
      static const char* const ligatures[] = {"ff", "fi", "fl", "ffi", "ffl"};
      for (const char* l = ligatures[ch - 0xFB00]; *l != 0; ++l)
        add_char_d_ustring(chars, static_cast<uint16_t>(*l));
      continue;
    }
    if (ch >= 0x100 && c->fold != 0) {
      // Folding works on WinAnsi codes.
      for (uint32_t w = 128; w < 160; ++w)
        if (pdf_win_ansi_encoding[w] == ch) ch = w;
    }
    pdf_put_char(chars, ch, c->fold);
  }
  add_char_d_ustring(chars, 0);
  d_string* utf8 = new_d_string(64);
  utf16_to_utf8_d_string(utf8, chars->buf);
  pdf_text_runs_add(&c->runs, utf8->buf, utf8->length, x, r.f, width, r.d,
                    static_cast<uint32_t>(n));
  free_d_string(utf8);
}

// Moves the text position by a TJ adjustment (thousandths of text space).
void adjust(pdf_gstate& g, double amount) {
  pdf_matrix move{1, 0, 0, 1, -amount / 1000 * g.Tfs * g.Th / 100, 0};
  pdf_matrix_concat(&move, g.text);
  g.text = move;
}

// The closing bracket of the string value at p: a literal string ends at
// the ")" that balances its unescaped parentheses (a "<" inside it is a
// character), a hexadecimal string at its ">". End when there is none.
const char* string_end(const char* p, const char* end) {
  if (*p == '<') {
    const void* gt = std::memchr(p, '>', static_cast<size_t>(end - p));
    return gt == nullptr ? end : static_cast<const char*>(gt);
  }
  int depth = 0;
  for (; p < end; ++p) {
    if (*p == '\\' && p + 1 < end) {
      ++p;
      continue;
    }
    if (*p == '(') ++depth;
    if (*p == ')' && --depth == 0) return p;
  }
  return end;
}

// Shows the items of a TJ array. Every number moves the text position,
// also one after the last string (words are often set apart that way).
void show_array(pdf_converter* c, const char* p, const char* end) {
  pdf_gstate& g = c->gs;
  double pending = 0;
  while (p < end) {
    const char ch = *p;
    if (ch == ']') break;
    if (ch == '(' || ch == '<') {
      const char* s = p;
      p = string_end(p, end);
      if (p >= end) break;
      ++p;
      adjust(g, pending);
      pending = 0;
      show(c, s, static_cast<uint64_t>(p - s));
    } else if (pdf_is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
      uint64_t used = 0;
      pending += pdf_read_real(p, end, &used);
      if (used == 0) break;
      p += used;
    } else {
      ++p;
    }
  }
  if (pending != 0) adjust(g, pending);
}

bool standalone(const char* begin, const char* end, const char* p) {
  const bool before = p == begin || pdf_is_delimiter(p[-1]);
  const bool after = p + 1 >= end || pdf_is_delimiter(p[1]);
  return before && after;
}

// Decodes the stream object whose text is given into c->streams->output;
// the decoded length, 0 with a diagnostic when it has no data.
uint64_t decode_stream(pdf_converter* c, const char* text, uint64_t length) {
  const char* end = text + length;
  const char* lt = static_cast<const char*>(std::memchr(text, '<', length));
  if (lt == nullptr) return 0;
  const char* len_v = pdf_dict_value(text, length, "/Length");
  int64_t stream_length = 0;
  if (len_v != nullptr) {
    uint64_t used = 0;
    stream_length = pdf_read_int(len_v, end, &used);
    const char* after = skip_space(len_v + used, end);
    // "n 0 R": the length is held by another object.
    if (used != 0 && after < end && pdf_is_digit(*after)) {
      const char* r = after;
      while (r < end && pdf_is_digit(*r)) ++r;
      r = skip_space(r, end);
      if (r < end && *r == 'R' && stream_length > 0 && stream_length <= INT32_MAX) {
        uint64_t n = 0;
        const char* t = pdf_object_text(c->doc, static_cast<int32_t>(stream_length), &n);
        // The object holds a bare number, which its text (up to its last
        // ">" or "]") does not cover: the number is read after "obj".
        const char* doc_end = c->doc->buffer->buf + c->doc->length;
        const char* stop = t == nullptr ? nullptr : t + std::min<int64_t>(64, doc_end - t);
        stream_length = t == nullptr ? 0 : pdf_read_int(t, std::max(t + n, stop));
      }
    }
  }
  const char* filter = pdf_dict_value(text, length, "/Filter");
  // The data: after the keyword "stream" and the white space that follows.
  const char* buffer_end = c->doc->buffer->buf + c->doc->length;
  const auto from = static_cast<uint64_t>(lt - c->doc->buffer->buf);
  const void* kw = memmem(lt, c->doc->length - from, "stream", 6);
  if (stream_length <= 0 || kw == nullptr) {
    p_diag("Stream content length is 0\n");
    return 0;
  }
  const char* data = skip_space(static_cast<const char*>(kw) + 6, buffer_end);
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(stream_length),
                                        static_cast<uint64_t>(buffer_end - data));
  const uint64_t filter_size =
      filter == nullptr ? 0 : static_cast<uint64_t>(std::max(end, filter) - filter);
  return pdf_stream_decode(c->streams, filter, filter_size, data, n);
}

void process_stream(pdf_converter* c, pdf_sink* sink, int32_t object) {
  uint64_t length = 0;
  const char* text = pdf_object_text(c->doc, object, &length);
  if (text == nullptr || length == 0) {
    p_diag("Error getting page content stream %u\n", static_cast<unsigned>(object));
    return;
  }
  const char* end = text + length;
  const char* lt = static_cast<const char*>(std::memchr(text, '<', length));
  const char* bracket = static_cast<const char*>(std::memchr(text, '[', length));
  if (bracket != nullptr && (lt == nullptr || bracket < lt)) {
    for (const int32_t ref : pdf_read_references(bracket, end)) {
      if (ref == object) continue;
      uint64_t n = 0;
      const char* t = pdf_object_text(c->doc, ref, &n);
      // Only streams: an array element that is an array again is not followed.
      if (t == nullptr || n == 0 || *skip_space(t, t + n - 1) != '<') {
        p_diag("Error getting page content stream %u\n", static_cast<unsigned>(ref));
        continue;
      }
      process_stream(c, sink, ref);
    }
    return;
  }
  if (lt == nullptr) return;
  const uint64_t decoded = decode_stream(c, text, length);
  if (decoded == 0) return;
  // The interpreter reads its own copy: forms drawn from the stream decode
  // into the same buffers.
  const std::string content(c->streams->output->buf, decoded);
  pdf_run_content(c, sink, content.data(), content.size());
}

}  // namespace

void pdf_matrix_concat(pdf_matrix* a, const pdf_matrix& b) {
  const pdf_matrix m{a->a * b.a + a->b * b.c,       a->a * b.b + a->b * b.d,
                     a->c * b.a + a->d * b.c,       a->c * b.b + a->d * b.d,
                     a->e * b.a + a->f * b.c + b.e, a->e * b.b + a->f * b.d + b.f};
  *a = m;
}

void pdf_gstate_push(pdf_gstate* g) {
  if (g->ctm.empty()) g->ctm.push_back(pdf_identity);
  if (g->ctm.size() < pdf_max_gstate_depth)
    g->ctm.push_back(g->ctm.back());
  else
    ++g->overflow;
}

void pdf_gstate_pop(pdf_gstate* g) {
  if (g->overflow > 0)
    --g->overflow;
  else if (g->ctm.size() > 1)
    g->ctm.pop_back();
}

void pdf_gstate_concat(pdf_gstate* g, const pdf_matrix& m) {
  if (g->ctm.empty()) g->ctm.push_back(pdf_identity);
  pdf_matrix r = m;
  pdf_matrix_concat(&r, g->ctm.back());
  g->ctm.back() = r;
}

int pdf_standard_font(const char* name, uint64_t length) {
  int best = 0;
  size_t best_length = 0;
  for (int i = 0; i < 14; ++i) {
    const size_t n = std::strlen(standard_names[i]);
    if (n <= length && n > best_length && std::memcmp(name, standard_names[i], n) == 0) {
      best = i + 1;
      best_length = n;
    }
  }
  return best;
}

void pdf_standard_font_widths(int font, double widths[256]) {
  const int f = font >= 1 && font <= 14 ? font : times_roman;
  for (int i = 0; i < 256; ++i) widths[i] = i == 255 ? 0 : pdf_standard_widths[f - 1][i] / 1000.0;
}

uint16_t pdf_glyph_unicode(const char* name, uint64_t length) {
  if (length == 0 || length > 64) return 0;
  const std::string key(name, length);
  const auto* const table_end = pdf_glyph_names + std::size(pdf_glyph_names);
  const auto* it = std::lower_bound(pdf_glyph_names, table_end, key,
                                    [](const pdf_glyph_name& g, const std::string& k) {
                                      return std::strcmp(g.name, k.c_str()) < 0;
                                    });
  if (it != table_end && key == it->name) return it->unicode;
  // "uniXXXX" and "uXXXX": the value in hexadecimal.
  const auto hex = [&](size_t from, size_t digits) -> uint16_t {
    if (length != from + digits) return 0;
    uint32_t v = 0;
    for (size_t i = from; i < length; ++i) {
      const int h = pdf_hex_value(name[i]);
      if (h < 0) return 0;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    return v < 0xFFFF && (v < 0xD800 || v > 0xDFFF) ? static_cast<uint16_t>(v) : 0;
  };
  const uint16_t u = key.compare(0, 3, "uni") == 0 ? hex(3, 4) : key[0] == 'u' ? hex(1, 4) : 0;
  if (u != 0) return u;
  // "a.sc", "one.oldstyle": the base glyph.
  const size_t dot = key.find('.');
  if (dot != std::string::npos && dot > 0) return pdf_glyph_unicode(name, dot);
  return 0;
}

void pdf_read_encoding(pdf_doc* doc, pdf_font* font, const char* text, uint64_t length,
                       int standard) {
  const char* end = text + length;
  const char* v = pdf_dict_value(text, length, "/Encoding");
  if (v == nullptr) return;
  const char* p = skip_space(v, end);
  if (p < end && pdf_is_digit(*p)) {
    // An encoding object by reference.
    const int64_t object = pdf_read_int(p, end);
    uint64_t n = 0;
    p = object > 0 && object <= INT32_MAX ? pdf_object_text(doc, static_cast<int32_t>(object), &n)
                                          : nullptr;
    if (p == nullptr) return;
    end = p + n;
    p = skip_space(p, end);
  }
  const auto named = [&](const char* at) -> const uint16_t* {
    if (name_at(at, end, "/WinAnsiEncoding")) return pdf_win_ansi_encoding;
    if (name_at(at, end, "/MacRomanEncoding")) return pdf_mac_roman_encoding;
    if (name_at(at, end, "/StandardEncoding")) return pdf_standard_encoding;
    return nullptr;
  };
  const uint16_t* base = nullptr;
  const char* differences = nullptr;
  if (p < end && *p == '/') {
    base = named(p);
    if (base == nullptr) return;
  } else if (end - p >= 2 && p[0] == '<' && p[1] == '<') {
    const auto dict_length = static_cast<uint64_t>(end - p);
    const char* b = pdf_dict_value(p, dict_length, "/BaseEncoding");
    if (b != nullptr) base = named(skip_space(b, end));
    // Without a base, the font's own: the standard encoding for the
    // standard text fonts (Symbol and ZapfDingbats keep their codes).
    if (base == nullptr && standard != 9 && standard != 14) base = pdf_standard_encoding;
    differences = pdf_dict_value(p, dict_length, "/Differences");
  } else {
    return;
  }
  font->encoded = true;
  for (int i = 0; i < 256; ++i) font->unicode[i] = base == nullptr ? 0 : base[i];
  if (differences == nullptr) return;
  p = skip_space(differences, end);
  if (p >= end || *p != '[') return;
  int64_t code = -1;
  for (++p; p < end;) {
    p = skip_space(p, end);
    if (p >= end || *p == ']') break;
    if (*p == '/') {
      const char* name_end = p + 1;
      while (name_end < end && !pdf_is_delimiter(*name_end)) ++name_end;
      if (code >= 0 && code < 256) {
        const uint16_t u = pdf_glyph_unicode(p + 1, static_cast<uint64_t>(name_end - p - 1));
        if (u != 0) font->unicode[code] = u;
      }
      if (code >= 0 && code < 256) ++code;
      p = name_end;
    } else if (pdf_is_digit(*p)) {
      uint64_t used = 0;
      code = pdf_read_int(p, end, &used);
      if (used == 0) break;
      p += used;
    } else {
      break;  // not a Differences array
    }
  }
}

pdf_converter* pdf_converter_new(pdf_doc* doc) {
  auto* c = new pdf_converter{};
  c->doc = doc;
  c->streams = new_pdf_stream_buffers();
  c->chars = new_d_ustring(100);
  if (c->streams == nullptr || c->chars == nullptr) {
    pdf_converter_free(c, 0);
    return nullptr;
  }
  pdf_gstate_reset_all(c);
  return c;
}

void pdf_converter_free(pdf_converter* c, int32_t owner) {
  if (c == nullptr || owner != c->owner) return;
  if (c->refcount >= 2) {
    --c->refcount;
    return;
  }
  free_pdf_stream_buffers(c->streams);
  if (c->chars != nullptr) free_d_ustring(c->chars);
  delete c;
}

void pdf_converter_clear(pdf_converter* c) {
  c->contents.clear();
  c->fonts.clear();
  c->xobject_map.clear();
  pdf_gstate_reset_all(c);
}

void pdf_gstate_reset_all(pdf_converter* c) {
  pdf_gstate& g = c->gs;
  if (g.ctm.empty()) g.ctm.push_back(pdf_identity);
  g.ctm[0] = pdf_identity;
  g.Tc = 0;
  g.Tw = 0;
  g.Th = 100;
  g.TL = 0;
  g.Tfs = 1.0;
  g.Ts = 0;
  g.Tr = 0;
  g.font = "/Times-Roman";
  g.line = pdf_identity;
  g.text = pdf_identity;
}

void pdf_load_font(pdf_converter* c, int32_t object) {
  uint64_t length = 0;
  const char* text = pdf_object_text(c->doc, object, &length);
  if (text == nullptr) return;
  const char* sub = pdf_dict_value(text, length, "/Subtype");
  if (sub == nullptr) return;
  const char* end = text + length;
  sub = skip_space(sub, end);
  static const char* const kinds[] = {"/Type0",    "/Type1",        "/MMType1",     "/Type3",
                                      "/TrueType", "/CIDFontType0", "/CIDFontType2"};
  int32_t kind = 0;
  for (int32_t k = 0; k < 7 && kind == 0; ++k)
    if (name_at(sub, end, kinds[k])) kind = k + 1;
  pdf_font font{};
  font.kind = kind;
  font.object = object;
  switch (kind) {
    case 2:
    case 3:
    case 5:
      pdf_read_encoding(c->doc, &font, text, length, base_font(text, length));
      simple_widths(c, &font, text, length);
      break;
    case 1:
      p_diag("Composite type0 fonts unsupported. Results will be sub-optimal.\n");
      pdf_standard_font_widths(times_roman, font.widths);
      break;
    case 4:
      p_diag("Type3 fonts unsupported. Results will be sub-optimal.\n");
      pdf_standard_font_widths(times_roman, font.widths);
      pdf_read_encoding(c->doc, &font, text, length, 0);
      break;
    case 6:
    case 7:
      p_diag("CJK CIDFonts unsupported. Results will be sub-optimal.\n");
      pdf_standard_font_widths(times_roman, font.widths);
      break;
    default:
      p_diag("unknown font format\n");
      break;
  }
  c->fonts.push_back(font);
}

const pdf_font* pdf_font_for_name(pdf_converter* c, const std::string& name) {
  const auto it = c->font_map.find(name);
  if (it != c->font_map.end()) {
    for (const pdf_font& f : c->fonts)
      if (f.object == it->second) return &f;
    return standard_font(c, times_roman);
  }
  const int n = pdf_standard_font(name.data(), name.size());
  return standard_font(c, n != 0 ? n : times_roman);
}

double pdf_glyph_width(const pdf_font* font, uint32_t code, double Tfs, double Tc, double Tw,
                       double Th, double adjust) {
  const double w0 = font->widths[code <= 254 ? code : 109];
  return ((w0 - adjust / 1000) * Tfs + Tc + (code == 32 ? Tw : 0)) * Th / 100;
}

namespace {

void draw_form(pdf_converter* c, pdf_sink* sink, const std::string& name);

// Interprets content: the runs it shows are added to c->runs.
void interpret(pdf_converter* c, pdf_sink* sink, const char* data, uint64_t length) {
  pdf_gstate& g = c->gs;
  const char* begin = data;
  const char* end = data + length;
  const char* str = nullptr;  // the current string: "(" .. ")"
  const char* str_end = nullptr;
  const char* open = nullptr;  // the last "[" and "]"
  const char* close = nullptr;
  double v[6];
  for (const char* p = begin; p < end;) {
    const char ch = *p;
    if (ch == '(') {
      const char* s = p;
      p = string_end(p, end);
      if (p >= end) break;
      str = s;
      str_end = p;
      ++p;
      continue;
    }
    const char next = p + 1 < end ? p[1] : 0;
    int step = 1;
    if (ch == 'B' && next == 'T') {
      pdf_gstate_reset_all(c);
      step = 2;
    } else if (ch == 'E' && next == 'T') {
      pdf_gstate_reset_all(c);
      step = 2;
    } else if (ch == 'T' && next != 0 && std::strchr("cwzLsrfdDm*jJ", next) != nullptr) {
      step = 2;
      // The one-number text state operators.
      double* field = next == 'c'   ? &g.Tc
                      : next == 'w' ? &g.Tw
                      : next == 'z' ? &g.Th
                      : next == 'L' ? &g.TL
                      : next == 's' ? &g.Ts
                                    : nullptr;
      if (field != nullptr) {
        operands(begin, p, v, 1);
        *field = v[0];
      }
      switch (next) {
        case 'r':
          operands(begin, p, v, 1);
          g.Tr = static_cast<int32_t>(v[0]);
          break;
        case 'f':
          operands(begin, p, v, 1);
          g.Tfs = v[0] < 1 ? 12 : v[0];
          g.font = font_operand(begin, p);
          break;
        case 'd':
          operands(begin, p, v, 2);
          td(c, v[0], v[1]);
          break;
        case 'D':
          operands(begin, p, v, 2);
          g.TL = -v[1];
          td(c, v[0], v[1]);
          break;
        case 'm':
          operands(begin, p, v, 6);
          g.text = g.line = pdf_matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
          break;
        case '*':
          td(c, 0, -g.TL);
          break;
        case 'j':
          if (str != nullptr) show(c, str, static_cast<uint64_t>(str_end + 1 - str));
          str = nullptr;
          break;
        case 'J':
          if (open != nullptr && close != nullptr && open < close)
            show_array(c, open + 1, close + 1);
          break;
        default:
          break;
      }
    } else if (ch == '\'' && standalone(begin, end, p)) {
      td(c, 0, -g.TL);
      if (str != nullptr) show(c, str, static_cast<uint64_t>(str_end + 1 - str));
      str = nullptr;
    } else if (ch == '"' && standalone(begin, end, p)) {
      operands(begin, str != nullptr ? str : p, v, 2);
      g.Tw = v[0];
      g.Tc = v[1];
      td(c, 0, -g.TL);
      if (str != nullptr) show(c, str, static_cast<uint64_t>(str_end + 1 - str));
      str = nullptr;
    } else if (ch == 'q' && standalone(begin, end, p)) {
      pdf_gstate_push(&g);
    } else if (ch == 'Q' && standalone(begin, end, p)) {
      pdf_gstate_pop(&g);
    } else if (ch == 'c' && next == 'm') {
      operands(begin, p, v, 6);
      pdf_gstate_concat(&g, pdf_matrix{v[0], v[1], v[2], v[3], v[4], v[5]});
      step = 2;
    } else if (ch == 'D' && next == 'o' && (p == begin || pdf_is_delimiter(p[-1])) &&
               (p + 2 >= end || pdf_is_delimiter(p[2]))) {
      draw_form(c, sink, font_operand(begin, p));
      step = 2;
    } else if (ch == '[') {
      open = p;
    } else if (ch == ']') {
      close = p;
    }
    p += step;
  }
}

// The six numbers of the array at p (identity when there are fewer).
pdf_matrix read_matrix(const char* p, const char* end) {
  p = skip_space(p, end);
  if (p >= end || *p != '[') return pdf_identity;
  ++p;
  double v[6];
  for (double& x : v) {
    p = skip_space(p, end);
    uint64_t used = 0;
    x = pdf_read_real(p, end, &used);
    if (used == 0) return pdf_identity;
    p += used;
  }
  return pdf_matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// "Do": draws the form XObject of that resource name with its /Matrix
// after the CTM and its own resources. Images and unknown names draw
// nothing; a form already being drawn, forms past the depth limit and
// forms past the count limit of the stream are passed over.
void draw_form(pdf_converter* c, pdf_sink* sink, const std::string& name) {
  const auto it = c->xobject_map.find(name);
  if (it == c->xobject_map.end()) return;
  const int32_t object = it->second;
  if (c->forms.size() >= pdf_max_form_depth || c->forms_entered >= pdf_max_forms_per_stream ||
      std::find(c->forms.begin(), c->forms.end(), object) != c->forms.end())
    return;
  uint64_t length = 0;
  const char* text = pdf_object_text(c->doc, object, &length);
  if (text == nullptr || length == 0) return;
  const char* end = text + length;
  const char* sub = pdf_dict_value(text, length, "/Subtype");
  if (sub == nullptr || !name_at(skip_space(sub, end), end, "/Form")) return;
  ++c->forms_entered;
  const uint64_t decoded = decode_stream(c, text, length);
  if (decoded == 0) return;
  const std::string content(c->streams->output->buf, decoded);
  const char* matrix_v = pdf_dict_value(text, length, "/Matrix");
  pdf_matrix m = matrix_v == nullptr ? pdf_identity : read_matrix(matrix_v, end);
  // The form sees its own resources over the page's; all of the graphics
  // state comes back after it.
  const auto fonts = c->font_map;
  const auto xobjects = c->xobject_map;
  const pdf_gstate saved = c->gs;
  object_resources(c, text, length);
  pdf_gstate_push(&c->gs);
  pdf_gstate_concat(&c->gs, m);
  c->forms.push_back(object);
  interpret(c, sink, content.data(), content.size());
  c->forms.pop_back();
  c->gs = saved;
  c->font_map = fonts;
  c->xobject_map = xobjects;
}

}  // namespace

void pdf_run_content(pdf_converter* c, pdf_sink* sink, const char* data, uint64_t length) {
  if (length == 0) return;
  pdf_gstate_reset_all(c);
  pdf_text_runs_reset(&c->runs);
  c->fold = sink->fold;
  c->forms.clear();
  c->forms_entered = 0;
  interpret(c, sink, data, length);
  pdf_text_runs_flush(&c->runs, sink);
}

int pdf_process_page(pdf_doc* doc, pdf_converter* c, pdf_sink* sink, int32_t page) {
  uint64_t length = 0;
  const char* text = pdf_object_text(doc, page, &length);
  c->contents.clear();
  ++c->page_counter;
  if (text == nullptr) return 1;
  const char* end = text + length;
  // Resources are inherited: the nearest of the page and its ancestors.
  const char* holder = text;
  uint64_t holder_length = length;
  std::vector<int32_t> seen{page};
  while (pdf_dict_value(holder, holder_length, "/Resources") == nullptr) {
    const char* parent = pdf_dict_value(holder, holder_length, "/Parent");
    if (parent == nullptr) break;
    const int64_t object = pdf_read_int(parent, holder + holder_length);
    if (object <= 0 || object > INT32_MAX || seen.size() >= pdf_max_form_depth * 4 ||
        std::find(seen.begin(), seen.end(), object) != seen.end())
      break;
    seen.push_back(static_cast<int32_t>(object));
    uint64_t n = 0;
    const char* t = pdf_object_text(doc, static_cast<int32_t>(object), &n);
    if (t == nullptr) break;
    holder = t;
    holder_length = n;
  }
  object_resources(c, holder, holder_length);
  const char* contents = pdf_dict_value(text, length, "/Contents");
  if (contents == nullptr) return 1;
  const char* p = skip_space(contents, end);
  if (p < end && pdf_is_digit(*p)) {
    const int64_t object = pdf_read_int(p, end);
    if (object > 0 && object <= INT32_MAX) c->contents.push_back(static_cast<int32_t>(object));
  } else {
    c->contents = pdf_read_references(p, end);
  }
  if (pdf_dict_value(text, length, "/Parent") == nullptr) return 0;
  if (sink->begin_page != nullptr) sink->begin_page(c->page_counter, sink->user);
  for (const int32_t object : c->contents) process_stream(c, sink, object);
  if (sink->end_page != nullptr) sink->end_page(c->page_counter, sink->user);
  return 1;
}
