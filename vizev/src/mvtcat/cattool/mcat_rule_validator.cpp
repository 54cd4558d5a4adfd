/*
 * Parses the text of one category rule into a tree of operator and term nodes and walks that tree
 * with up to three checks to answer 1 or 0. The lexer and grammar texts are joined to the C++
 * callbacks by name when a validator is built. During a parse the callbacks run bottom-up, taking
 * nodes from the caller's context and numbering field names there; accept_cb then hands the root
 * back through parse_data. A check first masks the text, then limits its nesting, parses it, runs
 * the enabled checks and finally returns the nodes to the context's free list, so no node pointer
 * may outlive the call.
 */
#include "mvtcat/cattool/mcat_rule_validator.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "mvix/search/search_grammar.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvtcat/catrules/mcatrules_parse.h"

namespace {

// Each row holds a lexer state, a pattern, a token name and the next state. The text _title:"x"
// runs through states 0, 1, 2, 6, 7, 8 and back to 0. Operators that take a number include their
// underscore, so MIN_3 gives MIN and INT_NUMBER and starts no field. Inside quotes (states 4 and
// 7) blanks belong to TERM, which needs at least one character.
const char* const kLexerText = R"LEX([0,"(","LPAREN",0]
[0,")","RPAREN",0]
[0,",","COMMA",0]
[0,"AND","AND",0]
[0,"OR","OR",0]
[0,"NOT","NOT",0]
[0,"MIN_","MIN",0]
[0,"MINOC_","MINOC",0]
[0,"MAXOC_","MAXOC",0]
[0,"DIST_","DIST",0]
[0,"START_","START",0]
[0,"END_","END",0]
[0,"ORD","ORD",0]
[0,"SENT","SENT",0]
[0,"PAR","PAR",0]
[0,"ORDDIST_","ORDDIST",0]
[0,"MAXSENT_","MAXSENT",0]
[0,"MAXPAR_","MAXPAR",0]
[0,"PARPOS_","PARPOS",0]
[0,"NOTIN","NOTIN",0]
[0,"NOTINSENT","NOTINSENT",0]
[0,"NOTINPAR","NOTINPAR",0]
[0,"NOTINDIST_","NOTINDIST",0]
[0,/[0-9]+/,"INT_NUMBER",0]
[0,"_","UNDERSCORE",1]
[0,"\"","QUOTE",4]
[0,/[ \t\n\r]+/,"__ignore",0]
[1,/[^=:<> \t\n\r]+(?:\\[^=:<> \t\n\r]+(?:="[^"]+")?)?/,"FIELD",2]
[1,/[ \t\n\r]+/,"__ignore",1]
[2,"=","EQUALS",3]
[2,":","COLON",6]
[2,"<","LESS_THAN",9]
[2,">","GREATER_THAN",9]
[2,/[ \t\n\r]+/,"__ignore",2]
[3,"\"","QUOTE",4]
[3,/[ \t\n\r]+/,"__ignore",3]
[4,/[^"]+/,"TERM",5]
[5,"\"","QUOTE",0]
[6,"\"","QUOTE",7]
[6,/[01]/,"BOOL_NUMBER",0]
[6,/[ \t\n\r]+/,"__ignore",6]
[7,/[^"]+/,"TERM",8]
[8,"\"","QUOTE",0]
[9,/[\-+]?[0-9]+(?:\.[0-9]+)?/,"FLOAT_NUMBER",0]
[9,/[ \t\n\r]+/,"__ignore",9]
)LEX";

// The root is an expr, so a lone term is no rule. Every operand follows a comma, as in
// (AND,"a","b"). An operator's operands are reduced before the operator itself, so expr_list
// builds a node of kind 0 whose kind is filled in by the enclosing rule. The callbacks address
// right-hand symbols by position from 0, so inserting a symbol into a rule shifts the args indexes
// its callback must use.
const char* const kGrammarText = R"GRAM(#ROOT ::= expr
expr ::= LPAREN AND expr_list RPAREN {set_unknown_to_and_expr_callback_mcat_rule_validator}
expr ::= LPAREN OR expr_list RPAREN {set_unknown_to_or_expr_callback_mcat_rule_validator}
expr ::= LPAREN NOT COMMA expr_or_term RPAREN {new_not_expr_callback_mcat_rule_validator}
expr ::= LPAREN MIN INT_NUMBER expr_list RPAREN {set_unknown_to_min_expr_callback_mcat_rule_validator}
expr ::= LPAREN MINOC INT_NUMBER expr_list RPAREN {set_unknown_to_minoc_expr_callback_mcat_rule_validator}
expr ::= LPAREN MAXOC INT_NUMBER expr_list RPAREN {set_unknown_to_maxoc_expr_callback_mcat_rule_validator}
expr ::= LPAREN DIST INT_NUMBER expr_list RPAREN {set_unknown_to_dist_expr_callback_mcat_rule_validator}
expr ::= LPAREN START INT_NUMBER expr_list RPAREN {set_unknown_to_start_expr_callback_mcat_rule_validator}
expr ::= LPAREN END INT_NUMBER expr_list RPAREN {set_unknown_to_end_expr_callback_mcat_rule_validator}
expr ::= LPAREN ORD expr_list RPAREN {set_unknown_to_ord_expr_callback_mcat_rule_validator}
expr ::= LPAREN SENT expr_list RPAREN {set_unknown_to_sent_expr_callback_mcat_rule_validator}
expr ::= LPAREN PAR expr_list RPAREN {set_unknown_to_par_expr_callback_mcat_rule_validator}
expr ::= LPAREN ORDDIST INT_NUMBER expr_list RPAREN {set_unknown_to_orddist_expr_callback_mcat_rule_validator}
expr ::= LPAREN MAXSENT INT_NUMBER expr_list RPAREN {set_unknown_to_maxsent_expr_callback_mcat_rule_validator}
expr ::= LPAREN MAXPAR INT_NUMBER expr_list RPAREN {set_unknown_to_maxpar_expr_callback_mcat_rule_validator}
expr ::= LPAREN PARPOS INT_NUMBER expr_list RPAREN {set_unknown_to_parpos_expr_callback_mcat_rule_validator}
expr ::= LPAREN NOTIN COMMA expr_or_term COMMA expr_or_term RPAREN {new_notin_expr_callback_mcat_rule_validator}
expr ::= LPAREN NOTINSENT COMMA expr_or_term COMMA expr_or_term RPAREN {new_notinsent_expr_callback_mcat_rule_validator}
expr ::= LPAREN NOTINPAR COMMA expr_or_term COMMA expr_or_term RPAREN {new_notinpar_expr_callback_mcat_rule_validator}
expr ::= LPAREN NOTINDIST INT_NUMBER COMMA expr_or_term COMMA expr_or_term RPAREN {new_notindist_expr_callback_mcat_rule_validator}
expr_list ::= expr_list COMMA expr_or_term {add_child_callback_mcat_rule_validator}
expr_list ::= COMMA expr_or_term {new_unknown_callback_mcat_rule_validator}
expr_or_term ::= expr
expr_or_term ::= term
expr ::= LPAREN OR RPAREN {new_empty_or_expr_callback_mcat_rule_validator}
term ::= QUOTE TERM QUOTE {new_unfielded_term_callback_mcat_rule_validator}
term ::= UNDERSCORE FIELD COLON QUOTE TERM QUOTE {new_fielded_term_callback_mcat_rule_validator}
term ::= UNDERSCORE FIELD EQUALS QUOTE TERM QUOTE {new_fielded_term_callback_mcat_rule_validator}
term ::= UNDERSCORE FIELD COLON BOOL_NUMBER {new_fielded_term_callback_mcat_rule_validator}
term ::= UNDERSCORE FIELD LESS_THAN FLOAT_NUMBER {new_fielded_term_callback_mcat_rule_validator}
term ::= UNDERSCORE FIELD GREATER_THAN FLOAT_NUMBER {new_fielded_term_callback_mcat_rule_validator}
)GRAM";

using node = mcat_rule_validator_node;

// The number of a node whose operator has none; it must equal the default in the node struct,
// because take_node resets only recycled nodes to it.
constexpr int32_t kNone = 100000000;
// Field ids count up from 0, so -1 can never be a real field.
constexpr int32_t kNoField = -1;

// The user data of one parse.
struct parse_data {
  mcat_rule_validator_context* context;
  node* root;
};

// A recycled node still holds the links of an earlier rule, so each member is reset; clearing the
// vector keeps its capacity. The node is entered in used_nodes at once, before it is linked
// anywhere, so a parse that fails halfway still gives it back.
node* take_node(mcat_rule_validator_context* c) {
  node* n;
  if (!c->free_nodes.empty()) {
    n = c->free_nodes.back();
    c->free_nodes.pop_back();
    n->kind = 0;
    n->parent = nullptr;
    n->child_count = 0;
    n->children.clear();
    n->number = kNone;
    n->field_id = 0;
  } else {
    n = new node();
    n->children.reserve(8);
  }
  c->used_nodes.push_back(n);
  return n;
}

// Sets both directions of the link and keeps child_count equal to children.size(). The parent
// pointer is what lets the checks treat a root differently from a nested node.
void add_child(node* parent, void* child) {
  node* c = static_cast<node*>(child);
  c->parent = parent;
  parent->children.push_back(c);
  parent->child_count++;
}

// Gives equal names equal ids within one rule, in order of first use: the first name gets 0, the
// next new one 1. The ids mean nothing across rules, since each check starts the numbering again.
int32_t field_id(mcat_rule_validator_context* c, const std::string& name) {
  auto found = c->fields.find(name);
  if (found != c->fields.end()) return found->second;
  const int32_t id = c->next_field_id++;
  c->fields.emplace(name, id);
  return id;
}

// The decimal value of a number token (digits only), held to int32.
int32_t token_number(void* token) {
  // strtoll stops at its own maximum on overflow and the next line lowers that to INT32_MAX, so
  // 99999999999 becomes 2147483647. The token has no sign, so the result is not negative and
  // structure_ok can cast it to unsigned.
  const long long v =
      std::strtoll(terminal_text_ty(static_cast<const tlex_token*>(token)), nullptr, 10);
  return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

mcat_rule_validator_context* context_of(void* data) {
  return static_cast<parse_data*>(data)->context;
}

// Turns the kind 0 list node into the operator node itself, so the operands keep their parent
// links and no second node is taken.
void* set_kind(void** args, int position, int32_t kind) {
  node* n = static_cast<node*>(args[position]);
  n->kind = kind;
  return n;
}

// Serves rules of the form LPAREN operator INT_NUMBER expr_list RPAREN: the number is at position
// 2 and the list at 3.
void* set_kind_number(void** args, int32_t kind) {
  node* n = static_cast<node*>(args[3]);
  n->kind = kind;
  n->number = token_number(args[2]);
  return n;
}

// Makes a node that already has its one or two operands; a null b means a single operand. The
// order of a and b is kept as the order of the children.
void* new_operator(void* data, int32_t kind, void* a, void* b) {
  node* n = take_node(context_of(data));
  n->kind = kind;
  add_child(n, a);
  if (b != nullptr) add_child(n, b);
  return n;
}

// Position 2 is the expr_list in rules without a number: LPAREN is 0 and the operator word is 1.
#define KIND_CALLBACK(name, kind) \
  void* name(void*, void** args, ty_lri*) { return set_kind(args, 2, kind); }
#define KIND_NUMBER_CALLBACK(name, kind) \
  void* name(void*, void** args, ty_lri*) { return set_kind_number(args, kind); }

KIND_CALLBACK(and_cb, 2)
KIND_CALLBACK(or_cb, 3)
KIND_CALLBACK(ord_cb, 11)
KIND_CALLBACK(sent_cb, 12)
KIND_CALLBACK(par_cb, 13)
KIND_NUMBER_CALLBACK(min_cb, 5)
KIND_NUMBER_CALLBACK(minoc_cb, 6)
KIND_NUMBER_CALLBACK(maxoc_cb, 7)
KIND_NUMBER_CALLBACK(dist_cb, 8)
KIND_NUMBER_CALLBACK(start_cb, 9)
KIND_NUMBER_CALLBACK(end_cb, 10)
KIND_NUMBER_CALLBACK(orddist_cb, 14)
KIND_NUMBER_CALLBACK(maxsent_cb, 15)
KIND_NUMBER_CALLBACK(maxpar_cb, 16)
KIND_NUMBER_CALLBACK(parpos_cb, 17)

void* not_cb(void* data, void** args, ty_lri*) { return new_operator(data, 4, args[3], nullptr); }
void* notin_cb(void* data, void** args, ty_lri*) {
  return new_operator(data, 18, args[3], args[5]);
}
void* notinsent_cb(void* data, void** args, ty_lri*) {
  return new_operator(data, 19, args[3], args[5]);
}
void* notinpar_cb(void* data, void** args, ty_lri*) {
  return new_operator(data, 20, args[3], args[5]);
}
// The number at position 2 and the comma after it move the operands to 4 and 6, where the other
// NOTIN forms have them at 3 and 5.
void* notindist_cb(void* data, void** args, ty_lri*) {
  node* n = static_cast<node*>(new_operator(data, 21, args[4], args[6]));
  n->number = token_number(args[2]);
  return n;
}
// The list rule is left recursive, so args[0] is the node begun by new_unknown_cb and is returned
// again. For (AND,"a","b","c") that node is made with "a" and then grows twice, keeping text
// order.
void* add_child_cb(void*, void** args, ty_lri*) {
  add_child(static_cast<node*>(args[0]), args[2]);
  return args[0];
}
void* new_unknown_cb(void* data, void** args, ty_lri*) {
  return new_operator(data, 0, args[1], nullptr);
}
// This rule has no expr_list, so there is no node to relabel and a fresh one without children is
// taken.
void* empty_or_cb(void* data, void**, ty_lri*) {
  node* n = take_node(context_of(data));
  n->kind = 3;
  return n;
}
void* unfielded_term_cb(void* data, void**, ty_lri*) {
  node* n = take_node(context_of(data));
  n->kind = 1;
  // Terms without a field share the empty name and so count as one field of their own. A FIELD
  // token has at least one character, so no written name can collide with it.
  n->field_id = field_id(context_of(data), "");
  return n;
}
// One callback serves all five fielded forms because FIELD is at position 1 in each. The
// comparison sign and the value are not stored: the checks need only the field.
void* fielded_term_cb(void* data, void** args, ty_lri*) {
  node* n = take_node(context_of(data));
  n->kind = 1;
  n->field_id =
      field_id(context_of(data), terminal_text_ty(static_cast<const tlex_token*>(args[1])));
  return n;
}

// Runs with the value of the root expr. Until then root stays null, which the caller tests in
// addition to the parse result.
void accept_cb(void* data, void** args) {
  static_cast<parse_data*>(data)->root = static_cast<node*>(args[0]);
}

// The strings must match the names in braces in kGrammarText exactly. A new grammar callback needs
// a row here; the row count is taken from the array size.
const search_grammar_binding kBindings[] = {
    {"set_unknown_to_and_expr_callback_mcat_rule_validator", and_cb},
    {"set_unknown_to_or_expr_callback_mcat_rule_validator", or_cb},
    {"new_not_expr_callback_mcat_rule_validator", not_cb},
    {"set_unknown_to_min_expr_callback_mcat_rule_validator", min_cb},
    {"set_unknown_to_minoc_expr_callback_mcat_rule_validator", minoc_cb},
    {"set_unknown_to_maxoc_expr_callback_mcat_rule_validator", maxoc_cb},
    {"set_unknown_to_dist_expr_callback_mcat_rule_validator", dist_cb},
    {"set_unknown_to_start_expr_callback_mcat_rule_validator", start_cb},
    {"set_unknown_to_end_expr_callback_mcat_rule_validator", end_cb},
    {"set_unknown_to_ord_expr_callback_mcat_rule_validator", ord_cb},
    {"set_unknown_to_sent_expr_callback_mcat_rule_validator", sent_cb},
    {"set_unknown_to_par_expr_callback_mcat_rule_validator", par_cb},
    {"set_unknown_to_orddist_expr_callback_mcat_rule_validator", orddist_cb},
    {"set_unknown_to_maxsent_expr_callback_mcat_rule_validator", maxsent_cb},
    {"set_unknown_to_maxpar_expr_callback_mcat_rule_validator", maxpar_cb},
    {"set_unknown_to_parpos_expr_callback_mcat_rule_validator", parpos_cb},
    {"new_notin_expr_callback_mcat_rule_validator", notin_cb},
    {"new_notinsent_expr_callback_mcat_rule_validator", notinsent_cb},
    {"new_notinpar_expr_callback_mcat_rule_validator", notinpar_cb},
    {"new_notindist_expr_callback_mcat_rule_validator", notindist_cb},
    {"add_child_callback_mcat_rule_validator", add_child_cb},
    {"new_unknown_callback_mcat_rule_validator", new_unknown_cb},
    {"new_empty_or_expr_callback_mcat_rule_validator", empty_or_cb},
    {"new_unfielded_term_callback_mcat_rule_validator", unfielded_term_cb},
    {"new_fielded_term_callback_mcat_rule_validator", fielded_term_cb},
};

// Checks operand counts from the top down and stops at the first node that fails. Terms end the
// descent.
bool structure_ok(const node* n) {
  const uint32_t c = n->child_count;
  bool own = true;
  switch (n->kind) {
    case 0:
      return false;
    case 1:
      return true;
    case 2:
      // An AND with a single operand is accepted only as the whole rule; nested under another
      // operator it needs two or more.
      own = c >= 1 && (c != 1 || n->parent == nullptr);
      break;
    case 4:
      own = c == 1;
      break;
    case 5:
      // At least as many operands as the number asks for: (MIN_3,"a","b") fails because 2 is less
      // than 3.
      own = c >= static_cast<uint32_t>(n->number);
      break;
    case 8:
    case 12:
    case 13:
      // A single operand is enough only when it is itself an operator: (SENT,"a") fails while
      // (SENT,(OR,"a","b")) passes.
      own = c >= 1 && (c != 1 || n->children[0]->kind != 1);
      break;
    case 11:
    case 14:
      own = c >= 2;
      break;
    case 18:
    case 19:
    case 20:
    case 21:
      own = c == 2;
      break;
    default:  // OR, MINOC, MAXOC, START, END, MAXSENT, MAXPAR, PARPOS
      own = c >= 1;
      break;
  }
  if (!own) return false;
  for (const node* child : n->children)
    if (!structure_ok(child)) return false;
  return true;
}

// A NOT needs an AND as its direct parent, so (AND,"a",(NOT,"b")) passes, while a NOT at the root
// or under an OR fails. The descent goes on below an accepted NOT, since its operand may hold
// further ones.
bool not_ok(const node* n) {
  if (n->kind == 0) return false;
  if (n->kind == 1) return true;
  if (n->kind == 4 && (n->parent == nullptr || n->parent->kind != 2)) return false;
  for (const node* child : n->children)
    if (!not_ok(child)) return false;
  return true;
}

// Returns the one field id shared by all terms below the node, or kNoField when they differ or a
// branch has no terms. In (ORD,_a:"x",_b:"y") the ids are 0 and 1, so the result is kNoField. An
// empty (OR) anywhere below gives kNoField too.
int32_t common_field(const node* n) {
  if (n->kind == 1) return n->field_id;
  if (n->kind == 0 || n->children.empty()) return kNoField;
  int32_t field = kNoField;
  for (const node* child : n->children) {
    const int32_t f = common_field(child);
    if (f == kNoField || (field != kNoField && f != field)) return kNoField;
    field = f;
  }
  return field;
}

bool field_ok(const node* n) {
  if (n->kind == 0) return false;
  if (n->kind == 1) return true;
  // DIST and the kinds from ORD to NOTINDIST need a single field over their whole subtree. That
  // covers any such operator nested inside, so there is no further descent; the remaining
  // operators may mix fields and only pass the question on to their children.
  if (n->kind == 8 || (n->kind >= 11 && n->kind <= 21)) return common_field(n) != kNoField;
  for (const node* child : n->children)
    if (!field_ok(child)) return false;
  return true;
}

// The deepest nesting of parentheses outside quoted texts.
uint32_t nesting_depth(const std::string& text) {
  uint32_t depth = 0;
  uint32_t deepest = 0;
  bool quoted = false;
  for (char c : text) {
    // The text must already have its escaped quotes masked, or they would flip this state and hide
    // or expose parentheses wrongly.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') deepest = std::max(deepest, ++depth);
    // A stray closing parenthesis is ignored at depth 0, which keeps the unsigned counter from
    // wrapping round; the parser judges the balance.
    if (c == ')' && depth > 0) depth--;
  }
  return deepest;
}

}  // namespace

mcat_rule_validator* new_mcat_rule_validator() {
  search_grammar* g = build_search_grammar(
      kLexerText, kGrammarText, kBindings,
      static_cast<uint32_t>(sizeof kBindings / sizeof kBindings[0]), accept_cb);
  if (g == nullptr) return nullptr;
  return new mcat_rule_validator{g, 0, 0, 0};
}

mcat_rule_validator* new_full_mcat_rule_validator() {
  mcat_rule_validator* v = new_mcat_rule_validator();
  if (v != nullptr) {
    v->structure_check = 1;
    v->not_check = 1;
    v->field_check = 1;
  }
  return v;
}

// The three setters write to the validator without locking, so they belong before it is shared
// between threads.
void set_structure_check_mcat_rule_validator(mcat_rule_validator* v, int on) {
  v->structure_check = on != 0;
}
void set_not_check_mcat_rule_validator(mcat_rule_validator* v, int on) { v->not_check = on != 0; }
void set_field_check_mcat_rule_validator(mcat_rule_validator* v, int on) {
  v->field_check = on != 0;
}

// Contexts are separate objects and have to be freed on their own.
void free_mcat_rule_validator(mcat_rule_validator* v) {
  if (v == nullptr) return;
  free_search_grammar(v->grammar);
  delete v;
}

mcat_rule_validator_context* new_mcat_rule_validator_context() {
  auto* c = new mcat_rule_validator_context();
  c->parse = new_ty_context();
  c->free_nodes.reserve(32);
  c->used_nodes.reserve(32);
  c->text.reserve(256);
  c->next_field_id = 0;
  return c;
}

void free_mcat_rule_validator_context(mcat_rule_validator_context* c) {
  if (c == nullptr) return;
  // A node is in exactly one of the two lists, so deleting both lists frees each node once.
  // Children are not followed, as they are in the lists themselves.
  for (node* n : c->used_nodes) delete n;
  for (node* n : c->free_nodes) delete n;
  free_ty_context(c->parse, 0);
  delete c;
}

int check_rule_mcat_rule_validator(const mcat_rule_validator* v, mcat_rule_validator_context* c,
                                   const char* rule) {
  std::string& text = c->text;
  text = rule;
  for (size_t i = 0; i < text.size(); i++) {
    // Each byte outside ASCII becomes one X, so the lexer sees ASCII only and the length stays the
    // same.
    if (static_cast<unsigned char>(text[i]) >= 128) text[i] = 'X';
    // An escaped quote would end the TERM pattern early, so the backslash and the quote are both
    // masked: "a\"b" is read as "aXXb".
    if (text[i] == '"' && i > 0 && text[i - 1] == '\\') {
      text[i - 1] = 'X';
      text[i] = 'X';
    }
  }
  c->fields.clear();
  c->next_field_id = 0;
  int valid = 0;
  // The depth is tested before parsing, so neither the parser nor the recursive checks meet a
  // deeper tree. A rule at exactly the limit is still accepted.
  if (nesting_depth(text) <= MCAT_RULE_MAX_DEPTH) {
    parse_data data{c, nullptr};
    if (parse_str_ty(&data, text.c_str(), v->grammar->grammar, c->parse) == 1 &&
        data.root != nullptr) {
      valid = 1;
      // With all three switches off, any rule that parses is valid. The first failing check
      // settles the answer and the later ones are skipped.
      if (valid && v->structure_check && !structure_ok(data.root)) valid = 0;
      if (valid && v->not_check && !not_ok(data.root)) valid = 0;
      if (valid && v->field_check && !field_ok(data.root)) valid = 0;
    }
  }
  // Runs on every outcome, including a failed parse, so the next rule reuses these nodes instead
  // of allocating.
  while (!c->used_nodes.empty()) {
    c->free_nodes.push_back(c->used_nodes.back());
    c->used_nodes.pop_back();
  }
  return valid;
}
