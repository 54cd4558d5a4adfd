/*
 * Compiles regular expressions of a small dialect into byte-labelled automata. A lexer and a
 * grammar, both assembled here from tables, parse the pattern, and the grammar's actions build a
 * tree of nodes linked by index. The tree is turned bottom-up into an automaton with epsilon
 * edges, which are removed before the result is determinised. A regex_context keeps the grammar
 * between calls and lends out the job that carries text, tree and automaton through these steps.
 * The last functions wrap this path for case folding, files, streams, syntax checks and lists of
 * patterns, and report failure as null or 0.
 */
#include "mvltk/treg.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvfs/at_l13.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_union.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvltk/ltk_ref.h"
#include "mvltk/parse_repository.h"
#include "mvltk/regex_charset.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// Label of the edges that consume no input. The lexer's byte tables, the "." class and the loops
// over set tables all stop at 252, just below it.
constexpr uint32_t kEpsilon = 253;

// Token kinds of the dialect's lexer.
enum : int32_t {
  // Some of these values double as node kinds: leaf_from_token and join_1_treg_tree_o store a
  // token id directly in treg_node.kind. The ids of __text, SPECIAL_CHAR, STAR, PLUS and QMARK
  // therefore have to equal the matching treg_kind values, or build_node takes the wrong branch.
  K_TEXT = 1,
  K_IGNORE = 2,
  K_STAR = 3,
  K_PLUS = 4,
  K_OS = 5,
  K_OSNOT = 6,
  K_OPIGNORE = 7,
  K_OP = 8,
  K_CP = 9,
  K_OR = 11,
  K_SPECIAL = 12,
  K_QMARK = 13,
  K_OB = 14,
  K_CB = 15,
  K_MIN = 16,
  K_MAX = 17,
  K_FILENAME = 18,
  K_NAME = 19,
  K_COMMA = 20,
  K_HEX = 21,
  K_OCT0 = 22,
  K_OCT1 = 23,
  K_START = 24,
  K_END = 25,
};

struct token_kind {
  const char* name;
  int32_t kind;
};
// Gives the named tokens fixed ids, since the tree code compares type_id with the K_ constants.
// The names have to be spelled as in the lexer rules and in kRules.
constexpr token_kind kTokenKinds[] = {
    {"__text", K_TEXT},
    {"__ignore", K_IGNORE},
    {"STAR", K_STAR},
    {"PLUS", K_PLUS},
    {"OS", K_OS},
    {"OSNOT", K_OSNOT},
    {"OPIGNORE", K_OPIGNORE},
    {"OP", K_OP},
    {"CP", K_CP},
    {"OR", K_OR},
    {"SPECIAL_CHAR", K_SPECIAL},
    {"QMARK", K_QMARK},
    {"OB", K_OB},
    {"CB", K_CB},
    {"MIN_NUM", K_MIN},
    {"MAX_NUM", K_MAX},
    {"FILENAME", K_FILENAME},
    {"NAME", K_NAME},
    {"COMMA", K_COMMA},
    {"HEX", K_HEX},
    {"OCTAL_0", K_OCT0},
    {"OCTAL_1", K_OCT1},
    {"START_ANCHOR", K_START},
    {"END_ANCHOR", K_END},
};

// ---- small automata built by program for the lexer ----

using byte_table = uint8_t[256];

// A one-band automaton: state 0 initial; `finals` final (type 5); edges
// (from, table, to), each table byte one transition.
struct edge {
  uint32_t from;
  const uint8_t* table;
  uint32_t to;
};

// States are numbered from 0 in the order they are added, so the numbers in `finals` and `edges`
// must be below nb_states. Table entry 0 is skipped, so byte 0 never becomes a label here.
FSOBJECT* small_automaton(uint32_t nb_states, std::initializer_list<uint32_t> finals,
                          std::initializer_list<edge> edges) {
  FSOBJECT* f = new_at_l13_fso_with_capacity(nb_states + 1);
  if (f == nullptr) return nullptr;
  auto* a = static_cast<AT_L13*>(f->underlying);
  for (uint32_t i = 0; i < nb_states; ++i) add_state_atl13(a);
  for (uint32_t s : finals) a->state[s]->type = AT_L13_WORD_TYPE;
  for (const edge& e : edges)
    for (uint32_t c = 1; c < 256; ++c)
      if (e.table[c]) add_trans_atl13(a, e.from, c, e.to);
  // Counted afresh from the transition lists, then copied to the wrapper, so that the automaton
  // and its FSOBJECT report the same totals.
  a->nb_transitions = 0;
  for (uint32_t s = 0; s < a->nb_states; ++s)
    for (atl13_trans* t = a->state[s]->first; t; t = t->next) ++a->nb_transitions;
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  return f;
}

// Both ends are included, and hi may be at most 255, the last index of a byte_table.
void fill_range(uint8_t* t, int lo, int hi) {
  for (int c = lo; c <= hi; ++c) t[c] = 1;
}

// One or more bytes of `t`.
FSOBJECT* plus_automaton(const uint8_t* t) {
  return small_automaton(2, {1}, {{0, t, 1}, {1, t, 1}});
}
// One or two bytes of `t`.
FSOBJECT* one_or_two_automaton(const uint8_t* t) {
  return small_automaton(3, {1, 2}, {{0, t, 1}, {1, t, 2}});
}
FSOBJECT* one_byte_automaton(const uint8_t* t) { return small_automaton(2, {1}, {{0, t, 1}}); }

