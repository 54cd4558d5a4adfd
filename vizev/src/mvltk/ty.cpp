/*
 * Turns grammar rules into canonical LR(1) tables and parses text with them. A ty_builder collects
 * symbols and rules; build_lr_tables_ty_builder derives the states, make_ty_lri stores them as a
 * two-band automaton, and index_table_ty_lri flattens that into sorted rows for action_ty_lri.
 * Once a lexer is set, its name table is also the grammar's symbol table, so token ids and symbol
 * ids are the same numbers. parse_str_ty_lri pulls tokens from the lexer, keeps its stacks in a
 * ty_context and calls the rule callbacks on reductions. A thread-local pointer tells
 * abort_parse_ty which run it belongs to.
 */
#include "mvltk/ty.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>

#include "mvdt/alph_o.h"
#include "mvdt/hash_string.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvltk/ltk_ref.h"
#include "mvltk/tlex.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// The process-wide switch of set_lr_debug_ty.
std::atomic<int> lr_debug{0};

}  // namespace

// Collects what print writes in a memory stream and sends it as one diagnostic. The buffer address
// is read only after the close, since open_memstream sets it on flush or close, and the buffer
// must be freed here whether or not the message went out. If no stream can be opened, print is not
// called.
void to_diag(const std::function<void(FILE*)>& print) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  if (f == nullptr) return;
  print(f);
  if (fclose_file(f) == 0 && text != nullptr) p_diag("%s", text);
  std::free(text);
}

// build_lr_tables_ty_builder reads the switch once per state, so setting it from another thread
// can start the listing in the middle of a build.
void set_lr_debug_ty() { lr_debug.store(1, std::memory_order_relaxed); }

void display_ty_builder(const ty_builder* builder) {
  to_diag([&](FILE* f) { print_ty_builder(f, builder); });
}

namespace {

// Dereferences b->symbols, so a symbol table must be in place first, through reset_ty_builder or
// set_lexer_ty_builder. A new id starts as a terminal and turns nonterminal when
// set_rule_head_ty_builder sees it as a head, so a name may be used in a body before the rule that
// defines it.
uint32_t symbol_id(ty_builder* b, const char* name, bool* added) {
  uint32_t before = b->symbols->size(b->symbols);
  uint32_t id = find_or_add_alph_o(b->symbols, name);
  *added = id >= before;
  if (b->terminal.size() <= id) b->terminal.resize(id + 1, 1);
  if (b->nb_symbols <= id) b->nb_symbols = id + 1;
  return id;
}

void name_of(const ty_builder* b, uint32_t id, d_string* out) {
  clear_d_string(out);
  string_of_id_alph_o(b->symbols, out, id);
}

// Grows the rule list up to the index asked for. New rules start as pass-through, meaning the
// parser hands on the value of the first body symbol without a callback. The reference is good
// only until the list grows again.
ty_rule& rule_at(ty_builder* b, uint32_t rule) {
  while (b->rules.size() <= rule) {
    ty_rule r{};
    r.pass_through = 1;
    b->rules.push_back(r);
  }
  return b->rules[rule];
}

}  // namespace

// ---- builder ----

ty_builder* new_ty_builder() { return new ty_builder(); }

// Starts over with a private symbol table and no rules. The end marker keeps the default terminal
// mark, while the root name is made a nonterminal at once because it heads rule 0. A lexer or
// accept callback set earlier stays.
void reset_ty_builder(ty_builder* b) {
  if (b->symbols != nullptr) release_alph_o(b->symbols, 0);
  hash_string* table = new_hash_string(251, 1);
  enable_reverse_hash_string(table);
  b->symbols = new_alph_o_of_hash_string(table);
  hold_ltk(b->symbols);
  b->terminal.clear();
  b->nb_symbols = 0;
  bool added;
  b->end_id = symbol_id(b, "$$$", &added);
  b->root_id = symbol_id(b, "__ROOT", &added);
  b->terminal[b->root_id] = 0;
  b->rules.clear();
}

void free_ty_builder(ty_builder* b, int32_t owner) {
  if (!release_ltk(b, owner)) return;
  if (b->lexer != nullptr) free_tlex(b->lexer, 0);
  if (b->symbols != nullptr) release_alph_o(b->symbols, 0);
  delete b;
}

// Replaces the symbol table by the lexer's names, which lets the parser look up tok->token_id
// directly as a grammar symbol. Call it before adding rules: ids already stored in rules belong to
// the old table, and the nonterminal marks are reset here.
void set_lexer_ty_builder(ty_builder* b, tlex* lexer) {
  // The new reference is taken before the old one is dropped, so setting the same lexer again
  // cannot free it in between.
  ref_tlex(lexer);
  if (b->lexer != nullptr) free_tlex(b->lexer, 0);
  b->lexer = lexer;
  if (b->symbols != nullptr) release_alph_o(b->symbols, 0);
  b->symbols = lexer->names;
  hold_ltk(b->symbols);
  b->end_id = find_or_add_alph_o(b->symbols, "$$$");
  b->root_id = find_or_add_alph_o(b->symbols, "__ROOT");
  b->nb_symbols = b->symbols->size(b->symbols);
  b->terminal.assign(b->nb_symbols, 1);
  // "__ROOT" is the head of rule 0; it becomes a nonterminal with it.
  b->terminal[b->root_id] = 0;
}

