// The simple query language of a search box (SEARCH STOBSEARCH=): words and
// quoted phrases, each optionally marked "+" (must occur) or "-" (must not
// occur). A query is parsed into a list of marked items, the list becomes a
// boolean expression tree, and the tree is written as text of the engine's
// boolean expression language.
//
// The lexer and LR parser are built once per `simple_query_engine` by the
// engine's lexer and grammar compilers. An engine belongs to one run (one
// thread) at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct regex_context;
struct tlex;
struct ty;
struct ty_context;

namespace lxutil {

// Item kinds of a simple query.
enum : int32_t { kItemPlain = 1, kItemPlus = 2, kItemMinus = 3 };

struct simple_query_list {
  int32_t count = 0;
  std::vector<int32_t> kinds;
  std::vector<std::string> texts;    // as written in the query (escapes kept)
  std::vector<std::string> escaped;  // texts with "\"+-{}*^" escaped
};
// Appends an item; `text` is stored as it stands and escaped.
void add_simple_query_item(simple_query_list* list, int32_t kind, std::string_view text);
// Appends an item whose `text` is already escaped: its unescaped form is the
// item's text.
void add_simple_query_item_escaped(simple_query_list* list, int32_t kind, std::string_view text);
void reset_simple_query_list(simple_query_list* list);
// The items as text: an optional "+" or "-", the text in double quotes,
// items separated by one blank.
std::string simple_query_list_to_text(const simple_query_list* list);

// Backslash before each character of `special`; the unescaped form drops
// each backslash and keeps the character after it.
std::string escape_query_text(std::string_view text, std::string_view special);
std::string unescape_query_text(std::string_view text);

// Query tree nodes. Kind 1 and 2 are terms, 3 to 18 operators (AND, OR,
// NOT, MIN, MINOC, DIST, NOTDIST, ORD, ORDDIST, START, END, NOTIN, SENT,
// NOTSENT, PAR, NOTPAR); 0 writes nothing.
constexpr int32_t kQueryNumberUnset = 100000000;
struct query_node {
  int32_t kind = 0;
  std::string text;
  std::string unescaped;
  std::string field;
  int32_t number = kQueryNumberUnset;
  std::vector<query_node*> children;
};
enum : int32_t { kNodeTerm = 1, kNodeTermEq = 2, kNodeAnd = 3, kNodeOr = 4, kNodeNot = 5 };

// Nodes are reused: a released node goes on the free list, a new node is
// the last freed one when there is one.
struct query_node_pool {
  std::vector<query_node*> free_nodes;
  ~query_node_pool();
};
query_node* new_query_node(query_node_pool* pool);
// Sets the text and its unescaped form.
void set_query_node_text(query_node* node, std::string_view text);
// Sets the unescaped form and, as text, its form escaped for "\"{}*^".
void set_query_node_text_from_unescaped(query_node* node, std::string_view text);
// Gives the node and its children back to the pool (children first).
void release_query_tree(query_node_pool* pool, query_node* node);
query_node* copy_query_node(const query_node* node, bool deep, query_node_pool* pool);

// The boolean tree of a list: see lxutil_squery.cpp for the scheme.
query_node* simple_query_to_tree(const simple_query_list* list, query_node_pool* pool);
// Appends the node's text in the boolean expression language to `out`.
void query_tree_to_text(const query_node* node, std::string* out);

// The parser, its lexer, the node pool, the list and the last tree.
struct simple_query_engine {
  regex_context* context = nullptr;
  tlex* lexer = nullptr;
  ty* parser = nullptr;
  ty_context* run = nullptr;
  query_node_pool pool;
  simple_query_list list;
  query_node* last_tree = nullptr;
  ~simple_query_engine();
};
// Builds the lexer and the parser; false when the engine refused them.
bool new_simple_query_parser(simple_query_engine* engine);
// Parses `text` into `list`; the items reduced before a syntax error stay.
// 1 when the whole text parsed, else 0.
int parse_simple_query(const char* text, simple_query_list* list, simple_query_engine* engine);

// Converts a simple query into boolean query text. 0 with the text and a
// NUL in `out` and its length in *out_length; -1 when the text and its NUL
// do not fit in *out_length bytes (out untouched) or the parser cannot be
// built.
int32_t lxutil_simple_to_boolean(simple_query_engine* engine, const char* query, char* out,
                                 int32_t* out_length);

}  // namespace lxutil
