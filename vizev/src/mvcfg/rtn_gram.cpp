// Networks from grammar files and example texts, and the change of a
// network's alphabet.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvcfg/rtn_internal.h"
#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_edit.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// A new AT_L44 object of `capacity` states over a new string alphabet, with
// state 0. Null when memory ran out.
FSOBJECT* new_string_at_l44_fso(uint32_t capacity) {
  // Three outcomes share one reference: the automaton takes it, it is given back when no automaton
  // was made, or nothing was allocated at all.
  alph_o* a = new_string_alph_o(1000);
  if (a == nullptr) return nullptr;
  // The automaton takes the new alphabet's first reference.
  FSOBJECT* fso = new_at_l44_fso_with_capacity(capacity, a);
  if (fso == nullptr) {
    release_alph_o(a, 0);
    return nullptr;
  }
  FSO_addState(fso);
  return fso;
}

// Only space and tab separate symbols; another control character in a line stays part of the
// symbol it touches.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The symbols of one rule line: name first. Returns false for a line that is
// not a rule, and raises for a rule line without "=".
bool parse_rule_line(const std::string& line, std::vector<std::string>* symbols) {
  symbols->clear();
  if (line.empty() || line[0] != '*') return false;
  // The name runs up to the first space or "=" and keeps its "*", so "*S = a" gives "*S". A root
  // name passed by a caller has to match that spelling.
  const size_t name_end = line.find_first_of(" =");
  const size_t eq = line.find('=');
  if (eq == std::string::npos) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "build_from_gram_file_rtn",
                "Incorrect syntax on line: %s.", line.c_str());
    return false;
  }
  symbols->push_back(line.substr(0, name_end));
  size_t p = eq + 1;
  if (p == line.size()) return true;  // nothing after "=": empty right-hand side
  bool any = false;
  while (true) {
    while (p < line.size() && is_blank(line[p])) ++p;
    if (p >= line.size()) break;
    any = true;
    // "!{...}" is one symbol even with blanks inside: "!{a b}" becomes "!a b". Without a closing
    // brace the symbol takes the rest of the line.
    if (line.compare(p, 2, "!{") == 0) {
      const size_t close = line.find('}', p + 2);
      const size_t stop = close == std::string::npos ? line.size() : close;
      symbols->push_back("!" + line.substr(p + 2, stop - p - 2));
      p = close == std::string::npos ? line.size() : close + 1;
    } else {
      size_t q = p;
      while (q < line.size() && !is_blank(line[q])) ++q;
      symbols->push_back(line.substr(p, q - p));
      p = q;
    }
  }
  if (!any) symbols->push_back(std::string());  // only blanks: one empty symbol
  return true;
}

}  // namespace

// Turns each rule line into a path from state 0, labelled with the rule's name and then its
// right-hand side. "*S=a b" gives 0 -*S-> x -a-> y -b-> z with z final. The caller keeps the
// stream open and owns the returned network.
rtn* build_from_gram_file_rtn(FILE* stream, const char* root_name) {
  fso_own fso(new_string_at_l44_fso(1000));
  if (!fso) return nullptr;
  alph_o* a = FSO_getAlph(fso.get(), 0);
  std::unique_ptr<d_string, free_fn<free_d_string>> line(new_d_string(256));
  if (!line) return nullptr;
  std::vector<std::string> symbols;
  std::vector<uint32_t> labels;
  while (fgets_d_string(line.get(), stream)) {
    const std::string text(get_d_string(line.get()), length_d_string(line.get()));
    if (!parse_rule_line(text, &symbols)) continue;
    labels.clear();
    for (const std::string& s : symbols) labels.push_back(find_or_add_alph_o(a, s.c_str()));
    labels.push_back(FSO_END);
    // Existing transitions are followed first, so a second rule "*S=a c" reuses the *S and a
    // transitions and branches only at c. This sharing matters: rtn_grammar::load takes one start
    // state per network name, the first arrival from state 0. A rule with nothing after "=" makes
    // that start state itself final.
    add_labels_path_fso(fso.get(), 0, labels.data(), 5);
  }
  FSOBJECT* minimal = gmnm_fso_copy(fso.get());
  if (minimal == nullptr) return nullptr;
  fso.reset();
  // Owns the copy until a network has been built on it; on a null network the copy is freed on
  // return.
  fso_own keep(minimal);
  rtn* r = rtn_from_fso(minimal, root_name, '(', ')');
  if (r != nullptr) keep.release();
  return r;
}

