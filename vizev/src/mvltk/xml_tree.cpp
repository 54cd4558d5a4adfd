/*
 * Keeps an indexed XML document in memory: nodes and attributes are created, linked, looked up by
 * position or name, searched for text and written back as XML. A parse call first empties the
 * tree, then lets the scanner or libxml2 refill it through the same add functions that callers
 * use. Lifetime hangs on the flat node list: xml_tree_clear frees what is registered there and
 * follows no child links, so a node that is only linked as a child is not released. Each list has
 * a count that must stay in step with it, and the name indexes store positions in the attribute
 * lists. The write functions append to a d_string, and the print functions send such a string to
 * the host.
 */
#include "mvltk/xml_tree.h"

#include <cstring>

#include "mvdt/hash_string.h"
#include "mvltk/xml_escape.h"
#include "mvltk/xml_filter.h"
#include "mvltk/xml_scanner.h"
#include "mvstd/d_string.h"
#include "mvstd/host_fmt.h"

namespace {

constexpr uint32_t kHeaderBuckets = 251;
constexpr uint32_t kAttributeBuckets = 109;
constexpr uint64_t kStringCapacity = 100;

// Bytes outside A-Z are compared exactly, so accented letters in different case do not match.
bool same_ignoring_ascii_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    // Testing for a difference before testing for the end keeps both pointers inside their
    // strings: for "ab" and "abc" the third step compares 0 with 'c' and returns false.
    if (x != y) return false;
    if (x == 0) return true;
  }
}

void indent(d_string* out, int32_t depth) {
  for (int32_t i = 0; i < depth; ++i) cat_bytes_d_string(out, "  ", 2);
}

void write_attributes(const std::vector<xml_attribute*>& attributes, d_string* out) {
  for (const xml_attribute* a : attributes) {
    add_char_d_string(out, ' ');
    cat_cstr_d_string(out, get_d_string(a->name));
    cat_bytes_d_string(out, "=\"", 2);
    xml_escape_append(get_d_string(a->value), -1, 0, out);
    add_char_d_string(out, '"');
  }
}

void write_header(const xml_tree* tree, d_string* out) {
  cat_bytes_d_string(out, "<?xml", 5);
  write_attributes(tree->header_attributes, out);
  cat_bytes_d_string(out, " ?>\n", 4);
}

// The text goes through "%s" because a document may contain '%', which would be taken as a
// directive if the text were the format itself.
void print_text(const d_string* s) { host_printf("%s", get_d_string(s)); }

void collect_text(d_string* out, const xml_tree* tree, const char* name, const char* separator) {
  // Cleared before the null checks, so a caller gets an empty string and not old content when tree
  // or name is null.
  clear_d_string(out);
  if (tree == nullptr || name == nullptr) return;
  // The word is compared exactly, so a search for elements really named "all" can pass "ALL": that
  // fails here and then matches by the case-blind comparison.
  const bool all = strcmp(name, "all") == 0;
  for (const xml_node* n : tree->nodes) {
    if (!all && !same_ignoring_ascii_case(get_d_string(n->name), name)) continue;
    for (const xml_node* c : n->children) {
      // Only direct text children count. Text deeper down is picked up when its own parent comes
      // along in the node list, provided that parent matches too.
      if (c->kind != XML_NODE_TEXT) continue;
      // The test looks at what out holds, not at how many texts were seen. With ", " the texts "",
      // "a", "b" give "a, b", while "a", "", "b" give "a, , b".
      if (separator != nullptr && length_d_string(out) > 0) cat_cstr_d_string(out, separator);
      cat_bytes_d_string(out, get_d_string(c->text), length_d_string(c->text));
    }
  }
}

}  // namespace

// ---- nodes and attributes ----

xml_node* xml_node_new() {
  // The empty braces zero the counts and pointers. xml_node_add_attribute relies on
  // attribute_index being null until the first attribute arrives.
  auto* n = new xml_node{};
  n->kind = XML_NODE_ELEMENT;
  n->name = new_d_string(kStringCapacity);
  n->text = new_d_string(kStringCapacity);
  return n;
}

// Releases the attributes but not the children, which belong to the tree's node list. Do not call
// it on a registered node: the list would keep the pointer and xml_tree_clear would free it again.
void xml_node_free(xml_node* node) {
  if (node == nullptr) return;
  for (xml_attribute* a : node->attributes) xml_attribute_free(a);
  free_hash_string(node->attribute_index);
  free_d_string(node->name);
  free_d_string(node->text);
  delete node;
}

