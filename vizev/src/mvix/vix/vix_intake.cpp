#include "mvix/vix/vix_intake.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvfilter/document_convert.h"
#include "mvfilter/html_entity.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_context_batch.h"
#include "mvix/vix/vix_doc.h"
#include "mvltk/sentence_token.h"
#include "mvltk/xml_tree.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/tokenizer_o.h"

namespace {

bool starts_nocase(const char* p, const char* word) {
  for (; *word; ++p, ++word)
    if (std::tolower(static_cast<unsigned char>(*p)) != *word) return false;
  return true;
}

// The first occurrence of word (lower case) at or after p, any case; null
// when there is none.
const char* find_nocase(const char* p, const char* word) {
  for (; *p; ++p)
    if (starts_nocase(p, word)) return p;
  return nullptr;
}

// True when the tag text after its "<" begins with the element name
// (lower case), any case, followed by ">", "/" or white space: "<HTML\n>"
// opens html as "<html>" does, "<htmlx>" does not.
bool tag_named(const char* p, const char* name) {
  if (!starts_nocase(p, name)) return false;
  const char after = p[std::strlen(name)];
  return after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' ||
         after == '\r' || after == '\f';
}

void put_escaped(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out.push_back(c);
  }
}

// The value of attr="..." inside [tag, end), "<" and ">" dropped; false
// when the attribute is absent.
bool attribute(std::string& value, const char* tag, const char* end, const char* attr) {
  const std::string key = std::string(attr) + "=\"";
  const std::string inside(tag, end);
  std::string lower = inside;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find(key);
  if (at == std::string::npos) return false;
  value.clear();
  for (size_t i = at + key.size(); i < inside.size() && inside[i] != '"'; ++i)
    if (inside[i] != '<' && inside[i] != '>') value.push_back(inside[i]);
  return true;
}

bool element_name(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
      return false;
  return true;
}

// The document's text: text when given, else the file at path read whole.
bool document_text(std::string& out, const char* path, const char* text) {
  if (text != nullptr) {
    out = text;
    return true;
  }
  if (path == nullptr) return false;
  struct stat st {};
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    P_THROWF(MV_WARNING, "The document %s %s; it is passed over.\n", path,
             stat(path, &st) != 0  ? "cannot be opened"
             : S_ISDIR(st.st_mode) ? "is a directory"
                                   : "is not a regular file");
    return false;
  }
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(1000));
  if (!s || !read_whole_file_d_string(s.get(), path)) {
    P_THROWF(MV_WARNING, "The document %s cannot be read; it is passed over.\n", path);
    return false;
  }
  out.assign(get_d_string(s.get()), length_d_string(s.get()));
  return true;
}

// The text of a PDF, RTF or Word document (kind "pdf", "rtf" or "doc"):
// the file at path, or the given text, converted by convert_document_file
// with the process's outside PDF converter, in UTF-8 as the index's words
// are (the RTF and Word readers' code page 1252 text is recoded, so "caf\'e9"
// gives the word "café"). False after a warning naming the document when it
// does not convert or gives no text.
bool converted_text(std::string& out, const char* path, const char* text, const char* kind) {
  const std::string converter = resolve_pdf_converter(pdf_converter_setting());
  document_conversion c;
  c.kind = kind;
  c.converter = converter.c_str();
  c.utf8 = 1;
  c.timeout_ms = pdf_converter_timeout_ms();
  std::unique_ptr<d_string, free_fn<free_d_string>> t(new_d_string(1000)), work(new_d_string(0));
  if (!t || !work) {
    p_throw(MV_ERROR, "running out of memory\n");
    return false;
  }
  const char* name = path != nullptr ? path : "";
  int rc = 0;
  if (text == nullptr) {
    rc = convert_document_file(t.get(), name, nullptr, nullptr, nullptr, nullptr, c, work.get());
  } else if (std::strcmp(kind, "pdf") == 0 && !converter.empty()) {
    // The outside converter reads a file: the text goes into a temporary one.
    std::unique_ptr<d_string, free_fn<free_d_string>> temp(new_d_string(64));
    FILE* f = nullptr;
    const size_t n = std::strlen(text);
    if (!temp || make_temp_file(temp.get(), &f, nullptr) != 0) {
      p_throw(MV_ERROR, "can't create a temporary file\n");
      return false;
    }
    const bool wrote = std::fwrite(text, 1, n, f) == n;
    const bool written = close_checked_file(f) == 1 && wrote;
    rc = written ? convert_document_file(t.get(), temp->buf, nullptr, nullptr, nullptr, nullptr, c,
                                         work.get())
                 : 0;
    if (!written) c.reason = "cannot be written to a temporary file";
    std::remove(temp->buf);
  } else {
    rc = convert_document_bytes(t.get(), name, text, static_cast<uint32_t>(std::strlen(text)),
                                nullptr, nullptr, nullptr, nullptr, c);
  }
  if (rc < 1) {
    P_THROWF(MV_WARNING, "The document %s %s; it is passed over.\n", name,
             c.reason.empty() ? "does not convert" : c.reason.c_str());
    return false;
  }
  out.assign(t->buf, t->length);
  if (out.find_first_not_of(" \t\r\n\f") == std::string::npos) {
    P_THROWF(MV_WARNING, "The document %s holds no text; it is passed over.\n", name);
    return false;
  }
  return true;
}