// Creates rule 0, root name -> name, which the table construction takes as its start. It has no
// effect once a rule exists, so it must come before the other rule setters.
void set_root_ty_builder(ty_builder* b, const char* name) {
  if (!b->rules.empty()) return;
  ty_rule r{};
  r.head = b->root_id;
  bool added;
  r.body.push_back(symbol_id(b, name, &added));
  r.pass_through = 1;
  b->rules.push_back(r);
}

void set_rule_head_ty_builder(ty_builder* b, uint32_t rule, const char* name) {
  bool added;
  uint32_t id = symbol_id(b, name, &added);
  b->terminal[id] = 0;
  rule_at(b, rule).head = id;
}

// Positions count from 1 and position 0 is ignored. Setting position 3 on an empty body gives
// three entries, the first two holding id 0 until they are set.
void set_rule_symbol_ty_builder(ty_builder* b, uint32_t rule, uint32_t position, const char* name) {
  if (position == 0) return;
  bool added;
  uint32_t id = symbol_id(b, name, &added);
  ty_rule& r = rule_at(b, rule);
  if (r.body.size() < position) r.body.resize(position, 0);
  r.body[position - 1] = id;
}

// Clearing pass_through is what makes the parser call the function. A null name keeps the name
// already stored.
void set_rule_callback_ty_builder(ty_builder* b, uint32_t rule, ty_callback function,
                                  const char* name) {
  ty_rule& r = rule_at(b, rule);
  r.callback = function;
  if (name != nullptr) r.callback_name = name;
  r.pass_through = 0;
}

// Records a name to be bound later by bind_callbacks_ty or map_callback_to_name_ty_lri. A null
// name is stored as empty, which bind_callbacks_ty skips, but the rule still stops being
// pass-through.
void set_rule_callback_name_ty_builder(ty_builder* b, uint32_t rule, const char* name) {
  ty_rule& r = rule_at(b, rule);
  r.callback_name = name != nullptr ? name : "";
  r.pass_through = 0;
}

void set_accept_callback_ty_builder(ty_builder* b, ty_accept_callback function) {
  b->accept = function;
}

// Appends at the next free index, so the order of calls is the rule numbering. That numbering
// matters: among competing reductions, the lower rule wins. A null callback leaves the rule
// pass-through.
void add_rule_ty_builder(ty_builder* b, const char* head, const std::vector<std::string>& terms,
                         const char* callback) {
  uint32_t rule = static_cast<uint32_t>(b->rules.size());
  set_rule_head_ty_builder(b, rule, head);
  for (size_t i = 0; i < terms.size(); ++i)
    set_rule_symbol_ty_builder(b, rule, static_cast<uint32_t>(i + 1), terms[i].c_str());
  if (callback != nullptr) set_rule_callback_name_ty_builder(b, rule, callback);
}

void print_ty_builder(FILE* stream, const ty_builder* b) {
  d_string* s = new_d_string(64);
  std::fprintf(stream, "LRI BUILDER\n");
  std::fprintf(stream, "%d SYMBOLS (1:term,0:non term):", static_cast<int>(b->nb_symbols));
  for (uint32_t i = 0; i < b->nb_symbols; ++i) {
    name_of(b, i, s);
    std::fprintf(stream, "%s(%d) ", get_d_string(s), i < b->terminal.size() ? b->terminal[i] : 1);
  }
  std::fprintf(stream, "\nBUILDER: %d \n", static_cast<int>(b->rules.size()));
  for (size_t r = 0; r < b->rules.size(); ++r) {
    name_of(b, b->rules[r].head, s);
    std::fprintf(stream, "[%d] %s ->", static_cast<int>(r), get_d_string(s));
    for (uint32_t x : b->rules[r].body) {
      name_of(b, x, s);
      std::fprintf(stream, "%s ", get_d_string(s));
    }
    std::fprintf(stream, "\n");
  }
  free_d_string(s);
}

// ---- LR(1) construction ----

namespace {

// Scratch data of one table construction. An item is three numbers in a row: rule, dot and
// lookahead, where dot d means that the first d body symbols have been recognised.
struct lr_work {
  ty_builder* b;
  std::vector<std::vector<uint32_t>> rules_of_head;
  std::vector<std::vector<uint32_t>> first;  // terminals, by symbol
  // Keyed by the closed and sorted item list, lookaheads included, so two states that differ in a
  // single lookahead stay separate.
  std::map<std::vector<uint32_t>, uint32_t> state_of;

  bool is_terminal(uint32_t s) const { return s >= b->terminal.size() || b->terminal[s] != 0; }

  // Repeats over the rules until nothing is added. Only the first body symbol counts, since no
  // symbol is taken to derive the empty string. With E -> E + T, E -> T, T -> id in this order,
  // pass 1 gives T {id}, pass 2 gives E {id}, and pass 3 changes nothing and ends the loop.
  void compute_first() {
    uint32_t n = b->nb_symbols;
    first.assign(n, {});
    std::vector<std::unordered_set<uint32_t>> seen(n);
    bool changed = true;
    while (changed) {
      changed = false;
      for (const ty_rule& r : b->rules) {
        if (r.body.empty()) continue;
        uint32_t x = r.body[0];
        if (is_terminal(x)) {
          if (seen[r.head].insert(x).second) {
            first[r.head].push_back(x);
            changed = true;
          }
        } else {
          for (size_t i = 0; i < first[x].size(); ++i) {
            uint32_t t = first[x][i];
            if (seen[r.head].insert(t).second) {
              first[r.head].push_back(t);
              changed = true;
            }
          }
        }
      }
    }
  }