bool build_regex_lexer_rules(tlex_builder* b) {
  // Ids are registered before any rule mentions a token name.
  for (const token_kind& k : kTokenKinds) set_token_id_tlex_builder(b, k.name, k.kind);
  // The lexer has 12 start states: 0 is ordinary pattern text, 1 follows a backslash, 2 is a set
  // body, 3 to 6 read a repeat count, 7 and 8 a file name, 9 to 11 the digits of a numeric escape.
  for (uint32_t s = 0; s < 12; ++s)
    if (!set_state_tlex_builder(b, s, 0)) return false;
  bool ok = true;
  auto text = [&](uint32_t s, const char* x, uint32_t next, const char* tok, const char* out) {
    // The call stands to the left of && so that every rule is still added after one has failed;
    // `ok` only remembers the failure.
    ok = add_text_rule_tlex_builder(b, s, x, next, tok, out) && ok;
  };
  auto aut = [&](uint32_t s, FSOBJECT* f, uint32_t next, const char* tok) {
    ok = add_fso_rule_tlex_builder(b, s, f, next, tok, nullptr) && ok;
  };
  // state 0
  text(0, "\\", 1, "__ignore", nullptr);
  text(0, "^", 0, "START_ANCHOR", nullptr);
  text(0, "$", 0, "END_ANCHOR", nullptr);
  text(0, "*", 0, "STAR", nullptr);
  text(0, "+", 0, "PLUS", nullptr);
  text(0, "?", 0, "QMARK", nullptr);
  text(0, "(", 0, "OP", nullptr);
  text(0, "(?:", 0, "OPIGNORE", nullptr);
  // Moves to state 7, where everything up to the closing parenthesis is one NAME token, so
  // characters such as "." or "*" in a file name are not read as operators.
  text(0, "(?$", 7, "FILENAME", nullptr);
  text(0, ")", 0, "CP", nullptr);
  text(0, "|", 0, "OR", nullptr);
  text(0, "[", 2, "OS", nullptr);
  text(0, "[^", 2, "OSNOT", nullptr);
  // Counts get their own states so that digits are numbers only inside braces. "a{2,5}" gives
  // __text, OB (to state 3), MIN_NUM (4), COMMA (5), MAX_NUM (6), CB (back to 0); "a{2}" leaves
  // from state 4 and "a{2,}" from state 5.
  text(0, "{", 3, "OB", nullptr);
  text(0, ".", 0, "SPECIAL_CHAR", nullptr);
  byte_table plain = {};
  fill_range(plain, 1, 252);
  // The operators are taken out of the plain bytes; to match one literally the pattern has to
  // escape it, which goes through state 1.
  for (const char* m = "*+?(){}[].\\^$|"; *m; ++m) plain[static_cast<unsigned char>(*m)] = 0;
  aut(0, one_byte_automaton(plain), 0, "__text");
  // state 1
  for (const char* l = "anrtfedDwWsS"; *l; ++l) {
    char one[2] = {*l, 0};
    // The backslash was consumed by the previous, ignored token, so it is put back in the token's
    // output. special_bytes later expects both characters, for example "\n" as backslash and n.
    char out[3] = {'\\', *l, 0};
    text(1, one, 0, "SPECIAL_CHAR", out);
  }
  text(1, "x", 9, "__ignore", nullptr);
  text(1, "0", 10, "__ignore", nullptr);
  text(1, "1", 11, "__ignore", nullptr);
  byte_table other = {};
  fill_range(other, 1, 252);
  // Letters and digits that have a rule of their own after a backslash are removed here; what
  // remains, such as "*" in "\*", is taken as the literal byte.
  for (const char* l = "anrtfedDwWsSx01"; *l; ++l) other[static_cast<unsigned char>(*l)] = 0;
  aut(1, one_byte_automaton(other), 0, "__text");
  // state 2: set body
  byte_table item = {};
  fill_range(item, 1, 252);
  item[static_cast<unsigned char>('\\')] = 0;
  item[static_cast<unsigned char>(']')] = 0;
  byte_table backslash = {};
  backslash[static_cast<unsigned char>('\\')] = 1;
  byte_table any = {};
  fill_range(any, 1, 252);
  // The whole set body is a single token. A backslash leads to state 2, which is not final and
  // takes any next byte, so an escaped bracket does not end the set: in "[a\]b]" the token is
  // "a\]b". State 0 is not final either, so the body has at least one byte.
  aut(2,
      small_automaton(
          3, {1}, {{0, item, 1}, {0, backslash, 2}, {1, item, 1}, {1, backslash, 2}, {2, any, 1}}),
      2, "__text");
  text(2, "]", 0, "CS", nullptr);
  byte_table digits = {};
  fill_range(digits, '0', '9');
  aut(3, plus_automaton(digits), 4, "MIN_NUM");
  text(4, ",", 5, "COMMA", nullptr);
  text(4, "}", 0, "CB", nullptr);
  aut(5, plus_automaton(digits), 6, "MAX_NUM");
  text(5, "}", 0, "CB", nullptr);
  text(6, "}", 0, "CB", nullptr);
  byte_table name = {};
  fill_range(name, 1, 252);
  name[static_cast<unsigned char>(')')] = 0;
  aut(7, plus_automaton(name), 8, "NAME");
  text(8, ")", 0, "CP", nullptr);
  byte_table hex = {};
  fill_range(hex, '0', '9');
  fill_range(hex, 'A', 'F');
  fill_range(hex, 'a', 'f');
  // At most two digits belong to the escape: in "\x414" the token is "41" and the last "4" is
  // ordinary text.
  aut(9, one_or_two_automaton(hex), 0, "HEX");
  aut(10, one_or_two_automaton(digits), 0, "OCTAL_0");
  aut(11, one_or_two_automaton(digits), 0, "OCTAL_1");
  return ok;
}

// ---- tree helpers ----

void* node_value(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id) + 1); }
// Undoes node_value. Ids travel through the parser as id + 1, so node 0 is not confused with a
// null pointer: node 4 is carried as 5.
uint32_t node_of(void* v) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v) - 1); }
const tlex_token* token_of(void* v) { return static_cast<const tlex_token*>(v); }

// Returns an index and not a reference, because push_back may move the nodes. Callers index
// t->nodes again after each new node for the same reason.
uint32_t new_node(treg_tree_o* t, int32_t kind) {
  treg_node n{};
  n.kind = kind;
  t->nodes.push_back(std::move(n));
  return static_cast<uint32_t>(t->nodes.size() - 1);
}

// Reads digits until the first character that is not a digit of `base`, so an empty string gives
// 0. "41" in base 16 gives 4 * 16 + 1 = 65.
uint32_t number_of(const char* s, int base) {
  uint64_t v = 0;
  for (; *s; ++s) {
    int d;
    if (*s >= '0' && *s <= '9')
      d = *s - '0';
    else if (*s >= 'a' && *s <= 'f')
      d = *s - 'a' + 10;
    else if (*s >= 'A' && *s <= 'F')
      d = *s - 'A' + 10;
    else
      break;
    if (d >= base) break;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Clamping at each step keeps the next multiplication within 64 bits however many digits
    // follow.
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(v);
}

// Keeps the low 8 bits. Zero gives an empty string, which build_node turns into a single epsilon
// edge.
std::string byte_string(uint32_t v) {
  v &= 0xFFu;
  if (v == 0) return std::string();
  return std::string(1, static_cast<char>(v));
}

// Turns a terminal into a leaf node; callers may then overwrite its kind, as the set and file
// actions do.
uint32_t leaf_from_token(treg_tree_o* t, const tlex_token* tok) {
  int32_t kind = tok->type_id;
  const char* matched = get_d_string(tok->matched);
  const char* out = get_d_string(tok->output);
  switch (kind) {
    case K_TEXT:
    case K_SPECIAL:
    case K_NAME: {
      uint32_t n = new_node(t, kind);
      // A rule's output text wins over the matched text. That is how a SPECIAL_CHAR after a
      // backslash keeps its two-character form, while a plain token falls back to what it matched.
      t->nodes[n].string = *out ? out : matched;
      return n;
    }
    case K_OP: {
      uint32_t n = new_node(t, TREG_TEXT);
      t->nodes[n].string = "\x11";
      return n;
    }
    case K_CP: {
      uint32_t n = new_node(t, TREG_TEXT);
      t->nodes[n].string = "\x12";
      return n;
    }
    case K_HEX: {
      uint32_t n = new_node(t, TREG_TEXT);
      t->nodes[n].string = byte_string(number_of(matched, 16));
      return n;
    }
    case K_OCT0:
    case K_OCT1: {
      // The first octal digit was consumed by the rule that chose the lexer state, so it is
      // restored from the token kind. For "\101" the token is OCTAL_1 with "01", giving "101" in
      // base 8, which is 65.
      std::string digits = (kind == K_OCT0 ? "0" : "1") + std::string(matched);
      uint32_t n = new_node(t, TREG_TEXT);
      t->nodes[n].string = byte_string(number_of(digits.c_str(), 8));
      return n;
    }
    default: {
      // Other tokens still get a node, but TREG_NONE makes build_node raise an error if the node
      // stays that way.
      uint32_t n = new_node(t, TREG_NONE);
      t->nodes[n].string = matched;
      return n;
    }
  }
}

// Joins two nodes in order and splices in the children of an operand that is itself a CAT, so a
// sequence stays flat. For "abc" the grammar first makes CAT(b, c), then this gives CAT(a, b, c).
// A CAT below a repeat is not a direct operand and stays whole.
uint32_t cat_nodes(treg_tree_o* t, uint32_t a, uint32_t b) {
  uint32_t n = new_node(t, TREG_CAT);
  for (uint32_t item : {a, b}) {
    if (t->nodes[item].kind == TREG_CAT) {
      std::vector<uint32_t> moved = std::move(t->nodes[item].children);
      // The absorbed CAT remains in the node list without children and nothing links to it any
      // more; ids must stay stable, so it is not erased.
      t->nodes[item].children.clear();
      for (uint32_t c : moved) t->nodes[n].children.push_back(c);
    } else {
      t->nodes[n].children.push_back(item);
    }
  }
  return n;
}

// ---- actions ----

void* join_1_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  // For "a*" args[0] is the operand's node and args[1] the operator token, whose id becomes the
  // node kind.
  uint32_t n = new_node(t, token_of(args[1])->type_id);
  t->nodes[n].children.push_back(node_of(args[0]));
  return node_value(n);
}

