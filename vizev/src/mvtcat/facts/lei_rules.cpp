// Lei rules: grammar, compilation, matching and the rule pass.
#include "mvtcat/facts/lei_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "mvdt/alph_o.h"
#include "mvdt/named_tree.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvltk/tlex.h"
#include "mvltk/ty.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/facts/tei_build.h"
#include "mvtcat/facts/tei_graph.h"

namespace {

constexpr const char* kLexer =
    "[0,/[^\\/ ]+/,\"INPUT\",1]\n[0,/[ ]+/,\"__ignore\",0]\n[1,\"/\",\"__ignore\",2]\n"
    "[2,\"/\",\"__ignore\",4]\n[2,/[^\\/]+/,\"OUTPUT\",3]\n[3,\"/\",\"__ignore\",4]\n"
    "[4,/[^\\/]+/,\"OPERATOR\",5]\n[4,\"/\",\"__ignore\",6]\n[5,\"/\",\"__ignore\",6]\n"
    "[6,/[0-9]+/,\"WEIGHT\",0]\n[6,/[ ]+/,\"__ignore\",0]\n[6,\"/\",\"__ignore\",0]\n";

constexpr const char* kGrammar =
    "#ROOT ::= lei_rule\nlei_rule ::= rule_elt lei_rule {close_lei_rule}\n"
    "lei_rule ::= rule_elt {close_lei_rule}\n"
    "rule_elt ::= INPUT OUTPUT OPERATOR WEIGHT {add_elt_4_lei_rule}\n"
    "rule_elt ::= INPUT OPERATOR WEIGHT {add_elt_3_lei_rule}\n"
    "rule_elt ::= INPUT OPERATOR {add_elt_2_a_lei_rule}\n"
    "rule_elt ::= INPUT {add_elt_1_lei_rule}\n"
    "rule_elt ::= INPUT WEIGHT {add_elt_2_b_lei_rule}\n";

constexpr const char* kOperatorNames[] = {"ADD",   "[ADD",  "ADD]",     "ADDW",
                                          "[ADDW", "ADDW]", "ADD_FACTI"};

using string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using data_own = std::unique_ptr<lei_data, release_fn<free_lei_data>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

const char* text_of(void* token) {
  return token == nullptr ? "" : terminal_text_ty(static_cast<const tlex_token*>(token));
}

int32_t weight_of(void* token) {
  return static_cast<int32_t>(std::strtol(text_of(token), nullptr, 10));
}

void* add_elt_4(void* table, void** a, ty_lri*) {
  add_lei_rule_element(static_cast<lei_rule_table*>(table), text_of(a[0]), text_of(a[1]),
                       lei_operator_code(text_of(a[2])), weight_of(a[3]));
  return table;
}
void* add_elt_3(void* table, void** a, ty_lri*) {
  add_lei_rule_element(static_cast<lei_rule_table*>(table), text_of(a[0]), "",
                       lei_operator_code(text_of(a[1])), weight_of(a[2]));
  return table;
}
void* add_elt_2_a(void* table, void** a, ty_lri*) {
  add_lei_rule_element(static_cast<lei_rule_table*>(table), text_of(a[0]), "",
                       lei_operator_code(text_of(a[1])), 0);
  return table;
}
void* add_elt_2_b(void* table, void** a, ty_lri*) {
  add_lei_rule_element(static_cast<lei_rule_table*>(table), text_of(a[0]), "", 0, weight_of(a[1]));
  return table;
}
void* add_elt_1(void* table, void** a, ty_lri*) {
  add_lei_rule_element(static_cast<lei_rule_table*>(table), text_of(a[0]), "", 0, 0);
  return table;
}
void* close_rule(void* table, void**, ty_lri*) {
  static_cast<lei_rule_table*>(table)->rule_open = 0;
  return table;
}
void accept_rule(void*, void**) {}

}  // namespace

