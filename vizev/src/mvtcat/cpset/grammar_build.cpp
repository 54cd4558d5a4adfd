// Grammar patterns: networks, lexical syntax, pattern automata and tables.
#include "mvtcat/cpset/grammar_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mvcfg/rtn.h"
#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

struct arc {
  uint32_t label, target;
};

std::vector<std::vector<arc>> arcs_of(FSOBJECT* f) {
  std::vector<std::vector<arc>> out(f->nb_states);
  fso_trans_buf* buf = f->getTransX(f);
  if (buf == nullptr) return out;
  for (uint32_t s = 0; s < f->nb_states; ++s)
    for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, t))
      out[s].push_back({f->labelX(f, t, 0), f->arrStateX(f, t)});
  f->freeTransX(f, buf);
  return out;
}

void add(FSOBJECT* f, uint32_t from, uint32_t label, uint32_t to) {
  uint32_t labels[2] = {label, 0};
  f->addTrans(f, from, labels, to);
}

uint32_t new_state(FSOBJECT* f) {
  const uint32_t s = f->nb_states;
  f->addState(f);
  return s;
}

std::string text_of(alph_o* a, uint32_t id) {
  d_string_own s(new_d_string(32));
  if (s == nullptr || string_of_id_alph_o(a, s.get(), id) == MV_NONE) return {};
  return std::string(get_d_string(s.get()), length_d_string(s.get()));
}

// A word of a grammar: any terminal but a concept symbol, the brackets
// of networks and the end marker.
bool is_word(const std::string& label) { return !label.empty() && label[0] != '!' && label != "$"; }

// The paths of the lexical syntax between from and to in out: a copy of
// its states (its start is `from`), "?" read as word.
struct lex_paths {
  FSOBJECT* lex;
  std::vector<std::vector<arc>> arcs;
  std::vector<uint8_t> final;
  uint32_t any = MV_NONE;
  alph_o* alphabet = nullptr;
  explicit lex_paths(FSOBJECT* l) : lex(l), arcs(arcs_of(l)), final(l->nb_states, 0) {
    alphabet = l->getAlph(l, 0);
    for (uint32_t s = 0; s < l->nb_states; ++s) final[s] = l->stateType(l, s) != 0 ? 1 : 0;
    if (alphabet != nullptr) any = find_alph_o(alphabet, "?");
  }
  // Labels of out are those of the lexical syntax (one alphabet).
  void insert(FSOBJECT* out, uint32_t from, uint32_t word, uint32_t to) const {
    if (arcs.empty()) return;
    std::vector<uint32_t> copy(arcs.size(), MV_NONE);
    auto state_of = [&](uint32_t q) {
      if (copy[q] == MV_NONE) copy[q] = new_state(out);
      return copy[q];
    };
    for (uint32_t q = 0; q < arcs.size(); ++q)
      for (const arc& a : arcs[q]) {
        const uint32_t label = a.label == any ? word : a.label;
        if (a.target >= arcs.size()) continue;
        const uint32_t source = q == 0 ? from : state_of(q);
        // The copy of a state is made only when a path goes on from it.
        if (!arcs[a.target].empty()) add(out, source, label, state_of(a.target));
        if (final[a.target] != 0) add(out, source, label, to);
      }
  }
};

}  // namespace

FSOBJECT* rebind_fso_tx(FSOBJECT* fso, alph_o* alphabet) {
  alph_o* from = fso->getAlph(fso, 0);
  if (from == nullptr || alphabet == nullptr) return nullptr;
  fso_own out(new_fso_of_alphabets(1, &alphabet, 1));
  if (out == nullptr) return nullptr;
  FSOBJECT* o = out.get();
  const auto arcs = arcs_of(fso);
  for (uint32_t s = 0; s < fso->nb_states; ++s) o->addState(o);
  std::vector<uint32_t> ids;
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    o->setStateType(o, s, fso->stateType(fso, s));
    for (const arc& a : arcs[s]) {
      if (ids.size() <= a.label && a.label != MV_NONE) ids.resize(a.label + 1, MV_NONE);
      uint32_t& id = ids[a.label];
      if (id == MV_NONE) id = find_or_add_alph_o(alphabet, text_of(from, a.label).c_str());
      if (id != MV_NONE) add(o, s, id, a.target);
    }
  }
  return out.release();
}