// The bounds are kept as text and read as numbers only in build_node. A null `max` means an exact
// count, so "a{3}" stores "3" twice.
void* join_count(void* ud, void** args, const char* max) {
  auto* t = static_cast<treg_tree_o*>(ud);
  uint32_t n = new_node(t, TREG_COUNT);
  t->nodes[n].children.push_back(node_of(args[0]));
  t->nodes[n].min = terminal_text_ty(token_of(args[2]));
  t->nodes[n].max = max != nullptr ? max : t->nodes[n].min;
  return node_value(n);
}
void* join_num_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  return join_count(ud, args, terminal_text_ty(token_of(args[4])));
}
void* join_num_min_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  // This word is the mark for an open upper bound; build_node compares the stored text with it, so
  // both places have to change together.
  return join_count(ud, args, "infinity");
}
void* join_num_exact_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  return join_count(ud, args, nullptr);
}
void* create_single_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  uint32_t n = leaf_from_token(t, token_of(args[0]));
  t->nodes[n].type = "text";
  return node_value(n);
}
void* create_regset_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  uint32_t n = leaf_from_token(t, token_of(args[1]));
  t->nodes[n].type = "regset";
  // Replaces the text kind set by leaf_from_token; the node's string is the set body without its
  // brackets.
  t->nodes[n].kind = TREG_SET;
  return node_value(n);
}
void* create_notregset_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  uint32_t n = leaf_from_token(t, token_of(args[1]));
  t->nodes[n].type = "notregset";
  t->nodes[n].kind = TREG_NOTSET;
  return node_value(n);
}
// A non-capturing group adds no node: the value of the inner expression passes through, and the
// grouping survives in the shape of the tree.
void* identity_on_arg_1_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  return args[1];
}
void* create_cat_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  return node_value(cat_nodes(t, node_of(args[0]), node_of(args[1])));
}
void* make_or_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  uint32_t n = new_node(t, TREG_OR);
  // The right operand may be another alternation, so chains nest: "a|b|c" becomes OR(a, OR(b, c)).
  t->nodes[n].children = {node_of(args[0]), node_of(args[2])};
  return node_value(n);
}
void* add_filename_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  uint32_t n = leaf_from_token(t, token_of(args[1]));
  t->nodes[n].kind = TREG_FILE;
  return node_value(n);
}
void* add_start_anchor_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  // Anchors add no nodes. They are flags on the tree, which tree_to_nfa_treg reads at the end, and
  // the value of the regex passes up unchanged.
  static_cast<treg_tree_o*>(ud)->start_anchor = 1;
  return args[1];
}
void* add_end_anchor_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  static_cast<treg_tree_o*>(ud)->end_anchor = 1;
  return args[0];
}
void* add_both_anchors_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  t->start_anchor = 1;
  t->end_anchor = 1;
  return args[1];
}
// A capturing group becomes its content between two one-byte text leaves, so "(ab)" is CAT(0x11,
// a, b, 0x12). These two bytes end up as ordinary labels in the automaton.
void* create_backref_cat_treg_tree_o(void* ud, void** args, ty_lri*) {
  if (ud == nullptr) return nullptr;
  auto* t = static_cast<treg_tree_o*>(ud);
  uint32_t open = leaf_from_token(t, token_of(args[0]));
  t->nodes[open].type = "text";
  uint32_t close = leaf_from_token(t, token_of(args[2]));
  t->nodes[close].type = "text";
  uint32_t inner = cat_nodes(t, open, node_of(args[1]));
  return node_value(cat_nodes(t, inner, close));
}
void regex_root_action(void* ud, void** args) {
  if (ud == nullptr) return;
  auto* t = static_cast<treg_tree_o*>(ud);
  // Node 0 is the fixed root. It gets the finished expression as its single child, which is where
  // tree_to_nfa_treg starts.
  t->nodes[0].children.assign(1, node_of(args[0]));
}

struct named_action {
  const char* name;
  ty_callback fn;
};
// The grammar refers to actions by name, so each action named in kRules needs an entry here.
constexpr named_action kActions[] = {
    {"join_1_treg_tree_o", join_1_treg_tree_o},
    {"join_num_treg_tree_o", join_num_treg_tree_o},
    {"join_num_min_treg_tree_o", join_num_min_treg_tree_o},
    {"join_num_exact_treg_tree_o", join_num_exact_treg_tree_o},
    {"create_single_treg_tree_o", create_single_treg_tree_o},
    {"create_regset_treg_tree_o", create_regset_treg_tree_o},
    {"create_notregset_treg_tree_o", create_notregset_treg_tree_o},
    {"identity_on_arg_1_treg_tree_o", identity_on_arg_1_treg_tree_o},
    {"create_cat_treg_tree_o", create_cat_treg_tree_o},
    {"make_or_treg_tree_o", make_or_treg_tree_o},
    {"add_filename_treg_tree_o", add_filename_treg_tree_o},
    {"add_start_anchor_o", add_start_anchor_o},
    {"add_end_anchor_o", add_end_anchor_o},
    {"add_both_anchors_o", add_both_anchors_o},
    {"create_backref_cat_treg_tree_o", create_backref_cat_treg_tree_o},
};