  // Packs an item into one number for the duplicate check: rule 3, dot 1, lookahead 5 gives
  // 0x30100000005. Keys stay distinct while the dot is below 256 and the rule below 2^24.
  static uint64_t key(uint32_t r, uint32_t d, uint32_t a) {
    return (static_cast<uint64_t>(r) << 40) ^ (static_cast<uint64_t>(d) << 32) ^ a;
  }

  // items: flat triples. Closes and sorts in place.
  void closure(std::vector<uint32_t>* items) {
    std::unordered_set<uint64_t> present;
    for (size_t i = 0; i < items->size(); i += 3)
      present.insert(key((*items)[i], (*items)[i + 1], (*items)[i + 2]));
    // Items added by closure have their dot at 0; the set keeps recursive rules from adding the
    // same item forever.
    auto add = [&](uint32_t r, uint32_t a) {
      if (present.insert(key(r, 0, a)).second) {
        items->push_back(r);
        items->push_back(0);
        items->push_back(a);
      }
    };
    // The list is its own work queue, since items appended by add are reached by this same loop.
    // From root -> . E with the end marker, the rules of E enter with the end marker; then E -> .
    // E + T brings them in again with lookahead "+".
    for (size_t i = 0; i < items->size(); i += 3) {
      // Copied out rather than referenced, because add can reallocate the list.
      uint32_t r = (*items)[i], d = (*items)[i + 1], a = (*items)[i + 2];
      const std::vector<uint32_t>& body = b->rules[r].body;
      if (d >= body.size()) continue;
      uint32_t x = body[d];
      if (is_terminal(x)) continue;
      for (uint32_t j : rules_of_head[x]) {
        // When nothing follows x in the body, whatever may follow the whole rule may follow x, so
        // the item's own lookahead is passed down.
        if (d + 1 == body.size()) {
          add(j, a);
        } else {
          // Otherwise the lookaheads are the terminals that can begin the next symbol. Looking one
          // symbol ahead is enough because that symbol is never taken as empty.
          uint32_t y = body[d + 1];
          if (is_terminal(y)) {
            add(j, y);
          } else {
            for (size_t k = 0; k < first[y].size(); ++k) add(j, first[y][k]);
          }
        }
      }
    }
    // sort triples by (rule, dot, lookahead)
    size_t n = items->size() / 3;
    // A fixed order makes equal item sets compare equal in state_of, whatever order they were
    // found in.
    std::vector<std::array<uint32_t, 3>> t(n);
    for (size_t i = 0; i < n; ++i)
      t[i] = {(*items)[3 * i], (*items)[3 * i + 1], (*items)[3 * i + 2]};
    std::sort(t.begin(), t.end());
    for (size_t i = 0; i < n; ++i) {
      (*items)[3 * i] = t[i][0];
      (*items)[3 * i + 1] = t[i][1];
      (*items)[3 * i + 2] = t[i][2];
    }
  }

  // Returns the number of an existing state with the same items, or appends a new one. All
  // per-state lists grow together, so one index serves them all; the map keeps its own copy of the
  // items before they are moved away.
  uint32_t find_or_add(std::vector<uint32_t>&& items) {
    auto it = state_of.find(items);
    if (it != state_of.end()) return it->second;
    uint32_t id = static_cast<uint32_t>(b->items.size());
    state_of.emplace(items, id);
    b->items.push_back(std::move(items));
    b->shifts.emplace_back();
    b->gotos.emplace_back();
    b->reduces.emplace_back();
    b->accepting.push_back(0);
    return id;
  }
};

}  // namespace

// Computes items, shifts, gotos, reduces and accepting for each reachable state. Rule 0 must
// exist. Conflicts are not resolved here: a state may list a shift and a reduction for the same
// symbol, and index_table_ty_lri later chooses.
void build_lr_tables_ty_builder(ty_builder* b) {
  lr_work w;
  w.b = b;
  b->items.clear();
  b->shifts.clear();
  b->gotos.clear();
  b->reduces.clear();
  b->accepting.clear();
  if (b->terminal.size() < b->nb_symbols) b->terminal.resize(b->nb_symbols, 1);
  w.rules_of_head.assign(b->nb_symbols, {});
  for (size_t r = 0; r < b->rules.size(); ++r)
    w.rules_of_head[b->rules[r].head].push_back(static_cast<uint32_t>(r));
  w.compute_first();
  // The start item is rule 0 with the dot at 0 and the end marker as lookahead. It becomes state
  // 0, the state in which the parser begins.
  std::vector<uint32_t> start = {0, 0, b->end_id};
  w.closure(&start);
  w.find_or_add(std::move(start));
  std::vector<uint8_t> handled(b->nb_symbols, 0);
  std::vector<uint32_t> touched;
  for (uint32_t s = 0; s < b->items.size(); ++s) {
    // The closure of a state is complete when it is processed: the debug
    // listing of the state and its transitions follows its processing.
    for (uint32_t x : touched) handled[x] = 0;
    // Only the marks set for the previous state are cleared, which spares a sweep over all symbols
    // for each state.
    touched.clear();
    // The items of state s are indexed afresh on each access below, because find_or_add can
    // reallocate b->items. Their number does not change, so it can be kept.
    size_t n = b->items[s].size();
    for (size_t i = 0; i < n; i += 3) {
      uint32_t r = b->items[s][i], d = b->items[s][i + 1], a = b->items[s][i + 2];
      const std::vector<uint32_t>& body = b->rules[r].body;
      if (d < body.size()) {
        uint32_t x = body[d];
        if (handled[x]) continue;
        handled[x] = 1;
        touched.push_back(x);
        std::vector<uint32_t> kernel;
        // Starting at i loses nothing: had an earlier item x after its dot, x would already be
        // marked as handled.
        for (size_t k = i; k < n; k += 3) {
          uint32_t rk = b->items[s][k], dk = b->items[s][k + 1];
          const std::vector<uint32_t>& bk = b->rules[rk].body;
          if (dk < bk.size() && bk[dk] == x) {
            kernel.push_back(rk);
            kernel.push_back(dk + 1);
            kernel.push_back(b->items[s][k + 2]);
          }
        }
        w.closure(&kernel);
        uint32_t target = w.find_or_add(std::move(kernel));
        if (w.is_terminal(x)) {
          b->shifts[s].push_back(x);
          b->shifts[s].push_back(target);
        } else {
          b->gotos[s].push_back(x);
          b->gotos[s].push_back(target);
        }
      } else if (r != 0) {
        // The dot is at the end, so the rule can be reduced when the next symbol is a. Pairs are
        // stored as lookahead, then rule.
        b->reduces[s].push_back(a);
        b->reduces[s].push_back(r);
      } else if (a == b->end_id) {
        // Rule 0 completed before the end marker is acceptance, not a reduction, so the state gets
        // a flag and no action for that symbol.
        b->accepting[s] = 1;
      } else {
        b->reduces[s].push_back(a);
        b->reduces[s].push_back(0);
      }
    }
    if (lr_debug.load(std::memory_order_relaxed)) {
      to_diag([&](FILE* f) { print_state_ty_builder(f, b, s); });
      to_diag([&](FILE* f) { print_transitions_ty_builder(f, b, s); });
    }
  }
}