// Chains the stages from file to finite automaton, releasing each intermediate object as soon as
// the next one exists. Returns null when a stage fails, including a grammar that passes the state
// or step limit of flatten_rtn.
FSOBJECT* build_flat_fso_from_gram_file(const char* path, const char* root_name) {
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "build_flat_fso_from_gram_file", "Unable to open %s.",
                path);
    return nullptr;
  }
  std::unique_ptr<rtn, rtn_release> r(build_from_gram_file_rtn(f, root_name));
  // Closed before the null test, so the file is also closed when no network was built.
  fclose_file(f);
  if (!r) return nullptr;
  // The end flag 1 makes flatten_rtn drop "$" transitions and mark their sources final. States
  // that were reached only over "$" are then unreachable, hence the trimming that follows.
  fso_own flat(flatten_rtn(r.get(), 1, nullptr));
  r.reset();
  if (!flat) return nullptr;
  fso_own trimmed(trim_fso(flat.get(), 0));
  flat.reset();
  if (!trimmed) return nullptr;
  gmnm_fso(trimmed.get(), 1, nullptr, nullptr, nullptr);
  return trim_fso(trimmed.get(), 0);
}

// Moves the network to another alphabet by symbol text, relabelling the transitions in place. The
// tables are indexed by symbol id, so they are rebuilt too: if a name has id 7 in the old alphabet
// and 42 in the new one, entry 42 takes what entry 7 said.
int rebase_alphabet_rtn(rtn* r, alph_o* alphabet) {
  FSOBJECT* fso = r->fso;
  if (fso == nullptr || alphabet == nullptr || fso->chgLabelX == nullptr) return 0;
  alph_o* old = FSO_getAlph(fso, 0);
  if (old == nullptr) return 0;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> close, open;
  uint32_t largest_label = 0, largest_network = 0;
  bool any_network = false;
  // Looks up the old id in the old flag table, which therefore has to stay installed until the
  // walk is over.
  auto flag_of = [r](uint32_t id) -> uint8_t { return is_terminal_rtn(r, id) ? 1 : 0; };
  fso_trans_buf* buf = FSO_getTransX(fso);
  if (buf == nullptr) return 0;
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    for (fso_trans_buf* t = FSO_firstTransX(fso, buf, s); t != nullptr;
         t = FSO_nextTransX(fso, t)) {
      const uint32_t label = fso->labelX(fso, t, 0);
      const uint32_t e = find_or_add_alph_o(alphabet, rtn_symbol_name(old, label).c_str());
      if (e == MV_NONE) continue;
      // Ids skipped by the growth get flag 0. With no transition from state 0 either, rtn_grammar
      // counts them neither as terminal nor as network.
      if (flags.size() <= e) flags.resize(e + 1, 0);
      flags[e] = flag_of(label);
      largest_label = std::max(largest_label, e);
      // Transitions leaving state 0 carry the network names, so only their labels need bracket
      // entries.
      if (s == 0) {
        if (close.size() <= e) {
          close.resize(e + 1, MV_NONE);
          open.resize(e + 1, MV_NONE);
        }
        auto rebase = [&](const uint32_t* table) -> uint32_t {
          if (label >= r->bracket_count || table[label] == MV_NONE) return MV_NONE;
          return find_or_add_alph_o(alphabet, rtn_symbol_name(old, table[label]).c_str());
        };
        close[e] = rebase(r->close_bracket);
        open[e] = rebase(r->open_bracket);
        largest_network = std::max(largest_network, e);
        any_network = true;
      }
      fso->chgLabelX(fso, t, 0, e);
    }
  }
  FSO_freeTransX(fso, buf);
  auto rebase_id = [&](uint32_t id) {
    return id == MV_NONE ? MV_NONE : find_or_add_alph_o(alphabet, rtn_symbol_name(old, id).c_str());
  };
  r->root = rebase_id(r->root);
  r->any_symbol = rebase_id(r->any_symbol);
  // rebase_id reads texts from the old alphabet, so the switch waits until root and any_symbol are
  // converted.
  if (fso->setAlph != nullptr) fso->setAlph(fso, 0, alphabet);
  // The new ids need not follow the order of the old ones, so relabelling can leave a state's
  // transitions unsorted.
  if (fso->sortTrans != nullptr) fso->sortTrans(fso);
  // Install the new tables.
  const uint32_t nflags = static_cast<uint32_t>(flags.empty() ? 0 : largest_label + 1);
  const uint32_t nbr = any_network ? largest_network + 1 : 0;
  // The extra byte, like the extra 4 bytes below, keeps the request above zero for an empty table,
  // so null can only mean failure.
  auto* f = static_cast<uint8_t*>(mem_alloc(nflags + 1));
  auto* c = static_cast<uint32_t*>(mem_alloc(uint64_t{nbr} * 4 + 4));
  auto* o = static_cast<uint32_t*>(mem_alloc(uint64_t{nbr} * 4 + 4));
  if (f == nullptr || c == nullptr || o == nullptr) {
    mem_free(f);
    mem_free(c);
    mem_free(o);
    return 0;
  }
  std::copy(flags.begin(), flags.begin() + nflags, f);
  for (uint32_t i = 0; i < nbr; ++i) {
    c[i] = i < close.size() ? close[i] : MV_NONE;
    o[i] = i < open.size() ? open[i] : MV_NONE;
  }
  mem_free(r->terminal_flags);
  mem_free(r->close_bracket);
  mem_free(r->open_bracket);
  r->terminal_flags = f;
  r->terminal_flags_length = nflags;
  r->close_bracket = c;
  r->open_bracket = o;
  r->bracket_count = nbr;
  return 1;
}

