// Fuzz target: the own lenient XML scanner and tree builder, without and with
// a filter (first byte: header mode, selected names taken from the input's
// first tag names). A failed parse must leave an empty tree; a successful one
// must give a root whose children are all registered in the node list, and
// writing the tree must not fail.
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
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at an inner NUL
  xml_tree* tree = xml_tree_new();
  xml_fuzz::check(tree, xml_tree_parse(tree, text.c_str()));

  xml_filter* filter = xml_filter_new();
  xml_filter_set_mode(filter, data[0] & 1);
  // Select or exclude the names of a few tags of the input.
  size_t from = 0;
  for (int k = 0; k < 3; ++k) {
    const size_t lt = text.find('<', from);
    if (lt == std::string::npos) break;
    size_t end = lt + 1;
    while (end < text.size() && text[end] != '>' && text[end] != ' ' && text[end] != '/') ++end;
    const std::string name = text.substr(lt + 1, end - lt - 1);
    if (data[0] & 2)
      xml_filter_add_name(filter, name.c_str());
    else
      xml_filter_add_excluded_name(filter, name.c_str());
    from = end;
  }
  xml_fuzz::check(tree, xml_tree_parse_filtered(tree, text.c_str(), filter));
  xml_filter_free(filter);
  xml_tree_free(tree);
  return 0;
}