// Lists the items with a dot at the position reached. The loop prints a dot in front of a body
// symbol; a dot behind the last one is printed after the loop.
void print_state_ty_builder(FILE* stream, const ty_builder* b, uint32_t state) {
  if (state >= b->items.size()) return;
  d_string* s = new_d_string(64);
  const std::vector<uint32_t>& it = b->items[state];
  std::fprintf(stream, "\n\n[[STATE %d]] (%d rules)\n", static_cast<int>(state),
               static_cast<int>(it.size() / 3));
  for (size_t i = 0; i < it.size(); i += 3) {
    const ty_rule& r = b->rules[it[i]];
    name_of(b, r.head, s);
    std::fprintf(stream, "%s -> ", get_d_string(s));
    for (size_t k = 0; k < r.body.size(); ++k) {
      if (k == it[i + 1]) std::fprintf(stream, " . ");
      name_of(b, r.body[k], s);
      std::fprintf(stream, " %s ", get_d_string(s));
    }
    if (it[i + 1] >= r.body.size()) std::fprintf(stream, " . ");
    name_of(b, it[i + 2], s);
    std::fprintf(stream, " ;%s\n", get_d_string(s));
  }
  std::fprintf(stream, "\n");
  free_d_string(s);
}

// The three lists hold pairs, hence the halved counts. The second number is a target state for
// gotos and shifts, but a rule number for reductions.
void print_transitions_ty_builder(FILE* stream, const ty_builder* b, uint32_t state) {
  if (state >= b->items.size()) return;
  d_string* s = new_d_string(64);
  std::fprintf(stream, "state %d transitions:\n", static_cast<int>(state));
  auto list = [&](const std::vector<uint32_t>& v, const char* title, const char* fmt) {
    if (v.empty()) return;
    std::fprintf(stream, title, static_cast<int>(v.size() / 2));
    for (size_t i = 0; i < v.size(); i += 2) {
      name_of(b, v[i], s);
      std::fprintf(stream, fmt, get_d_string(s), static_cast<int>(v[i + 1]));
    }
    std::fprintf(stream, "\n");
  };
  list(b->gotos[state], "%d gotos:", "%s -> %d;");
  list(b->shifts[state], "%d shifts:", "%s -> %d;");
  list(b->reduces[state], "%d reduce:", "%s reduce RULE %d;");
  free_d_string(s);
}

