/*
 * Builds, owns and queries XML trees that the engine's LR parser fills through the grammar
 * callbacks. A reader owns its nodes in one array where a node's id is its index, and nodes refer
 * to parents and children by id. A parse takes the tree grammar of the shared set, or compiles a
 * private one for that call, and runs in the parse context of the builder, which keeps the error
 * text. The accessors turn positions in document order into the reversed stored order. Node
 * pointers last only until the reader is reset, parsed into again or freed.
 */
#include "mvltk/xml_reader.h"

#include <atomic>
#include <mutex>

#include "mvltk/parse_repository.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"

namespace {

constexpr uint64_t kStringCapacity = 100;

// The shared set and its use counter. Set-up and clean-up of the users run
// them; the lock keeps concurrent set-ups of several users sound.
std::mutex g_set_mutex;
// Published only when complete; parses read it without the lock.
std::atomic<xml_grammar_set*> g_set{nullptr};
// Guarded by g_set_mutex. Successful init_xml_grammar calls not yet matched by fini_xml_grammar;
// the set lives while this is above zero.
uint32_t g_users = 0;

bool is_text_kind(int32_t kind) {
  return kind == XML_READER_CHARDATA || kind == XML_READER_REFERENCE || kind == XML_READER_CDATA;
}

// An empty source gives 0 and leaves out as it was, so a caller that reuses one string must look
// at the result before reading it.
int copy_out(d_string* out, const std::string& s) {
  if (s.empty()) return 0;
  clear_d_string(out);
  cat_bytes_d_string(out, s.data(), s.size());
  return 1;
}

// The i-th child in document order (children are stored in reverse order).
xml_reader_node* child_at(const xml_reader* reader, const xml_reader_node* node, uint32_t i) {
  if (reader == nullptr || node == nullptr || i >= node->children.size()) return nullptr;
  // With 3 children stored as ids {7, 5, 2}, i = 0 reads index 2 and gives node 2, the first in
  // the document; i = 2 gives node 7.
  return node_xml_reader(reader, node->children[node->children.size() - 1 - i]);
}

template <typename Pred>
xml_reader_node* nth_child(const xml_reader* reader, const xml_reader_node* node, uint32_t k,
                           Pred pred) {
  if (reader == nullptr || node == nullptr) return nullptr;
  for (uint32_t i = 0; i < node->children.size(); ++i) {
    // k drops only when pred accepts the child, since the && chain stops before k-- otherwise. For
    // text, element, text and a text predicate, k = 1 skips the first text and returns the third
    // child.
    xml_reader_node* c = child_at(reader, node, i);
    if (c != nullptr && pred(c) && k-- == 0) return c;
  }
  return nullptr;
}

// Nodes are freed all together and never singly: removing one would shift the array and break the
// rule that id equals index.
void free_nodes(xml_reader* reader) {
  for (xml_reader_node* n : reader->tree) delete n;
  reader->tree.clear();
}

}  // namespace

// ---- nodes ----

xml_reader_node* new_node_xml_reader(xml_reader* reader, int32_t kind) {
  auto* n = new xml_reader_node{};
  n->kind = kind;
  // The id is taken before the push, so it equals the index the node is about to get. The node
  // belongs to the reader from here on, even if it is never attached to a parent.
  n->id = static_cast<uint32_t>(reader->tree.size());
  n->parent = XML_READER_NONE;
  n->reader = reader;
  reader->tree.push_back(n);
  return n;
}

// The range check also turns XML_READER_NONE into null as long as the tree has fewer nodes than
// that value, which is how parent links of detached nodes resolve to nothing.
xml_reader_node* node_xml_reader(const xml_reader* reader, uint32_t id) {
  if (reader == nullptr || id >= reader->tree.size()) return nullptr;
  return reader->tree[id];
}

// ---- life cycle ----

xml_reader* new_xml_reader() {
  // Value initialisation leaves refcount, owner and builder at zero. The three strings must exist
  // before the reset, which clears them and creates "Top".
  auto* r = new xml_reader{};
  r->version = new_d_string(kStringCapacity);
  r->encoding = new_d_string(kStringCapacity);
  r->standalone = new_d_string(kStringCapacity);
  reset_xml_reader(r);
  return r;
}