// `body` lists the symbols separated by spaces, and a null `action` means that none is named for
// the rule.
struct grammar_rule {
  const char* head;
  const char* body;
  const char* action;
};
// Precedence lies in the rules. Postfix operators apply to a label_or_par only, so "ab*" repeats
// just b and "a**" is not accepted. cat_arg excludes or_regex, so "ab|c" is OR(CAT(a, b), c).
// Anchors occur only in morv_regex, at the ends of the whole pattern. The rules without an action
// all have a single symbol in their body.
constexpr grammar_rule kRules[] = {
    {"morv_regex", "regex", nullptr},
    {"morv_regex", "START_ANCHOR regex", "add_start_anchor_o"},
    {"morv_regex", "START_ANCHOR regex END_ANCHOR", "add_both_anchors_o"},
    {"morv_regex", "regex END_ANCHOR", "add_end_anchor_o"},
    {"regex", "star_or_plus", nullptr},
    {"regex", "label_or_par", nullptr},
    {"regex", "cat_regex", nullptr},
    {"regex", "or_regex", nullptr},
    {"star_or_plus", "star", nullptr},
    {"star_or_plus", "plus", nullptr},
    {"star_or_plus", "qmark", nullptr},
    {"star_or_plus", "number", nullptr},
    {"star", "label_or_par STAR", "join_1_treg_tree_o"},
    {"plus", "label_or_par PLUS", "join_1_treg_tree_o"},
    {"qmark", "label_or_par QMARK", "join_1_treg_tree_o"},
    {"number", "label_or_par OB MIN_NUM COMMA MAX_NUM CB", "join_num_treg_tree_o"},
    {"number", "label_or_par OB MIN_NUM COMMA CB", "join_num_min_treg_tree_o"},
    {"number", "label_or_par OB MIN_NUM CB", "join_num_exact_treg_tree_o"},
    {"label_or_par", "__text", "create_single_treg_tree_o"},
    {"label_or_par", "regset", nullptr},
    {"label_or_par", "not_regset", nullptr},
    {"label_or_par", "par_ignore", nullptr},
    {"label_or_par", "SPECIAL_CHAR", "create_single_treg_tree_o"},
    {"label_or_par", "HEX", "create_single_treg_tree_o"},
    {"label_or_par", "OCTAL_0", "create_single_treg_tree_o"},
    {"label_or_par", "OCTAL_1", "create_single_treg_tree_o"},
    {"label_or_par", "filename", nullptr},
    {"regset", "OS __text CS", "create_regset_treg_tree_o"},
    {"not_regset", "OSNOT __text CS", "create_notregset_treg_tree_o"},
    {"par_ignore", "OPIGNORE regex CP", "identity_on_arg_1_treg_tree_o"},
    {"filename", "FILENAME NAME CP", "add_filename_treg_tree_o"},
    {"cat_regex", "cat_arg cat_arg", "create_cat_treg_tree_o"},
    {"cat_regex", "cat_arg cat_regex", "create_cat_treg_tree_o"},
    {"or_regex", "or_arg OR or_arg", "make_or_treg_tree_o"},
    {"or_regex", "or_arg OR or_regex", "make_or_treg_tree_o"},
    {"cat_arg", "label_or_par", nullptr},
    {"cat_arg", "star_or_plus", nullptr},
    {"or_arg", "label_or_par", nullptr},
    {"or_arg", "star_or_plus", nullptr},
    {"or_arg", "cat_regex", nullptr},
    {"backref_regex", "OP regex CP", "create_backref_cat_treg_tree_o"},
    {"label_or_par", "backref_regex", nullptr},
};