// Needs the lists filled by build_lr_tables_ty_builder. The result takes its own lexer reference
// and copies the rule data, so the builder can be freed afterwards. Returns null when the
// automaton cannot be made or its index is refused.
ty_lri* make_ty_lri(ty_builder* b) {
  owner_ptr<ty_lri, free_ty_lri> l(new ty_lri());
  l->refcount = 1;
  MUL_L4* m = new_mul_l4(static_cast<uint32_t>(b->items.size()) + 2, 2);
  if (m == nullptr) return nullptr;
  FSOBJECT* f = mul_l4_fso_wrap(m);
  if (f == nullptr) {
    // Until the wrap succeeds, the automaton has no other owner here and must be released by hand.
    // Once l->table is set, dropping l frees it too.
    release_mul_l4(m, 0);
    return nullptr;
  }
  l->table = f;
  for (uint32_t s = 0; s < b->items.size(); ++s) {
    add_state_mul_l4(m);
    if (b->accepting[s]) m->state[s]->type = TY_ACCEPT_STATE;
    // Band 0 is the symbol and band 1 the action: 0 for shift, 1 for goto, rule + 2 for a
    // reduction. Reducing by rule 3 is thus action 5.
    uint32_t lab[2];
    for (size_t i = 0; i < b->shifts[s].size(); i += 2) {
      lab[0] = b->shifts[s][i];
      lab[1] = 0;
      add_trans_mul_l4(m, s, lab, b->shifts[s][i + 1]);
    }
    for (size_t i = 0; i < b->gotos[s].size(); i += 2) {
      lab[0] = b->gotos[s][i];
      lab[1] = 1;
      add_trans_mul_l4(m, s, lab, b->gotos[s][i + 1]);
    }
    for (size_t i = 0; i < b->reduces[s].size(); i += 2) {
      lab[0] = b->reduces[s][i];
      lab[1] = b->reduces[s][i + 1] + 2;
      // A reduction has no target of its own, so the transition loops on its state, which also
      // meets the range check on targets in index_table_ty_lri.
      add_trans_mul_l4(m, s, lab, s);
    }
  }
  f->nb_states = m->nb_states;
  f->nb_transitions = m->nb_transitions;
  l->lexer = ref_tlex(b->lexer);
  l->nb_symbols = b->nb_symbols;
  l->end_id = b->end_id;
  l->root_id = b->root_id;
  l->nb_rules = static_cast<uint32_t>(b->rules.size());
  for (const ty_rule& r : b->rules) {
    l->body_length.push_back(static_cast<uint32_t>(r.body.size()));
    l->head.push_back(r.head);
    l->callback_names.push_back(r.callback_name);
    l->callbacks.push_back(r.callback);
    l->pass_through.push_back(static_cast<uint8_t>(r.pass_through));
  }
  l->nb_callbacks = l->nb_rules;
  l->accept = b->accept;
  // Comes last because the index checks symbols and reductions against nb_symbols and nb_rules,
  // which are set above.
  if (!index_table_ty_lri(l.get())) return nullptr;
  return l.release();
}

// Consumes the builder's reference whether or not tables come out. A builder without rules gives
// null.
ty_lri* build_ty_lri(ty_builder* b) {
  ty_lri* l = nullptr;
  if (!b->rules.empty()) {
    build_lr_tables_ty_builder(b);
    l = make_ty_lri(b);
  }
  free_ty_builder(b, b->owner);
  return l;
}

// ---- tables ----

int index_table_ty_lri(ty_lri* l) {
  if (l->table == nullptr || l->table->type != MUL_L4_TAG) return 0;
  const MUL_L4* m = static_cast<const MUL_L4*>(l->table->underlying);
  if (m->nb_bands != 2 || m->nb_states == 0) return 0;
  if (l->nb_symbols == 0) return 0;
  l->nb_states = m->nb_states;
  // Row s lies between row_start[s] and row_start[s + 1], so there is one more start than there
  // are states.
  l->row_start.assign(1, 0);
  l->row_symbol.clear();
  l->row_cell.clear();
  l->accepting.assign(m->nb_states, 0);
  for (uint32_t s = 0; s < m->nb_states; ++s) {
    l->accepting[s] = m->state[s]->type == TY_ACCEPT_STATE;
    // Marks where this state's row begins, so that its first symbol is not compared with the last
    // one of the previous state.
    size_t row = l->row_symbol.size();
    for (const mul_l4_trans* t = m->state[s]->first; t != nullptr; t = t->next) {
      uint32_t sym = t->labels[0], act = t->labels[1], target = t->labels[2];
      if (sym >= l->nb_symbols || target >= m->nb_states) return 0;
      if (act >= 2 && act - 2 >= l->nb_rules) return 0;
      // Transitions come sorted by (symbol, action): the first one of a
      // symbol is the one the parser takes.
      if (l->row_symbol.size() > row && l->row_symbol.back() >= sym) {
        // A smaller symbol means the transitions are not sorted, and the table is refused. An
        // equal one is a conflict and is skipped: with a shift (0) and a reduction by rule 3 (5)
        // on the same symbol, the shift stays.
        if (l->row_symbol.back() > sym) return 0;
        continue;
      }
      l->row_symbol.push_back(sym);
      // Action in the upper half, target in the lower: reducing by rule 3 in state 9 is
      // 0x500000009.
      l->row_cell.push_back((static_cast<uint64_t>(act) << 32) | target);
    }
    l->row_start.push_back(static_cast<uint32_t>(l->row_symbol.size()));
  }
  return 1;
}

// Checks that the arrays agree with the counts and with each other, changing nothing. The array
// lengths are compared first, since the loops index by rule and state.
int verify_ty_lri(const ty_lri* l) {
  if (l->body_length.size() != l->nb_rules || l->head.size() != l->nb_rules ||
      l->callback_names.size() != l->nb_rules || l->callbacks.size() != l->nb_rules ||
      l->pass_through.size() != l->nb_rules || l->nb_callbacks != l->nb_rules)
    return 0;
  if (l->end_id >= l->nb_symbols || l->root_id >= l->nb_symbols) return 0;
  for (uint32_t r = 0; r < l->nb_rules; ++r) {
    // The parser and the closure both count on bodies of at least one symbol, so an empty body is
    // refused.
    if (l->head[r] >= l->nb_symbols || l->body_length[r] == 0) return 0;
    if (l->pass_through[r] > 1) return 0;
  }
  if (l->row_start.size() != static_cast<size_t>(l->nb_states) + 1 ||
      l->row_symbol.size() != l->row_cell.size() || l->row_start.back() != l->row_symbol.size() ||
      l->accepting.size() != l->nb_states)
    return 0;
  for (uint32_t s = 0; s < l->nb_states; ++s) {
    if (l->row_start[s] > l->row_start[s + 1]) return 0;
    for (uint32_t i = l->row_start[s]; i < l->row_start[s + 1]; ++i) {
      if (l->row_symbol[i] >= l->nb_symbols) return 0;
      // Symbols must rise strictly within a row, or the binary search in action_ty_lri could miss
      // one.
      if (i > l->row_start[s] && l->row_symbol[i - 1] >= l->row_symbol[i]) return 0;
      uint32_t act = static_cast<uint32_t>(l->row_cell[i] >> 32);
      if (static_cast<uint32_t>(l->row_cell[i]) >= l->nb_states) return 0;
      if (act >= 2 && act - 2 >= l->nb_rules) return 0;
    }
  }
  return 1;
}