void free_xml_reader(xml_reader* reader, int32_t owner) {
  // A call with another owner value is ignored. A refcount of 0 or 1 both mean the last reference,
  // so a new reader is deleted by its first matching free.
  if (reader == nullptr || reader->owner != owner) return;
  if (reader->refcount >= 2) {
    --reader->refcount;
    return;
  }
  free_d_string(reader->version);
  free_d_string(reader->encoding);
  free_d_string(reader->standalone);
  // The builder is borrowed and stays alive; only the strings and the nodes belong to the reader.
  free_nodes(reader);
  delete reader;
}

xml_builder* new_xml_builder() {
  auto* b = new xml_builder{};
  b->context = new_regex_context();
  b->attribute_stack.reserve(20);
  b->scratch[0] = new_d_string(kStringCapacity);
  b->scratch[1] = new_d_string(kStringCapacity);
  b->cdata_head = XML_READER_NONE;
  return b;
}

void free_xml_builder(xml_builder* builder, int32_t owner) {
  if (builder == nullptr || builder->owner != owner) return;
  if (builder->refcount >= 2) {
    --builder->refcount;
    return;
  }
  // The context was made by new_xml_builder with its default owner, so it is released with 0
  // whatever owner the builder has.
  free_regex_context(builder->context, 0);
  free_d_string(builder->scratch[0]);
  free_d_string(builder->scratch[1]);
  free_d_string(builder->cdata_join);
  delete builder;
}

// Drops the working state of one parse only. The text limit and the regex context stay, so the
// limit holds for later parses and the last parse error can still be read.
void reset_xml_builder(xml_builder* builder) {
  if (builder == nullptr) return;
  clear_d_string(builder->scratch[0]);
  clear_d_string(builder->scratch[1]);
  free_d_string(builder->cdata_join);
  builder->cdata_join = nullptr;
  builder->cdata_head = XML_READER_NONE;
  builder->attribute_stack.clear();
}

void set_text_limit_xml_builder(xml_builder* builder, uint32_t limit) {
  if (builder != nullptr) builder->text_limit = limit;
}

void reset_xml_reader(xml_reader* reader) {
  if (reader == nullptr) return;
  free_nodes(reader);
  // The array is empty here, so this node gets id 0, where root_xml_reader looks for "Top".
  xml_reader_node* top = new_node_xml_reader(reader, XML_READER_ELEMENT);
  top->name = "Top";
  clear_d_string(reader->version);
  clear_d_string(reader->encoding);
  clear_d_string(reader->standalone);
  // This touches the builder of the last parse, so that builder must still be alive whenever its
  // reader is reset or parsed into again.
  if (reader->builder != nullptr) reset_xml_builder(reader->builder);
}

// ---- the shared grammar ----

int init_xml_grammar() {
  // Pair each call with one fini_xml_grammar. The lock is held through the whole build, so a
  // second caller waits and then finds the set ready.
  std::lock_guard<std::mutex> lock(g_set_mutex);
  if (g_users == 0 && g_set.load() == nullptr) {
    // Built aside and published whole, so that a parse on another thread
    // sees either no set or a finished one.
    regex_context* context = new_regex_context();
    auto* set = new xml_grammar_set{};
    // Both grammars are built over this one lexer. The set keeps its own reference to it, released
    // separately in free_xml_grammar_set, while the context serves only the build.
    set->lexer = new_xml_lexer(context);
    set->tree_grammar = new_xml_tree_grammar_over(set->lexer, context);
    set->event_grammar = new_xml_event_grammar_over(set->lexer, context);
    free_regex_context(context, 0);
    g_set.store(set);
  }
  ++g_users;
  return 1;
}

int fini_xml_grammar() {
  std::lock_guard<std::mutex> lock(g_set_mutex);
  if (g_users == 0) return 0;
  if (--g_users > 0) return 1;
  // The pointer is taken out of g_set before the set is freed, so a parse that starts later sees
  // null and compiles a private grammar.
  xml_grammar_set* set = g_set.exchange(nullptr);
  if (set != nullptr && set->owner == 0) free_xml_grammar_set(set, 0);
  return 1;
}

// Hands out a borrowed pointer without counting a use; it stays valid only while some
// init_xml_grammar use is open.
xml_grammar_set* get_xml_grammar_set() { return g_set.load(); }