// Runs of spaces and spaces at the ends produce no empty words.
std::vector<std::string> split_words(const char* s) {
  std::vector<std::string> out;
  std::string cur;
  for (; *s; ++s) {
    if (*s == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += *s;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

// ---- tree record ----

treg_tree_o* new_treg_tree_o() {
  auto* t = new treg_tree_o();
  // The root exists from the start, so regex_root_action can write to node 0 without a check.
  t->nodes.emplace_back();
  return t;
}

// Brings back the state of a new tree, lone root included, but leaves text_id alone; callers set
// it again for the grammar they are about to use.
void reset_treg_tree_o(treg_tree_o* t) {
  t->nodes.clear();
  t->nodes.emplace_back();
  t->start_anchor = 0;
  t->end_anchor = 0;
}

void free_treg_tree_o(treg_tree_o* t, int32_t owner) {
  // The tree is deleted only when release_ltk reports true; otherwise it stays alive.
  if (!release_ltk(t, owner)) return;
  delete t;
}

namespace {
const char* kind_label(int32_t kind) {
  switch (kind) {
    case TREG_STAR:
      return "STAR";
    case TREG_PLUS:
      return "PLUS";
    case TREG_SET:
      return "REGSET:";
    case TREG_TEXT:
      return "";
    case TREG_NOTSET:
      return "NOT REGSET:";
    case 7:
      return "OPENING PAREN IGNORE";
    case 8:
      return "OPENING PAREN";
    case 9:
      return "CLOSING PAREN";
    case TREG_CAT:
      return "CAT";
    case TREG_OR:
      return "OR";
    case TREG_SPECIAL:
      return "SPECIAL CHAR: ";
    default:
      return "<Unknown token type>";
  }
}
}  // namespace

// Writes one line per node, parents before children, with an explicit stack. A STAR with id 2 over
// node 1 gives "NODE 2 (NB_CHLD=1)STAR:->1;". The attributes add the bounds of a count and the
// name of an included file.
std::string dump_treg_tree_o(const treg_tree_o* t, bool with_attributes) {
  std::string out;
  std::vector<uint32_t> stack = {0};
  while (!stack.empty()) {
    uint32_t id = stack.back();
    stack.pop_back();
    if (id >= t->nodes.size()) continue;
    const treg_node& n = t->nodes[id];
    out += "NODE " + std::to_string(id) + " (NB_CHLD=" + std::to_string(n.children.size()) + ")";
    out += kind_label(n.kind);
    if (n.kind == TREG_SET || n.kind == TREG_TEXT || n.kind == TREG_NOTSET ||
        n.kind == TREG_SPECIAL)
      out += n.string;
    if (with_attributes && n.kind == TREG_COUNT) out += "{" + n.min + "," + n.max + "}";
    if (with_attributes && n.kind == TREG_FILE) out += n.string;
    out += ":";
    for (uint32_t c : n.children) out += "->" + std::to_string(c) + ";";
    out += "\n";
    // Pushed in reverse so that the leftmost child is popped, and so printed, first.
    for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
  }
  return out;
}

void print_treg_tree_o(FILE* stream, const treg_tree_o* t) {
  std::string s = dump_treg_tree_o(t, false);
  write_all(stream, s.data(), s.size());
}

// ---- lexer and grammar ----

tlex* regex_lexer_treg() {
  // A lexer from the repository is preferred; building one from the rules is the fallback.
  if (tlex* shared = repository_regex_lexer()) return shared;
  return build_regex_lexer();
}

tlex* build_regex_lexer() {
  owner_ptr<tlex_builder, free_tlex_builder> b(new_tlex_builder());
  if (!build_regex_lexer_rules(b.get())) return nullptr;
  return build_tlex(b.get());
}

ty* regex_grammar_treg() {
  tlex* lexer = regex_lexer_treg();
  if (lexer == nullptr) return nullptr;
  ty* g = build_regex_grammar(lexer);
  free_tlex(lexer, 0);
  return g;
}

// Turns kRules into a grammar over the given lexer, with morv_regex as start symbol, and binds the
// actions so that the result can be used at once. Returns null when the builder gives no grammar.
ty* build_regex_grammar(tlex* lexer) {
  ty_builder* b = new_ty_builder();
  reset_ty_builder(b);
  set_lexer_ty_builder(b, lexer);
  set_root_ty_builder(b, "morv_regex");
  for (const grammar_rule& r : kRules)
    add_rule_ty_builder(b, r.head, split_words(r.body), r.action);
  ty* g = ty_of_builder_ltk(b);
  if (g != nullptr) bind_regex_actions(g);
  return g;
}

// Connects the action names in a grammar to the functions of kActions, and sets the accept
// callback and the hooks that create and reset the user data. A grammar without its lri is left
// untouched.
void bind_regex_actions(ty* g) {
  if (g == nullptr || g->lri == nullptr) return;
  const char* names[std::size(kActions)];
  ty_callback fns[std::size(kActions)];
  for (size_t i = 0; i < std::size(kActions); ++i) {
    names[i] = kActions[i].name;
    fns[i] = kActions[i].fn;
  }
  bind_callbacks_ty(g, static_cast<uint32_t>(std::size(kActions)), names, fns);
  set_accept_callback_ty(g, regex_root_action);
  // The user data of a run is a tree holder that knows the "__text" token.
  set_user_data_hooks_ty(
      g,
      [](ty* grammar) -> void* {
        treg_tree_o* t = new_treg_tree_o();
        if (t != nullptr) t->text_id = text_token_id_ty_lri(grammar->lri);
        return t;
      },
      [](ty* grammar, void* data) {
        auto* t = static_cast<treg_tree_o*>(data);
        reset_treg_tree_o(t);
        // The reset keeps no promise about text_id, so it is read again from the grammar in use.
        t->text_id = text_token_id_ty_lri(grammar->lri);
      });
}

// The grammar is looked up or built on first use and then kept in the context. A failed build
// leaves the field null, so the next call tries again.
ty* regex_grammar_regex_context(regex_context* c) {
  if (c->grammar == nullptr) {
    if (ty* shared = repository_regex_grammar())
      c->grammar = shared;
    else
      c->grammar = regex_grammar_treg();
  }
  return c->grammar;
}

// ---- tree to automaton ----

namespace {

// Working automaton: out[s] holds the (label, target) pairs of state s. States are only ever
// appended, so the numbers stored in fragments stay valid.
struct nfa {
  std::vector<std::vector<std::pair<uint8_t, uint32_t>>> out;
  bool too_big = false;
  uint32_t add_state() {
    out.emplace_back();
    return static_cast<uint32_t>(out.size() - 1);
  }
  void add(uint32_t from, uint32_t label, uint32_t to) {
    out[from].emplace_back(static_cast<uint8_t>(label), to);
  }
  // Copies states [lo, hi) with their transitions; returns the offset of
  // the copy (new = old + offset).
  uint32_t copy_range(uint32_t lo, uint32_t hi) {
    uint32_t base = static_cast<uint32_t>(out.size());
    // Every transition of the range must end inside it, since all targets are shifted alike. With
    // 10 states, copying [3, 7) gives offset 7: state 4 becomes 11 and its edge to 6 becomes an
    // edge to 13.
    uint32_t offset = base - lo;
    for (uint32_t s = lo; s < hi; ++s) {
      // Taken as a copy, because push_back below may move the vector that out[s] lives in.
      std::vector<std::pair<uint8_t, uint32_t>> t = out[s];
      for (auto& e : t) e.second += offset;
      out.push_back(std::move(t));
    }
    return offset;
  }
};

// The part of the automaton built for one tree node, entered at `in` and left at `out`. `done`
// tells the traversal that a parent may use it.
struct fragment {
  uint32_t in;
  uint32_t out;
  uint32_t lo;  // first state number of the node's subtree
  bool done;
};

// Resolves `name` below `dir` and sets `full` only on success. Empty and absolute names are
// refused, and because realpath follows links the comparison is made on the real locations.
// realpath also fails for a file that does not exist.
bool path_inside(const std::string& dir, const std::string& name, std::string* full) {
  if (dir.empty() || name.empty() || name[0] == '/') return false;
  // Refuse ".." components.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    // Only a whole component equal to ".." is refused; a name such as "a..b" passes this test.
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  std::string candidate = dir + "/" + name;
  char real_dir[PATH_MAX];
  char real_file[PATH_MAX];
  if (realpath(dir.c_str(), real_dir) == nullptr) return false;
  if (realpath(candidate.c_str(), real_file) == nullptr) return false;
  size_t n = std::strlen(real_dir);
  // The prefix has to end at a slash: with the folder "/a/pat", the path "/a/pattern/x" shares the
  // first 6 characters but is refused. A length of 1 is the root folder, whose own slash is
  // already part of the prefix.
  if (std::strncmp(real_dir, real_file, n) != 0 || (real_file[n] != '/' && n != 1)) return false;
  *full = real_file;
  return true;
}

// Copies a compiled automaton from a file into the one being built, shifting its state numbers by
// `base`; its state 0 becomes the entry. On failure states may already have been added, which does
// no harm because the caller then drops the whole automaton.
bool include_file(nfa* a, const std::string& name, const regex_options* options, fragment* f) {
  std::string full;
  if (options == nullptr || !path_inside(options->include_dir, name, &full)) {
    P_THROWF(MV_ERROR, "%s: File inclusion outside the pattern folder is not allowed\n",
             name.c_str());
    return false;
  }
  FSOBJECT* loaded = load_fsobject(full.c_str());
  if (loaded == nullptr) return false;
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> guard(loaded);
  if (loaded->spaceDim(loaded) != 1) {
    P_THROWF(MV_ERROR, "%s: File does not have a compatible file type", full.c_str());
    return false;
  }
  uint32_t n = loaded->nb_states;
  // The extra 1 is for the common exit state added below.
  if (n == 0 || a->out.size() + n + 1 > AT_L13_MAX_STATES) {
    P_THROWF(MV_ERROR,
             "Reached the maximum number of states in AT_L13 (3 bytes). Please use AT_L44.");
    return false;
  }
  uint32_t base = static_cast<uint32_t>(a->out.size());
  for (uint32_t i = 0; i < n; ++i) a->add_state();
  uint32_t exit = a->add_state();
  // Declared after `guard`, so it is destroyed first, while the automaton it was made for still
  // exists.
  fso_trans_guard t(loaded);
  uint32_t label;
  for (uint32_t s = 0; s < n; ++s) {
    // A loaded automaton can have several final states, but a fragment has one exit, so each final
    // state gets an epsilon edge to it.
    if (loaded->stateType(loaded, s) != 0) a->add(base + s, kEpsilon, exit);
    for (fso_trans_buf* b = loaded->firstTransX(loaded, t.get(), s); b != nullptr;
         b = loaded->nextTransX(loaded, b)) {
      loaded->labelsX(loaded, &label, b);
      uint32_t to = loaded->arrStateX(loaded, b);
      // Labels are stored in one byte and targets index the states just added, so larger values
      // are rejected before they are used.
      if (label > 255 || to >= n) {
        P_THROWF(MV_ERROR, "%s: File does not have a compatible file type", full.c_str());
        return false;
      }
      a->add(base + s, label, base + to);
    }
  }
  f->in = base;
  f->out = exit;
  return true;
}

// Reads the leading digits; text without any gives 0.
uint32_t decimal(const std::string& s) {
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // The cap keeps the state estimate for a count within 64 bits, so that a huge count is caught
    // by the limit check and does not wrap round.
    if (v > 100000000) v = 100000000;
  }
  return static_cast<uint32_t>(v);
}

// Fills `table` with the bytes that "." or a two-character escape stands for. It is cleared first,
// so a string of another form leaves it empty and the fragment gets no edge between entry and
// exit.
const char* special_bytes(const std::string& s, uint8_t* table) {
  std::memset(table, 0, 256);
  if (s == ".") {
    for (int c = 1; c <= 252; ++c) table[c] = 1;
  } else if (s.size() == 2 && s[0] == '\\') {
    switch (s[1]) {
      case 'a':
        table[7] = 1;
        break;
      case 'n':
        table[10] = 1;
        break;
      case 'r':
        table[13] = 1;
        break;
      case 't':
        table[9] = 1;
        break;
      case 'f':
        table[12] = 1;
        break;
      case 'e':
        table[27] = 1;
        break;
      default:
        add_class_escape_regex_charset(table, s[1]);
        break;
    }
  }
  return nullptr;
}

// A fragment with its own entry and exit around the child's: `loop` lets
// the child repeat, `skip` lets the text pass it by. Fresh states keep an
// edge that a parent adds at this fragment's entry out of reach of the loop.
void wrap_fragment(nfa* a, const fragment& c, fragment* f, bool loop, bool skip) {
  // Both new states are numbered after the child's, so the child's own states stay one contiguous
  // range.
  f->in = a->add_state();
  f->out = a->add_state();
  a->add(f->in, kEpsilon, c.in);
  a->add(c.out, kEpsilon, f->out);
  if (loop) a->add(c.out, kEpsilon, c.in);
  if (skip) a->add(f->in, kEpsilon, f->out);
}

// Builds the fragment of a node whose children are built. Returns false
// after raising an error.
bool build_node(nfa* a, const treg_tree_o* tree, uint32_t id, std::vector<fragment>* frags,
                const regex_options* options) {
  const treg_node& n = tree->nodes[id];
  fragment& f = (*frags)[id];
  auto child = [&](size_t i) -> fragment& { return (*frags)[n.children[i]]; };
  uint8_t table[256];
  switch (static_cast<treg_kind>(n.kind)) {
    case TREG_TEXT: {
      f.in = a->add_state();
      // An empty text, as made for the escape "\x00", still needs separate entry and exit states,
      // joined by epsilon.
      if (n.string.empty()) {
        f.out = a->add_state();
        a->add(f.in, kEpsilon, f.out);
      } else {
        uint32_t cur = f.in;
        std::vector<uint32_t> mids;
        // A text of n bytes has n - 1 states between entry and exit: "ab" gives in -a-> mid -b->
        // out.
        for (size_t i = 0; i + 1 < n.string.size(); ++i) mids.push_back(a->add_state());
        f.out = a->add_state();
        for (size_t i = 0; i < n.string.size(); ++i) {
          uint32_t next = i + 1 < n.string.size() ? mids[i] : f.out;
          a->add(cur, static_cast<unsigned char>(n.string[i]), next);
          cur = next;
        }
      }
      return true;
    }
    case TREG_SET:
    case TREG_NOTSET: {
      // The brackets were separate tokens, so they are put back for the set parser. Options are
      // handed over for negated sets only.
      std::string desc = (n.kind == TREG_SET ? "[" : "[^") + n.string + "]";
      parse_regex_charset(table, desc.c_str(), n.kind == TREG_NOTSET ? options : nullptr);
      f.in = a->add_state();
      f.out = a->add_state();
      for (uint32_t c = 0; c <= 252; ++c)
        if (table[c]) a->add(f.in, c, f.out);
      return true;
    }
    case TREG_SPECIAL: {
      special_bytes(n.string, table);
      f.in = a->add_state();
      f.out = a->add_state();
      for (uint32_t c = 0; c <= 252; ++c)
        if (table[c]) a->add(f.in, c, f.out);
      return true;
    }
    case TREG_FILE:
      return include_file(a, n.string, options, &f);
    case TREG_STAR:
      wrap_fragment(a, child(0), &f, true, true);
      return true;
    case TREG_PLUS:
      wrap_fragment(a, child(0), &f, true, false);
      return true;
    case TREG_QMARK:
      wrap_fragment(a, child(0), &f, false, true);
      return true;
    case TREG_CAT: {
      // Adds no states: the exit of each child is linked to the entry of the next, and the outer
      // ends become those of the sequence. The child list must not be empty, which cat_nodes
      // ensures by joining two operands.
      for (size_t i = 0; i + 1 < n.children.size(); ++i)
        a->add(child(i).out, kEpsilon, child(i + 1).in);
      f.in = child(0).in;
      f.out = child(n.children.size() - 1).out;
      return true;
    }
    case TREG_OR: {
      f.in = a->add_state();
      f.out = a->add_state();
      for (size_t i = 0; i < n.children.size(); ++i) {
        a->add(f.in, kEpsilon, child(i).in);
        a->add(child(i).out, kEpsilon, f.out);
      }
      return true;
    }
    case TREG_COUNT: {
      // Copied by value, as the first occurrence. For "a{2,4}" there are 4 occurrences, hence 3
      // copies, and the exits of the 2nd, 3rd and 4th lead out. For "a{2,}" there are 2
      // occurrences and the last one repeats.
      fragment c = child(0);
      uint32_t lo = c.lo;
      // The child was the last thing built, so its states run from `lo` to the current end.
      uint32_t hi = static_cast<uint32_t>(a->out.size());
      uint32_t min = decimal(n.min);
      bool infinite = n.max == "infinity";
      uint32_t max = infinite ? 0 : decimal(n.max);
      // An open count needs at least one occurrence to loop on, even when the minimum is 0.
      uint32_t occurrences = infinite ? (min > 1 ? min : 1) : max;
      uint64_t copies = occurrences > 1 ? occurrences - 1 : 0;
      // Checked before copying, so that a large count costs no memory. The 2 stands for the
      // fragment's own entry and exit.
      if (a->out.size() + copies * (hi - lo) + 2 > AT_L13_MAX_STATES) {
        P_THROWF(MV_ERROR,
                 "Reached the maximum number of states in AT_L13 (3 bytes). Please use AT_L44.");
        return false;
      }
      // Each further occurrence is a full copy of the child's states,
      // loops on its exit included; the fragment has its own entry and
      // exit so that nothing reaches the exit back through a loop.
      // All copies first: the chain edges below must not be copied.
      std::vector<std::pair<uint32_t, uint32_t>> occ = {{c.in, c.out}};
      for (uint64_t k = 0; k < copies; ++k) {
        uint32_t off = a->copy_range(lo, hi);
        occ.emplace_back(c.in + off, c.out + off);
      }
      for (size_t k = 0; k + 1 < occ.size(); ++k) a->add(occ[k].second, kEpsilon, occ[k + 1].first);
      f.in = a->add_state();
      f.out = a->add_state();
      // With a maximum of 0 the child is never entered, so "a{0}" matches only the empty text
      // through the edge below.
      if (infinite || max >= 1) a->add(f.in, kEpsilon, c.in);
      if (min == 0) a->add(f.in, kEpsilon, f.out);
      if (infinite) {
        a->add(occ.back().second, kEpsilon, f.out);
        a->add(occ.back().second, kEpsilon, occ.back().first);
      } else {
        // occ[k] ends after k + 1 repetitions, so only occurrences that reach the minimum may
        // leave. When the maximum is below the minimum, as in "a{3,2}", none does and the fragment
        // matches nothing.
        for (size_t k = 0; k < occ.size(); ++k)
          if (k + 1 >= min) a->add(occ[k].second, kEpsilon, f.out);
      }
      return true;
    }
    case TREG_NONE:
      break;
  }
  P_THROW_AT(MV_ERROR, new_printf_d_string("Unknown operator (%d)\n", n.kind));
  return false;
}

// TREG_NONE counts as a leaf so that it goes straight to build_node, which raises the error for
// it.
bool is_leaf(int32_t kind) {
  return kind == TREG_TEXT || kind == TREG_SET || kind == TREG_NOTSET || kind == TREG_SPECIAL ||
         kind == TREG_FILE || kind == TREG_NONE;
}

}  // namespace

void tree_to_nfa_treg(regex_job* job, const regex_options* options, regex_context*) {
  // job->fso is cleared first and set again only on the last line, so a null value after the call
  // means failure, whichever return was taken.
  if (job->fso != nullptr) {
    free_fso(job->fso);
    job->fso = nullptr;
  }
  const treg_tree_o* tree = job->tree;
  if (tree->nodes.empty() || tree->nodes[0].children.empty()) return;
  nfa a;
  // State 0 is the start of the whole automaton and belongs to no fragment, so subtree states
  // begin at 1.
  a.add_state();  // state 0
  std::vector<fragment> frags(tree->nodes.size(), fragment{0, 0, 0, false});
  // Post-order walk with its own stack, so deeply nested patterns do not use up the call stack.
  // The top node is looked at again after each child, and is built once all its children are done.
  std::vector<uint32_t> stack = {tree->nodes[0].children[0]};
  frags[stack[0]].lo = 1;
  while (!stack.empty()) {
    uint32_t id = stack.back();
    if (id >= tree->nodes.size()) return;
    const treg_node& n = tree->nodes[id];
    if (!is_leaf(n.kind)) {
      bool pushed = false;
      for (uint32_t c : n.children) {
        if (c >= tree->nodes.size()) return;
        if (!frags[c].done) {
          // A child starts at the current end of the automaton, and nothing else is added until it
          // is finished. That keeps each subtree in one contiguous range, which copy_range depends
          // on.
          frags[c].lo = static_cast<uint32_t>(a.out.size());
          stack.push_back(c);
          pushed = true;
          break;
        }
      }
      if (pushed) continue;
    }
    // Leaves and nodes whose children are built; a failure stops here.
    frags[id].lo = std::min(frags[id].lo, static_cast<uint32_t>(a.out.size()));
    // The subtree of an inner node begins with the states of its first child, since that child was
    // built before the others and before the node's own states.
    if (!n.children.empty() && !is_leaf(n.kind)) frags[id].lo = frags[n.children[0]].lo;
    if (!build_node(&a, tree, id, &frags, options)) return;
    if (a.out.size() > AT_L13_MAX_STATES) {
      P_THROWF(MV_ERROR,
               "Reached the maximum number of states in AT_L13 (3 bytes). Please use AT_L44.");
      return;
    }
    frags[id].done = true;
    stack.pop_back();
  }
  const fragment& top = frags[tree->nodes[0].children[0]];
  // A non-zero option switches the anchors off: the pattern is then built as if they had not been
  // written.
  bool anchored =
      (tree->start_anchor || tree->end_anchor) && get_option_regex_options(options) == 0;
  uint32_t final_state = top.out;
  if (!anchored) {
    a.add(0, kEpsilon, top.in);
  } else {
    // An anchored pattern is entered over label 2 and not over epsilon, even if it has only an end
    // anchor. "a$" becomes 0 -2-> in -a-> out -3-> final, while "^a" ends at the exit of a.
    a.add(0, 2, top.in);
    if (tree->end_anchor) {
      final_state = a.add_state();
      a.add(top.out, 3, final_state);
    }
  }
  FSOBJECT* f = new_at_l13_fso_with_capacity(static_cast<uint32_t>(a.out.size()) + 1);
  if (f == nullptr) return;
  auto* aut = static_cast<AT_L13*>(f->underlying);
  // All states are added before any transition, because edges may point to higher numbers.
  for (size_t s = 0; s < a.out.size(); ++s) add_state_atl13(aut);
  uint32_t count = 0;
  for (size_t s = 0; s < a.out.size(); ++s) {
    for (const auto& e : a.out[s]) {
      add_trans_atl13(aut, static_cast<uint32_t>(s), e.first, e.second);
      ++count;
    }
  }
  aut->nb_transitions = count;
  aut->state[final_state]->type = AT_L13_WORD_TYPE;
  f->nb_states = aut->nb_states;
  f->nb_transitions = count;
  fso_props* p = f->props(f);
  // The epsilon label is recorded before remove_epsilon_fso runs, as it is an ordinary byte value
  // until the properties say otherwise. The other properties are unknown at this point, since
  // nothing has computed them.
  p->epsilon[0] = kEpsilon;
  p->has_epsilon = FSO_YES;
  p->deterministic = FSO_UNKNOWN;
  p->tree = FSO_UNKNOWN;
  p->acyclic = FSO_UNKNOWN;
  p->trimmed = FSO_UNKNOWN;
  p->minimal = FSO_UNKNOWN;
  // The properties keep which anchors were written, as the labels alone do not tell "^a$" from
  // "a$". extra_anchor marks an automaton that has these labels.
  p->start_anchor = anchored ? static_cast<uint32_t>(tree->start_anchor) : 0;
  p->end_anchor = anchored ? static_cast<uint32_t>(tree->end_anchor) : 0;
  p->extra_anchor = anchored ? 1 : 0;
  remove_epsilon_fso(f, nullptr);
  job->fso = f;
}

// ---- front ----

FSOBJECT* regex_to_fsobject(const char* text, const char*, const regex_options* options,
                            regex_context* context) {
  if (text == nullptr) return nullptr;
  // Null options or a null context are replaced by ones that last for this call only. A caller
  // that compiles many patterns should pass a context, otherwise the grammar is fetched or built
  // each time.
  owner_ptr<regex_options, free_regex_options> own_options(options == nullptr ? new_regex_options()
                                                                              : nullptr);
  owner_ptr<regex_context, free_regex_context> own_context(context == nullptr ? new_regex_context()
                                                                              : nullptr);
  if (options == nullptr) options = own_options.get();
  if (context == nullptr) context = own_context.get();
  regex_job* job = get_regex_job(context);
  // Gives the job back on every return. It is declared after own_context, so the job is released
  // before a context created here is freed.
  struct job_guard {
    regex_context* c;
    regex_job* j;
    ~job_guard() { release_regex_job(c, j); }
  } guard{context, job};
  set_regex_job_text(job, text);
  if (job->text_set != 1) return nullptr;
  ty* grammar = regex_grammar_regex_context(context);
  if (grammar == nullptr || grammar->lri == nullptr) return nullptr;
  // A job can still hold the tree of an earlier pattern, so the tree is emptied and tied to this
  // grammar's text token before parsing.
  reset_treg_tree_o(job->tree);
  job->tree->text_id = text_token_id_ty_lri(grammar->lri);
  // A compile from inside a callback of a parse that uses the context's
  // parse context (a lexer rule text being read) gets its own.
  owner_ptr<ty_context, free_ty_context> nested(context->parse_context->running ? new_ty_context()
                                                                                : nullptr);
  ty_context* pc = nested ? nested.get() : context->parse_context;
  if (!parse_str_ty(job->tree, get_d_string(job->text), grammar, pc)) return nullptr;
  tree_to_nfa_treg(job, options, context);
  if (job->fso == nullptr) return nullptr;
  if (!job->determinized) {
    FSOBJECT* d = det_fso(nullptr, job->fso, 0);
    if (d == nullptr) return nullptr;
    // The anchor properties are copied by hand from the old automaton to the determinised one
    // before the old one is freed.
    fso_props* src = job->fso->props(job->fso);
    fso_props* dst = d->props(d);
    dst->start_anchor = src->start_anchor;
    dst->end_anchor = src->end_anchor;
    dst->extra_anchor = src->extra_anchor;
    free_fso(job->fso);
    job->fso = d;
    job->determinized = 1;
  }
  // The pointer is taken out of the job before the guard releases it, so the automaton now belongs
  // to the caller, who frees it with free_fso.
  FSOBJECT* result = job->fso;
  job->fso = nullptr;
  return result;
}

// Lowers the ASCII letters of a pattern but leaves alone what would change meaning:
// "AB\D(?$Up.fst)C" becomes "ab\D(?$Up.fst)c".
std::string fold_case_regex(const char* text) {
  std::string s(text);
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\\') {
      // Skips the escaped character too, because "\D" and "\d" are different classes. A backslash
      // at the very end moves past the size and ends the loop.
      i += 2;
      continue;
    }
    if (s.compare(i, 3, "(?$") == 0) {
      size_t close = s.find(')', i);
      // File names keep their case. Without a closing parenthesis the rest of the pattern is left
      // as it is.
      i = close == std::string::npos ? s.size() : close + 1;
      continue;
    }
    if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
    ++i;
  }
  return s;
}