named_node* lei_rule_element_node(named_tree* tree, void* const* symbols) {
  named_node* node = tree != nullptr ? new_named_tree_node(tree) : nullptr;
  if (node == nullptr || symbols == nullptr) return node;
  const char* names[] = {"INPUT", "OUTPUT", "OPERATOR", "WEIGHT"};
  for (int i = 0; i < 4; ++i) set_attribute_named_tree_node(node, names[i], text_of(symbols[i]));
  return node;
}

namespace {

std::string label_text(alph_o* a, uint32_t label) {
  string_own t(new_d_string(16));
  if (a == nullptr || t == nullptr || label == MV_NONE ||
      string_of_id_alph_o(a, t.get(), label) == MV_NONE)
    return std::string();
  return get_d_string(t.get());
}

// The target of the trie's transition on label, or 100000000.
uint32_t trie_step(FSOBJECT* f, fso_trans_guard& cur, uint32_t state, uint32_t label) {
  uint32_t l = 0;
  for (fso_trans_buf* t = f->firstTransX(f, cur.get(), state); t != nullptr;
       t = f->nextTransX(f, cur.get())) {
    f->labelsX(f, &l, t);
    if (l == label) return f->arrStateX(f, t);
  }
  return MV_NONE;
}

tei_item* add_item(tei* s, uint32_t label, int32_t weight, uint32_t first, uint32_t end) {
  tei_item* it = new_item_tei(s);
  if (it == nullptr) return nullptr;
  it->label = label;
  it->weight = weight;
  set_span_tei_item(it, first, end);
  add_item_tei(s, it);
  return it;
}

// The label of the data's alphabet carried into the state's alphabet.
uint32_t state_label(tei* s, const lei_data* d, uint32_t label) {
  if (label == MV_NONE || s->alphabet == nullptr) return MV_NONE;
  const std::string t = label_text(get_alphabet_lei_data(d), label);
  return find_or_add_alph_o(s->alphabet, t.c_str());
}

// Applies the element at index e of the match (the first with an operator
// from `from` on). Returns after the element's action.
void apply_match(tei* s, const lei_data* d, const lei_rule_matches* list, uint32_t m) {
  const uint32_t rule = list->rule[m];
  const uint32_t first = d->rule_first[rule];
  const uint32_t n = d->rule_count[rule];
  const auto& items = list->items[m];
  uint32_t e = 0;
  while (e < n && d->elt_operator[first + e] == LEI_OP_NONE) ++e;
  while (e < n) {
    const uint32_t x = first + e;
    const uint32_t op = d->elt_operator[x];
    tei_item* b = get_item_tei(s, items[e]);
    const int32_t w = static_cast<int32_t>(d->elt_weight[x]);
    switch (op) {
      case LEI_OP_ADD:
        if (b != nullptr) {
          tei_item* it =
              add_item(s, state_label(s, d, d->elt_output[x]), w, b->span->first, b->span->end);
          if (it != nullptr) add_relation_tei(s, TREL_DEP, b->number, it->number);
        }
        return;
      case LEI_OP_OPEN_ADD: {
        uint32_t close = e;
        while (close < n && d->elt_operator[first + close] != LEI_OP_CLOSE_ADD) ++close;
        if (close == n) return;  // an open range adds nothing
        const tei_item* a = get_item_tei(s, items[e]);
        const tei_item* z = get_item_tei(s, items[close]);
        if (a == nullptr || z == nullptr) return;
        tei_item* it =
            add_item(s, state_label(s, d, d->elt_output[x]), w, a->span->first, z->span->end);
        if (it == nullptr) return;
        for (uint32_t k = e; k <= close; ++k)
          if (items[k] != MV_NONE) add_relation_tei(s, TREL_DEP, items[k], it->number);
        return;
      }
      case LEI_OP_ADDW:
        if (b != nullptr) b->weight += w;
        ++e;
        while (e < n && d->elt_operator[first + e] == LEI_OP_NONE) ++e;
        continue;
      case LEI_OP_OPEN_ADDW:
        for (uint32_t k = e; k < n; ++k) {
          tei_item* it = get_item_tei(s, items[k]);
          if (it != nullptr) it->weight += static_cast<int32_t>(d->elt_weight[first + k]);
          if (d->elt_operator[first + k] == LEI_OP_CLOSE_ADDW) break;
        }
        return;
      default:
        return;
    }
  }
}

// States reachable from 0 in topological order.
std::vector<uint32_t> topological_order(const tei_graph* g) {
  std::vector<uint32_t> indegree(g->nb_states, 0);
  std::vector<uint8_t> reached(g->nb_states, 0);
  std::vector<uint32_t> stack;
  if (g->nb_states == 0) return {};
  reached[0] = 1;
  stack.push_back(0);
  while (!stack.empty()) {
    const uint32_t s = stack.back();
    stack.pop_back();
    for (uint32_t a = g->first_arc[s]; a != MV_NONE; a = g->arcs[size_t{a} + 2]) {
      const uint32_t t = g->arcs[size_t{a} + 3];
      ++indegree[t];
      if (!reached[t]) {
        reached[t] = 1;
        stack.push_back(t);
      }
    }
  }
  std::vector<uint32_t> order;
  stack.push_back(0);
  while (!stack.empty()) {
    const uint32_t s = stack.back();
    stack.pop_back();
    order.push_back(s);
    for (uint32_t a = g->first_arc[s]; a != MV_NONE; a = g->arcs[size_t{a} + 2]) {
      const uint32_t t = g->arcs[size_t{a} + 3];
      if (--indegree[t] == 0) stack.push_back(t);
    }
  }
  return order;
}

}  // namespace

