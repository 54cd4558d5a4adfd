// HTML text for tests and benchmarks: the text front's conversion of a page
// (html_to_text_content as the document parse calls it) and, as an
// independent reference, the character data that libxml2's HTML parser finds
// outside script and style elements. Header-only; test and benchmark code.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <string>

#include "mvfilter/html_text_content.h"
#include "mvstd/d_string.h"
#include "mvtkzo/pool_set.h"

namespace vizev_testing {

// UTF-8 references, no meta lines, no limit, no periods.
inline std::string html_text_of(const std::string& html) {
  pool_set* pools = new_pool_set();
  d_string* out = new_d_string(0);
  html_to_text_content(out, html.c_str(), nullptr, 0, pools, 0, 1, 0);
  std::string s(out->buf);
  free_d_string(out);
  free_pool_set(pools, 0);
  return s;
}

inline void append_html_character_data(xmlNode* n, std::string& out) {
  for (; n; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      const char* name = reinterpret_cast<const char*>(n->name);
      if (strcasecmp(name, "script") != 0 && strcasecmp(name, "style") != 0)
        append_html_character_data(n->children, out);
    }
  }
}

// libxml2's character data of the page (references decoded), into out.
inline void libxml2_html_text(const std::string& html, std::string& out) {
  out.clear();
  htmlDocPtr doc = htmlReadMemory(
      html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
      HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER);
  if (doc) append_html_character_data(xmlDocGetRootElement(doc), out);
  xmlFreeDoc(doc);
}

}  // namespace vizev_testing
