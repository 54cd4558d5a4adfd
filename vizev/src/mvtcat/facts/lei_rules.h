// Lei rules: lines of elements "input/output/operator/weight" (empty fields
// written as nothing between the slashes, elements separated by spaces,
// one line per rule) that match sequences of labels of the sentence graph
// and act on the matched items: add an item over one item or a range, or
// add weight to items. A rule file is parsed with a grammar over a lexer
// compiled at run time, then compiled into element arrays and a trie of the
// rules' input labels, stored in a lei_data.
//
// The rule pass builds the items of a sentence from the dictionary,
// applies the rules until no new match appears (at most
// LEI_RULE_MAX_PASSES passes), keeps the heaviest path through the graph
// and removes the items that are off it and not related to it. Fact
// extraction does not run it.
//
// Thread safety: a parser, a table and a match list belong to one caller;
// compiled rules in a lei_data are read-only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

struct d_string;
struct lei_context;
struct lei_data;
struct named_node;
struct named_tree;
struct regex_context;
struct tei;
struct tlex;
struct ty;
struct ty_context;

enum lei_operator : uint32_t {
  LEI_OP_NONE = 0,
  LEI_OP_ADD = 1,        // a new item over the matched item
  LEI_OP_OPEN_ADD = 2,   // opens the range of a new item
  LEI_OP_CLOSE_ADD = 3,  // closes it
  LEI_OP_ADDW = 4,       // adds the weight to the matched item
  LEI_OP_OPEN_ADDW = 5,  // opens a range of items that receive their weights
  LEI_OP_CLOSE_ADDW = 6,
  LEI_OP_ADD_FACTI = 7,  // no action in the rule pass
};

// Bound of the passes of apply_lei_rules: a rule whose new item matches its
// own input again would otherwise add items forever.
inline constexpr uint32_t LEI_RULE_MAX_PASSES = 20;

struct lei_rule_element {
  std::string input;
  std::string output;
  uint32_t op = 0;
  int32_t weight = 0;
};

struct lei_rule_table {
  int32_t refcount = 0;
  int32_t owner = 0;
  int rule_open = 0;
  std::vector<std::vector<lei_rule_element>> rules;
};

struct lei_rule_parser {
  regex_context* context = nullptr;
  tlex* lexer = nullptr;
  ty* grammar = nullptr;
  ty_context* run = nullptr;
};

struct lei_rule_matches {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t count = 0;
  std::vector<uint32_t> rule;
  std::vector<uint32_t> length;
  std::vector<std::vector<uint32_t>> items;
  std::set<std::vector<uint32_t>> seen;  // rule, then the item numbers
  std::vector<uint32_t> key;             // being built, ended by 100000001
};

// The operator code of a text (0 for any other text) and back (0 and out
// untouched for a code outside 1 to 7).
uint32_t lei_operator_code(const char* text);
int lei_operator_name(d_string* out, uint32_t code);

// Compiles the lexer and the grammar and binds the actions. Null when they
// do not compile. Release with free_lei_rule_parser.
lei_rule_parser* new_lei_rule_parser();
void free_lei_rule_parser(lei_rule_parser* parser);
// Parses one line into one rule of the table. 1; 0 when the line does not
// parse (the table is then as before).
int parse_lei_rule_line(lei_rule_parser* parser, lei_rule_table* table, const char* line);

lei_rule_table* new_lei_rule_table();
void free_lei_rule_table(lei_rule_table* table, int32_t owner);
// A node of the tree (new, not linked under a parent) carrying the texts of
// the four symbols of a rule element (input, output, operator, weight; a
// null symbol is the empty text) as its attributes "INPUT", "OUTPUT",
// "OPERATOR" and "WEIGHT"; null when the tree cannot give a node.
named_node* lei_rule_element_node(named_tree* tree, void* const* symbols);
// Opens a new rule when none is open, and appends the element to the last
// rule.
void add_lei_rule_element(lei_rule_table* table, const char* input, const char* output, uint32_t op,
                          int32_t weight);

// A new lei_data holding the compiled rules: a string alphabet of the
// labels and the trie of the rules' input labels (the final state of rule
// i has value i + 1; equal input sequences keep the later rule).
lei_data* compile_lei_rules(const lei_rule_table* table);
// Parses every line of the file and compiles the rules. A file that cannot
// be opened raises code 0 "Unable to open %s." and gives an empty data.
lei_data* load_lei_rules_data(const char* path);
// "LEI_GRAM: %d RULES\n", then one line of " in/out/operator/weight" per rule.
void fprint_lei_rules(FILE* stream, const lei_data* data);
void print_lei_rules(const lei_data* data);

lei_rule_matches* new_lei_rule_matches();
void free_lei_rule_matches(lei_rule_matches* list, int32_t owner);
// Count 0; the seen set stays.
void clear_lei_rule_matches(lei_rule_matches* list);
// Forgets the matches seen (item numbers restart with every sentence).
void clear_seen_lei_rule_matches(lei_rule_matches* list);
uint32_t add_lei_rule_match(lei_rule_matches* list, uint32_t rule, uint32_t length);
int get_lei_rule_match(uint32_t* length, uint32_t* rule, uint32_t match,
                       const lei_rule_matches* list);
uint32_t get_lei_rule_match_item(uint32_t match, uint32_t element, const lei_rule_matches* list);
void set_lei_rule_match_item(lei_rule_matches* list, uint32_t match, uint32_t element,
                             uint32_t item);
// Keeps the last match when its key is new (and records it); else removes
// it. Returns 1 when kept.
int drop_seen_lei_rule_match(lei_rule_matches* list);

// The matches of the data's rules over the state's graph from every token
// boundary, new ones only. Returns their number.
uint32_t match_lei_rules(lei_rule_matches* list, tei* state, const lei_data* data,
                         lei_context* context);
void fprint_lei_rule_match(FILE* stream, uint32_t match, const lei_rule_matches* list,
                           const tei* state, const lei_data* data);
// Applies new matches until none appears (bounded). Returns the number of
// matches applied.
uint32_t apply_lei_rules(tei* state, const lei_data* data, lei_context* context);
// Items of the heaviest path from state 0 in order (100000000 for a bare
// arc); returns the path length.
uint32_t best_path_tei(std::vector<uint32_t>* items, const tei* state);
void prune_tei_best_path(tei* state);
// The two steps of the pruning, given the items on the best path (1 by
// item number): every alternative (a POS_ALT relation) whose other side is
// on the path while it is not is removed; then every item that no chain of
// other relations between active items links to the path, neither from it
// nor towards it, is removed.
void remove_exclusive_alternatives_tei(tei* state, const std::vector<uint8_t>& on_path);
void remove_unreached_items_tei(tei* state, const std::vector<uint8_t>& on_path);
// The whole pass on the state's sentence (its text set). Returns 1.
int run_lei_rules(tei* state, const lei_data* data, lei_context* context);
// The root (without "r_") and tag of a token after the pass; 0 without.
int get_token_analysis_tei(d_string* root, d_string* tag, uint32_t token, const tei* state);
void fprint_token_analyses_tei(FILE* stream, const tei* state);
