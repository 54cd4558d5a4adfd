// xml_tree: the engine's element tree of an indexed XML document.
//
// Every node of a parse lives in the tree's flat node list (the tree owns
// them); elements link to their children (borrowed from that list). Two
// parsers fill a tree, always after emptying it: the engine's own lenient
// scanner (xml_tree_parse, xml_tree_parse_filtered; xml_scanner.h) and
// libxml2 (xml_tree_parse_libxml), whose document is converted at once.
//
// Both parsers lower-case attribute names (ASCII); element names keep their
// case. Node order: the libxml2 conversion registers nodes in document
// order; the own scanner registers a text node when it meets it and an
// element after its content.
//
// Thread-safety: a tree is used by one thread at a time. The libxml2 parser
// is initialised once per process and never cleaned up per document.
#pragma once

#include <cstdint>
#include <vector>

struct d_string;
struct hash_string;
struct xml_filter;
struct xml_scanner;

inline constexpr int32_t XML_NODE_ELEMENT = 0;
inline constexpr int32_t XML_NODE_TEXT = 1;

struct xml_attribute {
  d_string* name;
  d_string* value;
};

struct xml_node {
  int32_t kind;  // XML_NODE_ELEMENT or XML_NODE_TEXT
  d_string* name;
  uint32_t attribute_count;
  std::vector<xml_attribute*> attributes;  // owned, in order of addition
  hash_string* attribute_index;            // name -> index (last wins); made on first use
  d_string* text;
  uint32_t child_count;
  std::vector<xml_node*> children;  // borrowed from the tree's node list
};

struct xml_tree {
  uint32_t header_count;
  std::vector<xml_attribute*> header_attributes;
  hash_string* header_index;
  xml_node* root;
  uint32_t node_count;
  std::vector<xml_node*> nodes;  // every node of the last parse, owned
  const xml_filter* filter;      // filter of the last parse (borrowed)
  int32_t parsed;                // 1 after any parse call
  xml_scanner* scanner;
};

// ---- life cycle and parsing ----
xml_tree* xml_tree_new();
void xml_tree_free(xml_tree* tree);
void xml_tree_clear(xml_tree* tree);
// Own scanner without a filter / with a filter. 1 success, 0 failure (the
// tree is then empty). parsed becomes 1 either way.
int32_t xml_tree_parse(xml_tree* tree, const char* text);
int32_t xml_tree_parse_filtered(xml_tree* tree, const char* text, const xml_filter* filter);
// libxml2 (no network, no external entities or DTDs, entities not
// substituted). 1 when libxml2 produced a document, else 0 with an empty
// tree. REQUIRES: filter not null.
int32_t xml_tree_parse_libxml(xml_tree* tree, const char* text, const xml_filter* filter);
// The conversion behind xml_tree_parse_libxml (the tree is not cleared).
int32_t xml_tree_from_libxml(xml_tree* tree, const char* text, const xml_filter* filter);
// Initialises libxml2 once (also done by the first libxml2 parse) and, for
// a program that is done with libxml2, cleans it up. The engine's allocator
// is not installed into libxml2.
void xml_library_init();
void xml_library_cleanup();

// ---- text ----
// Clears out; for every node in list order whose name equals name ignoring
// ASCII case (every node when name is exactly "all"), appends the texts of
// its text children in child order.
void xml_tree_get_text(d_string* out, const xml_tree* tree, const char* name);
// As xml_tree_get_text, with separator (when not null) before each text
// appended to a non-empty out.
void xml_tree_join_text(d_string* out, const xml_tree* tree, const char* name,
                        const char* separator);

// ---- building and access ----
xml_node* xml_node_new();
void xml_node_free(xml_node* node);
xml_attribute* xml_attribute_new();
int32_t xml_tree_add_node(xml_tree* tree, xml_node* node);
int32_t xml_node_add_child(xml_node* node, xml_node* child);
int32_t xml_node_add_attribute(xml_node* node, xml_attribute* attribute);
int32_t xml_tree_add_header_attribute(xml_tree* tree, xml_attribute* attribute);
void xml_node_set_kind(xml_node* node, int32_t kind);
int32_t xml_node_kind(const xml_node* node);
void xml_node_set_name(xml_node* node, const char* name);
const char* xml_node_name(const xml_node* node);
void xml_node_set_text(xml_node* node, const char* text);
const char* xml_node_text(const xml_node* node);
// Copies the name and lower-cases it (ASCII).
void xml_attribute_set_name(xml_attribute* attribute, const char* name);
void xml_attribute_set_value(xml_attribute* attribute, const char* value);
const char* xml_attribute_name(const xml_attribute* attribute);
const char* xml_attribute_value(const xml_attribute* attribute);
void xml_attribute_free(xml_attribute* attribute);
// Element i, or null for a negative or too large i.
xml_node* xml_node_child(const xml_node* node, int32_t i);
xml_attribute* xml_node_attribute(const xml_node* node, int32_t i);
xml_node* xml_tree_node(const xml_tree* tree, int32_t i);
xml_attribute* xml_tree_header_attribute(const xml_tree* tree, int32_t i);
uint32_t xml_node_child_count(const xml_node* node);
uint32_t xml_node_attribute_count(const xml_node* node);
uint32_t xml_tree_node_count(const xml_tree* tree);
uint32_t xml_tree_header_attribute_count(const xml_tree* tree);
// The attribute stored under exactly this name (not lower-cased), or null.
xml_attribute* xml_node_attribute_by_name(const xml_node* node, const char* name);
xml_attribute* xml_tree_header_attribute_by_name(const xml_tree* tree, const char* name);
void xml_tree_set_root(xml_tree* tree, xml_node* root);
xml_node* xml_tree_root(const xml_tree* tree);
// An element `name` with one text child, both registered, attached under the
// root when there is one.
void xml_tree_add_text_element(xml_tree* tree, const char* name, const char* text);

// ---- writing ----
// Texts and attribute values are escaped (xml_escape), so that what is
// written is well-formed XML that reads back into the same tree.
void xml_tree_write(const xml_tree* tree, d_string* out);
void xml_tree_write_all(const xml_tree* tree, d_string* out);
void xml_node_write(const xml_node* node, int32_t depth, d_string* out);
// The same text to the host's output route.
void xml_tree_print(const xml_tree* tree);
void xml_tree_print_all(const xml_tree* tree);
void xml_node_print(const xml_node* node, int32_t depth);
