// The filtered document and its renderings: see filtered_document.h.
#include "mvfilter/filtered_document.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "mvltk/xml_escape.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

// Holds one document's text and metadata and turns them into XML or HTML strings. Setters fill the
// metadata. A write function then reads the fields, escapes each value into a local string and
// hands the whole to store, which keeps it in the document's own buffer. The xml and html getters
// call a write function only when that buffer does not yet begin with '<'. Setters leave the
// buffers alone, so a change made after rendering shows up only after a write call or a reset.
constexpr uint64_t kFieldCapacity = 100;
constexpr uint64_t kTextCapacity = 100000;

// Allocation, freeing and reset all loop over this table. A string field added to doc_meta but not
// here would stay null from the zeroed allocation, and its getter would read through that null
// pointer.
constexpr d_string* doc_meta::*kFields[] = {&doc_meta::title,   &doc_meta::author,
                                            &doc_meta::subject, &doc_meta::keywords,
                                            &doc_meta::creator, &doc_meta::producer};

// A null value keeps the field's earlier text instead of emptying it.
void set_field(doc_meta* m, d_string* doc_meta::*field, const char* value) {
  if (m && value) copy_d_string(m->*field, value);
}

// Unlike the setters, this reads through m without a check, so the getters need a non-null record.
const char* get_field(const doc_meta* m, d_string* doc_meta::*field) {
  return get_d_string(m->*field);
}

// The value with '&', '<', '>' and '"' as character references.
void escaped(std::string& out, const char* value) {
  // The length comes from strlen, so a value ends at its first NUL byte. The scratch buffer is
  // released on return.
  std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(std::strlen(value) + 16));
  if (!s) return;
  xml_escape_append(value, -1, 0, s.get());
  out.append(get_d_string(s.get()), length_d_string(s.get()));
}

// Local time in the 25-character ctime form.
std::string date_text(int64_t t) {
  const time_t value = static_cast<time_t>(t);
  struct tm local;
  char buf[64];
  // localtime_r fills the caller's struct, so no static buffer is shared between threads. "%d"
  // pads the day with a zero ("Jan 01"), where ctime itself pads with a space.
  if (!localtime_r(&value, &local) ||
      !std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y\n", &local))
    return "\n";
  return buf;
}

// Stores `text` in the rendering, created at first use.
int store(d_string*& rendering, const std::string& text) {
  if (!rendering) rendering = new_d_string(kTextCapacity);
  return rendering && set_bytes_d_string(rendering, text.data(), text.size()) ? 1 : 0;
}

// Both renderings start with '<' ("<?xml" and "<!DOCTYPE"), so the first byte tells a built one
// from a cleared one. A new format must keep this or it would be rebuilt on every call.
bool present(const d_string* rendering) { return rendering && rendering->buf[0] == '<'; }

// An empty value still yields an element, for example "<title />". The name is written unescaped
// and must be a valid element name.
void xml_element(std::string& out, const char* name, const std::string& value) {
  if (value.empty()) {
    out += std::string("<") + name + " />\n";
    return;
  }
  out += std::string("<") + name + ">";
  escaped(out, value.c_str());
  out += std::string("</") + name + ">\n";
}

}  // namespace

doc_meta* doc_meta_new() {
  auto* m = static_cast<doc_meta*>(mem_calloc(sizeof(doc_meta)));
  if (!m) return nullptr;
  for (auto field : kFields) {
    m->*field = new_d_string(kFieldCapacity);
    if (!(m->*field)) {
      // The record was zeroed, so fields not reached yet are null and the half-built record can go
      // through the normal free path.
      doc_meta_free(m, 0);
      return nullptr;
    }
  }
  return m;
}

// The second argument is ignored. The strings go first because their pointers live in the record.
void doc_meta_free(doc_meta* m, uint32_t) {
  if (!m) return;
  for (auto field : kFields) free_d_string(m->*field);
  mem_free(m);
}

void doc_meta_reset(doc_meta* m) {
  if (!m) return;
  for (auto field : kFields) clear_d_string(m->*field);
  m->creation_date = 0;
  m->modification_date = 0;
  m->page_count = 0;
}

void doc_meta_set_title(doc_meta* m, const char* v) { set_field(m, &doc_meta::title, v); }
void doc_meta_set_author(doc_meta* m, const char* v) { set_field(m, &doc_meta::author, v); }
void doc_meta_set_subject(doc_meta* m, const char* v) { set_field(m, &doc_meta::subject, v); }
void doc_meta_set_keywords(doc_meta* m, const char* v) { set_field(m, &doc_meta::keywords, v); }
void doc_meta_set_creator(doc_meta* m, const char* v) { set_field(m, &doc_meta::creator, v); }
void doc_meta_set_producer(doc_meta* m, const char* v) { set_field(m, &doc_meta::producer, v); }
void doc_meta_set_creation_date(doc_meta* m, int64_t v) {
  if (m) m->creation_date = v;
}
void doc_meta_set_modification_date(doc_meta* m, int64_t v) {
  if (m) m->modification_date = v;
}
void doc_meta_set_page_count(doc_meta* m, uint32_t v) {
  if (m) m->page_count = v;
}

