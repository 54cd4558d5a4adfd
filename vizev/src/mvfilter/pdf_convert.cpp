#include "mvfilter/pdf_convert.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "mvfilter/filtered_document.h"
#include "mvfilter/pdf_doc.h"
#include "mvfilter/pdf_page.h"
#include "mvfilter/pdf_sink.h"
#include "mvltk/xml_escape.h"
#include "mvstd/d_string.h"

namespace {

d_string* out_of(void* user) { return static_cast<d_string*>(user); }

void text_plain(const char* text, uint64_t length, double, double, double, double, void* user) {
  cat_bytes_d_string(out_of(user), text, length);
}

void text_escaped(const char* text, uint64_t length, double, double, double, double, void* user) {
  for (uint64_t i = 0; i < length;) {
    const uint64_t n = std::min<uint64_t>(length - i, 1u << 30);
    xml_escape_append(text + i, static_cast<int32_t>(n), 0, out_of(user));
    i += n;
  }
}

void meta_element(d_string* out, const char* name, const char* value) {
  if (value == nullptr || *value == 0) return;
  cat_cstr_d_string(out, "<meta name=\"");
  cat_cstr_d_string(out, name);
  cat_cstr_d_string(out, "\" content=\"");
  xml_escape_append(value, -1, 0, out);
  cat_cstr_d_string(out, "\" />\n");
}

void xhtml_begin_document(pdf_doc* doc, void* user) {
  d_string* out = out_of(user);
  cat_cstr_d_string(out,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE html\n\tPUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
                    "\t\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n");
  doc_meta* m = doc_meta_new();
  if (m != nullptr && pdf_read_info(doc, m) > 0) {
    const char* title = doc_meta_get_title(m);
    if (title != nullptr && *title != 0) {
      cat_cstr_d_string(out, "<title>");
      xml_escape_append(title, -1, 0, out);
      cat_cstr_d_string(out, "</title>\n");
    }
    meta_element(out, "subject", doc_meta_get_subject(m));
    meta_element(out, "author", doc_meta_get_author(m));
    meta_element(out, "keywords", doc_meta_get_keywords(m));
    meta_element(out, "creator", doc_meta_get_creator(m));
    meta_element(out, "producer", doc_meta_get_producer(m));
  }
  char count[16];
  std::snprintf(count, sizeof count, "%u", pdf_doc_page_count(doc));
  meta_element(out, "pdf-page-total", count);
  cat_cstr_d_string(out, "</head>\n<body>\n");
  doc_meta_free(m, 0);
}

void xhtml_end_document(pdf_doc*, void* user) {
  cat_cstr_d_string(out_of(user), "</body>\n</html>\n");
}

void page_marker(void* user, const char* format, uint32_t page) {
  char line[160];
  std::snprintf(line, sizeof line, format, page, page);
  cat_cstr_d_string(out_of(user), line);
}

void xhtml_begin_page(uint32_t page, void* user) {
  page_marker(user, "<!-- PDF_PAGE_NUM %u -->\n<a name=\"pdf_begin_page_%u\" />\n", page);
}
void xhtml_begin_page_pre(uint32_t page, void* user) {
  page_marker(user, "<!-- PDF_PAGE_NUM %u -->\n<a name=\"pdf_begin_page_%u\" /><pre>\n", page);
}
void xhtml_end_page(uint32_t page, void* user) {
  page_marker(user, "<a name=\"pdf_end_page_%u\" /><hr />\n", page);
}
void xhtml_end_page_pre(uint32_t page, void* user) {
  page_marker(user, "</pre><a name=\"pdf_end_page_%u\" /><hr />\n", page);
}

void xhtml_notice(int32_t kind, void* user) {
  if (kind == 1)
    cat_cstr_d_string(out_of(user),
                      "<meta name=\"robots\" content=\"noindex\" />\n<!-- PDF_COPYPROTECTED -->\n");
}

pdf_sink* xhtml_sink(d_string* out, bool pre) {
  return pdf_sink_new_with(out, nullptr, xhtml_begin_document, xhtml_end_document,
                           pre ? xhtml_begin_page_pre : xhtml_begin_page,
                           pre ? xhtml_end_page_pre : xhtml_end_page, text_escaped, xhtml_notice);
}

uint64_t convert_opened(d_string* output, doc_meta* meta, pdf_doc* doc, int rc) {
  if (rc != pdf_open_ok) {
    pdf_doc_free(doc, 0);
    return 0;
  }
  pdf_converter* c = pdf_converter_new(doc);
  pdf_sink* sink = pdf_sink_new_text(output);
  if (c != nullptr && sink != nullptr && pdf_run_pages(doc, c, sink) == 0) {
    if (meta != nullptr) pdf_read_info(doc, meta);
  } else {
    clear_d_string(output);
  }
  pdf_sink_free(sink);
  pdf_converter_free(c, 0);
  pdf_doc_free(doc, 0);
  return output->length;
}

}  // namespace

void pdf_converter_set_page_filter(pdf_converter* c, int (*filter)(uint32_t, void*), void* user) {
  c->page_filter = filter;
  c->page_filter_user = user;
}

int pdf_run_pages(pdf_doc* doc, pdf_converter* c, pdf_sink* sink) {
  if (sink->begin_document != nullptr) sink->begin_document(doc, sink->user);
  if (doc->is_protected != 0) {
    if (sink->notice != nullptr) sink->notice(2, sink->user);
    if (sink->end_document != nullptr) sink->end_document(doc, sink->user);
    return 1;
  }
  for (uint32_t i = 0; i < doc->pages.size(); ++i) {
    if (c->page_filter != nullptr && c->page_filter(i, c->page_filter_user) == 0) continue;
    if (pdf_process_page(doc, c, sink, doc->pages[i]) == 0 && sink->notice != nullptr)
      sink->notice(2, sink->user);
  }
  if (sink->end_document != nullptr) sink->end_document(doc, sink->user);
  return 0;
}

pdf_sink* pdf_sink_new_text(d_string* out) {
  return pdf_sink_new_with(out, nullptr, nullptr, nullptr, nullptr, nullptr, text_plain, nullptr);
}

pdf_sink* pdf_sink_new_xhtml(d_string* out) { return xhtml_sink(out, false); }
pdf_sink* pdf_sink_new_xhtml_pre(d_string* out) { return xhtml_sink(out, true); }

uint64_t convert_pdf_to_text(d_string* output, doc_meta* meta, const char* data, uint64_t length) {
  clear_d_string(output);
  pdf_doc* doc = pdf_doc_new();
  return convert_opened(output, meta, doc, pdf_doc_open_buffer(doc, data, length));
}

uint64_t convert_pdf_file_to_text(d_string* output, doc_meta* meta, const char* path) {
  clear_d_string(output);
  pdf_doc* doc = pdf_doc_new();
  return convert_opened(output, meta, doc, pdf_doc_open_file(doc, path));
}

bool has_pdf_extension(const char* text) {
  if (text == nullptr) return false;
  const char* want = ".pdf";
  for (int i = 0; i < 4; ++i)
    if (text[i] == 0 || std::tolower(static_cast<unsigned char>(text[i])) != want[i]) return false;
  return true;
}
