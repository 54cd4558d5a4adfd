/*
 * Builds, fills and frees a document record and the counted holder that wraps exactly one of them.
 * A format name sets the flags, text is copied in, and XML text is parsed separately into a reader
 * that later parses reuse. Parsing neither reads nor changes the stored text or the flags, so a
 * caller sets each of them itself. The holder's functions forward to its document.
 */
#include "mvtcat/catrun/mcat_document.h"

#include <strings.h>

#include "mvltk/xml_reader.h"
#include "mvltk/xml_tree.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

mcat_document* new_mcat_document() {
  // Zeroed memory leaves the reader and builder null, which the first parse relies on to create
  // them.
  auto* d = static_cast<mcat_document*>(mem_calloc(sizeof(mcat_document)));
  if (d == nullptr) return nullptr;
  d->is_xml = 1;
  d->text = new_d_string(100);
  d->tree = xml_tree_new();
  // One of the two may exist when the other failed, so both are released before the record.
  if (d->text == nullptr || d->tree == nullptr) {
    free_d_string(d->text);
    xml_tree_free(d->tree);
    mem_free(d);
    return nullptr;
  }
  return d;
}

void free_mcat_document(mcat_document* d, int32_t owner) {
  if (d == nullptr || !ref_release_owned(d->refcount, d->owner, owner)) return;
  free_xml_reader(d->reader, 0);
  free_xml_builder(d->builder, 0);
  xml_tree_free(d->tree);
  free_d_string(d->text);
  mem_free(d);
}

void set_format_mcat_document(mcat_document* d, const char* name) {
  d->is_xml = 0;
  d->is_html = 0;
  if (name == nullptr) return;
  // Only the prefix counts, so "text/xml" stops here as plain text and never reaches the xml test.
  if (strncasecmp(name, "txt", 3) == 0 || strncasecmp(name, "text", 4) == 0) return;
  if (strncasecmp(name, "xml", 3) == 0)
    d->is_xml = 1;
  else if (strncasecmp(name, "html", 4) == 0)
    d->is_html = 1;
}

int set_text_mcat_document(mcat_document* d, const char* text) {
  return copy_d_string(d->text, text != nullptr ? text : "") != nullptr ? 1 : 0;
}

int parse_xml_mcat_document(mcat_document* d, const char* text) {
  // If the builder cannot be made, the reader stays in the document and the next call uses it.
  if (d->reader == nullptr && (d->reader = new_xml_reader()) == nullptr) return 0;
  if (d->builder == nullptr && (d->builder = new_xml_builder()) == nullptr) return 0;
  reset_xml_reader(d->reader);
  if (parse_xml_reader(d->reader, text != nullptr ? text : "", d->builder) == 1) return 1;
  // Drops whatever a failed parse left behind, so has_xml_mcat_document does not take it for a
  // document.
  reset_xml_reader(d->reader);
  return 0;
}

int has_xml_mcat_document(const mcat_document* d) {
  // Switching the format to text after a good parse gives 0 although the reader still holds its
  // root.
  return d->is_xml != 0 && d->reader != nullptr && root_xml_reader(d->reader) != nullptr ? 1 : 0;
}

mcat_document_input* new_mcat_document_input() {
  auto* h = static_cast<mcat_document_input*>(mem_calloc(sizeof(mcat_document_input)));
  if (h == nullptr) return nullptr;
  h->document = new_mcat_document();
  if (h->document == nullptr) {
    mem_free(h);
    return nullptr;
  }
  return h;
}

void free_mcat_document_input(mcat_document_input* h, int32_t owner) {
  if (h == nullptr || !ref_release_owned(h->refcount, h->owner, owner)) return;
  // The document was made for this input: it goes with it, whatever owner
  // the input was freed by.
  if (h->document != nullptr) free_mcat_document(h->document, h->document->owner);
  mem_free(h);
}

int32_t get_format_mcat_document_input(const mcat_document_input* h) {
  // HTML also gives 0, as does a null input.
  return h != nullptr && h->document != nullptr ? h->document->is_xml : 0;
}

void* get_xml_tree_mcat_document_input(const mcat_document_input* h) {
  return h != nullptr && h->document != nullptr ? h->document->tree : nullptr;
}

xml_reader* get_xml_reader_mcat_document_input(const mcat_document_input* h) {
  return h != nullptr && h->document != nullptr ? h->document->reader : nullptr;
}

void set_format_mcat_document_input(mcat_document_input* h, const char* name) {
  // Unlike the getters, the setters need a non-null input.
  set_format_mcat_document(h->document, name);
}

int set_text_mcat_document_input(mcat_document_input* h, const char* text) {
  return set_text_mcat_document(h->document, text);
}