void free_xml_grammar_set(xml_grammar_set* set, int32_t owner) {
  if (set == nullptr || set->owner != owner) return;
  if (set->refcount >= 2) {
    --set->refcount;
    return;
  }
  // The grammars go before the lexer they were built over.
  if (set->tree_grammar != nullptr) free_ty(set->tree_grammar, owner);
  if (set->event_grammar != nullptr) free_ty(set->event_grammar, owner);
  if (set->lexer != nullptr) free_tlex(set->lexer, owner);
  delete set;
}

// ---- parsing ----

int parse_xml_reader(xml_reader* reader, const char* text, xml_builder* builder) {
  if (reader == nullptr || text == nullptr || builder == nullptr) return 0;
  // Loaded once, so the whole call works with the same set even if another is published meanwhile.
  xml_grammar_set* set = g_set.load();
  ty* grammar = set != nullptr ? set->tree_grammar : nullptr;
  bool private_grammar = false;
  if (grammar == nullptr) {
    grammar = new_xml_tree_grammar(builder->context);
    if (grammar == nullptr) return 0;
    private_grammar = true;  // a set that exists keeps its own reference
  }
  // The order matters: this reset still clears the builder of the previous parse, and only then is
  // the new builder stored and cleared in its turn.
  reset_xml_reader(reader);
  reader->builder = builder;
  reset_xml_builder(builder);
  ty_context* context = builder->context->parse_context;
  const int ok = parse_str_ty(reader, text, grammar, context);
  // A failed parse may leave a half-built tree, so the reader goes back to a lone "Top" and
  // root_xml_reader returns null. The error text survives because resetting the builder does not
  // touch its context.
  if (!ok) reset_xml_reader(reader);
  if (private_grammar) free_ty(grammar, 0);
  return ok ? 1 : 0;
}

int parse_file_xml_reader(xml_reader* reader, const char* path, xml_builder* builder) {
  if (path == nullptr) return 0;
  d_string* text = new_d_string(1024);
  if (text == nullptr) return 0;
  int ok = 0;
  // When reading gives zero or less, no parse runs and the reader keeps its former tree; a failed
  // parse, by contrast, empties it.
  if (read_file_d_string(text, path) > 0)
    ok = parse_xml_reader(reader, get_d_string(text), builder);
  free_d_string(text);
  return ok;
}

int parse_error_xml_reader(d_string* out, const xml_builder* builder) {
  if (builder == nullptr || builder->context == nullptr ||
      builder->context->parse_context == nullptr)
    return 0;
  return error_text_ty_context(out, builder->context->parse_context);
}

// ---- access ----

xml_reader_node* root_xml_reader(const xml_reader* reader) {
  // A reader that was just created or reset has a "Top" without children, so this gives null until
  // a parse succeeds.
  const xml_reader_node* top = node_xml_reader(reader, 0);
  if (top == nullptr || top->children.size() != 1) return nullptr;
  return node_xml_reader(reader, top->children[0]);
}

int get_version_xml_reader(d_string* out, const xml_reader* reader) {
  return reader == nullptr ? 0 : copy_out(out, get_d_string(reader->version));
}
int get_encoding_xml_reader(d_string* out, const xml_reader* reader) {
  return reader == nullptr ? 0 : copy_out(out, get_d_string(reader->encoding));
}
int get_standalone_xml_reader(d_string* out, const xml_reader* reader) {
  return reader == nullptr ? 0 : copy_out(out, get_d_string(reader->standalone));
}
int node_name_xml_reader(d_string* out, const xml_reader_node* node) {
  return node == nullptr ? 0 : copy_out(out, node->name);
}

uint32_t child_count_xml_reader(const xml_reader*, const xml_reader_node* node) {
  return node == nullptr ? 0 : static_cast<uint32_t>(node->children.size());
}

int child_class_xml_reader(const xml_reader* reader, const xml_reader_node* node, uint32_t i) {
  const xml_reader_node* c = child_at(reader, node, i);
  if (c == nullptr) return 0;
  // The three text kinds fold into class 1, so callers need not tell character data, references
  // and CDATA apart.
  if (is_text_kind(c->kind)) return 1;
  return c->kind == XML_READER_ELEMENT ? 2 : 0;
}

