/*
 * Turns one named file's bytes into text and counts how each conversion ends. A file is sorted by
 * signature first and by its name second; a file of no known kind leaves at once, before the
 * converter setting is looked up. The XML reader and builder live as long as the object and are
 * reset for each document, so one object cannot serve two conversions at a time.
 */
#include "termsift_documents.h"

#include <cstring>
#include <memory>

#include "binding.h"
#include "mvfilter/document_convert.h"
#include "mvltk/xml_reader.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/options.h"

named_document_converter::named_document_converter()
    : reader_(new_xml_reader()), builder_(new_xml_builder()) {}

named_document_converter::~named_document_converter() {
  free_xml_reader(reader_, 0);
  free_xml_builder(builder_, 0);
}

int named_document_converter::convert(const char* path, const char* bytes, int32_t length,
                                      std::string& text) {
  // A negative length becomes 0 here; cast straight to uint64_t it would be a huge size.
  const char* kind = document_signature_kind(bytes, length > 0 ? static_cast<uint64_t>(length) : 0);
  if (kind == nullptr && std::strcmp(file_extension_type(path), "xml") == 0) kind = "xml";
  if (kind == nullptr) return 0;
  // The setting is looked up once, at the first file that needs converting, and then kept for the
  // object's life.
  if (!resolved_) {
    const char* value = nullptr;
    uint32_t value_length = 0;
    const std::string setting =
        qelmod::host_system_option("PDF_CONVERTER", &value, &value_length) == 0
            ? std::string(value != nullptr ? value : "", value != nullptr ? value_length : 0)
            : pdf_converter_setting();
    converter_ = resolve_pdf_converter(setting);
    resolved_ = true;
  }
  document_conversion c;
  c.kind = std::strcmp(kind, "docx") == 0 ? "doc" : kind;
  c.converter = converter_.c_str();
  c.utf8 = 1;
  c.timeout_ms = pdf_converter_timeout_ms();
  std::unique_ptr<d_string, free_fn<free_d_string>> out(new_d_string(1024));
  int rc = 0;
  if (out && reader_ != nullptr && builder_ != nullptr) {
    reset_xml_reader(reader_);
    reset_xml_builder(builder_);
    rc = convert_document_bytes(out.get(), path, bytes, static_cast<uint32_t>(length), reader_,
                                builder_, nullptr, nullptr, c);
  } else {
    c.reason = "cannot be converted (no memory)";
  }
  // XML that does not parse or holds no text is not taken as its markup.
  if (rc == 1) text.assign(out->buf, out->length);
  // Text made only of white space takes the same path as a failed conversion.
  if (rc != 1 || text.find_first_not_of(" \t\r\n\f") == std::string::npos) {
    if (rc == 1) c.reason = "holds no text";
    text.clear();
    ++empty_;
    // The budget starts at 20: files 1 to 20 are named, the 21st gets the closing notice, and at
    // -1 the rest are only counted.
    if (warnings_left_ > 0)
      qelmod::host_log_line("WARNING: The document file %s %s; it counts as an empty document.",
                            path, c.reason.empty() ? "does not convert" : c.reason.c_str());
    else if (warnings_left_ == 0)
      qelmod::host_log_line(
          "WARNING: Further document files that convert to nothing are not reported.");
    if (warnings_left_ >= 0) --warnings_left_;
    return 2;
  }
  ++converted_;
  return 1;
}