// A document whose XML declaration names another encoding than UTF-8
// ("ISO-8859-1", "windows-1251", "Shift_JIS", ...) recoded to UTF-8, as the
// index's words are. False after a warning naming the document when the
// encoding is not known.
bool utf8_markup(std::string& xml, const char* path) {
  if (recode_xml_to_utf8(xml) >= 0) return true;
  P_THROWF(
      MV_WARNING,
      "The document %s is an XML file in an encoding that is not known (%s); it is passed over.\n",
      path != nullptr ? path : "", xml_declared_encoding(xml.data(), xml.size()).c_str());
  return false;
}

// libxml2 reads the encoding a declaration names, but it is given the text
// up to its first NUL: text in UTF-16 is recoded to UTF-8 first, and its
// declaration then names UTF-8.
void utf16_markup_to_utf8(std::string& xml) {
  const std::string from = xml_declared_encoding(xml.data(), xml.size());
  if (from != "UTF-16LE" && from != "UTF-16BE") return;
  recode_xml_to_utf8(xml);
  if (xml.compare(0, 5, "<?xml") != 0) return;
  const size_t close = xml.find("?>");
  const size_t at = xml.find("encoding", 0);
  if (close == std::string::npos || at == std::string::npos || at > close) return;
  const size_t open = xml.find_first_of("\"'", at);
  const size_t end = open < close ? xml.find(xml[open], open + 1) : std::string::npos;
  if (end != std::string::npos && end < close) xml.replace(open + 1, end - open - 1, "UTF-8");
}

int32_t clamped_int(const char* p) {
  const long long v = std::strtoll(p, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The text after key at the start of a line of info, or null.
const char* line_value(const std::string& info, const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  const std::string key = std::string(name) + "=";
  for (size_t p = 0; p < info.size();) {
    if (info.compare(p, key.size(), key) == 0) return info.c_str() + p + key.size();
    const size_t nl = info.find('\n', p);
    if (nl == std::string::npos) break;
    p = nl + 1;
  }
  return nullptr;
}

int parse_own(vix_intake_doc* doc, const std::string& xml, const xml_filter* filter) {
  return xml_tree_parse_filtered(doc->tree, xml.c_str(), filter) == 1 ? 1 : 0;
}

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

// The texts of every element called name in the tree, joined by sep (when
// not null).
std::string element_text(const xml_tree* tree, const char* name, const char* sep) {
  d_string_own s(new_d_string(100));
  if (!s) return std::string();
  xml_tree_join_text(s.get(), tree, name, sep);
  return std::string(get_d_string(s.get()), length_d_string(s.get()));
}

// The same text as the document gives it to a field that is no vqx field:
// line feeds the markup handler kept for vqx text are spaces here.
std::string flat_element_text(const vix_intake_doc* doc, const char* name, const char* sep) {
  std::string text = element_text(doc->tree, name, sep);
  if (doc->flat_line_feeds)
    for (char& c : text)
      if (c == '\n') c = ' ';
  return text;
}

// The pieces of text between separators, empty ones left out.
std::vector<std::string> pieces(const std::string& text, char separator) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p <= text.size()) {
    size_t q = text.find(separator, p);
    if (q == std::string::npos) q = text.size();
    if (q > p) out.push_back(text.substr(p, q - p));
    p = q + 1;
  }
  return out;
}

