// The text filter: a compiled configuration that reduces documents of
// declared types to text and metadata. Each named type has a pattern set
// that names text to discard; one bigram table scores how much a run of
// bytes looks like language text. PDF and XML documents go to their
// readers, RTF and the other listed types to the pattern-and-bigram
// filters, and an "UNKNOWN" document is recognised by its content first.
//
// Configuration (build_text_filter): lines "key=value" ("a=b=c" gives key
// "a" and value "b"); "tid" names a raw bigram table file, any other key a
// pattern set file for the type of that name. A "tid" file that cannot be
// loaded fails the build (raised, null result) instead of leaving the
// filter without a table.
//
// Filter file: u32 type count, the names (write_d_strings), the pattern
// sets (write_fpat) and the 262,144 bytes of the bigram table. The reader
// checks the count against the bytes left and every part as it reads.
//
// Thread-safety: a built filter is only read; shared by reference count.
#pragma once

#include <cstdint>
#include <cstdio>

struct bigram_table;
struct d_strings;
struct filtered_document;
struct fpat;

struct text_filter {
  uint32_t refcount;
  uint32_t owner;
  fpat** patterns;  // count entries
  d_strings* names;
  uint32_t count;
  bigram_table* bigram;
};

// An empty filter with an all-zero table; null when no memory.
text_filter* new_text_filter();
// A filter from the configuration file: an empty one when the file cannot
// be opened; null (after raising) when a "tid" table cannot be loaded.
text_filter* build_text_filter(const char* config_path);
// Null after raising "Unable to open %s." when the file cannot be opened.
text_filter* load_text_filter(const char* path);
// Null (after raising "Damaged text filter file") for a short, damaged or
// inconsistent file.
text_filter* read_text_filter(FILE* f);
// 1 when every write succeeded.
int write_text_filter(FILE* f, const text_filter* tf);
void free_text_filter(text_filter* tf, uint32_t owner);
// Filters one document into doc by its declared type ("pdf", "xml",
// "UNKNOWN" or a listed name); an unlisted type leaves doc untouched. The
// data is changed in place. Returns 1.
int text_filter_apply(filtered_document* doc, char* data, uint32_t size, text_filter* tf,
                      const char* type);