// Returns action and target packed as in row_cell. A missing entry or a state out of range gives
// MV_NONE as the action and 0 as the target.
uint64_t action_ty_lri(const ty_lri* l, uint32_t state, uint32_t symbol) {
  constexpr uint64_t kNone = static_cast<uint64_t>(MV_NONE) << 32;
  if (state >= l->nb_states) return kNone;
  const uint32_t* first = l->row_symbol.data() + l->row_start[state];
  const uint32_t* last = l->row_symbol.data() + l->row_start[state + 1];
  const uint32_t* it = std::lower_bound(first, last, symbol);
  if (it == last || *it != symbol) return kNone;
  return l->row_cell[static_cast<size_t>(it - l->row_symbol.data())];
}

ty_lri* ref_ty_lri(ty_lri* l) { return hold_ltk(l); }

void free_ty_lri(ty_lri* l, int32_t owner) {
  if (!release_ltk(l, owner)) return;
  if (l->lexer != nullptr) free_tlex(l->lexer, 0);
  if (l->symbols != nullptr) release_alph_o(l->symbols, 0);
  if (l->table != nullptr) free_fso(l->table);
  delete l;
}

// Binds every rule that carries the name, and raises an error if none does. pass_through is left
// alone, so a rule still marked pass-through would not call the function.
void map_callback_to_name_ty_lri(ty_lri* l, const char* name, ty_callback function) {
  bool found = false;
  for (uint32_t r = 0; r < l->nb_rules; ++r) {
    if (l->callback_names[r] == name) {
      l->callbacks[r] = function;
      found = true;
    }
  }
  if (!found) P_THROWF(MV_ERROR, "Unable to map callback \"%s\" to any known name.\n", name);
}

void set_callback_data_ty(ty_lri* l, ty_accept_callback function) { l->accept = function; }

// For a rule out of range, pass_through is not written, so the caller should set it beforehand.
ty_callback rule_callback_ty_lri(const ty_lri* l, uint32_t rule, int32_t* pass_through) {
  if (rule >= l->nb_rules) return nullptr;
  if (pass_through != nullptr) *pass_through = l->pass_through[rule];
  return l->callbacks[rule];
}

ty_accept_callback accept_callback_ty_lri(const ty_lri* l) { return l->accept; }

uint32_t text_token_id_ty_lri(const ty_lri* l) {
  return l->lexer != nullptr ? l->lexer->text_id : MV_NONE;
}

// ---- handle ----

ty* new_ty() {
  ty* g = new ty();
  g->refcount = 1;
  return g;
}

void set_user_data_hooks_ty(ty* grammar, void* (*new_data)(ty*), void (*reset_data)(ty*, void*)) {
  grammar->new_user_data = new_data;
  grammar->reset_user_data = reset_data;
}

void* new_user_data_ty(ty* grammar) {
  return grammar != nullptr && grammar->new_user_data != nullptr ? grammar->new_user_data(grammar)
                                                                 : nullptr;
}

void reset_user_data_ty(ty* grammar, void* data) {
  if (grammar != nullptr && grammar->reset_user_data != nullptr)
    grammar->reset_user_data(grammar, data);
}

// The builder is consumed even when null is returned.
ty* ty_of_builder_ltk(ty_builder* b) {
  ty_lri* lri = build_ty_lri(b);
  if (lri == nullptr) return nullptr;
  ty* g = new_ty();
  g->lri = lri;
  return g;
}

ty* ref_ty(ty* g) { return hold_ltk(g); }

void free_ty(ty* g, int32_t owner) {
  if (!release_ltk(g, owner)) return;
  if (g->lri != nullptr) free_ty_lri(g->lri, owner);
  delete g;
}

// Matches both ways: each named rule needs a function in the list, and each listed name must be
// used by some rule. Bindings made before an error is raised stay in place.
void bind_callbacks_ty(ty* g, uint32_t count, const char* const* names,
                       const ty_callback* functions) {
  if (g == nullptr || g->lri == nullptr) return;
  ty_lri* l = g->lri;
  std::vector<uint8_t> used(count, 0);
  for (uint32_t r = 0; r < l->nb_rules; ++r) {
    const std::string& name = l->callback_names[r];
    if (name.empty()) continue;
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
      if (names[i] != nullptr && name == names[i]) {
        l->callbacks[r] = functions[i];
        used[i] = 1;
        found = true;
        // The first match wins, so a name listed twice leaves its second entry unused and raises
        // the error below.
        break;
      }
    }
    if (!found) P_THROWF(MV_ERROR, "Unable to bind function: \"%s\"\n", name.c_str());
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!used[i]) P_THROWF(MV_ERROR, "Could not bind function: \"%s\"\n", names[i]);
}

