// The collection configuration text and the format table.
#include "mvidx/collection_context.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mvidx/doc_reader.h"
#include "mvltk/xml_filter.h"
#include "mvstd/host_fmt.h"
#include "mvstd/p_catch.h"

namespace {

void add_unique(std::vector<std::string>* list, const char* s) {
  for (const std::string& x : *list)
    if (x == s) return;
  list->push_back(s);
}

// "std:" + name ":" sub[;DEFAULT="d"],...
void parse_std(collection_context* cc, const std::string& rest) {
  std_field field;
  const size_t colon = rest.find(':');
  if (colon == std::string::npos) {
    cc->stds.push_back(field);  // a slot without name or sub-elements
    return;
  }
  field.name = rest.substr(0, colon);
  size_t p = colon + 1;
  const size_t n = rest.size();
  while (p < n) {
    size_t e = p;
    while (e < n && rest[e] != ';' && rest[e] != ',') ++e;
    std_sub_element sub;
    sub.name = rest.substr(p, e - p);
    if (e < n && rest[e] == ';') {
      if (rest.compare(e + 1, 9, "DEFAULT=\"") == 0) {
        const size_t start = e + 10;
        size_t q = rest.find('"', start);
        if (q == std::string::npos) q = n;
        sub.default_text = rest.substr(start, q - start);
        // past the closing quote and the one character after it (the ',')
        p = q + 2;
      } else {
        // ';' without a default: an empty default, on to the next ','.
        const size_t comma = rest.find(',', e);
        p = comma == std::string::npos ? n : comma + 1;
      }
    } else {
      p = e + 1;  // past the ',' (or the end)
    }
    field.subs.push_back(sub);
  }
  cc->stds.push_back(field);
}

void parse_bol(collection_context* cc, const std::string& rest) {
  bol_field b;
  const size_t semi = rest.find(';');
  b.name = rest.substr(0, semi);
  if (semi != std::string::npos && rest.compare(semi, 10, ";DEFAULT=\"") == 0) {
    const size_t start = semi + 10;
    const size_t q = rest.find('"', start);
    b.default_text = rest.substr(start, q == std::string::npos ? std::string::npos : q - start);
    b.has_default = 1;
  }
  cc->bols.push_back(b);
}

void parse_line(collection_context* cc, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 4, "std:") == 0)
    parse_std(cc, line.substr(4));
  else if (line.compare(0, 4, "bol:") == 0)
    parse_bol(cc, line.substr(4));
  else if (line.compare(0, 5, "info:") == 0)
    cc->infos.push_back(line.substr(5));
}

struct format_reader_entry {
  const char* format;
  doc_format_reader reader;
};

const format_reader_entry kFormatReaders[] = {
    {"XML", read_xml_document},
    {"SGML", read_xml_document},
    {"QRBD_HTML", read_qrb_html_document},
    {"HTML", read_html_document},
    {"PDF", read_pdf_document},
    {"TEXT", read_text_document},
};

}  // namespace

collection_context* new_collection_context() { return new collection_context; }

void free_collection_context(collection_context* cc, int32_t) { delete cc; }

collection_context* parse_config_collection_context(const char* text) {
  auto* cc = new collection_context;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) parse_line(cc, line);
  return cc;
}

collection_context* load_config_collection_context(const char* path) {
  std::ifstream in(path);
  if (!in) {
    P_THROWF(MV_ERROR, "%s: cannot open file\n", path);
    return nullptr;
  }
  auto* cc = new collection_context;
  std::string line;
  while (std::getline(in, line)) parse_line(cc, line);
  return cc;
}

namespace {

// The configuration text: std lines, bol lines, info lines.
std::string collection_context_text(const collection_context* cc) {
  std::string out;
  for (const std_field& s : cc->stds) {
    out += "std:" + s.name + ":";
    for (size_t j = 0; j < s.subs.size(); ++j) {
      out += (j ? "," : "") + s.subs[j].name;
      if (!s.subs[j].default_text.empty()) out += ";DEFAULT=\"" + s.subs[j].default_text + "\"";
    }
    out += '\n';
  }
  for (const bol_field& b : cc->bols) {
    out += "bol:" + b.name;
    if (b.has_default && !b.default_text.empty()) out += ";DEFAULT=\"" + b.default_text + "\"";
    out += '\n';
  }
  for (const std::string& i : cc->infos) out += "info:" + i + "\n";
  return out;
}

}  // namespace

int dump_collection_context(FILE* f, const collection_context* cc) {
  const std::string text = collection_context_text(cc);
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() ? 1 : 0;
}

void print_collection_context(const collection_context* cc) {
  host_printf("%s", collection_context_text(cc).c_str());
}

void reset_collection_context(collection_context* cc) {
  cc->names.clear();
  cc->extensions.clear();
  cc->formats.clear();
  cc->readers.clear();
  cc->filters.clear();
  cc->infos.clear();
  cc->name.clear();
  cc->nb_readers = 0;
}

