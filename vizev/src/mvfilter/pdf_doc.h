// PDF document reader: a PDF file held in one byte buffer, its classic
// cross-reference table, object lookup, the page list in document order,
// the information dictionary, text strings and dates, and the permission
// word of an encrypted document.
//
// The reader builds no object tree: an object is a span of the buffer and
// consumers scan its bytes in place. Only classic cross-reference tables
// are read (no cross-reference or object streams) and encrypted content is
// not decrypted.
//
// The file is untrusted: every scan stays inside the buffer (or the object
// text it was given), an object missing from the table has empty text, the
// chain of older sections (/Prev) and the page tree are walked with visited
// sets and depth limits, so loops in either end.
//
// Incremental updates: the newest section's entry for an object wins; older
// sections only add objects the newer ones do not list.
//
// Thread-safety: a document belongs to one caller at a time.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

struct d_string;
struct d_ustring;
struct doc_meta;

struct pdf_xref_entry {
  int64_t offset;
  int64_t generation;
};

struct pdf_doc {
  int32_t refcount;
  int32_t owner;
  d_string* buffer;  // the file's bytes
  uint32_t length;
  std::unordered_map<int32_t, pdf_xref_entry> xref;
  int32_t correction;      // zero or negative, added to every table offset
  int32_t info;            // information dictionary object, 0 for none
  int32_t root;            // catalog object
  uint32_t xref_position;  // where the newest section's "xref" stands
  std::vector<int32_t> pages;
  uint32_t page_count;
  int32_t honour_permissions;
  int32_t is_protected;
  int64_t permissions;  // the /P word of the encryption dictionary, 0 for none
  int32_t encrypted;    // the newest trailer names an encryption dictionary
};

// Limits on file structure that loops back on itself or nests deeply.
constexpr uint32_t pdf_max_sections = 1000;
constexpr uint32_t pdf_max_tree_depth = 64;

// Results of the open functions.
constexpr int pdf_open_ok = 0;
constexpr int pdf_open_protected = 1;
constexpr int pdf_open_failed = 2;

pdf_doc* pdf_doc_new();
// Frees when owner matches and the reference count is below 2, otherwise
// decrements the count; nothing when owner differs.
void pdf_doc_free(pdf_doc* doc, int32_t owner);
// Empties table, buffer and page list for another open. Returns 0.
int pdf_doc_clear(pdf_doc* doc);
void pdf_doc_set_honour_permissions(pdf_doc* doc, int32_t flag);
uint32_t pdf_doc_page_count(const pdf_doc* doc);

// Copies the bytes and parses them: 0 when opened, 1 when the document is
// marked protected (permissions honoured and neither text bit set), 2 when
// it cannot be read (null data, no PDF header, no "%%EOF", no "xref" at or
// before the stated offset, no /Root, no /Pages in the catalog). An open
// starts from an empty table.
int pdf_doc_open_buffer(pdf_doc* doc, const char* data, uint64_t length);
// Reads the whole file as bytes; 2 also when it cannot be read or is empty.
int pdf_doc_open_file(pdf_doc* doc, const char* path);

// True when there are at least 8 bytes and they begin with "%PDF-1.".
bool is_pdf(const char* data, uint64_t length);

// The object text: from after the "j" of "obj" up to and including the last
// ">" or "]" before "endobj" (length 1 when there is neither). Null, length
// 0, when the object's place holds no "obj".
const char* pdf_object_text(const pdf_doc* doc, int32_t object, uint64_t* length);
int64_t pdf_object_offset(const pdf_doc* doc, int32_t object);
int64_t pdf_object_generation(const pdf_doc* doc, int32_t object);

// The value after the dictionary key `key` (a name with its "/") in the
// dictionary that starts at the first "<<" of text, at the dictionary's own
// level (values of other keys and nested dictionaries, arrays and strings
// are passed over); null when the key is not there. The value ends at the
// latest at text + length.
const char* pdf_dict_value(const char* text, uint64_t length, const char* key);
// The object number of a reference (or the integer) at a dictionary value;
// 0 when the key is absent.
int32_t pdf_dict_int(const char* text, uint64_t length, const char* key);

// The object numbers of the references ("n g R") of the array whose "["
// is at p, up to its "]" or end; numbers outside 1..INT32_MAX are left out.
std::vector<int32_t> pdf_read_references(const char* p, const char* end);

// Fills `meta` from the information dictionary: 1 for a null record,
// otherwise the number of the eight known entries found. The page count is
// stored first.
int pdf_read_info(const pdf_doc* doc, doc_meta* meta);
// Decodes one string value (text at its "(" or "<", length up to and
// including the closing bracket) into `out`, emptied first; ASCII folding
// of the Windows-1252 punctuation range when `fold`. Returns the number of
// characters decoded.
int32_t pdf_decode_string(d_ustring* out, const char* text, uint64_t length, int fold);
// Appends character c to out; when folding, characters 128-159 (as in the
// WinAnsi encoding), 169 and 174 become their ASCII spellings.
void pdf_put_char(d_ustring* out, uint32_t c, int fold);
// The calendar time of a date value "(D:YYYYMMDDHHmmSS...)" read as local
// time without daylight saving; 0 when the value is too short.
int64_t pdf_parse_date(const char* text, uint64_t length);
