// Element-name filter of the XML element tree's parsers: which elements are
// kept as elements, and whether the own scanner requires an XML header.
//
// Names are lower-cased with the ASCII mapping (A-Z to a-z) before they are
// stored and looked up; bytes above 127 compare as they are. Once a name is
// selected, every other name is excluded and the excluded names are ignored.
#pragma once

#include <cstdint>

struct hash_string;

struct xml_filter {
  int32_t header_required;      // 1: the own scanner requires "<?xml ...?>"
  hash_string* excluded_names;  // lower-cased names with the value 1
  int32_t has_selected;         // 1 once a selected name was added
  hash_string* selected_names;  // lower-cased names with the value 1
};

// header_required 1, has_selected 0, both tables empty. Null when no memory.
xml_filter* xml_filter_new();
void xml_filter_free(xml_filter* filter);
// Back to the state of xml_filter_new.
void xml_filter_reset(xml_filter* filter);
// Null filters are ignored by the setters and give 0 from the getters.
void xml_filter_set_mode(xml_filter* filter, int32_t value);
int32_t xml_filter_get_mode(const xml_filter* filter);
void xml_filter_add_name(xml_filter* filter, const char* name);
void xml_filter_add_excluded_name(xml_filter* filter, const char* name);
// 1 when the filter excludes the element name, else 0.
int32_t xml_filter_excludes(const xml_filter* filter, const char* name);
