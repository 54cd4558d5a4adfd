// Fuzz target: the PDF document reader over any bytes, then every page's
// object text and the information dictionary. Page lists hold only objects
// of the table, and object texts lie inside the buffer.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvfilter/filtered_document.h"
#include "mvfilter/pdf_doc.h"
#include "mvstd/d_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  pdf_doc* doc = pdf_doc_new();
  pdf_doc_set_honour_permissions(doc, size % 2 == 0);
  const int rc = pdf_doc_open_buffer(doc, reinterpret_cast<const char*>(data), size);
  if (rc < 0 || rc > 2) std::abort();
  if (doc->pages.size() != doc->page_count || doc->page_count > size) std::abort();
  const char* begin = doc->buffer->buf;
  for (const int32_t page : doc->pages) {
    uint64_t n = 0;
    const char* t = pdf_object_text(doc, page, &n);
    if (t == nullptr || t < begin || t + n > begin + doc->length) std::abort();
  }
  doc_meta* meta = doc_meta_new();
  pdf_read_info(doc, meta);
  doc_meta_free(meta, 0);
  pdf_doc_free(doc, 0);
  return 0;
}