int child_text_at_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                             uint32_t i) {
  const xml_reader_node* c = child_at(reader, node, i);
  // Here i counts all children. A text node with empty text gives 0, the same as an element or a
  // position out of range.
  return c != nullptr && is_text_kind(c->kind) ? copy_out(out, c->text) : 0;
}

uint32_t child_offset_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                 uint32_t i) {
  const xml_reader_node* c = child_at(reader, node, i);
  return c != nullptr && is_text_kind(c->kind) ? static_cast<uint32_t>(c->offset) : XML_READER_NONE;
}

uint32_t element_count_xml_reader(const xml_reader* reader, const xml_reader_node* node) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < child_count_xml_reader(reader, node); ++i)
    n += child_class_xml_reader(reader, node, i) == 2;
  return n;
}

uint32_t text_count_xml_reader(const xml_reader* reader, const xml_reader_node* node) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < child_count_xml_reader(reader, node); ++i)
    n += child_class_xml_reader(reader, node, i) == 1;
  return n;
}

xml_reader_node* element_child_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                          uint32_t k) {
  // Here k counts elements only, while element_at_xml_reader takes a position among all children.
  return nth_child(reader, node, k,
                   [](const xml_reader_node* c) { return c->kind == XML_READER_ELEMENT; });
}

int text_child_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                          uint32_t k) {
  const xml_reader_node* c =
      nth_child(reader, node, k, [](const xml_reader_node* n) { return is_text_kind(n->kind); });
  if (c == nullptr) return 0;
  // Unlike child_text_at_xml_reader, this succeeds with an empty out for an empty text node, so 0
  // means that there is no k-th text.
  clear_d_string(out);
  cat_bytes_d_string(out, c->text.data(), c->text.size());
  return 1;
}

uint32_t attribute_count_xml_reader(const xml_reader_node* node) {
  return node == nullptr ? 0 : static_cast<uint32_t>(node->attributes.size());
}

int get_attribute_name_xml_reader(d_string* out, const xml_reader_node* node, uint32_t i) {
  if (node == nullptr || i >= node->attributes.size()) return 0;
  return copy_out(out, node->attributes[i].first);
}

int get_attribute_value_xml_reader(d_string* out, const xml_reader_node* node, uint32_t i) {
  if (node == nullptr || i >= node->attributes.size()) return 0;
  // An empty value still returns 1, which lets callers tell an empty attribute from a missing one.
  clear_d_string(out);
  cat_bytes_d_string(out, node->attributes[i].second.data(), node->attributes[i].second.size());
  return 1;
}

int get_attribute_xml_reader(d_string* out, const xml_reader_node* node, const char* name) {
  if (node == nullptr || name == nullptr) return 0;
  // The first attribute of that name wins. When none matches, out keeps its old content.
  for (uint32_t i = 0; i < node->attributes.size(); ++i)
    if (node->attributes[i].first == name) return get_attribute_value_xml_reader(out, node, i);
  return 0;
}

xml_reader_node* parent_xml_reader(const xml_reader* reader, const xml_reader_node* node) {
  // "Top" and detached nodes have XML_READER_NONE as parent and give null.
  return node == nullptr ? nullptr : node_xml_reader(reader, node->parent);
}

xml_reader_node* element_at_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                       uint32_t i) {
  xml_reader_node* c = child_at(reader, node, i);
  return c != nullptr && c->kind == XML_READER_ELEMENT ? c : nullptr;
}

uint32_t text_offset_at_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                   uint32_t k) {
  const xml_reader_node* c =
      nth_child(reader, node, k, [](const xml_reader_node* n) { return is_text_kind(n->kind); });
  return c == nullptr ? XML_READER_NONE : static_cast<uint32_t>(c->offset);
}

int element_name_at_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                               uint32_t k) {
  // A missing k-th element comes back as null, which node_name_xml_reader turns into 0.
  return node_name_xml_reader(out, element_child_xml_reader(reader, node, k));
}

xml_reader_node* child_by_name_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                          const char* name) {
  if (node == nullptr || name == nullptr) return nullptr;
  // Among several children of one name this returns the last one in the document, because the ids
  // are stored in reverse.
  for (uint32_t id : node->children) {
    xml_reader_node* c = node_xml_reader(reader, id);
    if (c != nullptr && c->name == name) return c;
  }
  return nullptr;
}