// ---- operators ----

uint32_t lei_operator_code(const char* text) {
  for (uint32_t i = 0; i < 7; ++i)
    if (std::strcmp(text, kOperatorNames[i]) == 0) return i + 1;
  return std::strcmp(text, "[ADDW]") == 0 ? LEI_OP_ADDW : LEI_OP_NONE;
}

int lei_operator_name(d_string* out, uint32_t code) {
  if (code < 1 || code > 7) return 0;
  copy_d_string(out, kOperatorNames[code - 1]);
  return 1;
}

// ---- parser and table ----

lei_rule_parser* new_lei_rule_parser() {
  std::unique_ptr<lei_rule_parser, free_fn<free_lei_rule_parser>> p(new (std::nothrow)
                                                                        lei_rule_parser);
  if (p == nullptr) return nullptr;
  p->context = new_regex_context();
  if (p->context == nullptr) return nullptr;
  p->lexer = tlex_from_lexer_text(kLexer, p->context);
  if (p->lexer == nullptr) return nullptr;
  p->grammar = ty_from_grammar_text(kGrammar, p->lexer, p->context);
  if (p->grammar == nullptr) return nullptr;
  const char* names[] = {"add_elt_4_lei_rule",   "add_elt_3_lei_rule", "add_elt_2_a_lei_rule",
                         "add_elt_2_b_lei_rule", "add_elt_1_lei_rule", "close_lei_rule"};
  const ty_callback functions[] = {add_elt_4,   add_elt_3, add_elt_2_a,
                                   add_elt_2_b, add_elt_1, close_rule};
  bind_callbacks_ty(p->grammar, 6, names, functions);
  if (!set_accept_callback_ty(p->grammar, accept_rule)) return nullptr;
  p->run = new_ty_context();
  if (p->run == nullptr) return nullptr;
  return p.release();
}

void free_lei_rule_parser(lei_rule_parser* p) {
  if (p == nullptr) return;
  if (p->run != nullptr) free_ty_context(p->run, 0);
  if (p->grammar != nullptr) free_ty(p->grammar, 0);
  if (p->lexer != nullptr) free_tlex(p->lexer, 0);
  if (p->context != nullptr) free_regex_context(p->context, 0);
  delete p;
}

int parse_lei_rule_line(lei_rule_parser* p, lei_rule_table* t, const char* line) {
  const size_t rules = t->rules.size();
  const size_t last = rules == 0 ? 0 : t->rules.back().size();
  const int open = t->rule_open;
  if (parse_str_ty(t, line, p->grammar, p->run)) return 1;
  // Elements reduced before the error are taken back.
  t->rules.resize(rules);
  if (rules != 0) t->rules.back().resize(last);
  t->rule_open = open;
  return 0;
}

