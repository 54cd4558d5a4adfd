// NAMEDFILE documents that are not plain text: a file whose bytes begin
// with a PDF, RTF or Word signature, or whose name ends in ".xml", is
// converted to text (mvfilter/document_convert.h) before the text front
// reads it. Plain text and HTML files are left as they are.
//
// The PDF converter is the session option PDF_CONVERTER when it is set
// (an empty value: the built-in reader), else the engine's setting
// (pdf_converter_setting: VIZEV_PDF_CONVERTER, or pdftotext on PATH).
//
// Thread-safety: one converter per run.
#pragma once

#include <cstdint>
#include <string>

struct xml_builder;
struct xml_reader;

class named_document_converter {
 public:
  named_document_converter();
  ~named_document_converter();
  named_document_converter(const named_document_converter&) = delete;
  named_document_converter& operator=(const named_document_converter&) = delete;

  // The document file `path` (NUL-terminated) read as bytes[0, length)
  // (followed by a NUL). 0: not a converted kind, the bytes stay the text.
  // 1: converted; text holds its UTF-8 text. 2: it converts to nothing (a
  // warning naming the file was written while the budget lasts); text is
  // empty.
  int convert(const char* path, const char* bytes, int32_t length, std::string& text);
  int64_t converted() const { return converted_; }
  int64_t empty() const { return empty_; }

 private:
  std::string converter_;
  bool resolved_ = false;
  xml_reader* reader_;
  xml_builder* builder_;
  int64_t converted_ = 0, empty_ = 0;
  int warnings_left_ = 20;
};