// Builds a network that describes one bracketed text: root "_S" with its body at state 2, and a
// network "_A0", "_A1", ... per group. For "(NP the dog NP)", state 2 goes over _A0 to 3, state 0
// goes over _A0 to the body 4, and the words lead through 5 to 6. The closing bracket makes 6
// final and resumes at 3, which ends _S.
rtn* rtn_from_bracketed_string(const char* text) {
  fso_own fso(new_string_at_l44_fso(100));
  if (!fso) return nullptr;
  FSOBJECT* f = fso.get();
  alph_o* a = FSO_getAlph(f, 0);
  FSO_addState(f);
  FSO_addState(f);
  const uint32_t start_name = find_or_add_alph_o(a, "_S");
  FSO_addTrans(f, 0, &start_name, 2);
  uint32_t current = 2;
  struct group {
    uint32_t network;
    uint32_t open;
    uint32_t close;
  };
  std::vector<group> groups;
  std::vector<size_t> open_groups;  // indices into groups
  // Pushed and popped together with open_groups, so both tops belong to the innermost open group.
  std::vector<uint32_t> returns;    // return points of the open groups
  auto new_state = [f]() { return FSO_addState(f) - 1; };
  const size_t n = strlen(text);
  size_t p = 0;
  while (p < n) {
    if (is_blank(text[p])) {
      ++p;
      continue;
    }
    if (text[p] == '(') {
      size_t q = p + 1;
      while (q < n && isalnum(static_cast<unsigned char>(text[q]))) ++q;
      const std::string token(text + p, q - p);
      // Numbering by group keeps bodies apart even when two groups have the same bracket text.
      const std::string name = "_A" + std::to_string(groups.size());
      const uint32_t net = find_or_add_alph_o(a, name.c_str());
      groups.push_back({net, find_or_add_alph_o(a, token.c_str()), MV_NONE});
      const uint32_t ret = new_state();
      FSO_addTrans(f, current, &net, ret);
      const uint32_t body = new_state();
      FSO_addTrans(f, 0, &net, body);
      open_groups.push_back(groups.size() - 1);
      returns.push_back(ret);
      current = body;
      p = q;
      continue;
    }
    size_t q = p;
    while (q < n && !is_blank(text[q]) && text[q] != '(' && text[q] != ')') ++q;
    const std::string word(text + p, q - p);
    // The word touching ")" is the closing symbol, not a terminal: "(A b)" has an empty body and
    // closes with "b)".
    if (q < n && text[q] == ')' && !open_groups.empty()) {
      groups[open_groups.back()].close = find_or_add_alph_o(a, (word + ")").c_str());
      FSO_setStateType(f, current, 5);
      current = returns.back();
      open_groups.pop_back();
      returns.pop_back();
      p = q + 1;
      continue;
    }
    if (!word.empty()) {
      const uint32_t label = find_or_add_alph_o(a, word.c_str());
      const uint32_t next = new_state();
      FSO_addTrans(f, current, &label, next);
      current = next;
    }
    p = (q < n && text[q] == ')') ? q + 1 : q;  // a ")" without open group is dropped
  }
  FSO_setStateType(f, current, 5);
  std::unique_ptr<rtn, rtn_release> r(rtn_from_fso(f, "_S", '(', ')'));
  if (!r) return nullptr;
  fso.release();  // the network holds the automaton now
  // The generated names say nothing about the bracket texts, so the symbols read from the text are
  // entered here. A group that was not closed keeps the closing entry rtn_from_fso gave it.
  for (const group& g : groups) {
    if (g.network >= r->bracket_count) continue;
    r->open_bracket[g.network] = g.open;
    if (g.close != MV_NONE) r->close_bracket[g.network] = g.close;
  }
  // The bracket tables are indexed by label, not by state, so they stay valid when the automaton
  // is replaced.
  FSOBJECT* pruned = trim_fso(r->fso, 0);
  if (pruned == nullptr) return nullptr;
  set_fso_rtn(r.get(), pruned);
  return r.release();
}
