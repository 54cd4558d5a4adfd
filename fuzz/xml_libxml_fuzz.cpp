// Fuzz target: libxml2 reading a document (no network, no external entities
// or DTDs) and its conversion into the element tree, without and with a
// filter selecting the name of the input's first tag. A failed parse must
// leave an empty tree; after a successful one every child must be a
// registered node.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_tree.h"
#include "mvstd/d_string.h"
#include "xml_tree_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const std::string text(reinterpret_cast<const char*>(data), size);
  xml_tree* tree = xml_tree_new();
  xml_filter* filter = xml_filter_new();
  xml_fuzz::check(tree, xml_tree_parse_libxml(tree, text.c_str(), filter));
  const size_t lt = text.find('<');
  if (lt != std::string::npos) {
    size_t end = lt + 1;
    while (end < text.size() && text[end] != '>' && text[end] != ' ' && text[end] != '/') ++end;
    xml_filter_add_name(filter, text.substr(lt + 1, end - lt - 1).c_str());
    xml_fuzz::check(tree, xml_tree_parse_libxml(tree, text.c_str(), filter));
  }
  xml_filter_free(filter);
  xml_tree_free(tree);
  return 0;
}
