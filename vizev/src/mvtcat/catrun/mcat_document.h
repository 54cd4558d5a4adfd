// mcat_document: the document that a categorization reads (its format
// flags and its text), and the counted holder through which category
// objects and the pattern matcher pass one around.
//
// A new document is in XML form. The categorization entries parse an XML
// document's text into its reader (with the document's builder); the
// categorizer then takes each field's text from the elements of that name.
// A text that does not parse is categorized as plain text. A caller that
// fills the element tree (xml_tree.h) instead has the document categorized
// in tree mode: each field is the text of the tree's elements of that name.
//
// References: owner-first release. Thread safety: one call at a time.
#ifndef MVTCAT_CATRUN_MCAT_DOCUMENT_H
#define MVTCAT_CATRUN_MCAT_DOCUMENT_H

#include <cstdint>

#include "mvstd/ref_count.h"

struct d_string;
struct xml_builder;
struct xml_reader;
struct xml_tree;

struct mcat_document {
  int32_t refcount;
  int32_t owner;
  int32_t is_xml;
  int32_t is_html;
  xml_tree* tree;        // element tree filled by the caller (empty in a new document)
  xml_reader* reader;    // the parsed XML text, or null before a parse
  xml_builder* builder;  // parses into the reader; made at the first parse
  d_string* text;
};

// is_xml 1, is_html 0, an empty element tree, an empty text (the reader and its builder are made
// at the first parse, so that a document made per text stays cheap); null
// when memory ran out.
mcat_document* new_mcat_document();
void free_mcat_document(mcat_document* document, int32_t owner);
using mcat_document_own = owner_ptr<mcat_document, free_mcat_document>;
// Both flags 0, then by the leading characters, case-insensitively: "txt"
// or "text" leave them 0, else "xml" sets is_xml, else "html" is_html.
void set_format_mcat_document(mcat_document* document, const char* name);
// Copies the text. 1, or 0 when memory ran out.
int set_text_mcat_document(mcat_document* document, const char* text);
// Parses the text into the document's reader. 1 when it parsed; 0 when it
// did not (the reader is then empty) or memory ran out.
int parse_xml_mcat_document(mcat_document* document, const char* text);
// 1 when the document is XML and its reader holds a parsed document.
int has_xml_mcat_document(const mcat_document* document);

struct mcat_document_input {
  int32_t refcount;
  int32_t owner;
  mcat_document* document;
};

mcat_document_input* new_mcat_document_input();
// Frees the input and its document when the count is 1 or less (owner
// first, as everywhere); the document is the input's alone.
void free_mcat_document_input(mcat_document_input* input, int32_t owner);
void set_format_mcat_document_input(mcat_document_input* input, const char* name);
int set_text_mcat_document_input(mcat_document_input* input, const char* text);
// The document's format (1 XML, 0 text), element tree (empty until a caller
// fills it) and XML reader (null before a parse).
int32_t get_format_mcat_document_input(const mcat_document_input* input);
void* get_xml_tree_mcat_document_input(const mcat_document_input* input);
xml_reader* get_xml_reader_mcat_document_input(const mcat_document_input* input);

#endif  // MVTCAT_CATRUN_MCAT_DOCUMENT_H