// Appends the term between spaces and records where it lies.
void append_term(vix_intake_doc* doc, const std::string& term) {
  std::string& out = doc->field_text;
  out += ' ';
  doc->term_spans.emplace_back(static_cast<uint32_t>(out.size()),
                               static_cast<uint32_t>(term.size()));
  out += term;
  out += ' ';
}

bool is_bol_name(const coll_context* cc, const std::string& name) {
  for (const std::string& b : cc->bol_names)
    if (b == name) return true;
  return false;
}

}  // namespace

vix_intake_doc* new_intake_doc_vix(tokenizer_o* tokenizer) {
  auto* doc = new vix_intake_doc{};
  doc->tokenizer = tokenizer;
  doc->separator = ';';
  doc->to_date = VIX_NO_TO_DATE;
  doc->tree = xml_tree_new();
  if (doc->tree == nullptr) {
    delete doc;
    return nullptr;
  }
  return doc;
}

void free_intake_doc_vix(vix_intake_doc* doc) {
  if (doc == nullptr) return;
  xml_tree_free(doc->tree);
  delete doc;
}

void reset_intake_doc_vix(vix_intake_doc* doc) {
  doc->field_text.clear();
  doc->term_spans.clear();
  doc->info.clear();
  doc->non_vqx.clear();
  doc->wildcard.clear();
  doc->flat_line_feeds = false;
  for (int32_t& v : doc->d_int) v = 0;
  doc->third = 0;
  doc->field = 0;
  doc->next_field = 0;
}

xml_tree* get_tree_intake_doc_vix(vix_intake_doc* doc) { return doc->tree; }

void start_document_intake_doc_vix(vix_intake_doc* doc, const coll_context* cc, const char* name) {
  doc->cc = cc;
  doc->nb_fields = cc->nb_std;
  doc->field = 0;
  doc->next_field = 0;
  doc->first_field = 1;
  doc->to_date = VIX_NO_TO_DATE;
  doc->info.clear();
  for (uint32_t i = 0; i < cc->nb_info; ++i) {
    const std::string raw = element_text(doc->tree, cc->info_names[i].c_str(), nullptr);
    std::string value;
    bool in_tag = false;
    for (char c : raw) {
      if (c == '<') in_tag = true;
      if (!in_tag) value.push_back(c == '\n' || c == '\r' ? ' ' : c);
      if (c == '>') in_tag = false;
    }
    if (cc->max_info != 0 && value.size() > cc->max_info) value.resize(cc->max_info);
    if (value.empty() && i < cc->info_defaults.size()) value = cc->info_defaults[i];
    for (char& c : value)
      if (c == '\n' || c == '\r') c = ' ';
    doc->info += cc->info_names[i] + "=" + value + "\n";
  }
  doc->d_int.assign(cc->nb_int, 0);
  for (uint32_t i = 0; i < cc->nb_int; ++i)
    doc->d_int[i] = clamped_int(flat_element_text(doc, cc->int_names[i].c_str(), nullptr).c_str());
  doc->url.clear();
  if (!cc->url.empty()) doc->url = flat_element_text(doc, cc->url.c_str(), nullptr);
  if (doc->url.empty() && name != nullptr) doc->url = name;
  doc->date = cc->date_reader != nullptr ? cc->date_reader(doc->info.c_str(), cc) : 0;
  doc->third = cc->value_reader != nullptr ? cc->value_reader(doc->info.c_str(), cc) : 0;
}

