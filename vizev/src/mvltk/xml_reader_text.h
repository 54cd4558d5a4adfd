// Text taken out of a parsed xml_reader, the element test and the writing of
// elements back as XML. Every walk starts at the document element and takes
// children in document order; names compare byte for byte.
#pragma once

#include <cstdint>

struct d_int;
struct d_string;
struct d_strings;
struct hash_string;
struct xml_reader;
struct xml_reader_node;
struct xml_builder;
struct tokenizer_o;

// Texts of the elements named `name` (not of their element children),
// pieces joined by single spaces. 1 when something was found.
int get_text_xml_reader(d_string* out, const xml_reader* reader, const char* name);
// Only elements that have `attribute` with exactly `value`.
int get_text_with_attribute_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                       const char* attribute, const char* value);
// Only elements that are direct children of an element named `container`.
int get_text_in_container_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                     const char* container);
// The pieces as list entries; the number of entries added.
int get_text_list_xml_reader(d_strings* list, const xml_reader* reader, const char* name,
                             const char* container);

// Extraction with a character map and token spans: entry k of map is the
// offset in the parsed text of output byte k (*map_count entries, reset to
// 0); with a tokenizer, each token of the output gets a (start, end) pair in
// spans, counted by *span_count (the caller's counter): tokens of a text
// piece get their offsets in the parsed text, tokens of tags (0, 0), tokens
// of marker A zero-length spans at the end of the previous span, tokens of
// marker B at the piece's first token. The map and spans are zeroed over
// their whole capacity first. name "all" with fall_back set gives the whole
// text when no element is named "all". Elements whose names are in
// tag_names (may be null) are written with their tags inside the text of an
// enclosing element; asking for such a name returns 0 and leaves the output
// untouched. marker_a goes before every piece after the first (unless the
// piece belongs to a tagged element), marker_b before every piece after the
// first, each followed by a space. Pointers may be null where unused.
struct xml_text_request {
  d_string* out;
  d_strings* list;  // the pieces as entries instead of one string
  const char* name;
  const char* attribute;
  const char* value;
  const char* container;
  uint32_t* span_count;
  d_int* spans;
  uint32_t* map_count;
  d_int* map;
  tokenizer_o* tokenizer;
  const hash_string* tag_names;
  int fall_back;
  const char* marker_b;
  const char* marker_a;
  uint32_t wanted;  // 0: every piece; L: only the L-th piece of an element
};
// The whole request; 1 when something was found, with a list the number of
// entries added.
int extract_text_full_xml_reader(const xml_text_request* request, const xml_reader* reader);
int extract_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                            const char* attribute, const char* value, uint32_t* span_count,
                            d_int* spans, uint32_t* map_count, d_int* map, tokenizer_o* tokenizer,
                            const hash_string* tag_names, int fall_back);
int extract_marked_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                   const char* attribute, const char* value, uint32_t* span_count,
                                   d_int* spans, uint32_t* map_count, d_int* map,
                                   tokenizer_o* tokenizer, const hash_string* tag_names,
                                   int fall_back, const char* marker_a);
int extract_double_marked_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                          const char* attribute, const char* value,
                                          uint32_t* span_count, d_int* spans, uint32_t* map_count,
                                          d_int* map, tokenizer_o* tokenizer,
                                          const hash_string* tag_names, int fall_back,
                                          const char* marker_b, const char* marker_a);
// The n-th (from 1) non-empty text piece of the document in document order.
// 1 when there is one.
int get_nth_text_xml_reader(d_string* out, const xml_reader* reader, uint32_t n);

// 1 when the document element or a descendant is named `name` and has the
// attribute with exactly that value (any element of the name when no
// attribute, or no value, is given).
int has_element_xml_reader(const xml_reader* reader, const char* name, const char* attribute,
                           const char* value);

// Appends the element with its subtree as XML. CDATA text is escaped; the
// character data and attribute values the reader keeps are written as read
// (entity references stay as they were), except that double quotes and
// less-than signs in values are escaped so that the output stays well-formed.
void write_element_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                              d_string* scratch1, d_string* scratch2);
// Every element of that name in a depth-first walk; 1 when one was found.
int write_elements_xml_reader(d_string* out, const xml_reader* reader, const char* name);

// Converts the XML text through a mapping file whose lines read
// "element[,attribute[,value]]:output[,output...]" (a bare attribute means
// "__PRESENT__"; "__ABSENT__" asks for its absence). For every element of a
// depth-first walk (later siblings first), the first line of its name whose
// condition holds writes, per output name, "<output>" with the element's
// text pieces joined by spaces and "</output>\n"; all inside "<xml>\n" and
// "</xml>\n", appended to out. 1; 0 when the text does not parse or the file
// cannot be opened.
int map_elements_xml_reader(d_string* out, const char* text, const char* map_path,
                            xml_builder* builder);
