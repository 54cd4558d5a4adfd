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
// argument vector (no shell): the program, "-enc" "-UTF-8" when UTF-8 is
// asked for, "-q", the document path ("./"-prefixed when it begins with
// "-", so it is never taken as an option) and "-". Its standard input reads
// /dev/null, its output is read up to a limit within a time limit, and the
// child is waited for and must exit with status 0.
//
// Thread-safety: no shared state; the caller's objects belong to one call.
#pragma once

#include <cstdint>

struct d_string;
struct pool_set;
struct xml_builder;
struct xml_reader;

constexpr uint64_t document_converter_output_limit = 256ull << 20;
constexpr int32_t document_converter_timeout_ms = 120000;

int convert_document_to_text(d_string* out, const char* path, xml_reader* reader,
                             xml_builder* builder, const uint8_t* blank_table, pool_set* pools,
                             const char* converter, int32_t utf8, d_string* work);

// Runs the outside converter on `path` as described above and sets out to
// its output: 1, or 0 (out unchanged) when it cannot run, exits with a
// failure, passes `limit` bytes of output or `timeout_ms` milliseconds.
int run_pdf_converter(d_string* out, const char* converter, const char* path, int32_t utf8,
                      uint64_t limit, int32_t timeout_ms);