int produce_field_intake_doc_vix(vix_intake_doc* doc, uint32_t f) {
  doc->field_text.clear();
  doc->term_spans.clear();
  doc->non_vqx.clear();
  doc->wildcard.clear();
  const coll_context* cc = doc->cc;
  if (cc == nullptr || f >= cc->nb_std) return 0;
  doc->field = f;
  const bool vqx = f < cc->vqx_flags.size() && cc->vqx_flags[f] == '1';
  const bool wild = is_wildcard_field_coll_context(cc, f) != 0;
  const char sep[2] = {doc->separator, '\0'};
  std::string name, text, term;
  for (uint32_t e = 0; e < get_nb_elements_coll_context(cc, f); ++e) {
    if (!get_element_name_coll_context(name, cc, f, e)) continue;
    text = vqx ? element_text(doc->tree, name.c_str(), sep)
               : flat_element_text(doc, name.c_str(), sep);
    if (text.empty()) get_element_default_coll_context(text, cc, f, e);
    if (!text.empty()) {
      doc->field_text += text + " ";
      if (!vqx) doc->non_vqx += text + " ";
      if (wild) doc->wildcard += text + " ";
    }
    if (is_bol_name(cc, name))
      for (const std::string& piece : pieces(text, doc->separator))
        if (make_stbt_term_vix(term, name.c_str(), piece.c_str())) append_term(doc, term);
  }
  if (doc->first_field) {
    for (uint32_t b = 0; b < cc->nb_bol; ++b) {
      const std::string& bol = cc->bol_names[b];
      std::vector<std::string> values =
          pieces(flat_element_text(doc, bol.c_str(), sep), doc->separator);
      if (values.empty() && get_bol_default_coll_context(text, cc, b)) values.push_back(text);
      for (const std::string& v : values)
        if (make_xybt_term_vix(term, bol.c_str(), v.c_str())) append_term(doc, term);
    }
  }
  for (char& c : doc->non_vqx)
    if (c == '\n' || c == '\r') c = ' ';
  return doc->field_text.empty() ? 0 : 1;
}

coll_type_handler type_handler_vix(const char* type) {
  struct named {
    const char* name;
    coll_type_handler handler;
  };
  static constexpr named kTable[] = {
      {"txt", plain_text_handler_vix},    {"text/plain", plain_text_handler_vix},
      {"linetxt", line_text_handler_vix}, {"sgml", markup_handler_vix},
      {"text/sgml", markup_handler_vix},  {"xml", markup_handler_vix},
      {"text/xml", markup_handler_vix},   {"XML", xml_handler_vix},
      {"XML2", xml2_handler_vix},         {"html", html_handler_vix},
      {"html/xml", html_handler_vix},     {"pdf", pdf_handler_vix},
      {"rtf", rtf_handler_vix},           {"doc", word_handler_vix},
  };
  if (type == nullptr) return nullptr;
  for (const named& n : kTable)
    if (std::strcmp(n.name, type) == 0) return n.handler;
  return nullptr;
}

int markup_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                       const xml_filter* filter) {
  std::string xml;
  if (!document_text(xml, path, text) || !utf8_markup(xml, path)) return 0;
  // In vqx mode a line feed ends a context of vqx text, so the tree keeps
  // them and the texts of other fields lose them when they are taken.
  doc->flat_line_feeds = doc->vqx;
  if (!doc->vqx)
    for (char& c : xml)
      if (c == '\n') c = ' ';
  return parse_own(doc, xml, filter);
}

int xml_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                    const xml_filter* filter) {
  std::string xml;
  if (!document_text(xml, path, text) || !utf8_markup(xml, path)) return 0;
  return parse_own(doc, xml, filter);
}

int xml2_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                     const xml_filter* filter) {
  std::string xml;
  if (filter == nullptr || !document_text(xml, path, text)) return 0;
  utf16_markup_to_utf8(xml);
  return xml_tree_parse_libxml(doc->tree, xml.c_str(), filter) == 1 ? 1 : 0;
}

int plain_text_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                           const xml_filter*) {
  std::string body, xml;
  if (!document_text(body, path, text)) return 0;
  wrap_plain_text_vix(xml, body.c_str());
  return parse_own(doc, xml, nullptr);
}

int line_text_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                          const xml_filter* filter) {
  std::string body, xml;
  if (!document_text(body, path, text)) return 0;
  for (char& c : body)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  wrap_plain_text_vix(xml, body.c_str());
  return parse_own(doc, xml, filter);
}

int pdf_handler_vix(vix_intake_doc* doc, const char* path, const char* text, const xml_filter*) {
  std::string body, xml;
  if (!converted_text(body, path, text, "pdf")) return 0;
  wrap_plain_text_vix(xml, body.c_str());
  return parse_own(doc, xml, nullptr);
}