lei_rule_table* new_lei_rule_table() { return new (std::nothrow) lei_rule_table; }

void free_lei_rule_table(lei_rule_table* t, int32_t owner) {
  if (t == nullptr || !ref_release_owned(t->refcount, t->owner, owner)) return;
  delete t;
}

void add_lei_rule_element(lei_rule_table* t, const char* input, const char* output, uint32_t op,
                          int32_t weight) {
  if (!t->rule_open || t->rules.empty()) {
    t->rules.emplace_back();
    t->rule_open = 1;
  }
  t->rules.back().push_back({input, output, op, weight});
}

// ---- compilation ----

lei_data* compile_lei_rules(const lei_rule_table* table) {
  data_own d(new_lei_data());
  ALP_DIC_D143* dic = new_alp_dic_d143(1000);
  alph_o* a = dic != nullptr ? alp_dic_d143_as_alph_o(dic) : nullptr;
  if (d == nullptr || a == nullptr) return nullptr;
  ref_take(a->refcount);
  d->alphabet = a;
  fso_own trie(new_fso_of_alphabets(1, &a, 1));
  if (trie == nullptr) return nullptr;
  FSOBJECT* f = trie.get();
  f->addState(f);
  fso_trans_guard cur(f);
  auto label = [a](const std::string& text) {
    return text.empty() ? MV_NONE : find_or_add_alph_o(a, text.c_str());
  };
  for (uint32_t i = 0; i < table->rules.size(); ++i) {
    const auto& rule = table->rules[i];
    d->rule_first.push_back(static_cast<uint32_t>(d->elt_input.size()));
    d->rule_count.push_back(static_cast<uint32_t>(rule.size()));
    uint32_t state = 0;
    for (const lei_rule_element& e : rule) {
      const uint32_t in = label(e.input);
      d->elt_input.push_back(in);
      d->elt_output.push_back(label(e.output));
      d->elt_operator.push_back(e.op);
      d->elt_weight.push_back(static_cast<uint32_t>(e.weight));
      uint32_t next = trie_step(f, cur, state, in);
      if (next == MV_NONE) {
        next = f->addState(f) - 1;
        f->addTrans(f, state, &in, next);
      }
      state = next;
    }
    d->elt_input.push_back(MV_END);
    d->elt_output.push_back(0);
    d->elt_operator.push_back(0);
    d->elt_weight.push_back(0);
    f->setStateType(f, state, i + 1);
  }
  d->nb_rules = static_cast<uint32_t>(table->rules.size());
  d->rule_fso = trie.release();
  return d.release();
}

lei_data* load_lei_rules_data(const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return new_lei_data();
  }
  std::unique_ptr<lei_rule_parser, free_fn<free_lei_rule_parser>> p(new_lei_rule_parser());
  std::unique_ptr<lei_rule_table, release_fn<free_lei_rule_table>> t(new_lei_rule_table());
  std::string line;
  for (int c = std::fgetc(in);; c = std::fgetc(in)) {
    if (c == '\n' || c == EOF) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && p != nullptr && t != nullptr)
        parse_lei_rule_line(p.get(), t.get(), line.c_str());
      line.clear();
      if (c == EOF) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  fclose_file(in);
  if (t == nullptr) return nullptr;
  return compile_lei_rules(t.get());
}

void fprint_lei_rules(FILE* s, const lei_data* d) {
  std::fprintf(s, "LEI_GRAM: %d RULES\n", static_cast<int>(d->nb_rules));
  string_own op(new_d_string(8));
  for (uint32_t i = 0; i < d->nb_rules; ++i) {
    for (uint32_t e = 0; e < d->rule_count[i]; ++e) {
      const uint32_t x = d->rule_first[i] + e;
      clear_d_string(op.get());
      lei_operator_name(op.get(), d->elt_operator[x]);
      std::fprintf(s, " %s/%s/%s/%d", label_text(d->alphabet, d->elt_input[x]).c_str(),
                   label_text(d->alphabet, d->elt_output[x]).c_str(), get_d_string(op.get()),
                   static_cast<int32_t>(d->elt_weight[x]));
    }
    std::fputs("\n", s);
  }
}

