// collection_context: how the documents of a collection are cut into the
// fields a term index indexes, read from a small configuration text:
//
//   std:body:title,text;DEFAULT="none"   a text field and its elements
//   bol:lang;DEFAULT="en"                a field whose values become coded terms
//   info:title                           an element kept in the document's info text
//
// Other lines are ignored. Collection document n with k std fields becomes
// the index documents n * k + f. The record also holds the format table
// (file-name extension -> format name -> reader and element filter) of
// doc_reader.h and the document-number function.
//
// Thread safety: a loaded context is read-only and may be shared.
#ifndef MVIDX_COLLECTION_CONTEXT_H
#define MVIDX_COLLECTION_CONTEXT_H
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "mvstd/mem.h"

struct doc_reader;
struct xml_filter;

// A format reader: parses the document (text, or the file at path when text
// is null) into the reader's tree; 1 when the parse succeeded.
using doc_format_reader = int (*)(doc_reader* reader, const char* path, const char* text,
                                  const xml_filter* filter);
// The document number of the document held by a reader.
using docnum_function = uint32_t (*)(doc_reader* reader, void* unused);

struct std_sub_element {
  std::string name;
  std::string default_text;  // empty: no default
};
struct std_field {
  std::string name;
  std::vector<std_sub_element> subs;
};
struct bol_field {
  std::string name;
  int has_default = 0;
  std::string default_text;
};

struct collection_context {
  std::vector<std::string> names;
  std::string name;
  std::vector<std::string> extensions;
  std::vector<std::string> formats;
  std::vector<doc_format_reader> readers;
  std::vector<const xml_filter*> filters;
  int32_t nb_readers = 0;
  std::vector<std::string> infos;
  std::vector<std_field> stds;
  docnum_function docnum = nullptr;
  int32_t info_length = 200;
  std::vector<bol_field> bols;
};

collection_context* new_collection_context();
void free_collection_context(collection_context* cc, int32_t owner);
using collection_context_own =
    std::unique_ptr<collection_context,
                    free_fn<+[](collection_context* c) { free_collection_context(c, 0); }>>;
// Reads the configuration text at path. Null after raising code 0
// "%s: cannot open file\n".
collection_context* load_config_collection_context(const char* path);
// The same over a text in memory (lines separated by LF, CR dropped).
collection_context* parse_config_collection_context(const char* text);
// Writes the configuration text: std lines, bol lines, info lines. 1, or 0
// when the stream refused the bytes.
int dump_collection_context(FILE* stream, const collection_context* cc);
// The same text through the host's print route.
void print_collection_context(const collection_context* cc);
// Empties names, format table and info fields; std and bol fields stay.
void reset_collection_context(collection_context* cc);

// Appends s unless an equal string is listed.
void add_name_collection_context(collection_context* cc, const char* s);
void add_info_collection_context(collection_context* cc, const char* s);
void add_std_collection_context(collection_context* cc, const char* s);
void set_name_collection_context(collection_context* cc, const char* s);
void set_info_length_collection_context(collection_context* cc, int32_t n);
void set_docnum_function_collection_context(collection_context* cc, docnum_function f);

int32_t get_nb_stds_collection_context(const collection_context* cc);
// The name of std field i (empty beyond the fields).
std::string get_std_collection_context(const collection_context* cc, int32_t i);
int32_t get_nb_subs_collection_context(const collection_context* cc, int32_t i);
// 1 and the sub-element's name, or 0.
int get_sub_collection_context(std::string* out, const collection_context* cc, int32_t i,
                               int32_t j);
// 1 and the default when there is a non-empty one; else 0 and out empty.
int get_sub_default_collection_context(std::string* out, const collection_context* cc, int32_t i,
                                       int32_t j);
int32_t get_nb_bols_collection_context(const collection_context* cc);
std::string get_bol_collection_context(const collection_context* cc, int32_t j);
// 1 and the default when flagged and not empty; else 0 and out empty.
int get_bol_default_collection_context(std::string* out, const collection_context* cc, int32_t j);
int32_t get_nb_infos_collection_context(const collection_context* cc);
std::string get_info_collection_context(const collection_context* cc, int32_t i);

// ---- format table ----

// Adds (extension i, format i) for every i and attaches the reader of each
// known format name ("XML", "SGML", "QRBD_HTML", "HTML", "PDF", "TEXT") with
// the filter (its selection mode set to 0). An extension already listed
// keeps its first format; unknown format names get no reader.
void set_formats_collection_context(const std::vector<std::string>& formats,
                                    const std::vector<std::string>& extensions, xml_filter* filter,
                                    collection_context* cc);
void add_format_collection_context(collection_context* cc, const char* extension,
                                   const char* format);
void set_format_reader_collection_context(collection_context* cc, const char* format,
                                          doc_format_reader reader, const xml_filter* filter);
// The entry of the path's extension (the text after its last '.', or the
// whole path): 1 with its index (and format name when format_out is not
// null), or 0.
int find_format_collection_context(int32_t* index_out, std::string* format_out, const char* path,
                                   const collection_context* cc);

#endif  // MVIDX_COLLECTION_CONTEXT_H