int rtf_handler_vix(vix_intake_doc* doc, const char* path, const char* text, const xml_filter*) {
  std::string body, xml;
  if (!converted_text(body, path, text, "rtf")) return 0;
  wrap_plain_text_vix(xml, body.c_str());
  return parse_own(doc, xml, nullptr);
}

int word_handler_vix(vix_intake_doc* doc, const char* path, const char* text, const xml_filter*) {
  std::string body, xml;
  if (!converted_text(body, path, text, "doc")) return 0;
  wrap_plain_text_vix(xml, body.c_str());
  return parse_own(doc, xml, nullptr);
}

int html_handler_vix(vix_intake_doc* doc, const char* path, const char* text, const xml_filter*) {
  std::string page, xml, metas;
  if (!document_text(page, path, text)) return 0;
  wrap_html_vix(xml, metas, page.c_str());
  return parse_own(doc, xml, nullptr);
}

int32_t read_pdate_vix(const char* info, const coll_context*) {
  const char* p = std::strstr(info, "pdate=");
  return p == nullptr ? 0 : clamped_int(p + 6);
}

int32_t read_key_date_vix(const char* info, const coll_context* cc) {
  if (cc == nullptr || cc->int_sorter_key.empty()) return 0;
  const char* p = std::strstr(info, cc->int_sorter_key.c_str());
  return p == nullptr ? 0 : clamped_int(p + cc->int_sorter_key.size());
}

int32_t read_int_info_vix(const vix_intake_doc* doc, const char* name) {
  const char* p = line_value(doc->info, name);
  return p == nullptr ? 0 : clamped_int(p);
}

float read_float_info_vix(const vix_intake_doc* doc, const char* name) {
  const char* p = line_value(doc->info, name);
  return p == nullptr ? 0.0f : std::strtof(p, nullptr);
}

void wrap_plain_text_vix(std::string& out, const char* text) {
  out = "<?xml?><body><![CDATA[";
  for (const char* p = text; *p; ++p) {
    if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
      out += "]]]]><![CDATA[>";
      p += 2;
    } else {
      out.push_back(*p);
    }
  }
  out += "]]></body>";
}

void wrap_html_vix(std::string& out, std::string& metas, const char* text) {
  std::string body;
  metas.clear();
  bool copying = false;
  const char* p = text;
  while (*p) {
    if (*p == '<') {
      if (tag_named(p + 1, "html")) {
        const char* gt = std::strchr(p, '>');
        copying = true;
        p = gt ? gt + 1 : p + std::strlen(p);
        continue;
      }
      if (tag_named(p + 1, "/html")) {
        const char* gt = std::strchr(p, '>');
        copying = false;
        p = gt ? gt + 1 : p + std::strlen(p);
        continue;
      }
      if (std::strncmp(p, "<!--", 4) == 0) {
        const char* dashes = std::strstr(p + 4, "--");
        const char* gt = dashes ? std::strchr(dashes + 2, '>') : nullptr;
        p = gt ? gt + 1 : p + std::strlen(p);
      } else if (tag_named(p + 1, "script") || tag_named(p + 1, "style")) {
        // A program or a style sheet is no text of the page.
        const char* close = find_nocase(p, tag_named(p + 1, "script") ? "</script" : "</style");
        const char* gt = close ? std::strchr(close, '>') : nullptr;
        p = gt ? gt + 1 : p + std::strlen(p);
      } else if (tag_named(p + 1, "meta")) {
        const char* gt = std::strchr(p, '>');
        const char* end = gt ? gt : p + std::strlen(p);
        std::string name, content;
        if (attribute(name, p, end, "name") && element_name(name)) {
          attribute(content, p, end, "content");
          metas += "<" + name + ">";
          for (char c : content) put_escaped(metas, c);
          metas += "</" + name + ">";
        }
        p = gt ? gt + 1 : end;
      } else {
        // Any other tag, to its matching ">" (nested "<" and ">" counted).
        int depth = 0;
        for (; *p; ++p) {
          if (*p == '<') ++depth;
          if (*p == '>' && --depth == 0) break;
        }
        if (*p) ++p;
      }
      if (copying) body.push_back(' ');
      continue;
    }
    if (copying) {
      char bytes[4];
      uint32_t written = 0, consumed = 0;
      if (*p == '\n' || *p == '\r') {
        body += " . ";
      } else if (*p == '&' &&
                 decode_html_entity_bytes(p, bytes, &written, &consumed, nullptr, 1) != 0) {
        // A character reference is the character it names ("&amp;" an
        // ampersand, "&eacute;" an e with its accent, in UTF-8), a
        // no-break space a blank between words.
        if (written == 2 && bytes[0] == '\xc2' && bytes[1] == '\xa0')
          body.push_back(' ');
        else
          for (uint32_t i = 0; i < written; ++i)
            if (bytes[i] != '\0') body.push_back(bytes[i]);
        p += consumed;
        continue;
      } else if (*p != '>') {
        body.push_back(*p);
      }
    }
    ++p;
  }
  // The text as it stands, in a CDATA section as plain text is: the
  // scanner takes references literally, so "<", ">" and "&" are not
  // written as references.
  wrap_plain_text_vix(out, body.c_str());
}