void add_name_collection_context(collection_context* cc, const char* s) {
  add_unique(&cc->names, s);
}
void add_info_collection_context(collection_context* cc, const char* s) {
  add_unique(&cc->infos, s);
}
void add_std_collection_context(collection_context* cc, const char* s) {
  for (const std_field& f : cc->stds)
    if (f.name == s) return;
  cc->stds.push_back(std_field{s, {}});
}
void set_name_collection_context(collection_context* cc, const char* s) { cc->name = s; }
void set_info_length_collection_context(collection_context* cc, int32_t n) { cc->info_length = n; }
void set_docnum_function_collection_context(collection_context* cc, docnum_function f) {
  cc->docnum = f;
}

int32_t get_nb_stds_collection_context(const collection_context* cc) {
  return static_cast<int32_t>(cc->stds.size());
}
std::string get_std_collection_context(const collection_context* cc, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < cc->stds.size() ? cc->stds[static_cast<size_t>(i)].name
                                                            : std::string();
}
int32_t get_nb_subs_collection_context(const collection_context* cc, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < cc->stds.size()
             ? static_cast<int32_t>(cc->stds[static_cast<size_t>(i)].subs.size())
             : 0;
}

namespace {
const std_sub_element* sub_of(const collection_context* cc, int32_t i, int32_t j) {
  if (j < 0 || j >= get_nb_subs_collection_context(cc, i)) return nullptr;
  return &cc->stds[static_cast<size_t>(i)].subs[static_cast<size_t>(j)];
}
}  // namespace

int get_sub_collection_context(std::string* out, const collection_context* cc, int32_t i,
                               int32_t j) {
  const std_sub_element* s = sub_of(cc, i, j);
  if (s == nullptr) return 0;
  *out = s->name;
  return 1;
}
int get_sub_default_collection_context(std::string* out, const collection_context* cc, int32_t i,
                                       int32_t j) {
  out->clear();
  const std_sub_element* s = sub_of(cc, i, j);
  if (s == nullptr || s->default_text.empty()) return 0;
  *out = s->default_text;
  return 1;
}
int32_t get_nb_bols_collection_context(const collection_context* cc) {
  return static_cast<int32_t>(cc->bols.size());
}
std::string get_bol_collection_context(const collection_context* cc, int32_t j) {
  return j >= 0 && static_cast<size_t>(j) < cc->bols.size() ? cc->bols[static_cast<size_t>(j)].name
                                                            : std::string();
}
int get_bol_default_collection_context(std::string* out, const collection_context* cc, int32_t j) {
  out->clear();
  if (j < 0 || static_cast<size_t>(j) >= cc->bols.size()) return 0;
  const bol_field& b = cc->bols[static_cast<size_t>(j)];
  if (!b.has_default || b.default_text.empty()) return 0;
  *out = b.default_text;
  return 1;
}
int32_t get_nb_infos_collection_context(const collection_context* cc) {
  return static_cast<int32_t>(cc->infos.size());
}
std::string get_info_collection_context(const collection_context* cc, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < cc->infos.size() ? cc->infos[static_cast<size_t>(i)]
                                                             : std::string();
}

void add_format_collection_context(collection_context* cc, const char* extension,
                                   const char* format) {
  for (const std::string& e : cc->extensions)
    if (e == extension) return;
  cc->extensions.push_back(extension);
  cc->formats.push_back(format);
  cc->readers.push_back(nullptr);
  cc->filters.push_back(nullptr);
}

void set_format_reader_collection_context(collection_context* cc, const char* format,
                                          doc_format_reader reader, const xml_filter* filter) {
  for (size_t i = 0; i < cc->formats.size(); ++i)
    if (cc->formats[i] == format) {
      cc->readers[i] = reader;
      cc->filters[i] = filter;
      ++cc->nb_readers;
    }
}

void set_formats_collection_context(const std::vector<std::string>& formats,
                                    const std::vector<std::string>& extensions, xml_filter* filter,
                                    collection_context* cc) {
  if (filter) xml_filter_set_mode(filter, 0);
  for (size_t i = 0; i < formats.size() && i < extensions.size(); ++i)
    add_format_collection_context(cc, extensions[i].c_str(), formats[i].c_str());
  for (size_t i = 0; i < formats.size(); ++i)
    for (const format_reader_entry& e : kFormatReaders)
      if (formats[i] == e.format)
        set_format_reader_collection_context(cc, e.format, e.reader, filter);
}

int find_format_collection_context(int32_t* index_out, std::string* format_out, const char* path,
                                   const collection_context* cc) {
  const char* dot = strrchr(path, '.');
  const char* ext = dot ? dot + 1 : path;
  for (size_t i = 0; i < cc->extensions.size(); ++i)
    if (cc->extensions[i] == ext) {
      *index_out = static_cast<int32_t>(i);
      if (format_out) *format_out = cc->formats[i];
      return 1;
    }
  return 0;
}