void rewrite_labels_rtn_fso(FSOBJECT* fso) {
  alph_o* a = fso->getAlph(fso, 0);
  if (a == nullptr || fso->chgLabelX == nullptr) return;
  fso_trans_buf* buf = fso->getTransX(fso);
  if (buf == nullptr) return;
  for (uint32_t s = 0; s < fso->nb_states; ++s)
    for (fso_trans_buf* t = fso->firstTransX(fso, buf, s); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      const std::string label = text_of(a, fso->labelX(fso, t, 0));
      if (label.size() < 3 || label.compare(0, 2, "!{") != 0 || label.back() != '}') continue;
      const std::string plain = "!" + label.substr(2, label.size() - 3);
      const uint32_t id = find_or_add_alph_o(a, plain.c_str());
      if (id != MV_NONE) fso->chgLabelX(fso, t, 0, id);
    }
  fso->freeTransX(fso, buf);
}

FSOBJECT* apply_lex_syntax_rtn_fso(FSOBJECT* fso, FSOBJECT* lex_syntax) {
  alph_o* from = fso->getAlph(fso, 0);
  lex_paths lex(lex_syntax);
  if (from == nullptr || lex.alphabet == nullptr) return nullptr;
  alph_o* alphabet = lex.alphabet;
  fso_own out(new_fso_of_alphabets(1, &alphabet, 1));
  if (out == nullptr) return nullptr;
  FSOBJECT* o = out.get();
  const auto arcs = arcs_of(fso);
  for (uint32_t s = 0; s < fso->nb_states; ++s) o->addState(o);
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    o->setStateType(o, s, fso->stateType(fso, s));
    for (const arc& a : arcs[s]) {
      const std::string label = text_of(from, a.label);
      const uint32_t id = find_or_add_alph_o(alphabet, label.c_str());
      if (id == MV_NONE) continue;
      if (is_word(label) && label != "?")
        lex.insert(o, s, id, a.target);
      else if (label == "?")
        lex.insert(o, s, lex.any != MV_NONE ? lex.any : id, a.target);
      else
        add(o, s, id, a.target);
    }
  }
  return out.release();
}

int set_lex_syntax_rtn(rtn* r, FSOBJECT* lex_syntax) {
  FSOBJECT* g = r->fso;
  if (g == nullptr) return 0;
  alph_o* alphabet = g->getAlph(g, 0);
  lex_paths lex(lex_syntax);
  if (alphabet == nullptr || lex.alphabet != alphabet) return 0;
  const auto arcs = arcs_of(g);
  // Network names label the transitions of state 0; their brackets are
  // written by the parser, never read.
  std::set<uint32_t> networks;
  for (const arc& a : arcs.empty() ? std::vector<arc>{} : arcs[0]) networks.insert(a.label);
  fso_own out(new_fso_like(g, 1));
  if (out == nullptr) return 0;
  FSOBJECT* o = out.get();
  for (uint32_t s = 0; s < g->nb_states; ++s) o->addState(o);
  for (uint32_t s = 0; s < g->nb_states; ++s) {
    o->setStateType(o, s, g->stateType(g, s));
    for (const arc& a : arcs[s]) {
      const std::string label = s == 0 ? std::string() : text_of(alphabet, a.label);
      const bool word = s != 0 && networks.count(a.label) == 0 && is_word(label);
      if (!word) {
        add(o, s, a.label, a.target);
        continue;
      }
      lex.insert(o, s, label == "?" && lex.any != MV_NONE ? lex.any : a.label, a.target);
    }
  }
  if (o->sortTrans != nullptr) o->sortTrans(o);
  // Every symbol is a terminal but the network names.
  const uint32_t n = alphabet->size(alphabet);
  auto* flags = static_cast<uint8_t*>(mem_alloc(uint64_t{n} + 1));
  if (flags == nullptr) return 0;
  for (uint32_t i = 0; i < n; ++i) flags[i] = networks.count(i) != 0 ? 0 : 1;
  mem_free(r->terminal_flags);
  r->terminal_flags = flags;
  r->terminal_flags_length = n;
  ref_take_unowned(o->refcount, o->owner);
  out.release();
  r->fso = o;
  if (g->release != nullptr) g->release(g, 0);
  return 1;
}

void builds_rtn_and_fso(rtn** network, FSOBJECT** automaton, alph_o* alphabet, FSOBJECT* lex_syntax,
                        const char* path, const char* root) {
  *network = nullptr;
  *automaton = nullptr;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "builds_rtn_and_fso", "Unable to open %s.", path);
    return;
  }
  owner_ptr<rtn, free_rtn> r(build_from_gram_file_rtn(f, root));
  fclose_file(f);
  if (r == nullptr) return;
  fso_own flat(flatten_rtn(r.get(), 1, nullptr));
  if (flat == nullptr) return;
  rewrite_labels_rtn_fso(flat.get());
  fso_own read(apply_lex_syntax_rtn_fso(flat.get(), lex_syntax));
  flat.reset();
  if (read == nullptr) return;
  trim_fso(read.get(), 1);
  if (read->nb_states == 0) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "builds_rtn_and_fso", "Syntax error in %s.", path);
    return;
  }
  fso_own det(det_fso(nullptr, read.get(), 1));
  read.reset();
  if (det == nullptr) return;
  FSOBJECT* minimal = gmnm_fso_copy(det.get());
  det.reset();
  if (minimal == nullptr) return;
  fso_own pattern(trim_fso(minimal, 1));
  // The network for the relation analysis: over the tagger's symbols,
  // reading lattice labels.
  rewrite_labels_rtn_fso(r->fso);
  if (rebase_alphabet_rtn(r.get(), alphabet) == 0 || set_lex_syntax_rtn(r.get(), lex_syntax) == 0)
    return;
  ref_take_unowned(pattern->refcount, pattern->owner);
  *automaton = pattern.release();
  ref_take_unowned(r->refcount, r->owner);
  *network = r.release();
}