void print_lei_rules(const lei_data* d) { fprint_lei_rules(stdout, d); }

// ---- matches ----

lei_rule_matches* new_lei_rule_matches() { return new (std::nothrow) lei_rule_matches; }

void free_lei_rule_matches(lei_rule_matches* l, int32_t owner) {
  if (l == nullptr || !ref_release_owned(l->refcount, l->owner, owner)) return;
  delete l;
}

void clear_lei_rule_matches(lei_rule_matches* l) { l->count = 0; }
void clear_seen_lei_rule_matches(lei_rule_matches* l) { l->seen.clear(); }

uint32_t add_lei_rule_match(lei_rule_matches* l, uint32_t rule, uint32_t length) {
  const uint32_t m = l->count++;
  if (l->rule.size() < l->count) {
    l->rule.resize(l->count);
    l->length.resize(l->count);
    l->items.resize(l->count);
  }
  l->rule[m] = rule;
  l->length[m] = length;
  l->items[m].assign(length, MV_NONE);
  l->key.assign({rule, MV_END});
  return m;
}

int get_lei_rule_match(uint32_t* length, uint32_t* rule, uint32_t m, const lei_rule_matches* l) {
  if (m >= l->count) return 0;
  *length = l->length[m];
  *rule = l->rule[m];
  return 1;
}

uint32_t get_lei_rule_match_item(uint32_t m, uint32_t e, const lei_rule_matches* l) {
  return m < l->count && e < l->items[m].size() ? l->items[m][e] : MV_NONE;
}

void set_lei_rule_match_item(lei_rule_matches* l, uint32_t m, uint32_t e, uint32_t item) {
  if (m >= l->count || e >= l->items[m].size()) return;
  l->items[m][e] = item;
  l->key.resize(std::max<size_t>(l->key.size(), size_t{e} + 3), MV_END);
  l->key[size_t{e} + 1] = item;
  l->key.back() = MV_END;
}

int drop_seen_lei_rule_match(lei_rule_matches* l) {
  if (l->count == 0) return 0;
  if (l->seen.insert(l->key).second) return 1;
  --l->count;
  return 0;
}

uint32_t match_lei_rules(lei_rule_matches* l, tei* s, const lei_data* d, lei_context*) {
  clear_lei_rule_matches(l);
  if (d->rule_fso == nullptr || s->alphabet == nullptr) return 0;
  FSOBJECT* f = d->rule_fso;
  alph_o* rules_alphabet = get_alphabet_lei_data(d);
  fso_trans_guard cur(f);
  struct node {
    uint32_t state, rule_state, depth, item, parent;
  };
  const tei_graph* g = s->graph;
  for (uint32_t start = 0; start < s->nb_tokens && start < g->nb_states; ++start) {
    std::vector<node> tree{{start, 0, 0, MV_NONE, MV_NONE}};
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
      const node n = tree[stack.back()];
      const uint32_t at = stack.back();
      stack.pop_back();
      const uint32_t v = f->stateType(f, n.rule_state);
      if (v != 0 && n.depth > 0 && v - 1 < d->nb_rules && d->rule_count[v - 1] == n.depth) {
        const uint32_t m = add_lei_rule_match(l, v - 1, n.depth);
        for (uint32_t k = at; tree[k].depth > 0; k = tree[k].parent)
          set_lei_rule_match_item(l, m, tree[k].depth - 1, tree[k].item);
        drop_seen_lei_rule_match(l);
      }
      for (uint32_t a = g->first_arc[n.state]; a != MV_NONE; a = g->arcs[size_t{a} + 2]) {
        // Labels of the graph are read through their texts into the rules'
        // alphabet.
        const std::string text = label_text(s->alphabet, g->arcs[size_t{a} + 4]);
        const uint32_t label =
            rules_alphabet != nullptr ? find_alph_o(rules_alphabet, text.c_str()) : MV_NONE;
        if (label == MV_NONE) continue;
        const uint32_t next = trie_step(f, cur, n.rule_state, label);
        if (next == MV_NONE) continue;
        tree.push_back({g->arcs[size_t{a} + 3], next, n.depth + 1, g->arcs[size_t{a} + 5], at});
        stack.push_back(static_cast<uint32_t>(tree.size() - 1));
      }
    }
  }
  return l->count;
}