// Only the pattern is folded: "AB" compiles to an automaton that matches "ab" and not "AB", so the
// text to be searched has to be lowered as well.
FSOBJECT* regex_to_fsobject_nocase(const char* text, const char* key, const regex_options* options,
                                   regex_context* context) {
  if (text == nullptr) return nullptr;
  std::string folded = fold_case_regex(text);
  return regex_to_fsobject(folded.c_str(), key, options, context);
}

AT_L13* regex_to_plain_automaton(const char* text, const char* key, const regex_options* options,
                                 regex_context* context) {
  FSOBJECT* f = regex_to_fsobject(text, key, options, context);
  if (f == nullptr) return nullptr;
  // The tag is tested before the cast, since `underlying` is an AT_L13 only for this type; another
  // type gives null.
  if (f->type != AT_L13_TAG) {
    free_fso(f);
    return nullptr;
  }
  // Copied because the original goes away with its wrapper. The caller owns the copy.
  AT_L13* a = copy_at_l13(static_cast<AT_L13*>(f->underlying));
  free_fso(f);
  return a;
}

namespace {
// Takes over `f` and frees it whether or not the write succeeds; callers must not use the
// automaton afterwards.
int write_compiled(FSOBJECT* f, FILE* stream) {
  if (f == nullptr) return 0;
  int ok = 0;
  if (stream != nullptr) ok = write_fso(stream, f) ? 1 : 0;
  free_fso(f);
  return ok;
}
int to_file(const char* text, const char* path, bool nocase) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", path);
    return 0;
  }
  FSOBJECT* f = nocase ? regex_to_fsobject_nocase(text, nullptr, nullptr, nullptr)
                       : regex_to_fsobject(text, nullptr, nullptr, nullptr);
  int ok = write_compiled(f, out);
  // Buffered data may fail to reach the disk only at the flush or the close, so both results count
  // towards success.
  if (std::fflush(out) != 0 || std::ferror(out)) ok = 0;
  if (fclose_file(out) != 0) ok = 0;
  // By now `f` has been freed and serves only as a flag: the write error is raised only if there
  // was an automaton to write.
  if (f != nullptr && !ok) P_THROWF(MV_ERROR, "Unable to write %s.", path);
  return ok;
}
}  // namespace

