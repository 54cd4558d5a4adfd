#include "mvfilter/pdf_doc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>

#include "mvfilter/filtered_document.h"
#include "mvfilter/pdf_lex.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvuni/utf8_utf16.h"

namespace {

// The last place at or before `from` where `token` starts, or -1.
int64_t find_back(const char* data, uint64_t length, int64_t from, const char* token) {
  const auto n = static_cast<int64_t>(std::strlen(token));
  const int64_t last = static_cast<int64_t>(length) - n;
  for (int64_t i = std::min(from, last); i >= 0; --i)
    if (std::memcmp(data + i, token, static_cast<size_t>(n)) == 0) return i;
  return -1;
}

// The first place at or after `from` where `token` starts, or -1.
int64_t find_forward(const char* data, uint64_t length, uint64_t from, const char* token) {
  const size_t n = std::strlen(token);
  if (from >= length || length - from < n) return -1;
  const void* hit = memmem(data + from, length - from, token, n);
  return hit == nullptr ? -1 : static_cast<const char*>(hit) - data;
}

// Passes over a literal string starting at its "(", nested parentheses and
// escapes included; returns the byte after its ")" or end.
const char* skip_string(const char* p, const char* end) {
  int depth = 0;
  for (; p < end; ++p) {
    if (*p == '\\' && p + 1 < end) {
      ++p;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (--depth == 0) return p + 1;
    }
  }
  return end;
}

const char* skip_token(const char* p, const char* end) {
  while (p < end && !pdf_is_delimiter(*p)) ++p;
  return p;
}

struct trailer {
  int32_t root = 0;
  int32_t info = 0;
  int32_t encrypt = 0;
  int64_t prev = 0;
  bool found = false;
};

// Reads the section whose "xref" stands at `x` into the table: entries of
// object numbers already present (from newer sections) are kept.
trailer read_section(pdf_doc* doc, uint64_t x) {
  trailer t;
  const char* data = doc->buffer->buf;
  const char* end = data + doc->length;
  const char* p = data + std::min<uint64_t>(x + 5, doc->length);
  while (p < end && !pdf_is_digit(*p)) ++p;
  uint64_t used = 0;
  const int64_t first = pdf_read_int(p, end, &used);
  p += used;
  const int64_t count = pdf_read_int(p, end, &used);
  p += used;
  while (p < end && *p != '\r' && *p != '\n') ++p;
  if (p < end && *p == '\r') ++p;
  if (p < end && *p == '\n') ++p;
  for (int64_t k = 0; k < count && p < end; ++k) {
    const int64_t offset = pdf_read_int(p, end);
    const int64_t generation = end - p > 11 ? pdf_read_int(p + 11, end) : 0;
    const int64_t object = first + k;
    if (object >= 0 && object <= INT32_MAX)
      doc->xref.try_emplace(static_cast<int32_t>(object), pdf_xref_entry{offset, generation});
    while (p < end && *p != '\r' && *p != '\n') ++p;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
  while (p < end && *p != 't') ++p;
  if (end - p < 7) return t;
  const char* dict = p + 7;
  const int64_t close = find_forward(data, doc->length, static_cast<uint64_t>(dict - data), ">>");
  const uint64_t dict_length = close < 0 ? static_cast<uint64_t>(end - dict)
                                         : static_cast<uint64_t>(data + close + 2 - dict);
  t.found = true;
  t.root = pdf_dict_int(dict, dict_length, "/Root");
  t.info = pdf_dict_int(dict, dict_length, "/Info");
  t.encrypt = pdf_dict_int(dict, dict_length, "/Encrypt");
  const char* prev = pdf_dict_value(dict, dict_length, "/Prev");
  if (prev != nullptr) t.prev = pdf_read_int(prev, dict + dict_length);
  return t;
}

struct tree_walk {
  pdf_doc* doc;
  std::unordered_set<int32_t> seen;
};

// Adds the pages under `object` to the page list; false when its text is
// missing (the caller's node then stops).
bool collect_pages(tree_walk& w, int32_t object, uint32_t depth) {
  uint64_t length = 0;
  const char* text = pdf_object_text(w.doc, object, &length);
  if (text == nullptr) return false;
  const char* end = text + length;
  const char* type = pdf_dict_value(text, length, "/Type");
  while (type != nullptr && type < end && pdf_is_space(*type)) ++type;
  const bool node = type != nullptr && end - type >= 6 && std::memcmp(type, "/Pages", 6) == 0 &&
                    (end - type == 6 || pdf_is_delimiter(type[6]));
  if (!node) {
    w.doc->pages.push_back(object);
    ++w.doc->page_count;
    return true;
  }
  if (depth >= pdf_max_tree_depth) return true;
  const char* p = pdf_dict_value(text, length, "/Kids");
  while (p != nullptr && p < end && pdf_is_space(*p)) ++p;
  if (p == nullptr || p >= end || *p != '[') return true;
  for (const int32_t kid : pdf_read_references(p, end)) {
    if (!w.seen.insert(kid).second) continue;
    if (!collect_pages(w, kid, depth + 1)) break;
  }
  return true;
}

int parse(pdf_doc* doc) {
  const char* data = doc->buffer->buf;
  const uint64_t length = doc->length;
  if (!is_pdf(data, length)) return pdf_open_failed;
  const int64_t eof = find_back(data, length, static_cast<int64_t>(length) - 5, "%%EOF");
  if (eof < 0) return pdf_open_failed;
  int64_t i = eof - 1;
  while (i >= 0 && !pdf_is_digit(data[i])) --i;
  while (i > 0 && pdf_is_digit(data[i - 1])) --i;
  if (i < 0) return pdf_open_failed;
  const int64_t stated = pdf_read_int(data + i, data + length);
  const int64_t x = find_back(data, length, std::min<int64_t>(stated, INT32_MAX), "xref");
  if (x < 0) return pdf_open_failed;
  doc->xref_position = static_cast<uint32_t>(x);
  doc->correction = static_cast<int32_t>(std::max<int64_t>(x - stated, INT32_MIN));

  // The newest section first; older ones only add objects not yet listed.
  std::unordered_set<int64_t> sections;
  int64_t at = x;
  bool newest = true;
  for (uint32_t n = 0; n < pdf_max_sections; ++n) {
    if (at < 0 || static_cast<uint64_t>(at) >= length || !sections.insert(at).second) break;
    const trailer t = read_section(doc, static_cast<uint64_t>(at));
    if (newest) {
      doc->root = t.root;
      doc->encrypted = t.encrypt != 0 ? 1 : 0;
      if (t.encrypt != 0) {
        uint64_t elen = 0;
        const char* e = pdf_object_text(doc, t.encrypt, &elen);
        const char* pv = e == nullptr ? nullptr : pdf_dict_value(e, elen, "/P");
        if (pv != nullptr) doc->permissions = pdf_read_int(pv, e + elen);
      }
    }
    if (doc->info == 0) doc->info = t.info;
    newest = false;
    if (!t.found || t.prev == 0) break;
    at = t.prev;
  }
  if (doc->root == 0) return pdf_open_failed;
  uint64_t clen = 0;
  const char* catalog = pdf_object_text(doc, doc->root, &clen);
  if (catalog == nullptr) return pdf_open_failed;
  const char* pages = pdf_dict_value(catalog, clen, "/Pages");
  if (pages == nullptr) return pdf_open_failed;
  const int64_t tree = pdf_read_int(pages, catalog + clen);
  const int64_t word = doc->permissions;
  if (doc->honour_permissions != 0 && word != 0 && (word & 0x10) == 0 && (word & 0x200) == 0) {
    doc->is_protected = 1;
    return pdf_open_protected;
  }
  if (tree > 0 && tree <= INT32_MAX) {
    tree_walk w{doc, {}};
    w.seen.insert(static_cast<int32_t>(tree));
    collect_pages(w, static_cast<int32_t>(tree), 0);
  }
  return pdf_open_ok;
}

// Characters 128-159, 169 and 174 as ASCII text when folding; null for the
// others.
const char* folded(uint32_t c) {
  static const char* const high[32] = {"EUR", "?",    ",",  "f",  "\"", "...", "+",  "++",
                                       "^",   "0/00", "S(", "<",  "OE", "?",   "Z(", "?",
                                       "?",   "'",    "'",  "\"", "\"", "*",   "-",  "--",
                                       "~",   "TM",   "s(", ">",  "oe", "?",   "z(", "Y\""};
  if (c >= 128 && c < 160) return high[c - 128];
  if (c == 169) return "(C)";
  if (c == 174) return "(R)";
  return nullptr;
}

}  // namespace

void pdf_put_char(d_ustring* out, uint32_t c, int fold) {
  const char* f = fold != 0 ? folded(c) : nullptr;
  if (f == nullptr) {
    add_char_d_ustring(out, static_cast<uint16_t>(c));
    return;
  }
  for (; *f != 0; ++f) add_char_d_ustring(out, static_cast<uint16_t>(*f));
}

pdf_doc* pdf_doc_new() {
  auto* doc = new pdf_doc{};
  doc->buffer = new_d_string(0);
  doc->pages.reserve(100);
  return doc;
}

void pdf_doc_free(pdf_doc* doc, int32_t owner) {
  if (doc == nullptr || owner != doc->owner) return;
  if (doc->refcount >= 2) {
    --doc->refcount;
    return;
  }
  free_d_string(doc->buffer);
  delete doc;
}

int pdf_doc_clear(pdf_doc* doc) {
  doc->xref.clear();
  clear_d_string(doc->buffer);
  doc->length = 0;
  doc->pages.clear();
  doc->page_count = 0;
  doc->is_protected = 0;
  doc->correction = 0;
  doc->info = 0;
  doc->root = 0;
  doc->xref_position = 0;
  doc->permissions = 0;
  doc->encrypted = 0;
  return 0;
}

void pdf_doc_set_honour_permissions(pdf_doc* doc, int32_t flag) { doc->honour_permissions = flag; }

uint32_t pdf_doc_page_count(const pdf_doc* doc) { return doc->page_count; }

bool is_pdf(const char* data, uint64_t length) {
  return data != nullptr && length >= 8 && std::memcmp(data, "%PDF-1.", 7) == 0;
}

int pdf_doc_open_buffer(pdf_doc* doc, const char* data, uint64_t length) {
  if (data == nullptr || length > UINT32_MAX) return pdf_open_failed;
  pdf_doc_clear(doc);
  if (!set_bytes_d_string(doc->buffer, data, length)) return pdf_open_failed;
  doc->length = static_cast<uint32_t>(length);
  return parse(doc);
}

int pdf_doc_open_file(pdf_doc* doc, const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return pdf_open_failed;
  std::string bytes;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  fclose_file(f);
  if (failed || bytes.empty()) return pdf_open_failed;
  return pdf_doc_open_buffer(doc, bytes.data(), bytes.size());
}

int64_t pdf_object_offset(const pdf_doc* doc, int32_t object) {
  const auto it = doc->xref.find(object);
  return it == doc->xref.end() ? 0 : it->second.offset;
}

int64_t pdf_object_generation(const pdf_doc* doc, int32_t object) {
  const auto it = doc->xref.find(object);
  return it == doc->xref.end() ? 0 : it->second.generation;
}

const char* pdf_object_text(const pdf_doc* doc, int32_t object, uint64_t* length) {
  if (length != nullptr) *length = 0;
  const auto it = doc->xref.find(object);
  if (it == doc->xref.end()) return nullptr;
  const int64_t at = it->second.offset + doc->correction;
  if (at < 0 || static_cast<uint64_t>(at) >= doc->length) return nullptr;
  const char* data = doc->buffer->buf;
  const void* j = std::memchr(data + at, 'j', doc->length - static_cast<uint64_t>(at));
  if (j == nullptr) return nullptr;
  const char* start = static_cast<const char*>(j) + 1;
  if (length == nullptr) return start;
  const auto from = static_cast<uint64_t>(start - data);
  const int64_t endobj = find_forward(data, doc->length, from, "endobj");
  const uint64_t stop = endobj < 0 ? doc->length : static_cast<uint64_t>(endobj);
  uint64_t last = stop;
  while (last > from && data[last - 1] != '>' && data[last - 1] != ']') --last;
  *length = last > from ? last - from : 1;
  if (from + *length > doc->length) *length = doc->length - from;
  return start;
}

const char* pdf_dict_value(const char* text, uint64_t length, const char* key) {
  if (text == nullptr) return nullptr;
  const char* end = text + length;
  const char* p = text;
  while (p + 1 < end && !(p[0] == '<' && p[1] == '<')) ++p;
  if (p + 1 >= end) return nullptr;
  p += 2;
  const size_t key_length = std::strlen(key);
  int depth = 1;
  bool expect_key = true;
  while (p < end) {
    const char c = *p;
    if (pdf_is_space(c)) {
      ++p;
    } else if (c == '(') {
      p = skip_string(p, end);
      if (depth == 1) expect_key = true;
    } else if (c == '<' && p + 1 < end && p[1] == '<') {
      ++depth;
      p += 2;
    } else if (c == '>' && p + 1 < end && p[1] == '>') {
      if (--depth == 0) return nullptr;
      p += 2;
      if (depth == 1) expect_key = true;
    } else if (c == '<') {
      while (p < end && *p != '>') ++p;
      p = std::min(p + 1, end);
      if (depth == 1) expect_key = true;
    } else if (c == '[') {
      ++depth;
      ++p;
    } else if (c == ']') {
      if (--depth <= 0) return nullptr;
      ++p;
      if (depth == 1) expect_key = true;
    } else if (c == '/') {
      const char* name_end = skip_token(p + 1, end);
      if (depth == 1) {
        if (expect_key && static_cast<size_t>(name_end - p) == key_length &&
            std::memcmp(p, key, key_length) == 0)
          return name_end;
        expect_key = !expect_key;
      }
      p = name_end;
    } else if (c == '>') {
      return nullptr;
    } else {
      p = std::max(skip_token(p, end), p + 1);
      if (depth == 1) expect_key = true;
    }
  }
  return nullptr;
}

std::vector<int32_t> pdf_read_references(const char* p, const char* end) {
  std::vector<int32_t> refs;
  if (p >= end || *p != '[') return refs;
  for (++p; p < end && *p != ']';) {
    uint64_t used = 0;
    const int64_t object = pdf_read_int(p, end, &used);
    if (used == 0) {
      ++p;
      continue;
    }
    p += used;
    while (p < end && *p != 'R' && *p != ']') ++p;
    if (p < end && *p == 'R') ++p;
    if (object > 0 && object <= INT32_MAX) refs.push_back(static_cast<int32_t>(object));
  }
  return refs;
}

int32_t pdf_dict_int(const char* text, uint64_t length, const char* key) {
  const char* v = pdf_dict_value(text, length, key);
  if (v == nullptr) return 0;
  const int64_t n = pdf_read_int(v, text + length);
  return n < INT32_MIN || n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

int32_t pdf_decode_string(d_ustring* out, const char* text, uint64_t length, int fold) {
  clear_d_ustring(out);
  if (text == nullptr || length == 0) return 0;
  const char* end = text + length;
  int32_t count = 0;
  if (text[0] == '<') {
    int high = -1;
    for (const char* p = text + 1; p < end && *p != '>'; ++p) {
      const int v = pdf_hex_value(*p);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
        continue;
      }
      pdf_put_char(out, static_cast<uint32_t>(high * 16 + v), fold);
      ++count;
      high = -1;
    }
    if (high >= 0) {
      pdf_put_char(out, static_cast<uint32_t>(high * 16), fold);
      ++count;
    }
    return count;
  }
  if (text[0] != '(') return 0;
  if (length >= 4 && static_cast<unsigned char>(text[1]) == 0xFE &&
      static_cast<unsigned char>(text[2]) == 0xFF) {
    // Units run to the closing parenthesis that the length covers.
    const char* stop = end[-1] == ')' ? end - 1 : end;
    bool escape = false;
    for (const char* p = text + 3; p + 1 < stop; p += 2) {
      const auto unit = static_cast<uint16_t>((static_cast<unsigned char>(p[0]) << 8) |
                                              static_cast<unsigned char>(p[1]));
      if (unit == 0x001B) {
        if (p + 3 >= stop) return 0;
        escape = !escape;
        continue;
      }
      if (escape) continue;
      pdf_put_char(out, unit, fold);
      ++count;
    }
    return count;
  }
  for (const char* p = text + 1; p < end; ++p) {
    char c = *p;
    if (c == ')' && p + 1 == end) break;
    if (c == '\\' && p + 1 < end) {
      c = *++p;
      switch (c) {
        case 'f':
          c = 12;
          break;
        case 'n':
          c = 10;
          break;
        case 'r':
          c = 13;
          break;
        case 't':
          c = 9;
          break;
        default:
          if (c >= '0' && c <= '8') {
            // Up to three decimal digits; their octal value stops at an 8 or 9.
            uint32_t v = 0;
            bool octal = true;
            int digits = 0;
            for (; digits < 3 && p < end && pdf_is_digit(*p); ++p, ++digits) {
              if (*p >= '8') octal = false;
              if (octal) v = v * 8 + static_cast<uint32_t>(*p - '0');
            }
            --p;
            pdf_put_char(out, v & 0xFF, fold);
            ++count;
            continue;
          }
      }
    }
    pdf_put_char(out, static_cast<unsigned char>(c), fold);
    ++count;
  }
  return count;
}

int64_t pdf_parse_date(const char* text, uint64_t length) {
  if (text == nullptr || length < 6) return 0;
  if (length < 8 || std::memcmp(text, "(D:", 3) != 0) return 0;
  auto field = [&](uint64_t at, uint64_t digits) {
    int v = 0;
    for (uint64_t i = 0; i < digits; ++i) {
      const char c = text[at + i];
      v = v * 10 + (pdf_is_digit(c) ? c - '0' : 0);
    }
    return v;
  };
  std::tm t{};
  t.tm_year = field(3, 4) - 1900;
  t.tm_mon = length >= 3 + 7 ? field(7, 2) - 1 : 0;
  t.tm_mday = length >= 3 + 9 ? field(9, 2) : 1;
  t.tm_hour = length >= 3 + 11 ? field(11, 2) : 0;
  t.tm_min = length >= 3 + 13 ? field(13, 2) : 0;
  t.tm_sec = length >= 3 + 15 ? field(15, 2) : 0;
  t.tm_isdst = 0;
  return static_cast<int64_t>(std::mktime(&t));
}

int pdf_read_info(const pdf_doc* doc, doc_meta* meta) {
  if (meta == nullptr) return 1;
  doc_meta_set_page_count(meta, doc->page_count);
  uint64_t length = 0;
  const char* text = doc->info == 0 ? nullptr : pdf_object_text(doc, doc->info, &length);
  if (text == nullptr) return 0;
  const char* end = text + length;
  d_ustring* units = new_d_ustring(64);
  d_string* utf8 = new_d_string(64);
  static const char* const keys[] = {"/Title",   "/Author",   "/Subject",      "/Keywords",
                                     "/Creator", "/Producer", "/CreationDate", "/ModDate"};
  int found = 0;
  for (int k = 0; k < 8; ++k) {
    const char* v = pdf_dict_value(text, length, keys[k]);
    if (v == nullptr) continue;
    while (v < end && pdf_is_space(*v)) ++v;
    // The value's extent by bracket counting from its first byte.
    const char* q = v + 1;
    for (int depth = 1; q < end && depth > 0; ++q) {
      if (*q == '(' || *q == '<') ++depth;
      if (*q == ')' || *q == '>') --depth;
    }
    const auto n = static_cast<uint64_t>(std::min(q, end) - v);
    ++found;
    if (k >= 6) {
      const int64_t date = pdf_parse_date(v, n);
      if (k == 6) doc_meta_set_creation_date(meta, date);
      if (k == 7) doc_meta_set_modification_date(meta, date);
      continue;
    }
    pdf_decode_string(units, v, n, 1);
    add_char_d_ustring(units, 0);
    clear_d_string(utf8);
    utf16_to_utf8_d_string(utf8, units->buf);
    void (*const setters[6])(doc_meta*, const char*) = {
        doc_meta_set_title,    doc_meta_set_author,  doc_meta_set_subject,
        doc_meta_set_keywords, doc_meta_set_creator, doc_meta_set_producer};
    setters[k](meta, utf8->buf);
  }
  free_d_ustring(units);
  free_d_string(utf8);
  return found;
}
