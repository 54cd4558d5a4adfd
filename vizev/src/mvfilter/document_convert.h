// One document file to plain text, the converter chosen by the file name's
// extension (file_extension_type): PDF, RTF, XML, HTML, Word, or anything
// else as its bytes up to the first NUL.
//
// Results: 0 failure (out unchanged), 1 converted, 2 an XML file given as
// its raw bytes (it did not parse or holds no text), 3 an HTML file given
// as raw bytes because the HTML converter's inputs were missing. Failures
// are failures: a PDF that does not open or is protected, an RTF file with
// a syntax error, a Word file that is refused, an outside converter that
// cannot start, fails, times out or writes too much all give 0.
//
// The outside PDF converter is run only from an absolute path given by the
// caller's configuration (no PATH search), through posix_spawn with an
// argument vector (no shell): the program, "-enc" "UTF-8" when UTF-8 is
// asked for, "-q", the document path ("./"-prefixed when it begins with
// "-", so it is never taken as an option) and "-". Its standard input reads
// /dev/null, its output is read up to a limit within a time limit, and the
// child is waited for and must exit with status 0.
//
// The outside converter's setting (pdf_converter_setting) is one value per
// process: the environment variable VIZEV_PDF_CONVERTER when it is set,
// else "pdftotext"; a program replaces it with set_pdf_converter_setting
// (the index tool's -pdf_converter). A name without '/' is looked for along
// PATH; an empty value, or a program that is not found or not executable,
// selects the built-in PDF reader.
//
// An XML file (kind "xml") whose declaration names an encoding other than
// UTF-8, or that is UTF-16 (with a byte order mark, as Windows tools write
// it), is recoded to UTF-8 before it is read when UTF-8 text is asked for
// (recode_xml_to_utf8); an encoding that is not known fails ("is an XML file
// in an encoding that is not known (NAME)").
//
// Thread-safety: no shared state but the converter setting, which is
// locked; the caller's objects belong to one call.
#pragma once

#include <cstdint>
#include <string>

struct d_string;
struct pool_set;
struct xml_builder;
struct xml_reader;

constexpr uint64_t document_converter_output_limit = 256ull << 20;
constexpr int32_t document_converter_timeout_ms = 120000;

int convert_document_to_text(d_string* out, const char* path, xml_reader* reader,
                             xml_builder* builder, const uint8_t* blank_table, pool_set* pools,
                             const char* converter, int32_t utf8, d_string* work);

// One conversion's choices and its outcome.
struct document_conversion {
  // "pdf", "rtf", "xml", "html", "doc" or "txt"; null: file_extension_type
  // of the path.
  const char* kind = nullptr;
  // Absolute path of the outside PDF converter; null or empty: the built-in
  // reader.
  const char* converter = nullptr;
  // Non-zero: the text comes as UTF-8 (the outside converter is asked for
  // UTF-8, and the single-byte text of the RTF and Word readers is recoded
  // from code page 1252). Zero: as the readers give it.
  int32_t utf8 = 0;
  int32_t timeout_ms = document_converter_timeout_ms;
  uint64_t output_limit = document_converter_output_limit;
  // Set when the result is 0: why nothing was converted, as a phrase that
  // follows the file's name ("is empty", "is a directory", ...).
  std::string reason;
};

// convert_document_to_text with the conversion's choices; c.reason tells
// why a result is 0. Beyond convert_document_to_text: a path that is not a
// regular file fails ("is a directory", ...); an RTF file must begin with
// "{\rtf"; a "doc" file whose bytes are RTF (as some word processors write
// Word files) is read as RTF.
int convert_document_file(d_string* out, const char* path, xml_reader* reader, xml_builder* builder,
                          const uint8_t* blank_table, pool_set* pools, document_conversion& c,
                          d_string* work);
// The same over bytes already read (size bytes, followed by a NUL): path
// names the document in reasons and is the file the outside converter reads.
int convert_document_bytes(d_string* out, const char* path, const char* bytes, uint32_t size,
                           xml_reader* reader, xml_builder* builder, const uint8_t* blank_table,
                           pool_set* pools, document_conversion& c);

// The kind of document that bytes begin with: "pdf" ("%PDF-"), "rtf"
// ("{\rtf"), "doc" (a Word or compound-file signature, has_word_signature),
// "docx" (a zip archive holding word/document.xml), or null for anything
// else.
const char* document_signature_kind(const char* bytes, uint64_t size);

// The encoding that an XML declaration at the start of the text names
// (`<?xml ... encoding="NAME"?>`, after a UTF-8 byte order mark or blanks),
// or "" when there is no declaration, it names no encoding, or it names
// UTF-8 or ASCII (the engine's XML reader reads the text's bytes as they
// are) or UTF-16 (text read in single bytes is not UTF-16). Text that
// begins with a UTF-16 byte order mark, or with "<?" in UTF-16 units, is
// "UTF-16LE" or "UTF-16BE" whatever its declaration says.
std::string xml_declared_encoding(const char* bytes, uint64_t size);
// Recodes XML text whose declaration names another encoding than UTF-8,
// or that is UTF-16 (xml_declared_encoding), to UTF-8 (iconv of the C
// library; a byte sequence the encoding does not map becomes U+FFFD; a
// UTF-16 byte order mark is dropped). Returns 1 when text was recoded, 0 when it needs no
// recoding (no such declaration; text unchanged), -1 when the encoding is
// not known (text unchanged).
int recode_xml_to_utf8(std::string& text);

// The process's converter setting (see above) and its replacement (null:
// back to the environment's value or "pdftotext").
std::string pdf_converter_setting();
void set_pdf_converter_setting(const char* value);
// The time limit that the process's callers give the outside converter
// (document_converter_timeout_ms unless replaced; a value below 1 restores
// it).
int32_t pdf_converter_timeout_ms();
void set_pdf_converter_timeout_ms(int32_t ms);
// The program a setting names: an absolute path of an executable regular
// file, or "" (empty setting, not found, not executable): a name without
// '/' is searched along PATH, a relative path is taken from the current
// folder.
std::string resolve_pdf_converter(const std::string& setting);

// Runs the outside converter on `path` as described above and sets out to
// its output: 1, or 0 (out unchanged) when it cannot run, exits with a
// failure, passes `limit` bytes of output or `timeout_ms` milliseconds.
int run_pdf_converter(d_string* out, const char* converter, const char* path, int32_t utf8,
                      uint64_t limit, int32_t timeout_ms);