int regex_to_fso_file(const char* text, const char* path) { return to_file(text, path, false); }
int regex_to_fso_file_nocase(const char* text, const char* path) {
  return to_file(text, path, true);
}
int regex_to_fso_stream(const char* text, FILE* stream) {
  return write_compiled(regex_to_fsobject(text, nullptr, nullptr, nullptr), stream);
}
int regex_to_fso_stream_nocase(const char* text, FILE* stream) {
  return write_compiled(regex_to_fsobject_nocase(text, nullptr, nullptr, nullptr), stream);
}

// Returns the parser's result without compiling anything. A context is required here, and its
// grammar is kept for later calls.
int check_regex_syntax(const char* text, regex_context* context) {
  if (text == nullptr || context == nullptr) return 0;
  ty* g = regex_grammar_regex_context(context);
  if (g == nullptr) return 0;
  // No tree is passed, and the actions return at once when their user data is null, so no nodes
  // are built.
  return parse_str_ty(nullptr, text, g, context->parse_context);
}

// Compiles each non-empty line of a file as a pattern and returns the union of all of them, owned
// by the caller. One bad line makes the whole result null. A file without any pattern gives null
// too, but raises no error here.
FSOBJECT* regex_file_to_fsobject(const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return nullptr;
  std::string dir(path);
  size_t slash = dir.rfind('/');
  // The folder of the pattern file: "p/list" gives "p", "/list" gives "/" and "list" gives ".".
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  FSOBJECT* result = nullptr;
  uint32_t unions = 0;
  // One context for the whole file: its grammar is built once.
  owner_ptr<regex_context, free_regex_context> context(new_regex_context());
  std::string line;
  // An int, so that EOF stays distinct from byte 255.
  int ch;
  bool failed = false;
  auto flush_line = [&]() {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // After a failure the remaining lines are still read but no longer compiled, so only the first
    // bad pattern is reported.
    if (line.empty() || failed) return;
    owner_ptr<regex_options, free_regex_options> o(new_regex_options());
    // Included files are looked up relative to the folder of the pattern file.
    set_include_dir_regex_options(o.get(), dir.c_str());
    FSOBJECT* f = regex_to_fsobject(line.c_str(), nullptr, o.get(), context.get());
    if (f == nullptr) {
      P_THROWF(MV_ERROR, "regex error: %s", line.c_str());
      failed = true;
      return;
    }
    if (result == nullptr) {
      result = f;
      return;
    }
    // Repeated unions let the automaton grow, so it is minimised and trimmed after every 100 of
    // them. The first pattern needs no union, so this first happens when the 102nd arrives. If
    // trimming gives null, the minimised automaton is kept.
    if (unions == 100) {
      gmnm_fso(result, 1, nullptr, nullptr, nullptr);
      FSOBJECT* t = trim_fso(result, 0);
      if (t != nullptr) {
        free_fso(result);
        result = t;
      }
      unions = 0;
    }
    // The union is a new automaton, so both inputs are freed; if it is null, `result` becomes null
    // as well and no freed pointer is left behind.
    FSOBJECT* u = unify_fso(result, f);
    free_fso(f);
    free_fso(result);
    result = u;
    if (u == nullptr) failed = true;
    ++unions;
  };
  while ((ch = std::fgetc(in)) != EOF) {
    if (ch == '\n') {
      flush_line();
      line.clear();
    } else {
      line += static_cast<char>(ch);
    }
  }
  // Handles a last line that has no newline; after a final newline the line is empty and nothing
  // happens.
  flush_line();
  fclose_file(in);
  if (failed) {
    free_fso(result);
    return nullptr;
  }
  return result;
}
