#include "mvix/vix/vix_intake.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvix/vix/vix_alph.h"
#include "mvltk/xml_tree.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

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
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(1000));
  if (!s || !read_whole_file_d_string(s.get(), path)) return false;
  out.assign(get_d_string(s.get()), length_d_string(s.get()));
  return true;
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

void append_term(std::string& out, const std::string& term) {
  out += ' ';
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
  doc->info.clear();
  doc->non_vqx.clear();
  doc->wildcard.clear();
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
    doc->d_int[i] = clamped_int(element_text(doc->tree, cc->int_names[i].c_str(), nullptr).c_str());
  doc->url.clear();
  if (!cc->url.empty()) doc->url = element_text(doc->tree, cc->url.c_str(), nullptr);
  if (doc->url.empty() && name != nullptr) doc->url = name;
  doc->date = cc->date_reader != nullptr ? cc->date_reader(doc->info.c_str(), cc) : 0;
  doc->third = cc->value_reader != nullptr ? cc->value_reader(doc->info.c_str(), cc) : 0;
}

int produce_field_intake_doc_vix(vix_intake_doc* doc, uint32_t f) {
  doc->field_text.clear();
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
    text = element_text(doc->tree, name.c_str(), sep);
    if (text.empty()) get_element_default_coll_context(text, cc, f, e);
    if (!text.empty()) {
      doc->field_text += text + " ";
      if (!vqx) doc->non_vqx += text + " ";
      if (wild) doc->wildcard += text + " ";
    }
    if (is_bol_name(cc, name))
      for (const std::string& piece : pieces(text, doc->separator))
        if (make_stbt_term_vix(term, name.c_str(), piece.c_str()))
          append_term(doc->field_text, term);
  }
  if (doc->first_field) {
    for (uint32_t b = 0; b < cc->nb_bol; ++b) {
      const std::string& bol = cc->bol_names[b];
      std::vector<std::string> values =
          pieces(element_text(doc->tree, bol.c_str(), sep), doc->separator);
      if (values.empty() && get_bol_default_coll_context(text, cc, b)) values.push_back(text);
      for (const std::string& v : values)
        if (make_xybt_term_vix(term, bol.c_str(), v.c_str())) append_term(doc->field_text, term);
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
      {"html/xml", html_handler_vix},
  };
  if (type == nullptr) return nullptr;
  for (const named& n : kTable)
    if (std::strcmp(n.name, type) == 0) return n.handler;
  return nullptr;
}

int markup_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                       const xml_filter* filter) {
  std::string xml;
  if (!document_text(xml, path, text)) return 0;
  for (char& c : xml)
    if (c == '\n') c = ' ';
  return parse_own(doc, xml, filter);
}

int xml_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                    const xml_filter* filter) {
  std::string xml;
  if (!document_text(xml, path, text)) return 0;
  return parse_own(doc, xml, filter);
}

int xml2_handler_vix(vix_intake_doc* doc, const char* path, const char* text,
                     const xml_filter* filter) {
  std::string xml;
  if (filter == nullptr || !document_text(xml, path, text)) return 0;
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
      if (starts_nocase(p + 1, "html>") || starts_nocase(p + 1, "html ")) {
        const char* gt = std::strchr(p, '>');
        copying = true;
        p = gt ? gt + 1 : p + std::strlen(p);
        continue;
      }
      if (starts_nocase(p + 1, "/html>")) {
        copying = false;
        p += 7;
        continue;
      }
      if (std::strncmp(p, "<!--", 4) == 0) {
        const char* dashes = std::strstr(p + 4, "--");
        const char* gt = dashes ? std::strchr(dashes + 2, '>') : nullptr;
        p = gt ? gt + 1 : p + std::strlen(p);
      } else if (starts_nocase(p + 1, "script ")) {
        const char* close = find_nocase(p, "</script>");
        p = close ? close + 9 : p + std::strlen(p);
      } else if (starts_nocase(p + 1, "meta ")) {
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
      if (*p == '\n' || *p == '\r')
        body += " . ";
      else if (*p != '>')
        put_escaped(body, *p);
    }
    ++p;
  }
  out = "<?xml?><body>" + body + "</body>";
}

int build_phrase_index_vix(const char*, const char*, const char*, const char*, const char*,
                           const char*, const char*) {
  p_throw(MV_ERROR, "the phrase index needs concept extraction, which is not available\n");
  return 0;
}
