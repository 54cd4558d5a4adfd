// The output sink of the PDF text converter: callbacks through which
// document and page boundaries, laid-out text and notices are delivered.
// Every callback may be absent; an absent text callback counts the text as
// written. Notices: kind 1 asks for the document's protection mark, kind 2
// reports a protected document or a page that could not be converted.
//
// Thread-safety: a sink belongs to one conversion at a time.
#pragma once

#include <cstdint>

struct pdf_doc;

struct pdf_sink {
  void* user;
  int32_t layout;  // nonzero: column layout; 0: one output line per text line
  int32_t fold;    // nonzero: ASCII folding of Windows-1252 punctuation
  void (*destructor)(void* user);
  void (*begin_document)(pdf_doc* doc, void* user);
  void (*end_document)(pdf_doc* doc, void* user);
  void (*begin_page)(uint32_t page, void* user);
  void (*end_page)(uint32_t page, void* user);
  void (*text)(const char* text, uint64_t length, double x, double y, double width, double height,
               void* user);
  void (*notice)(int32_t kind, void* user);
};

// All callbacks absent, both flags 1.
pdf_sink* pdf_sink_new();
// A sink with the given user data and callbacks (any may be null), both
// flags 1.
pdf_sink* pdf_sink_new_with(void* user, void (*destructor)(void* user),
                            void (*begin_document)(pdf_doc* doc, void* user),
                            void (*end_document)(pdf_doc* doc, void* user),
                            void (*begin_page)(uint32_t page, void* user),
                            void (*end_page)(uint32_t page, void* user),
                            void (*text)(const char* text, uint64_t length, double x, double y,
                                         double width, double height, void* user),
                            void (*notice)(int32_t kind, void* user));
// Runs the destructor with the user data when there is one, then frees.
void pdf_sink_free(pdf_sink* sink);
void pdf_sink_set_layout(pdf_sink* sink, int32_t flag);
void pdf_sink_set_fold(pdf_sink* sink, int32_t flag);
// Hands a piece of text to the sink's text callback.
void pdf_sink_write(pdf_sink* sink, const char* text, uint64_t length, double x, double y,
                    double width, double height);