xml_attribute* xml_attribute_new() {
  return new xml_attribute{new_d_string(kStringCapacity), new_d_string(kStringCapacity)};
}

void xml_attribute_free(xml_attribute* attribute) {
  if (attribute == nullptr) return;
  free_d_string(attribute->name);
  free_d_string(attribute->value);
  delete attribute;
}

// Set the name before adding the attribute to a node or header. The index is keyed by the name at
// that moment, and a later change here does not update it.
void xml_attribute_set_name(xml_attribute* attribute, const char* name) {
  if (attribute == nullptr || name == nullptr) return;
  copy_d_string(attribute->name, name);
  char* p = get_d_string(attribute->name);
  for (; *p != 0; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}
void xml_attribute_set_value(xml_attribute* attribute, const char* value) {
  if (attribute != nullptr && value != nullptr) copy_d_string(attribute->value, value);
}
const char* xml_attribute_name(const xml_attribute* attribute) {
  return attribute == nullptr ? nullptr : get_d_string(attribute->name);
}
const char* xml_attribute_value(const xml_attribute* attribute) {
  return attribute == nullptr ? nullptr : get_d_string(attribute->value);
}

void xml_node_set_kind(xml_node* node, int32_t kind) {
  if (node != nullptr) node->kind = kind;
}
int32_t xml_node_kind(const xml_node* node) { return node == nullptr ? -1 : node->kind; }
void xml_node_set_name(xml_node* node, const char* name) {
  if (node != nullptr && name != nullptr) copy_d_string(node->name, name);
}
const char* xml_node_name(const xml_node* node) {
  return node == nullptr ? nullptr : get_d_string(node->name);
}
void xml_node_set_text(xml_node* node, const char* text) {
  if (node != nullptr && text != nullptr) copy_d_string(node->text, text);
}
const char* xml_node_text(const xml_node* node) {
  return node == nullptr ? nullptr : get_d_string(node->text);
}

// Links the child without registering it, so it also has to go through xml_tree_add_node once to
// be freed with the tree. Returns the child's position, or -1 when either argument is null.
int32_t xml_node_add_child(xml_node* node, xml_node* child) {
  if (node == nullptr || child == nullptr) return -1;
  node->children.push_back(child);
  return static_cast<int32_t>(node->child_count++);
}

int32_t xml_node_add_attribute(xml_node* node, xml_attribute* attribute) {
  if (node == nullptr || attribute == nullptr) return -1;
  if (node->attribute_index == nullptr) {
    node->attribute_index = new_hash_string(kAttributeBuckets, 1);
    // Nothing has been stored yet at this point, so after -1 the attribute still belongs to the
    // caller.
    if (node->attribute_index == nullptr) return -1;
  }
  // The old count is the position the attribute is about to take: the third one gets index 2 and
  // leaves the count at 3.
  const uint32_t index = node->attribute_count++;
  node->attributes.push_back(attribute);
  add_hash_string(node->attribute_index, get_d_string(attribute->name), index);
  return static_cast<int32_t>(index);
}

xml_node* xml_node_child(const xml_node* node, int32_t i) {
  if (node == nullptr || i < 0 || static_cast<uint32_t>(i) >= node->child_count) return nullptr;
  return node->children[static_cast<size_t>(i)];
}
xml_attribute* xml_node_attribute(const xml_node* node, int32_t i) {
  if (node == nullptr || i < 0 || static_cast<uint32_t>(i) >= node->attribute_count) return nullptr;
  return node->attributes[static_cast<size_t>(i)];
}
uint32_t xml_node_child_count(const xml_node* node) {
  return node == nullptr ? 0 : node->child_count;
}
uint32_t xml_node_attribute_count(const xml_node* node) {
  return node == nullptr ? 0 : node->attribute_count;
}

xml_attribute* xml_node_attribute_by_name(const xml_node* node, const char* name) {
  if (node == nullptr || name == nullptr || node->attribute_index == nullptr) return nullptr;
  // Names set through xml_attribute_set_name are stored in lower case, so an attribute set as "ID"
  // is found by "id" and not by "ID".
  const uint32_t i = find_hash_string(name, node->attribute_index);
  return i == MV_NONE ? nullptr : xml_node_attribute(node, static_cast<int32_t>(i));
}

// ---- the tree ----

xml_tree* xml_tree_new() {
  auto* t = new xml_tree{};
  t->header_index = new_hash_string(kHeaderBuckets, 1);
  t->scanner = xml_scanner_new();
  if (t->header_index == nullptr || t->scanner == nullptr) {
    xml_tree_free(t);
    return nullptr;
  }
  return t;
}

void xml_tree_clear(xml_tree* tree) {
  if (tree == nullptr) return;
  // Each node is freed once per entry in this list, so a node must not be registered twice.
  // Pointers to nodes, attributes or their strings that callers obtained earlier are invalid
  // afterwards.
  for (xml_node* n : tree->nodes) xml_node_free(n);
  tree->nodes.clear();
  for (xml_attribute* a : tree->header_attributes) xml_attribute_free(a);
  tree->header_attributes.clear();
  tree->node_count = 0;
  tree->header_count = 0;
  tree->root = nullptr;
  tree->parsed = 0;
  // Both members can be null here, because xml_tree_new hands a half-built tree to xml_tree_free
  // when one of the two allocations fails.
  if (tree->header_index != nullptr) clear_hash_string(tree->header_index);
  if (tree->scanner != nullptr) xml_scanner_reset(tree->scanner);
}

void xml_tree_free(xml_tree* tree) {
  if (tree == nullptr) return;
  // Must come first, since clearing still uses the header index and the scanner that are released
  // next.
  xml_tree_clear(tree);
  free_hash_string(tree->header_index);
  xml_scanner_free(tree->scanner);
  delete tree;
}

int32_t xml_tree_parse(xml_tree* tree, const char* text) {
  return xml_tree_parse_filtered(tree, text, nullptr);
}

int32_t xml_tree_parse_filtered(xml_tree* tree, const char* text, const xml_filter* filter) {
  if (tree == nullptr) return 0;
  xml_tree_clear(tree);
  // With a null text nothing is scanned, and the builder runs on the empty token list left by the
  // clearing above.
  if (text != nullptr) xml_scan(tree->scanner, text);
  const int32_t result = xml_tree_build(tree, tree->scanner, filter);
  // Set after the build, because clearing the tree resets it to 0.
  tree->parsed = 1;
  return result;
}

int32_t xml_tree_parse_libxml(xml_tree* tree, const char* text, const xml_filter* filter) {
  if (tree == nullptr) return 0;
  xml_tree_clear(tree);
  const int32_t result = xml_tree_from_libxml(tree, text, filter);
  // A failed conversion may have registered some nodes already; clearing again leaves the tree
  // empty. The parsed flag has to be set after this.
  if (result == 0) xml_tree_clear(tree);
  tree->parsed = 1;
  return result;
}

// Hands the node over to the tree, which frees it at the next clear or parse. Returns its position
// in the list.
int32_t xml_tree_add_node(xml_tree* tree, xml_node* node) {
  if (tree == nullptr || node == nullptr) return -1;
  tree->nodes.push_back(node);
  return static_cast<int32_t>(tree->node_count++);
}

int32_t xml_tree_add_header_attribute(xml_tree* tree, xml_attribute* attribute) {
  if (tree == nullptr || attribute == nullptr) return -1;
  const uint32_t index = tree->header_count++;
  tree->header_attributes.push_back(attribute);
  add_hash_string(tree->header_index, get_d_string(attribute->name), index);
  return static_cast<int32_t>(index);
}

xml_node* xml_tree_node(const xml_tree* tree, int32_t i) {
  if (tree == nullptr || i < 0 || static_cast<uint32_t>(i) >= tree->node_count) return nullptr;
  return tree->nodes[static_cast<size_t>(i)];
}
xml_attribute* xml_tree_header_attribute(const xml_tree* tree, int32_t i) {
  if (tree == nullptr || i < 0 || static_cast<uint32_t>(i) >= tree->header_count) return nullptr;
  return tree->header_attributes[static_cast<size_t>(i)];
}
uint32_t xml_tree_node_count(const xml_tree* tree) {
  return tree == nullptr ? 0 : tree->node_count;
}
uint32_t xml_tree_header_attribute_count(const xml_tree* tree) {
  return tree == nullptr ? 0 : tree->header_count;
}

xml_attribute* xml_tree_header_attribute_by_name(const xml_tree* tree, const char* name) {
  if (tree == nullptr || name == nullptr) return nullptr;
  const uint32_t i = find_hash_string(name, tree->header_index);
  return i == MV_NONE ? nullptr : xml_tree_header_attribute(tree, static_cast<int32_t>(i));
}

// Stores the pointer only. The root must also be registered with xml_tree_add_node, or it is
// neither freed nor covered by the text searches.
void xml_tree_set_root(xml_tree* tree, xml_node* root) {
  if (tree != nullptr) tree->root = root;
}
xml_node* xml_tree_root(const xml_tree* tree) { return tree == nullptr ? nullptr : tree->root; }

// A null name or text leaves that string empty, as the setters ignore null. Without a root the
// element is reachable only through the node list, so xml_tree_write_all shows it and
// xml_tree_write does not.
void xml_tree_add_text_element(xml_tree* tree, const char* name, const char* text) {
  if (tree == nullptr) return;
  xml_node* element = xml_node_new();
  xml_node_set_name(element, name);
  xml_node* t = xml_node_new();
  xml_node_set_kind(t, XML_NODE_TEXT);
  xml_node_set_text(t, text);
  xml_node_add_child(element, t);
  xml_tree_add_node(tree, element);
  xml_tree_add_node(tree, t);
  if (tree->root != nullptr) xml_node_add_child(tree->root, element);
}

// ---- text ----

void xml_tree_get_text(d_string* out, const xml_tree* tree, const char* name) {
  collect_text(out, tree, name, nullptr);
}

void xml_tree_join_text(d_string* out, const xml_tree* tree, const char* name,
                        const char* separator) {
  collect_text(out, tree, name, separator);
}

// ---- writing ----

void xml_node_write(const xml_node* node, int32_t depth, d_string* out) {
  // Appends to out without clearing it. An element "a" with the text child "x", written at depth
  // 0, gives "<a>", then "x" indented by two spaces, then "</a>", each on its own line.
  if (node == nullptr || out == nullptr) return;
  indent(out, depth);
  if (node->kind == XML_NODE_TEXT) {
    xml_escape_append(get_d_string(node->text), -1, 0, out);
    add_char_d_string(out, '\n');
    return;
  }
  if (node->kind != XML_NODE_ELEMENT) return;
  add_char_d_string(out, '<');
  cat_cstr_d_string(out, get_d_string(node->name));
  write_attributes(node->attributes, out);
  if (node->child_count == 0) {
    cat_bytes_d_string(out, "/>\n", 3);
    return;
  }
  cat_bytes_d_string(out, ">\n", 2);
  // The recursion goes as deep as the nesting, and a node linked below itself would never end.
  for (const xml_node* c : node->children) xml_node_write(c, depth + 1, out);
  indent(out, depth);
  cat_bytes_d_string(out, "</", 2);
  cat_cstr_d_string(out, get_d_string(node->name));
  cat_bytes_d_string(out, ">\n", 2);
}

void xml_tree_write(const xml_tree* tree, d_string* out) {
  if (tree == nullptr || out == nullptr) return;
  write_header(tree, out);
  if (tree->root != nullptr) xml_node_write(tree->root, 0, out);
}

void xml_tree_write_all(const xml_tree* tree, d_string* out) {
  if (tree == nullptr || out == nullptr) return;
  write_header(tree, out);
  // Every listed node starts again at depth 0, and an element also writes its children. A
  // registered child therefore appears inside its parent and once more on its own.
  for (const xml_node* n : tree->nodes) xml_node_write(n, 0, out);
}

void xml_tree_print(const xml_tree* tree) {
  d_string* s = new_d_string(1000);
  if (s == nullptr) return;
  xml_tree_write(tree, s);
  print_text(s);
  free_d_string(s);
}

void xml_tree_print_all(const xml_tree* tree) {
  d_string* s = new_d_string(1000);
  if (s == nullptr) return;
  xml_tree_write_all(tree, s);
  print_text(s);
  free_d_string(s);
}

void xml_node_print(const xml_node* node, int32_t depth) {
  d_string* s = new_d_string(1000);
  if (s == nullptr) return;
  xml_node_write(node, depth, s);
  print_text(s);
  free_d_string(s);
}
