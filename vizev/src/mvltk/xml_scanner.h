// The engine's own lenient XML scanner and the tree builder behind
// xml_tree_parse and xml_tree_parse_filtered.
//
// The scanner cuts a NUL-terminated text into tokens: a tag, or the
// character data between two tags. Comments and declarations such as
// "<!DOCTYPE ...>" are dropped; a CDATA section becomes one character-data
// token holding its content. Character data loses its leading white space
// and keeps its trailing white space; data after the last '>' is dropped; a
// '>' in character data drops what came before it. Entities are not decoded
// and attribute values must be double-quoted.
//
// The builder turns the tokens into nodes of an xml_tree, consulting the
// tree's filter: the tags of an excluded element become text of the
// enclosing element. Failures (missing header when required, malformed
// attribute, mismatched end tag) are logged through log_line, empty the
// tree and return 0.
#pragma once

#include <cstdint>
#include <vector>

struct d_string;
struct xml_filter;
struct xml_node;
struct xml_tree;

struct xml_scanner_token {
  d_string* text;
  xml_scanner_token* next;
  int32_t is_cdata;  // 1: the content of a CDATA section, always character data
};

struct xml_scanner {
  xml_scanner_token* head;
  xml_scanner_token* tail;
  d_string* buffer;                         // the token being gathered
  std::vector<xml_scanner_token*> records;  // every record ever allocated
  uint32_t allocated_count;
  uint32_t used_count;  // records handed out since the last reset
};

xml_scanner* xml_scanner_new();
void xml_scanner_free(xml_scanner* scanner);
// Empties the token list; the records stay for reuse.
void xml_scanner_reset(xml_scanner* scanner);
// Appends the tokens of text to the list.
void xml_scan(xml_scanner* scanner, const char* text);
// 1 success, 0 failure (tree emptied).
int32_t xml_tree_build(xml_tree* tree, xml_scanner* scanner, const xml_filter* filter);
// 1 when token is "<?xml ... ?>"; its attributes go to the tree's header.
int32_t xml_tree_parse_header(xml_tree* tree, const char* token);
// A new node for an opening tag (kind text for an excluded element), or
// null for a malformed attribute.
xml_node* xml_tree_parse_tag(const char* token, xml_tree* tree);
// Builds nodes from token on; returns the first token not consumed and sets
// *status to 0 on failure.
xml_scanner_token* xml_tree_build_content(xml_tree* tree, xml_node* parent,
                                          xml_scanner_token* token, int32_t* status);
