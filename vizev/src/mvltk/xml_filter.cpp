/*
 * Decides by name whether an element is excluded, using two name tables and a flag that says which
 * one counts. Names are lower-cased both when added and when looked up, and the two sides meet
 * only while they share that mapping. Adding a selected name sets the flag, and from then on the
 * selected table alone decides until a reset clears it.
 */
#include "mvltk/xml_filter.h"

#include <string>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"

namespace {

constexpr uint32_t kFilterBuckets = 251;

// The plain range test keeps the result independent of the locale: "A:Item" becomes "a:item".
std::string lowered(const char* name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

xml_filter* xml_filter_new() {
  auto* f = static_cast<xml_filter*>(mem_calloc(sizeof(xml_filter)));
  if (f == nullptr) return nullptr;
  f->header_required = 1;
  f->excluded_names = new_hash_string(kFilterBuckets, 1);
  f->selected_names = new_hash_string(kFilterBuckets, 1);
  // One table may exist although the other failed, so xml_filter_free and not just mem_free has to
  // clean up.
  if (f->excluded_names == nullptr || f->selected_names == nullptr) {
    xml_filter_free(f);
    return nullptr;
  }
  return f;
}

void xml_filter_free(xml_filter* filter) {
  if (filter == nullptr) return;
  free_hash_string(filter->excluded_names);
  free_hash_string(filter->selected_names);
  mem_free(filter);
}

void xml_filter_reset(xml_filter* filter) {
  if (filter == nullptr) return;
  filter->header_required = 1;
  filter->has_selected = 0;
  clear_hash_string(filter->excluded_names);
  clear_hash_string(filter->selected_names);
}

void xml_filter_set_mode(xml_filter* filter, int32_t value) {
  if (filter != nullptr) filter->header_required = value;
}

int32_t xml_filter_get_mode(const xml_filter* filter) {
  return filter == nullptr ? 0 : filter->header_required;
}

void xml_filter_add_name(xml_filter* filter, const char* name) {
  if (filter == nullptr || name == nullptr) return;
  add_hash_string(filter->selected_names, lowered(name).c_str(), 1);
  filter->has_selected = 1;
}

void xml_filter_add_excluded_name(xml_filter* filter, const char* name) {
  if (filter == nullptr || name == nullptr) return;
  add_hash_string(filter->excluded_names, lowered(name).c_str(), 1);
}

int32_t xml_filter_excludes(const xml_filter* filter, const char* name) {
  if (filter == nullptr) return 0;
  // A null name is looked up as the empty name.
  const std::string key = lowered(name == nullptr ? "" : name);
  if (filter->has_selected == 1)
    return find_hash_string(key.c_str(), filter->selected_names) == 1 ? 0 : 1;
  return find_hash_string(key.c_str(), filter->excluded_names) == 1 ? 1 : 0;
}