// Writes at a given index and fills any gap with empty names and null functions, keeping both
// lists usable with the same index.
void add_callback_to_list(std::vector<std::string>* names, std::vector<ty_callback>* functions,
                          uint32_t index, const char* name, ty_callback function) {
  if (names->size() <= index) names->resize(index + 1);
  if (functions->size() <= index) functions->resize(index + 1, nullptr);
  (*names)[index] = name;
  (*functions)[index] = function;
}

int set_accept_callback_ty(ty* g, ty_accept_callback function) {
  if (g == nullptr || g->lri == nullptr) {
    P_THROWF(MV_ERROR, "Unable to assign the acceptance callback to ty.");
    return 0;
  }
  g->lri->accept = function;
  return 1;
}

// ---- runs ----

namespace {
thread_local ty_context* current_run = nullptr;

// Saving the previous pointer lets a callback start another parse: when the inner run ends,
// abort_parse_ty addresses the outer one again.
struct run_scope {
  ty_context* saved;
  explicit run_scope(ty_context* c) : saved(current_run) { current_run = c; }
  ~run_scope() { current_run = saved; }
};
}  // namespace

ty_context* new_ty_context() {
  auto* c = new ty_context();
  c->holder = new_tlex_state_holder();
  c->stack_symbol.reserve(100);
  c->args.reserve(100);
  c->message = new_d_string(100);
  c->abort_message = new_d_string(100);
  return c;
}

void free_ty_context(ty_context* c, int32_t owner) {
  if (!release_ltk(c, owner)) return;
  free_tlex_state_holder(c->holder, 0);
  for (tlex_token* t : c->tokens) free_tlex_token(t, 0);
  free_tlex_token(c->scan, 0);
  free_d_string(c->message);
  free_d_string(c->abort_message);
  delete c;
}

// Only sets a flag and stores the message; the parser looks at them after the callback returns.
// Outside a run on this thread, nothing happens.
void abort_parse_ty(const char* message) {
  ty_context* c = current_run;
  if (c == nullptr) return;
  c->abort_flag = 1;
  clear_d_string(c->abort_message);
  if (message != nullptr) cat_bytes_d_string(c->abort_message, message, std::strlen(message));
}

// Without an error, returns 0 and leaves out untouched. Kind 1 is a lexer error; other kinds get
// the grammar heading.
int error_text_ty_context(d_string* out, const ty_context* c) {
  if (c->error_kind == 0) return 0;
  clear_d_string(out);
  const char* head = c->error_kind == 1
                         ? "Lexer parse error.  Showing string from parse error point:\n\n"
                         : "Grammar parse error:\n\n";
  cat_bytes_d_string(out, head, std::strlen(head));
  cat_bytes_d_string(out, c->message->buf, c->message->length);
  return 1;
}

const char* error_message_ty_context(const ty_context* c) { return get_d_string(c->message); }
int32_t error_kind_ty_context(const ty_context* c) { return c->error_kind; }

int parse_str_ty(void* user_data, const char* text, const ty* g, ty_context* c) {
  if (g == nullptr || g->lri == nullptr) return 0;
  return parse_str_ty_lri(user_data, text, g->lri, c);
}

namespace {

void set_error(ty_context* c, int kind, const char* head, const char* rest) {
  c->error_kind = kind;
  clear_d_string(c->message);
  if (head != nullptr) cat_bytes_d_string(c->message, head, std::strlen(head));
  if (rest != nullptr) cat_bytes_d_string(c->message, rest, std::strlen(rest));
}

// Makes index depth valid in all three stacks. They are resized together, so testing the size of
// one is enough.
void ensure_depth(ty_context* c, size_t depth) {
  if (c->stack_symbol.size() <= depth) {
    c->stack_symbol.resize(depth + 1, 0);
    c->stack_token.resize(depth + 1, nullptr);
    c->stack_value.resize(depth + 1, nullptr);
  }
}

// The scan token is overwritten by the next scan, so the stack needs copies. They come from a pool
// that each run uses again from the start: a callback must copy any token text it wants to keep
// beyond the run.
tlex_token* token_copy(ty_context* c, const tlex_token* t) {
  if (c->tokens_used == c->tokens.size()) {
    // Copies hold one token's texts: small strings that grow when needed.
    auto* fresh = new tlex_token();
    fresh->matched = new_d_string(16);
    fresh->output = new_d_string(16);
    c->tokens.push_back(fresh);
  }
  tlex_token* r = c->tokens[c->tokens_used++];
  copy_tlex_token(r, t);
  return r;
}

}  // namespace