void fprint_lei_rule_match(FILE* out, uint32_t m, const lei_rule_matches* l, const tei*,
                           const lei_data* d) {
  if (m >= l->count) return;
  const uint32_t rule = l->rule[m];
  std::fprintf(out, "RULE %d MATCHED:\n", static_cast<int>(rule));
  static const char* const kOps[] = {"[ADD]/", "[ADD/", "ADD]/", "[ADDW]/", "[ADDW/", "ADDW]/"};
  for (uint32_t e = 0; e < d->rule_count[rule]; ++e) {
    const uint32_t x = d->rule_first[rule] + e;
    for (uint32_t lab : {d->elt_input[x], d->elt_output[x]}) {
      const std::string t = label_text(d->alphabet, lab);
      std::fprintf(out, "%s/", t.c_str());
    }
    const uint32_t op = d->elt_operator[x];
    std::fputs(op >= 1 && op <= 6 ? kOps[op - 1] : "/", out);
    if (d->elt_weight[x] != 0)
      std::fprintf(out, "%d ", static_cast<int32_t>(d->elt_weight[x]));
    else
      std::fputs(" ", out);
  }
  std::fputs("\n", out);
}

uint32_t apply_lei_rules(tei* s, const lei_data* d, lei_context* c) {
  lei_rule_matches* l = c->rule_matches;
  uint32_t applied = 0;
  for (uint32_t pass = 0; pass < LEI_RULE_MAX_PASSES; ++pass) {
    if (match_lei_rules(l, s, d, c) == 0) break;
    for (uint32_t m = 0; m < l->count; ++m) {
      to_diag([&](FILE* f) { fprint_lei_rule_match(f, m, l, s, d); });
      apply_match(s, d, l, m);
      ++applied;
    }
  }
  return applied;
}

uint32_t best_path_tei(std::vector<uint32_t>* items, const tei* s) {
  items->clear();
  const tei_graph* g = s->graph;
  const std::vector<uint32_t> order = topological_order(g);
  if (order.empty()) return 0;
  std::vector<int64_t> score(g->nb_states, 0);
  std::vector<uint8_t> scored(g->nb_states, 0);
  std::vector<uint32_t> via(g->nb_states, MV_NONE);  // arc
  scored[0] = 1;
  for (uint32_t st : order) {
    if (!scored[st]) continue;
    for (uint32_t a = g->first_arc[st]; a != MV_NONE; a = g->arcs[size_t{a} + 2]) {
      const uint32_t t = g->arcs[size_t{a} + 3];
      const tei_item* it = get_item_tei(s, g->arcs[size_t{a} + 5]);
      const int64_t cand = score[st] + (it != nullptr ? it->weight : 0);
      if (!scored[t] || cand > score[t]) {
        scored[t] = 1;
        score[t] = cand;
        via[t] = a;
      }
    }
  }
  for (uint32_t st = order.back(); st != 0 && via[st] != MV_NONE; st = g->arcs[size_t{via[st]}]) {
    items->push_back(g->arcs[size_t{via[st]} + 5]);
    if (items->size() > g->nb_states) break;  // a cycle cannot occur; stay safe
  }
  std::reverse(items->begin(), items->end());
  return static_cast<uint32_t>(items->size());
}

void remove_exclusive_alternatives_tei(tei* s, const std::vector<uint8_t>& on_path) {
  const size_t n = std::min(s->items.size(), on_path.size());
  for (const tei_relation& r : s->relations) {
    if (r.type != TREL_POS_ALT || r.source >= n || r.target >= n) continue;
    if (on_path[r.source] && !on_path[r.target]) remove_item_tei(s, r.target);
    if (on_path[r.target] && !on_path[r.source]) remove_item_tei(s, r.source);
  }
}