const char* doc_meta_get_title(const doc_meta* m) { return get_field(m, &doc_meta::title); }
const char* doc_meta_get_author(const doc_meta* m) { return get_field(m, &doc_meta::author); }
const char* doc_meta_get_subject(const doc_meta* m) { return get_field(m, &doc_meta::subject); }
const char* doc_meta_get_keywords(const doc_meta* m) { return get_field(m, &doc_meta::keywords); }
const char* doc_meta_get_creator(const doc_meta* m) { return get_field(m, &doc_meta::creator); }
const char* doc_meta_get_producer(const doc_meta* m) { return get_field(m, &doc_meta::producer); }
int64_t doc_meta_get_creation_date(const doc_meta* m) { return m->creation_date; }
int64_t doc_meta_get_modification_date(const doc_meta* m) { return m->modification_date; }
uint32_t doc_meta_get_page_count(const doc_meta* m) { return m->page_count; }

// Only the text and metadata are allocated here; xml and html stay null until store creates them.
filtered_document* filtered_document_new() {
  auto* d = static_cast<filtered_document*>(mem_calloc(sizeof(filtered_document)));
  if (!d) return nullptr;
  d->text = new_d_string(kTextCapacity);
  d->meta = doc_meta_new();
  if (!d->text || !d->meta) {
    filtered_document_free(d, 0);
    return nullptr;
  }
  return d;
}

void filtered_document_free(filtered_document* d, uint32_t owner) {
  if (!d) return;
  free_d_string(d->text);
  free_d_string(d->xml);
  free_d_string(d->html);
  doc_meta_free(d->meta, owner);
  mem_free(d);
}

// Buffers are emptied, not freed, so one document can serve many files. Clearing the renderings
// makes the next getter call rebuild them.
void filtered_document_reset(filtered_document* d) {
  clear_d_string(d->text);
  if (d->xml) clear_d_string(d->xml);
  if (d->html) clear_d_string(d->html);
  doc_meta_reset(d->meta);
}

char* filtered_document_text(filtered_document* d) { return get_d_string(d->text); }

int filtered_document_write_xml(filtered_document* d) {
  const doc_meta* m = d->meta;
  std::string out = "<?xml version=\"1.0\" ?>\n<filtered-document>\n";
  xml_element(out, "title", doc_meta_get_title(m));
  xml_element(out, "author", doc_meta_get_author(m));
  xml_element(out, "subject", doc_meta_get_subject(m));
  xml_element(out, "keywords", doc_meta_get_keywords(m));
  xml_element(out, "creator", doc_meta_get_creator(m));
  xml_element(out, "producer", doc_meta_get_producer(m));
  // Zero means no date, so it becomes an empty element instead of a date in 1970. A real date
  // keeps its trailing newline inside the element.
  xml_element(out, "creation-date", m->creation_date ? date_text(m->creation_date) : "");
  xml_element(out, "modification-date",
              m->modification_date ? date_text(m->modification_date) : "");
  xml_element(out, "num-pages", m->page_count ? std::to_string(m->page_count) : "");
  const char* text = get_d_string(d->text);
  if (*text) {
    out += "<body>";
    escaped(out, text);
    // The newline before the closing tag is added here and is not part of the document's text.
    out += "\n</body>\n";
  } else {
    out += "<body />\n";
  }
  out += "</filtered-document>\n";
  // The buffer is replaced only once the whole string is built.
  return store(d->xml, out);
}

int filtered_document_write_html(filtered_document* d) {
  const doc_meta* m = d->meta;
  std::string out =
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
      "\"http://www.w3.org/TR/html4/strict.dtd\">\n<html>\n<head>\n";
  if (*doc_meta_get_title(m)) {
    out += "<title>";
    escaped(out, doc_meta_get_title(m));
    out += "</title>\n";
  }
  // Unlike the XML form, an empty value leaves its tag out altogether. The value stands inside
  // double quotes, so escaping '"' is what keeps it from ending the attribute early.
  auto meta = [&out](const char* name, const std::string& value) {
    if (value.empty()) return;
    out += std::string("<meta name=\"") + name + "\" content=\"";
    escaped(out, value.c_str());
    out += "\">\n";
  };
  meta("author", doc_meta_get_author(m));
  meta("subject", doc_meta_get_subject(m));
  meta("keywords", doc_meta_get_keywords(m));
  meta("creator", doc_meta_get_creator(m));
  meta("producer", doc_meta_get_producer(m));
  meta("page-count", m->page_count ? std::to_string(m->page_count) : "");
  // Only the creation date is written; the modification date appears in the XML form alone.
  meta("date", m->creation_date ? date_text(m->creation_date) : "");
  // The pre element keeps the plain text's line breaks and spacing.
  out += "</head>\n<body>\n<pre>\n";
  escaped(out, get_d_string(d->text));
  out += "\n</pre>\n</body>\n</html>\n";
  return store(d->html, out);
}

char* filtered_document_xml(filtered_document* d) {
  if (!present(d->xml) && !filtered_document_write_xml(d)) return nullptr;
  return get_d_string(d->xml);
}

char* filtered_document_html(filtered_document* d) {
  if (!present(d->html) && !filtered_document_write_html(d)) return nullptr;
  return get_d_string(d->html);
}

// The comparison is case-sensitive, so "XML" gives the plain text. The format must not be null.
char* filtered_document_output(filtered_document* d, const char* format) {
  if (std::strcmp(format, "xml") == 0) return filtered_document_xml(d);
  if (std::strcmp(format, "html") == 0) return filtered_document_html(d);
  return filtered_document_text(d);
}
