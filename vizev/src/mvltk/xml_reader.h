// xml_reader: XML read with the engine's own LR parser generator.
//
// The XML lexer and grammar (xml_grammar.cpp) are compiled once per process
// into the shared xml_grammar_set (init_xml_grammar / fini_xml_grammar);
// without a set a parse compiles private ones and releases them after it.
// The grammar's callbacks build the reader's tree:
// - node 0 "Top" has exactly one child, the document element, after a
//   successful parse;
// - an element node (kind 0) has its name and its attributes (an attribute
//   with an empty quoted value has an empty value);
// - text nodes are kind 4 character data, kind 5 character reference, kind 6
//   CDATA section, each with its text and the byte offset in the parsed text
//   at which it began (for a CDATA section, of its first piece).
// Children are stored in reverse document order; the accessors below count
// positions in document order. Names are kept as written and compared byte
// for byte. Entity references are not decoded.
//
// A mismatched end tag fails the parse with "Start tag %s doesn't match end
// tag %s.\n" as the parse error.
//
// Thread safety: the shared set's use count is locked and the set is
// published only when built, so set-up may run beside parses on other
// threads; its lexer and grammars are read-only once built. The last tear-
// down must not race with parses still using the set. Each concurrent parse
// needs its own reader and builder.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct d_string;
struct regex_context;
struct tlex;
struct ty;
struct ty_context;

inline constexpr int32_t XML_READER_ELEMENT = 0;
inline constexpr int32_t XML_READER_CHARDATA = 4;
inline constexpr int32_t XML_READER_REFERENCE = 5;
inline constexpr int32_t XML_READER_CDATA = 6;
inline constexpr uint32_t XML_READER_NONE = 100000000;

struct xml_reader;

struct xml_reader_node {
  int32_t kind;
  uint32_t id;
  uint32_t parent;  // XML_READER_NONE while detached
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in order set
  std::string text;
  int32_t offset;
  std::vector<uint32_t> children;  // reverse document order
  xml_reader* reader;
};

struct xml_builder {
  int32_t refcount;
  int32_t owner;
  regex_context* context;                    // its parse context runs every parse with this builder
  std::vector<std::string> attribute_stack;  // name, value, name, value ...
  d_string* scratch[2];
  uint32_t text_limit;   // 0: none; else CDATA piece texts are cut to this many bytes
  d_string* cdata_join;  // text of the CDATA section being joined, or null
  uint32_t cdata_head;   // node of its first piece
};

struct xml_reader {
  int32_t refcount;
  int32_t owner;
  d_string* version;
  d_string* encoding;
  d_string* standalone;
  std::vector<xml_reader_node*> tree;  // node 0 is "Top"
  xml_builder* builder;                // of the last parse (borrowed)
};

struct xml_grammar_set {
  int32_t refcount;
  int32_t owner;
  tlex* lexer;
  ty* tree_grammar;   // with the prolog callback
  ty* event_grammar;  // for event parsing
};

// ---- life cycle and parsing ----
xml_reader* new_xml_reader();
void free_xml_reader(xml_reader* reader, int32_t owner);
xml_builder* new_xml_builder();
void free_xml_builder(xml_builder* builder, int32_t owner);
void reset_xml_reader(xml_reader* reader);
void reset_xml_builder(xml_builder* builder);
void set_text_limit_xml_builder(xml_builder* builder, uint32_t limit);
// 1 when the text parsed, else 0 (the error is in the builder's context).
int parse_xml_reader(xml_reader* reader, const char* text, xml_builder* builder);
// 0 also when the file cannot be read.
int parse_file_xml_reader(xml_reader* reader, const char* path, xml_builder* builder);
// The parse error of the builder's last parse into out; 1 when there is one.
int parse_error_xml_reader(d_string* out, const xml_builder* builder);

// ---- the shared grammar ----
// Builds the shared set on the first use; counts uses. Always 1.
int init_xml_grammar();
// 0 when no use was registered; the last use frees the set. Else 1.
int fini_xml_grammar();
xml_grammar_set* get_xml_grammar_set();
void free_xml_grammar_set(xml_grammar_set* set, int32_t owner);

// ---- the XML dialect (xml_grammar.cpp) ----
tlex* new_xml_lexer(regex_context* context);
// The tree grammar (callbacks bound) over a new lexer; null when the build
// fails. Never stored into the shared set.
ty* new_xml_tree_grammar(regex_context* context);
// The same over the given lexer (the caller keeps its reference).
ty* new_xml_tree_grammar_over(tlex* lexer, regex_context* context);
// The event grammar (callbacks of xml_events.h bound), over a new lexer or
// the given one; never stored.
ty* new_xml_event_grammar(regex_context* context);
ty* new_xml_event_grammar_over(tlex* lexer, regex_context* context);

// ---- access ----
xml_reader_node* root_xml_reader(const xml_reader* reader);
int get_version_xml_reader(d_string* out, const xml_reader* reader);
int get_encoding_xml_reader(d_string* out, const xml_reader* reader);
int get_standalone_xml_reader(d_string* out, const xml_reader* reader);
int node_name_xml_reader(d_string* out, const xml_reader_node* node);
uint32_t child_count_xml_reader(const xml_reader* reader, const xml_reader_node* node);
// 1 text, 2 element, 0 none.
int child_class_xml_reader(const xml_reader* reader, const xml_reader_node* node, uint32_t i);
int child_text_at_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                             uint32_t i);
// XML_READER_NONE unless the i-th child is a text node.
uint32_t child_offset_xml_reader(const xml_reader* reader, const xml_reader_node* node, uint32_t i);
uint32_t element_count_xml_reader(const xml_reader* reader, const xml_reader_node* node);
uint32_t text_count_xml_reader(const xml_reader* reader, const xml_reader_node* node);
xml_reader_node* element_child_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                          uint32_t k);
int text_child_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                          uint32_t k);
uint32_t attribute_count_xml_reader(const xml_reader_node* node);
int get_attribute_name_xml_reader(d_string* out, const xml_reader_node* node, uint32_t i);
int get_attribute_value_xml_reader(d_string* out, const xml_reader_node* node, uint32_t i);
int get_attribute_xml_reader(d_string* out, const xml_reader_node* node, const char* name);
xml_reader_node* parent_xml_reader(const xml_reader* reader, const xml_reader_node* node);
xml_reader_node* element_at_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                       uint32_t i);
uint32_t text_offset_at_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                   uint32_t k);
int element_name_at_xml_reader(d_string* out, const xml_reader* reader, const xml_reader_node* node,
                               uint32_t k);
// First child of that name in stored order (reverse document order).
xml_reader_node* child_by_name_xml_reader(const xml_reader* reader, const xml_reader_node* node,
                                          const char* name);

// For the grammar callbacks: a new detached node of the reader.
xml_reader_node* new_node_xml_reader(xml_reader* reader, int32_t kind);
xml_reader_node* node_xml_reader(const xml_reader* reader, uint32_t id);
