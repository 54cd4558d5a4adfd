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

// Extraction with a character map: entry k of map is the offset in the
// parsed text of output byte k (*map_count entries). name "all" with
// fall_back set gives the whole text when no element is named "all".
// Elements whose names are in tag_names (may be null) are written with their
// tags inside the text of an enclosing element; asking for such a name
// returns 0 and leaves the output untouched. marker_a goes before every
// piece after the first (unless the piece belongs to a tagged element),
// marker_b before every piece after the first, each followed by a space.
int extract_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                            const char* attribute, const char* value, uint32_t* map_count,
                            d_int* map, const hash_string* tag_names, int fall_back);
int extract_marked_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                   const char* attribute, const char* value, uint32_t* map_count,
                                   d_int* map, const hash_string* tag_names, int fall_back,
                                   const char* marker_a);
int extract_double_marked_text_xml_reader(d_string* out, const xml_reader* reader, const char* name,
                                          const char* attribute, const char* value,
                                          uint32_t* map_count, d_int* map,
                                          const hash_string* tag_names, int fall_back,
                                          const char* marker_b, const char* marker_a);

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