void remove_unreached_items_tei(tei* s, const std::vector<uint8_t>& on_path) {
  const size_t n = s->items.size();
  std::vector<uint8_t> back(n, 0), fwd(n, 0);
  for (size_t i = 0; i < n && i < on_path.size(); ++i) back[i] = fwd[i] = on_path[i];
  for (bool changed = true; changed;) {
    changed = false;
    for (const tei_relation& r : s->relations) {
      if (r.type == TREL_POS_ALT || r.source >= n || r.target >= n) continue;
      if (!s->items[r.source]->active || !s->items[r.target]->active) continue;
      if (back[r.target] && !back[r.source]) back[r.source] = 1, changed = true;
      if (fwd[r.source] && !fwd[r.target]) fwd[r.target] = 1, changed = true;
    }
  }
  for (uint32_t i = 0; i < n; ++i)
    if (!back[i] && !fwd[i]) remove_item_tei(s, i);
}

void prune_tei_best_path(tei* s) {
  std::vector<uint32_t> path;
  best_path_tei(&path, s);
  std::vector<uint8_t> on(s->items.size(), 0);
  for (uint32_t i : path)
    if (i < on.size()) on[i] = 1;
  remove_exclusive_alternatives_tei(s, on);
  remove_unreached_items_tei(s, on);
}

int run_lei_rules(tei* s, const lei_data* d, lei_context* c) {
  reset_tei(s);
  // Item numbers start again with the sentence: earlier matches say
  // nothing about this one.
  clear_seen_lei_rule_matches(c->rule_matches);
  build_tei_from_mdic(s, d, c);
  to_diag([&](FILE* f) { fprint_tei(f, s); });
  apply_lei_rules(s, d, c);
  prune_tei_best_path(s);
  s->pos_labels.assign(s->nb_tokens, MV_NONE);
  s->root_labels.assign(s->nb_tokens, MV_NONE);
  for (uint32_t t = 0; t < s->nb_tokens && t < s->token_items.size(); ++t) {
    for (const tei_relation& r : s->relations) {
      if (r.source != s->token_items[t] || r.type != TREL_POS) continue;
      const tei_item* pos = get_item_tei(s, r.target);
      if (pos == nullptr || !pos->active) continue;
      s->pos_labels[t] = pos->label;
      for (const tei_relation& q : s->relations)
        if (q.target == pos->number && q.type == TREL_ROOT_POS) {
          const tei_item* root = get_item_tei(s, q.source);
          if (root != nullptr) s->root_labels[t] = root->label;
        }
      break;
    }
  }
  s->rule_pass = 1;
  return 1;
}

int get_token_analysis_tei(d_string* root, d_string* tag, uint32_t token, const tei* s) {
  if (!s->rule_pass || token >= s->pos_labels.size()) return 0;
  std::string r = label_text(s->alphabet, s->root_labels[token]);
  if (r.compare(0, 2, "r_") == 0) r.erase(0, 2);
  copy_d_string(root, r.c_str());
  copy_d_string(tag, label_text(s->alphabet, s->pos_labels[token]).c_str());
  return 1;
}

void fprint_token_analyses_tei(FILE* f, const tei* s) {
  string_own root(new_d_string(16)), tag(new_d_string(16)), text(new_d_string(16));
  for (uint32_t t = 0; t < s->nb_tokens; ++t) {
    uint32_t first = 0, last = 0;
    get_token_tei(&first, &last, text.get(), t, s);
    std::fprintf(f, "[%d,%d] /%s/:", static_cast<int>(first), static_cast<int>(last),
                 get_d_string(text.get()));
    if (get_token_analysis_tei(root.get(), tag.get(), t, s))
      std::fprintf(f, " %s %s\n", get_d_string(root.get()), get_d_string(tag.get()));
    else
      std::fputs("\n", f);
  }
}