void grammar_tables_tx_data(uint8_t** codes, uint32_t* code_size, uint32_t** ints,
                            uint32_t* int_count, FSOBJECT* g) {
  *codes = nullptr;
  *ints = nullptr;
  *code_size = *int_count = 0;
  alph_o* a = g->getAlph(g, 0);
  if (a == nullptr) return;
  const auto arcs = arcs_of(g);
  std::set<uint32_t> seen;
  std::vector<uint32_t> bracket_ids;
  for (const arc& x : arcs.empty() ? std::vector<arc>{} : arcs[0]) {
    if (!seen.insert(x.label).second) continue;
    const std::string name = text_of(a, x.label);
    if (name.empty() || name[0] != '*') continue;
    for (const std::string& b : {"(" + name, name + ")"}) {
      const uint32_t id = find_or_add_alph_o(a, b.c_str());
      if (id != MV_NONE) bracket_ids.push_back(id);
    }
  }
  std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> symbols;
  for (const auto& state : arcs)
    for (const arc& x : state) {
      if (!seen.insert(x.label).second) continue;
      const std::string name = text_of(a, x.label);
      if (name.size() < 2 || name[0] != '!') continue;
      const std::string bare = name.substr(1);
      symbols.push_back({x.label,
                         {find_or_add_alph_o(a, ("(*" + bare).c_str()),
                          find_or_add_alph_o(a, ("*" + bare + ")").c_str())}});
    }
  if (!bracket_ids.empty()) {
    uint32_t largest = 0;
    for (uint32_t id : bracket_ids) largest = std::max(largest, id);
    *codes = static_cast<uint8_t*>(mem_calloc(uint64_t{largest} + 1));
    if (*codes != nullptr) {
      for (uint32_t id : bracket_ids) (*codes)[id] = 1;
      *code_size = largest + 1;
    }
  }
  if (!symbols.empty()) {
    uint32_t largest = 0;
    for (const auto& s : symbols) largest = std::max(largest, s.first);
    const uint64_t n = 2 * uint64_t{largest} + 2;
    *ints = static_cast<uint32_t*>(mem_calloc(4 * n));
    if (*ints != nullptr) {
      for (const auto& s : symbols) {
        (*ints)[2 * s.first] = s.second.first;
        (*ints)[2 * s.first + 1] = s.second.second;
      }
      *int_count = static_cast<uint32_t>(n);
    }
  }
}

FSOBJECT* normalizer_fso_tx_data(FSOBJECT* matcher) {
  alph_o* alphabet = matcher->getAlph(matcher, 0);
  if (alphabet == nullptr) return nullptr;
  fso_own out(new_fso_of_alphabets(1, &alphabet, 1));
  if (out == nullptr) return nullptr;
  FSOBJECT* o = out.get();
  const uint32_t year = find_alph_o(alphabet, "_YEAR");
  const uint32_t word = find_or_add_alph_o(alphabet, "#w");
  const uint32_t separator = find_or_add_alph_o(alphabet, "##");
  const uint32_t digit = find_or_add_alph_o(alphabet, "digit");
  const uint32_t year_tag = find_or_add_alph_o(alphabet, "year");
  const uint32_t any = find_or_add_alph_o(alphabet, "?");
  const auto arcs = arcs_of(matcher);
  for (uint32_t s = 0; s < matcher->nb_states; ++s) o->addState(o);
  for (uint32_t s = 0; s < matcher->nb_states; ++s) {
    o->setStateType(o, s, matcher->stateType(matcher, s));
    for (const arc& a : arcs[s]) {
      if (a.label == year && year != MV_NONE) {
        const uint32_t x = new_state(o), y = new_state(o), z = new_state(o);
        add(o, s, separator, x);
        add(o, x, digit, y);
        add(o, y, year_tag, z);
        add(o, z, any, a.target);
      } else {
        const uint32_t x = new_state(o);
        add(o, s, word, x);
        add(o, x, a.label, a.target);
      }
    }
  }
  return det_fso(nullptr, o, 1);
}
