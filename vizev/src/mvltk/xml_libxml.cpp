// Conversion of a libxml2 document into the engine's element tree.
//
// libxml2 runs without network access and without loading external DTDs or
// entities, and entities are not substituted (references to declared
// entities are skipped). The parser is initialised once per process and is
// not cleaned up after each document: cleaning up per document is costly and
// unsafe while other threads parse.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "mvltk/xml_filter.h"
#include "mvltk/xml_tree.h"

namespace {

constexpr int kParseOptions = XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET;

std::once_flag g_init_once;

// libxml2 reports some failures (input encoding errors) through its generic
// error route even with XML_PARSE_NOERROR; the engine prints nothing itself.
void silent_generic(void*, const char*, ...) {}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct converter {
  xml_tree* tree;
  const xml_filter* filter;
  int32_t s;  // the filter has selected names

  int32_t excludes(const xmlNode* p) const {
    return p->name != nullptr && xml_filter_excludes(filter, reinterpret_cast<const char*>(p->name))
               ? 1
               : 0;
  }

  int32_t inherit(int32_t a, int32_t f) const { return s ? (a && f) : (a || f); }

  // When the tree has a root, node becomes a child of parent (of the root
  // without a parent); otherwise node becomes the root.
  void attach(xml_node* parent, xml_node* node) {
    xml_tree_add_node(tree, node);
    if (tree->root == nullptr)
      tree->root = node;
    else
      xml_node_add_child(parent != nullptr ? parent : tree->root, node);
  }

  xml_node* element(const xmlNode* p, xml_node* parent) {
    xml_node* node = xml_node_new();
    if (p->name != nullptr) xml_node_set_name(node, reinterpret_cast<const char*>(p->name));
    attach(parent, node);
    return node;
  }

  void text(const xmlNode* p, xml_node* parent) {
    if (p->content == nullptr) return;
    const char* b = reinterpret_cast<const char*>(p->content);
    const char* e = b + strlen(b);
    while (b < e && is_space(*b)) ++b;
    while (e > b && is_space(e[-1])) --e;
    if (b == e) return;
    xml_node* node = xml_node_new();
    xml_node_set_kind(node, XML_NODE_TEXT);
    xml_node_set_text(node, std::string(b, e).c_str());
    attach(parent, node);
  }

  static void copy_attributes(const xmlNode* p, xml_node* node) {
    if (node == nullptr) return;
    for (const xmlAttr* at = p->properties; at != nullptr; at = at->next) {
      xml_attribute* a = xml_attribute_new();
      if (at->name != nullptr) xml_attribute_set_name(a, reinterpret_cast<const char*>(at->name));
      if (at->children != nullptr && at->children->content != nullptr)
        xml_attribute_set_value(a, reinterpret_cast<const char*>(at->children->content));
      xml_node_add_attribute(node, a);
    }
  }

  // libxml2 bounds the nesting depth of what it accepts, so this recursion is
  // bounded too.
  void convert(const xmlNode* p, xml_node* parent, int32_t f) {
    if (p->type == XML_TEXT_NODE || p->type == XML_CDATA_SECTION_NODE) {
      if (!f) text(p, parent);
      return;
    }
    if (p->type != XML_ELEMENT_NODE) return;
    const int32_t a = excludes(p);
    xml_node* node = (a && f) ? nullptr : element(p, parent);
    for (const xmlNode* c = p->children; c != nullptr; c = c->next) convert(c, node, inherit(a, f));
    if (!(a && f)) copy_attributes(p, node);
  }
};

}  // namespace

void xml_library_init() {
  std::call_once(g_init_once, [] { xmlInitParser(); });
}

void xml_library_cleanup() { xmlCleanupParser(); }

int32_t xml_tree_from_libxml(xml_tree* tree, const char* text, const xml_filter* filter) {
  if (tree == nullptr || text == nullptr) return 0;
  const size_t length = strlen(text);
  if (length > static_cast<size_t>(INT_MAX)) return 0;
  xml_library_init();
  // The route is per thread in libxml2: set it for this thread.s parse.
  xmlSetGenericErrorFunc(nullptr, silent_generic);
  xmlDoc* doc = xmlReadMemory(text, static_cast<int>(length), nullptr, nullptr, kParseOptions);
  if (doc == nullptr) return 0;
  const xmlNode* root = xmlDocGetRootElement(doc);
  tree->filter = filter;
  if (root != nullptr) {
    converter cv{tree, filter, filter != nullptr ? filter->has_selected : 0};
    const int32_t a = cv.excludes(root);
    const int32_t s = cv.s;
    bool detached = false;
    if (a) {
      cv.element(root, nullptr);  // a bare root named like the document element
      detached = true;
    }
    if (root->type == XML_ELEMENT_NODE) {
      xml_node* current = (a && s) ? nullptr : cv.element(root, nullptr);
      const int32_t f = s ? (a && s) : (a || s);
      for (const xmlNode* c = root->children; c != nullptr; c = c->next)
        cv.convert(c, detached ? nullptr : current, f);
      if (!(a && s)) converter::copy_attributes(root, current);
    }
  }
  xmlFreeDoc(doc);
  return 1;
}
