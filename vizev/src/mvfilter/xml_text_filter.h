// The XML filter: the text of every element of an XML document, parsed with
// the engine's XML reader. Each text child becomes one line ("&amp;",
// "&lt;", "&gt;" and "&quot;" decoded, line ends as blanks); an element's
// own lines come before those of its element children.
//
// Thread-safety: each call uses a reader and builder of its own.
#pragma once

#include <cstdint>

struct d_string;
struct xml_reader;
struct xml_reader_node;

// Appends the text lines of the NUL-terminated `data` to `out` (nothing when
// it does not parse or has no single root) and returns out's length. `size`
// is not used.
uint64_t convert_xml_buffer_to_text(d_string* out, const char* data, uint32_t size);
// The lines of element `t` and of its descendants, appended to `out`;
// scratch1 and scratch2 are work strings.
void collect_xml_text(const xml_reader* reader, const xml_reader_node* t, d_string* out,
                      d_string* scratch1, d_string* scratch2);
// 1 when "<?xml" occurs before the first NUL of `data`.
int is_xml_document(const char* data);
// 1 when the first four characters of `ext` are ".xml", in any case.
int is_xml_extension(const char* ext);