namespace {

vix_intake_doc* intake_of(vdoc_ops* ops) { return static_cast<vix_intake_doc*>(ops->doc); }

// Adds one term to the batch at the next position of the field; false when
// the dictionary refused it.
bool add_batch_term(vix_context_batch* batch, vix_intake_doc* d, std::string& work, int boolean) {
  const uint32_t id = lookup_vix_alph(d->dict, work.data(), 1, 1, 1, nullptr);
  if (id == MV_NONE) return false;
  add_term_vix_context_batch(batch, id, d->next_position++, boolean);
  return true;
}

// Adds the tokens of part, cut by the word tokenizer.
bool add_text_tokens(vix_context_batch* batch, vix_intake_doc* d, const std::string& part) {
  if (d->tokenizer == nullptr) return false;
  token* t = new_token_tokenizer_o(d->tokenizer);
  if (t == nullptr) return false;
  bool ok = true;
  std::string work;
  for (int more = first_token_tokenizer_o(d->tokenizer, t, part.c_str()); ok && more;
       more = next_token_tokenizer_o(d->tokenizer, t, part.c_str())) {
    if (t->is_virtual || t->char_end < t->char_start || t->char_end >= part.size()) continue;
    work = part.substr(t->char_start, t->char_end - t->char_start + 1);
    ok = add_batch_term(batch, d, work, 0);
  }
  free_token_tokenizer_o(d->tokenizer, t, 0);
  return ok;
}

// Fills the batch with the terms of field text bytes [from, to): the words
// of the document's text and, whole, the terms intake added that begin
// there ("xybt-" ones flagged boolean). false when a term was refused.
bool fill_batch(vix_context_batch* batch, vix_intake_doc* d, size_t from, size_t to) {
  const uint32_t level = batch->level;
  clear_vix_context_batch(batch);
  batch->level = level;
  const std::string& text = d->field_text;
  size_t at = from;
  std::string work;
  // The spans lie in text order: those of the range follow the first one
  // that begins at or after from.
  const auto first = std::lower_bound(
      d->term_spans.begin(), d->term_spans.end(), from,
      [](const std::pair<uint32_t, uint32_t>& span, size_t pos) { return span.first < pos; });
  for (auto span = first; span != d->term_spans.end(); ++span) {
    const auto& [start, length] = *span;
    if (start >= to) break;
    if (start > at && !add_text_tokens(batch, d, text.substr(at, start - at))) return false;
    work = text.substr(start, length);
    if (!add_batch_term(batch, d, work, work.compare(0, 5, "xybt-") == 0 ? 1 : 0)) return false;
    at = size_t{start} + length;
  }
  return to <= at || add_text_tokens(batch, d, text.substr(at, to - at));
}

// Where each sentence of the field text begins (the first context at 0); a
// start inside a term intake added moves to the term's end.
void find_contexts(vix_intake_doc* d) {
  d->context_starts.assign(1, 0);
  tokenizer* st = d->sentence_tokenizer;
  token_stream* s = new_token_stream(st);
  if (s == nullptr) return;
  const std::string& text = d->field_text;
  for (token_stream* x = first_token(s, text.c_str(), st, nullptr); x != nullptr;
       x = next_token(s, text.c_str(), st, nullptr)) {
    uint32_t b = token_start(s);
    if (b >= text.size() || b <= d->context_starts.back()) continue;
    // The span that holds b, if any, is the last one that begins before it
    // (spans lie in text order, apart).
    const auto after = std::lower_bound(
        d->term_spans.begin(), d->term_spans.end(), b,
        [](const std::pair<uint32_t, uint32_t>& span, uint32_t at) { return span.first < at; });
    if (after != d->term_spans.begin()) {
      const auto& [start, length] = *(after - 1);
      if (b < start + length) b = start + length;
    }
    if (b < text.size() && b > d->context_starts.back()) d->context_starts.push_back(b);
  }
  free_token_stream(s, st, 0);
}

// The next context that holds a term, or null at the end (or after a
// refused term).
vix_context_batch* next_filled_context(vix_intake_doc* d, vix_context_batch* batch) {
  while (d->next_context < d->context_starts.size()) {
    const uint32_t c = d->next_context++;
    const size_t to =
        c + 1 < d->context_starts.size() ? d->context_starts[c + 1] : d->field_text.size();
    if (!fill_batch(batch, d, d->context_starts[c], to)) return nullptr;
    if (batch->nb_terms > 0) return batch;
  }
  return nullptr;
}

vix_context_batch* intake_first_context(vdoc_ops* ops, vix_context_batch* batch, void*) {
  vix_intake_doc* d = intake_of(ops);
  d->next_position = 0;
  d->next_context = 0;
  if (d->dict == nullptr) return nullptr;
  if (batch->level == 0 || d->sentence_tokenizer == nullptr)
    d->context_starts.assign(1, 0);
  else
    find_contexts(d);
  return next_filled_context(d, batch);
}

vix_context_batch* intake_next_context(vdoc_ops* ops, vix_context_batch* batch, void*) {
  return next_filled_context(intake_of(ops), batch);
}
const char* intake_url(vdoc_ops* ops) { return intake_of(ops)->url.c_str(); }
const char* intake_info(vdoc_ops* ops) { return intake_of(ops)->info.c_str(); }
uint32_t intake_field_number(vdoc_ops* ops) { return intake_of(ops)->field; }
int32_t intake_date(vdoc_ops* ops) { return intake_of(ops)->date; }
int32_t intake_to_date(vdoc_ops* ops) { return intake_of(ops)->to_date; }
const char* intake_ccd_text(vdoc_ops* ops) { return intake_of(ops)->non_vqx.c_str(); }
const char* intake_wildcard_text(vdoc_ops* ops) { return intake_of(ops)->wildcard.c_str(); }
int32_t intake_value3(vdoc_ops* ops) { return intake_of(ops)->third; }

float intake_coordinate(vdoc_ops* ops, std::string coll_context::*field) {
  const vix_intake_doc* d = intake_of(ops);
  return d->cc == nullptr ? 0.0f : read_float_info_vix(d, (d->cc->*field).c_str());
}
float intake_x(vdoc_ops* ops) { return intake_coordinate(ops, &coll_context::x_field); }
float intake_y(vdoc_ops* ops) { return intake_coordinate(ops, &coll_context::y_field); }
float intake_z(vdoc_ops* ops) { return intake_coordinate(ops, &coll_context::z_field); }

int32_t intake_int_value(vdoc_ops* ops, uint32_t i) {
  const vix_intake_doc* d = intake_of(ops);
  return i < d->d_int.size() ? d->d_int[i] : 0;
}

void intake_free(vdoc_ops* ops) {
  free_intake_doc_vix(intake_of(ops));
  delete ops;
}

}  // namespace

vdoc_ops* new_intake_doc_ops_vix(vix_intake_doc* doc) {
  auto* ops = new vdoc_ops{};
  ops->doc = doc;
  ops->free = intake_free;
  ops->first_context = intake_first_context;
  ops->next_context = intake_next_context;
  ops->url = intake_url;
  ops->info = intake_info;
  ops->field_number = intake_field_number;
  ops->date = intake_date;
  ops->to_date = intake_to_date;
  ops->ccd_text = intake_ccd_text;
  ops->wildcard_text = intake_wildcard_text;
  ops->value3 = intake_value3;
  ops->x = intake_x;
  ops->y = intake_y;
  ops->z = intake_z;
  ops->int_value = intake_int_value;
  return ops;
}
