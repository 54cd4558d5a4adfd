// Documents for the term index: the format readers (XML, SGML, HTML, the
// QRBD_HTML variant, TEXT, PDF through an external converter), the document
// reader that holds one parsed document and derives its field texts, coded
// field terms and info text, and the document sources that walk a list of
// files for the cataloging.
//
// The PDF converter is a program outside the system. It is started by the
// absolute path configured on the reader (never looked up along PATH) with
// an argument vector: the document's path ("./" is put ahead of a relative
// path that starts with '-') and "-", so that it writes an XML form of the
// document on its standard output. Its output is capped in bytes and its
// run in time; past either limit it is stopped and the document reads as
// empty.
//
// Thread safety: a reader or a source is used by one thread at a time.
#ifndef MVIDX_DOC_READER_H
#define MVIDX_DOC_READER_H
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/mem.h"

struct tokenizer_o;
struct token;
struct xml_tree;
struct xml_filter;
struct collection_context;

inline constexpr uint32_t PDF_DEFAULT_MAX_OUTPUT = 64u << 20;
inline constexpr uint32_t PDF_DEFAULT_TIMEOUT_MS = 30000;

struct doc_reader {
  int32_t field = 0;
  tokenizer_o* tokenizer = nullptr;
  token* tok = nullptr;
  xml_tree* tree = nullptr;
  const collection_context* context = nullptr;
  std::string field_text;
  std::string info_text;
  std::string converter;  // absolute path of the PDF converter; empty: none
  uint32_t converter_max_output = PDF_DEFAULT_MAX_OUTPUT;
  uint32_t converter_timeout_ms = PDF_DEFAULT_TIMEOUT_MS;
};

// A reader over the tokenizer (one reference taken; may be null). Release
// with free_doc_reader.
doc_reader* new_doc_reader(tokenizer_o* tokenizer);
void free_doc_reader(doc_reader* reader, int32_t owner);
using doc_reader_own =
    std::unique_ptr<doc_reader, free_fn<+[](doc_reader* r) { free_doc_reader(r, 0); }>>;
void reset_doc_reader(doc_reader* reader);
void set_field_doc_reader(doc_reader* reader, int32_t field);
xml_tree* get_tree_doc_reader(doc_reader* reader);
// Sets the PDF converter: an absolute path (1), or 0 and nothing set for a
// relative one.
int set_converter_doc_reader(doc_reader* reader, const char* path, uint32_t max_output,
                             uint32_t timeout_ms);

// Format readers (doc_format_reader): 1 when the parse of the produced text
// succeeded. An unreadable file gives an empty text.
int read_xml_document(doc_reader* reader, const char* path, const char* text,
                      const xml_filter* filter);
int read_xml_document_raw(doc_reader* reader, const char* path, const char* text,
                          const xml_filter* filter);
int read_html_document(doc_reader* reader, const char* path, const char* text,
                       const xml_filter* filter);
int read_html_document_spaced(doc_reader* reader, const char* path, const char* text,
                              const xml_filter* filter);
int read_qrb_html_document(doc_reader* reader, const char* path, const char* text,
                           const xml_filter* filter);
int read_text_document(doc_reader* reader, const char* path, const char* text,
                       const xml_filter* filter);
// 0 at once for a null path or when no converter is configured.
int read_pdf_document(doc_reader* reader, const char* path, const char* text,
                      const xml_filter* filter);

// The conversions.
void html_to_body_text(std::string* out, const char* html);
void html_to_body_text_spaced(std::string* out, const char* html);
void qrb_html_to_text(std::string* out, const char* html);
void flatten_converter_output(std::string* out, const std::string& xml);
// Runs the converter on path; 1 with its whole output, or 0 (out empty) when
// it could not start, failed, wrote more than max_output bytes or ran longer
// than timeout_ms.
int run_converter(std::string* out, const char* converter, const char* path, uint32_t max_output,
                  uint32_t timeout_ms);

// Field texts and terms.
void make_field_text_doc_reader(doc_reader* reader);
void make_info_text_doc_reader(doc_reader* reader, const char* url);
// "stbt-" / "xybt-" + field + "-" + "x%d" per byte of the trimmed value;
// 1 when the trimmed value is not empty.
int make_stbt_term(std::string* out, const char* field, const char* value);
int make_xybt_term(std::string* out, const char* field, const char* value);
// An "xybt-" term with the "stbt-" trimming (blanks only).
int make_xybt_term_blank(std::string* out, const char* field, const char* value);
void parse_xybt_term(std::string* out, const char* term);
void decode_xybt_value(std::string* out, const char* term, int lower);
uint32_t pdate_doc_reader(doc_reader* reader, void* unused);
uint32_t info_number_doc_reader(doc_reader* reader, const char* name);
uint32_t identity_docnum(void* unused, uint32_t n);

// ---- document sources ----

// One file's text as the cataloging sees it. With a collection context, each
// document is read by the reader of its extension's format and its text is
// the text of its std fields (in order, each ended by a line feed) and its
// info the info text ("url=" and the path first), and its date the
// "pdate" info's number when the context keeps that field; without one the
// text is the file's bytes, the info "url=" and the path, and no date.
struct doc_source {
  std::vector<std::string> files;
  tokenizer_o* tokenizer = nullptr;
  const collection_context* context = nullptr;
  doc_reader* reader = nullptr;
  size_t current = 0;
  std::string text;
  std::string info;
  // The document's date (yyyymmdd): the number of its "pdate" info when the
  // context keeps that info field, else 100000000 (none).
  uint32_t date = 100000000;
  // Cataloging adds each document's bigram terms after its words
  // (collect_bigram_codes, term_source.h).
  int32_t bigrams = 0;
};

// A source over the files that pass check_document_file. Takes one reference
// to the tokenizer. Release with free_doc_source.
doc_source* new_file_list_doc_source(const std::vector<std::string>& paths, tokenizer_o* tokenizer);
// One file name per non-empty line of the stream, kept without checks.
doc_source* new_name_file_doc_source(FILE* stream, tokenizer_o* tokenizer);
void free_doc_source(doc_source* source, int32_t owner);
// The tokenizer the source holds (no reference taken).
tokenizer_o* get_tokenizer(const doc_source* source);
using doc_source_own =
    std::unique_ptr<doc_source, free_fn<+[](doc_source* s) { free_doc_source(s, 0); }>>;
// Reads the documents through the context and its format table (the reader
// is the caller's and must outlive the source).
void set_context_doc_source(doc_source* source, const collection_context* cc, doc_reader* reader);
// 1 and the name in out when the file can be read; 0 for a name with '*',
// a folder ("%s: is a directory\n") or an unreadable file ("%s: cannot open
// file\n"), both raised with code 1.
int check_document_file(std::string* out, const char* name);
// Reads the first / next document. 1 when it was read; 0 past the last
// document; -1 after raising code 0 "can't open %s\n" for a file that cannot
// be read.
int first_document(doc_source* source);
int next_document(doc_source* source);

#endif  // MVIDX_DOC_READER_H