// Shift-reduce loop over one text; returns 1 on acceptance. The stack alternates states at even
// indexes with symbols at odd ones, so depth is odd and the current state is at depth - 1.
// Shifting symbol 7 into state 4 turns [0] into [0, 7, 4]. The token or value of a symbol sits at
// the symbol's index in the parallel stacks.
int parse_str_ty_lri(void* user_data, const char* text, const ty_lri* l, ty_context* c) {
  if (l == nullptr || l->lexer == nullptr || text == nullptr) return 0;
  run_scope scope(c);
  // The lookahead token is the context's own, kept for the next run; a run
  // nested on a context already running scans with a token of its own.
  owner_ptr<tlex_token, free_tlex_token> nested(c->running ? new_tlex_token() : nullptr);
  if (nested.get() == nullptr && c->scan == nullptr) c->scan = new_tlex_token();
  tlex_token* const tok = nested.get() != nullptr ? nested.get() : c->scan;
  struct running_guard {
    ty_context* c;
    explicit running_guard(ty_context* x) : c(x) { c->running = 1; }
    ~running_guard() { c->running = 0; }
  } running(c);
  c->tokens_used = 0;
  clear_d_string(c->message);
  c->error_kind = 0;
  c->abort_flag = 0;
  clear_d_string(c->abort_message);
  size_t depth = 0;
  if (!start_tlex_token(tok, text, l->lexer, c->holder)) {
    set_error(c, 1, nullptr, text);
    return 0;
  }
  uint32_t sym = tok->token_id;
  ensure_depth(c, 0);
  c->stack_symbol[0] = 0;
  depth = 1;
  const char* remembered = text;
  for (;;) {
    if (sym == MV_NONE) return 0;
    uint32_t state = c->stack_symbol[depth - 1];
    uint32_t act = MV_NONE, target = 0;
    {
      uint64_t cell = action_ty_lri(l, state, sym);
      act = static_cast<uint32_t>(cell >> 32);
      target = static_cast<uint32_t>(cell);
    }
    if (act == MV_NONE || act == 1) {
      // A goto where an action is looked for cannot be taken: grammar error.
      if (act == MV_NONE && sym == l->end_id && state < l->nb_states && l->accepting[state]) {
        if (l->accept != nullptr) {
          c->args.clear();
          // On acceptance the root symbol lies just below the top state, so its token or value is
          // the one handed to the accept callback.
          size_t i = depth >= 2 ? depth - 2 : 0;
          c->args.push_back(c->stack_token[i] != nullptr ? static_cast<void*>(c->stack_token[i])
                                                         : c->stack_value[i]);
          l->accept(user_data, c->args.data());
          if (c->abort_flag) {
            set_error(c, 2, nullptr, get_d_string(c->abort_message));
            return 0;
          }
        }
        return 1;
      }
      set_error(c, 2,
                sym == l->end_id
                    ? "Cannot find a terminal grammar rule to apply.  Current string:\n"
                    : "Cannot find a grammar rule to apply.  Current string:\n",
                remembered);
      return 0;
    }
    if (act == 0) {
      ensure_depth(c, depth + 1);
      c->stack_symbol[depth] = sym;
      c->stack_token[depth] = token_copy(c, tok);
      c->stack_symbol[depth + 1] = target;
      depth += 2;
      // Taken before the scan, so an error message shows the text from where the failed scan
      // began, or from the token the grammar could not use.
      remembered = tok->pos;
      if (next_tlex_token(tok, l->lexer, c->holder)) {
        sym = tok->token_id;
      } else if (*tok->pos == 0) {
        // Nothing matched because the text is used up, so the end marker becomes the lookahead and
        // drives the remaining reductions.
        sym = l->end_id;
      } else {
        set_error(c, 1, nullptr, remembered);
        return 0;
      }
      continue;
    }
    // reduce
    uint32_t rule = act - 2;
    uint32_t n = l->body_length[rule];
    // Popping the body must leave at least the bottom state. With depth 3, a body of one symbol
    // fits (2 < 3), while one of two does not (4 >= 3).
    if (2 * static_cast<size_t>(n) >= depth) {
      set_error(c, 2, "Cannot find a grammar rule to apply.  Current string:\n", remembered);
      return 0;
    }
    // Index of the first body symbol: depth 7 and a body of two give 3, with the symbols at 3 and
    // 5.
    size_t base = depth - 2 * n;
    // The argument array is reused for each reduction, so callbacks must not keep a pointer to it.
    c->args.clear();
    for (uint32_t i = 0; i < n; ++i) {
      size_t k = base + 2 * i;
      c->args.push_back(c->stack_token[k] != nullptr ? static_cast<void*>(c->stack_token[k])
                                                     : c->stack_value[k]);
    }
    void* value;
    if (l->pass_through[rule]) {
      value = c->args.empty() ? nullptr : c->args[0];
    } else {
      ty_callback f = l->callbacks[rule];
      value = f != nullptr ? f(user_data, c->args.data(), const_cast<ty_lri*>(l)) : nullptr;
    }
    // Checked before the stack changes, so an aborted reduction stores no result.
    if (c->abort_flag) {
      set_error(c, 2, nullptr, get_d_string(c->abort_message));
      return 0;
    }
    depth = base;
    // The state uncovered by removing the body decides, through its goto on the head, where
    // parsing continues. The lookahead is not consumed, so the next round tries it again.
    uint32_t top = c->stack_symbol[depth - 1];
    uint32_t h = l->head[rule];
    uint64_t cell = action_ty_lri(l, top, h);
    if (static_cast<uint32_t>(cell >> 32) != 1) {
      P_THROW_AT(MV_ERROR, new_printf_d_string("Missing LRI state transition\n"));
      set_error(c, 2, "Cannot find a grammar rule to apply.  Current string:\n", remembered);
      return 0;
    }
    ensure_depth(c, depth + 1);
    c->stack_symbol[depth] = h;
    // A null result leaves the slot as it was. The head takes the slot of the first body symbol,
    // so that symbol's token or value then stands for the whole rule. For a real value the token
    // is cleared, because readers prefer the token.
    if (value != nullptr) {
      c->stack_token[depth] = nullptr;
      c->stack_value[depth] = value;
    }
    c->stack_symbol[depth + 1] = static_cast<uint32_t>(cell);
    depth += 2;
  }
}
