// PDF conversion entries: a PDF document in memory or in a file to plain
// text, the page loop through a sink, and the ready-made sinks (plain text
// and two XHTML forms) that write into a caller's string.
//
// The XHTML sinks escape everything they insert ('&', '<', '>', '"'), the
// document's metadata and its page text alike, so the result is well formed
// whatever the document holds.
//
// Thread-safety: one conversion per converter and sink.
#pragma once

#include <cstdint>

struct d_string;
struct doc_meta;
struct pdf_converter;
struct pdf_doc;
struct pdf_sink;

// Empties output, opens the buffer and, when it opens, writes its text
// (column layout, ASCII folding) into output and fills meta (when given)
// from the information dictionary. Returns the output's length; 0 with an
// empty output and an untouched meta when the document does not open or is
// protected.
uint64_t convert_pdf_to_text(d_string* output, doc_meta* meta, const char* data, uint64_t length);
uint64_t convert_pdf_file_to_text(d_string* output, doc_meta* meta, const char* path);
// True when the first four characters of text are ".pdf" in any case.
bool has_pdf_extension(const char* text);

// Converts every page that the converter's page filter accepts: 1 for a
// protected document (notice 2), otherwise 0. A page that cannot be
// converted sends notice 2 and the loop goes on.
int pdf_run_pages(pdf_doc* doc, pdf_converter* c, pdf_sink* sink);
void pdf_converter_set_page_filter(pdf_converter* c, int (*filter)(uint32_t index, void* user),
                                   void* user);

// Sinks over a caller's string (not owned; appended to).
pdf_sink* pdf_sink_new_text(d_string* out);
// XHTML 1.0 Transitional documents: page markers as comments and anchors,
// page text inside <pre> for the second form.
pdf_sink* pdf_sink_new_xhtml(d_string* out);
pdf_sink* pdf_sink_new_xhtml_pre(d_string* out);
