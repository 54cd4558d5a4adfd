// The result of filtering one document: its plain text, its metadata
// (doc_meta) and two renderings built on demand, an XML document with the
// root element "filtered-document" and an HTML 4.01 Strict page. Text and
// metadata are escaped ('&', '<', '>', '"') in both renderings, so each is
// well formed whatever the document holds.
//
// Renderings are caches: filtered_document_xml and filtered_document_html
// build one only when it is missing or empty; after the text or metadata
// change, rebuild with the write functions or reset the document.
//
// Dates are calendar times (seconds since 1970 UTC, 0 for none), written as
// local time in the 25-character ctime form ("Thu Jan 01 00:00:00 1970\n").
//
// Thread-safety: a document belongs to one caller at a time.
#pragma once

#include <cstdint>

struct d_string;

struct doc_meta {
  d_string* title;
  d_string* author;
  d_string* subject;
  d_string* keywords;
  d_string* creator;
  d_string* producer;
  int64_t creation_date;
  int64_t modification_date;
  uint32_t page_count;
};

struct filtered_document {
  d_string* text;
  d_string* xml;   // null until first rendered
  d_string* html;  // null until first rendered
  doc_meta* meta;
};

// A record with empty fields (null when no memory); free with doc_meta_free.
doc_meta* doc_meta_new();
void doc_meta_free(doc_meta* m, uint32_t owner);
// Empties the six strings and clears the dates and the page count.
void doc_meta_reset(doc_meta* m);

// Setters do nothing when the record (or, for strings, the value) is null.
void doc_meta_set_title(doc_meta* m, const char* value);
void doc_meta_set_author(doc_meta* m, const char* value);
void doc_meta_set_subject(doc_meta* m, const char* value);
void doc_meta_set_keywords(doc_meta* m, const char* value);
void doc_meta_set_creator(doc_meta* m, const char* value);
void doc_meta_set_producer(doc_meta* m, const char* value);
void doc_meta_set_creation_date(doc_meta* m, int64_t value);
void doc_meta_set_modification_date(doc_meta* m, int64_t value);
void doc_meta_set_page_count(doc_meta* m, uint32_t value);

const char* doc_meta_get_title(const doc_meta* m);
const char* doc_meta_get_author(const doc_meta* m);
const char* doc_meta_get_subject(const doc_meta* m);
const char* doc_meta_get_keywords(const doc_meta* m);
const char* doc_meta_get_creator(const doc_meta* m);
const char* doc_meta_get_producer(const doc_meta* m);
int64_t doc_meta_get_creation_date(const doc_meta* m);
int64_t doc_meta_get_modification_date(const doc_meta* m);
uint32_t doc_meta_get_page_count(const doc_meta* m);

// A document with empty text and metadata (null when no memory).
filtered_document* filtered_document_new();
// Frees the text, the renderings, the metadata (owner passed on) and the
// record.
void filtered_document_free(filtered_document* d, uint32_t owner);
// Empties the text and the renderings and resets the metadata.
void filtered_document_reset(filtered_document* d);

char* filtered_document_text(filtered_document* d);
// The renderings' buffers, built first when missing or empty. Null when
// no memory.
char* filtered_document_xml(filtered_document* d);
char* filtered_document_html(filtered_document* d);
// "xml" or "html": that rendering; any other format: the text.
char* filtered_document_output(filtered_document* d, const char* format);
// Rebuild a rendering from the current text and metadata. 1, or 0 when no
// memory.
int filtered_document_write_xml(filtered_document* d);
int filtered_document_write_html(filtered_document* d);
