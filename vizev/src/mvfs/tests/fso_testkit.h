// Test support for the generic finite-state algorithms: a small multi-band
// kind over std containers (so that transducers and band maps can be tested
// before the engine's own multi-band kinds exist), builders of AT_L13
// objects from plain descriptions, a slot-based brute-force acceptor and
// random automata with reproducible seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"

namespace fso_testkit {

// ---- a plain description of an automaton ----
struct arc {
  uint32_t from;
  // Must hold as many labels as the object has bands, because fill passes the bare pointer without
  // a length.
  std::vector<uint32_t> labels;  // one per band
  uint32_t to;
};
struct spec {
  uint32_t bands = 1;
  uint32_t states = 1;
  std::vector<arc> arcs;
  // Type 0 means not final, so useful types start at 1.
  std::map<uint32_t, uint32_t> finals;  // state -> type
  uint32_t epsilon = MV_NONE;           // every band's epsilon symbol
};

// ---- the test kind ----
inline constexpr uint32_t TEST_KIND_TAG = 777001;

struct tk_trans {
  std::vector<uint32_t> labels;
  uint32_t arrival;
};
// trans, types and rho are all indexed by state and grow together in tk_grow.
struct tk_object {
  int32_t refcount = 0;
  int32_t owner = 0;
  uint32_t bands = 1;
  // When true, a state's arcs stay in ascending label order; when false, new arcs go to the end.
  bool sorted_insert = true;
  fso_props* props = nullptr;
  std::vector<std::vector<tk_trans>> trans;
  std::vector<uint32_t> types;
  std::vector<std::vector<std::vector<uint32_t>>> rho;  // state, band -> outputs
  std::vector<alph_o*> alphs;
};
// Holds a position, not a pointer, so it outlives a reallocation of the arcs, but inserting or
// erasing before it changes which arc it means.
struct tk_buf {
  uint32_t state;
  uint32_t index;
};

// Valid just for objects made by new_test_kind; nothing checks the type tag.
inline tk_object* tk(FSOBJECT* f) { return static_cast<tk_object*>(f->underlying); }
inline tk_buf* tb(fso_trans_buf* b) { return static_cast<tk_buf*>(b); }

// Enlarges the three vectors to cover state s and does nothing if they already do. o->bands must
// be set first, because each new rho entry gets one list per band. nb_states is left to the
// caller.
inline void tk_grow(tk_object* o, uint32_t s) {
  if (o->trans.size() <= s) {
    o->trans.resize(s + 1);
    o->types.resize(s + 1, 0);
    o->rho.resize(s + 1, std::vector<std::vector<uint32_t>>(o->bands));
  }
}
// Recounts every arc after an insertion or deletion, which keeps nb_transitions exact whatever the
// change was.
inline void tk_count(FSOBJECT* f) {
  uint32_t n = 0;
  for (auto& v : tk(f)->trans) n += static_cast<uint32_t>(v.size());
  f->nb_transitions = n;
}
// Returns b itself or null, which is how the slots tell a caller's loop to stop. A state without
// storage simply has no arcs.
inline fso_trans_buf* tk_valid(FSOBJECT* f, fso_trans_buf* b) {
  tk_buf* x = tb(b);
  return x->state < tk(f)->trans.size() && x->index < tk(f)->trans[x->state].size() ? b : nullptr;
}
inline tk_trans& tk_at(FSOBJECT* f, fso_trans_buf* b) {
  return tk(f)->trans[tb(b)->state][tb(b)->index];
}
// Tests the current arc first, so nextTransLetX has to step on before calling it. It scans to the
// end and does not depend on the arcs being sorted.
inline fso_trans_buf* tk_seek_label(FSOBJECT* f, fso_trans_buf* b, uint32_t label, uint32_t band) {
  while (tk_valid(f, b) != nullptr) {
    if (tk_at(f, b).labels[band] == label) return b;
    ++tb(b)->index;
  }
  return nullptr;
}

// The slots are lambdas without captures that find their data through x->underlying, so many
// objects can exist side by side. The caller frees the result with free_fso.
inline FSOBJECT* new_test_kind(uint32_t bands) {
  FSOBJECT* f = new_fsobject();
  auto* o = new tk_object;
  o->bands = bands;
  o->props = new_fso_props(bands);
  for (uint32_t b = 0; b < bands; ++b) {
    alph_o* a = new_alp_ascii_alph_o('0');
    // One reference per band, given back in release.
    ++a->refcount;
    o->alphs.push_back(a);
  }
  f->underlying = o;
  f->type = TEST_KIND_TAG;
  f->spaceDim = [](FSOBJECT* x) { return tk(x)->bands; };
  f->stateType = [](FSOBJECT* x, uint32_t s) {
    return s < tk(x)->types.size() ? tk(x)->types[s] : 0u;
  };
  f->setStateType = [](FSOBJECT* x, uint32_t s, uint32_t t) {
    tk_grow(tk(x), s);
    tk(x)->types[s] = t;
  };
  f->sizeTransX = [](FSOBJECT*) { return static_cast<uint32_t>(sizeof(tk_buf)); };
  // tk_buf is plain data, so zeroed memory is enough and mem_free can release it without a
  // destructor.
  f->getTransX = [](FSOBJECT*) -> fso_trans_buf* { return mem_calloc(sizeof(tk_buf)); };
  f->freeTransX = [](FSOBJECT*, fso_trans_buf* b) { mem_free(b); };
  f->firstTransX = [](FSOBJECT* x, fso_trans_buf* b, uint32_t s) {
    *tb(b) = {s, 0};
    return tk_valid(x, b);
  };
  f->nextTransX = [](FSOBJECT* x, fso_trans_buf* b) {
    ++tb(b)->index;
    return tk_valid(x, b);
  };
  f->firstTransLetX = [](FSOBJECT* x, fso_trans_buf* b, uint32_t s, uint32_t l, uint32_t band) {
    *tb(b) = {s, 0};
    return tk_seek_label(x, b, l, band);
  };
  f->nextTransLetX = [](FSOBJECT* x, fso_trans_buf* b, uint32_t l, uint32_t band) {
    ++tb(b)->index;
    return tk_seek_label(x, b, l, band);
  };
  f->labelsX = [](FSOBJECT* x, uint32_t* out, fso_trans_buf* b) {
    // out needs room for one label per band; the return value repeats the label of band 0.
    auto& t = tk_at(x, b);
    for (size_t k = 0; k < t.labels.size(); ++k) out[k] = t.labels[k];
    return t.labels[0];
  };
  f->labelX = [](FSOBJECT* x, fso_trans_buf* b, uint32_t band) { return tk_at(x, b).labels[band]; };
  f->arrStateX = [](FSOBJECT* x, fso_trans_buf* b) { return tk_at(x, b).arrival; };
  f->chgArrStateX = [](FSOBJECT* x, fso_trans_buf* b, uint32_t s) { tk_at(x, b).arrival = s; };
  f->chgLabelX = [](FSOBJECT* x, fso_trans_buf* b, uint32_t band, uint32_t l) {
    tk_at(x, b).labels[band] = l;
  };
  f->deleteFirstTransX = [](FSOBJECT* x, uint32_t s) {
    // The state must have at least one arc, since erasing from an empty vector is undefined.
    auto& v = tk(x)->trans[s];
    v.erase(v.begin());
    tk_count(x);
  };
  f->deleteTransX = [](FSOBJECT* x, uint32_t s, fso_trans_buf*, fso_trans_buf* b) {
    auto& v = tk(x)->trans[s];
    // The next arc slides into the erased index, so b already stands on it. Erasing index 1 of 3
    // leaves the old arc 2 at index 1; a caller that also calls nextTransX would skip it.
    v.erase(v.begin() + tb(b)->index);
    tk_count(x);
    return tk_valid(x, b);
  };
  f->addState = [](FSOBJECT* x) {
    uint32_t s = x->nb_states;
    // Storage may already reach this far if a type or an arc was set early; such data is kept.
    tk_grow(tk(x), s);
    x->nb_states = s + 1;
    return s + 1;  // the new number of states, as every kind answers
  };
  f->addTrans = [](FSOBJECT* x, uint32_t s, const uint32_t* labels, uint32_t arrival) {
    tk_object* ob = tk(x);
    tk_grow(ob, s);
    // Copies the labels, so the caller's array need not outlive the call.
    tk_trans t{std::vector<uint32_t>(labels, labels + ob->bands), arrival};
    auto& v = ob->trans[s];
    auto pos = v.end();
    if (ob->sorted_insert) {
      // Labels compare band by band, and the new arc goes after equal ones. Adding b to a, c puts
      // it between them; adding a second a puts it after the first.
      pos = v.begin();
      while (pos != v.end() && pos->labels <= t.labels) ++pos;
    }
    v.insert(pos, t);
    tk_count(x);
    // A new arc can close a cycle or give a state a second way in, so a yes is no longer proven
    // and drops to unknown.
    if (ob->props->acyclic == FSO_YES) ob->props->acyclic = FSO_UNKNOWN;
    if (ob->props->tree == FSO_YES) ob->props->tree = FSO_UNKNOWN;
    return 1u;
  };
  f->getAlph = [](FSOBJECT* x, uint32_t band) { return tk(x)->alphs[band]; };
  // Ignored: each band keeps the alphabet it got at creation.
  f->setAlph = [](FSOBJECT*, uint32_t, alph_o*) {};
  f->clear = [](FSOBJECT* x) {
    // Bands, props and alphabets stay, so the object can be filled again through addState.
    tk(x)->trans.clear();
    tk(x)->types.clear();
    tk(x)->rho.clear();
    x->nb_states = 0;
    x->nb_transitions = 0;
  };
  f->release = [](FSOBJECT* x, int32_t) {
    tk_object* ob = tk(x);
    // The alphabets and props are reached through ob, so they go before it, and the surface x goes
    // last.
    for (alph_o* a : ob->alphs) release_alph_o(a, 0);
    free_fso_props(ob->props);
    delete ob;
    free_fso_surface_default(x);
  };
  f->props = [](FSOBJECT* x) { return tk(x)->props; };
  f->addRho = [](FSOBJECT* x, uint32_t s, uint32_t band, uint32_t v) {
    tk_grow(tk(x), s);
    auto& l = tk(x)->rho[s][band];
    // A value already listed is not added twice, and the others keep their order.
    for (uint32_t y : l)
      if (y == v) return;
    l.push_back(v);
  };
  // Cursor: 1 + (state << 20 | band << 16 | index).
  f->firstRho = [](FSOBJECT* x, uint32_t* v, uint32_t s, uint32_t band) -> uintptr_t {
    // 0 means no more values, which is why the cursor is offset by 1: state 0, band 0, index 0
    // would otherwise look like the end.
    if (s >= tk(x)->rho.size() || tk(x)->rho[s][band].empty()) return 0;
    *v = tk(x)->rho[s][band][0];
    // For state 2 and band 1 this is 1 + 2097152 + 65536 = 2162689.
    return 1 + (static_cast<uintptr_t>(s) << 20 | band << 16);
  };
  f->nextRho = [](FSOBJECT* x, uint32_t* v, uintptr_t c) -> uintptr_t {
    uintptr_t raw = c - 1;
    // Undoes the packing: 2162689 gives state 2, band 1 and index 0, then steps to index 1. Band
    // has 4 bits and index 16, so bands stay below 16 and a list below 65536 values.
    uint32_t s = static_cast<uint32_t>(raw >> 20), band = (raw >> 16) & 0xF, i = (raw & 0xFFFF) + 1;
    if (i >= tk(x)->rho[s][band].size()) return 0;
    *v = tk(x)->rho[s][band][i];
    return 1 + (static_cast<uintptr_t>(s) << 20 | band << 16 | i);
  };
  return f;
}

// ---- building from a description ----

inline void fill(FSOBJECT* f, const spec& sp) {
  // All states come first, so that arcs and finals refer to existing ones. f must start empty for
  // its state numbers to agree with the description.
  for (uint32_t s = 0; s < sp.states; ++s) f->addState(f);
  for (const arc& a : sp.arcs) f->addTrans(f, a.from, a.labels.data(), a.to);
  for (auto [s, t] : sp.finals) f->setStateType(f, s, t);
  fso_props* p = f->props(f);
  for (uint32_t b = 0; b < p->nb_bands; ++b) p->epsilon[b] = sp.epsilon;
  // Without an epsilon symbol there can be no epsilon arcs. With one, the description may still
  // have none, so the answer is left unknown, as is determinism.
  p->has_epsilon = sp.epsilon == MV_NONE ? FSO_NO : FSO_UNKNOWN;
  p->deterministic = FSO_UNKNOWN;
}

inline FSOBJECT* build_at_l13(const spec& sp) {
  // sp.bands is not read here, so the description should have one label per arc.
  FSOBJECT* f = new_at_l13_fso_with_capacity(sp.states + 1);
  fill(f, sp);
  return f;
}

inline FSOBJECT* build_test_kind(const spec& sp) {
  FSOBJECT* f = new_test_kind(sp.bands);
  fill(f, sp);
  return f;
}

// ---- brute-force reference, through the slots only ----

using word = std::vector<std::vector<uint32_t>>;  // one label vector per step

// The states reached from `from` by epsilon moves (every band's epsilon).
inline std::set<uint32_t> eps_closure(FSOBJECT* f, std::set<uint32_t> from) {
  const fso_props* p = f->props(f);
  const uint32_t n = f->spaceDim(f);
  // An epsilon move needs a symbol in every band; if one band has none, the states are returned
  // unchanged.
  bool has_eps = true;
  for (uint32_t b = 0; b < n; ++b)
    if (b >= p->nb_bands || p->epsilon[b] == MV_NONE) has_eps = false;
  if (!has_eps) return from;
  std::vector<uint32_t> todo(from.begin(), from.end());
  std::vector<uint32_t> labels(n);
  fso_trans_buf* b = f->getTransX(f);
  while (!todo.empty()) {
    uint32_t s = todo.back();
    todo.pop_back();
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      f->labelsX(f, labels.data(), t);
      bool eps = true;
      for (uint32_t k = 0; k < n; ++k) eps = eps && labels[k] == p->epsilon[k];
      // insert reports whether the state was new, so each state is queued once and epsilon cycles
      // end.
      if (eps && from.insert(f->arrStateX(f, t)).second) todo.push_back(f->arrStateX(f, t));
    }
  }
  f->freeTransX(f, b);
  return from;
}

// The set of final types reached by w (empty when not accepted).
inline std::set<uint32_t> run(FSOBJECT* f, const word& w) {
  if (f->nb_states == 0) return {};
  const uint32_t n = f->spaceDim(f);
  // Closing over epsilon at the start and after each step means words leave epsilons out. With 0
  // -~-> 1 -a-> 2, the word a starts from {0, 1} and ends in {2}.
  std::set<uint32_t> cur = eps_closure(f, {0});
  std::vector<uint32_t> labels(n);
  fso_trans_buf* b = f->getTransX(f);
  for (const auto& step : w) {
    std::set<uint32_t> next;
    for (uint32_t s : cur)
      for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
        f->labelsX(f, labels.data(), t);
        // The whole vector must agree, so a step with the wrong number of labels matches nothing.
        if (std::vector<uint32_t>(labels.begin(), labels.end()) == step)
          next.insert(f->arrStateX(f, t));
      }
    cur = eps_closure(f, next);
  }
  f->freeTransX(f, b);
  std::set<uint32_t> types;
  // An arc may point past the last state; such an arrival has no type to ask for and accepts
  // nothing.
  for (uint32_t s : cur)
    if (s < f->nb_states && f->stateType(f, s) != 0) types.insert(f->stateType(f, s));
  return types;
}

inline bool accepts(FSOBJECT* f, const word& w) { return !run(f, w).empty(); }

// Transitions whose label vector is every band's epsilon symbol.
inline uint32_t count_epsilon(FSOBJECT* f) {
  const fso_props* p = f->props(f);
  const uint32_t n = f->spaceDim(f);
  std::vector<uint32_t> labels(n);
  uint32_t count = 0;
  fso_trans_buf* b = f->getTransX(f);
  for (uint32_t s = 0; s < f->nb_states; ++s)
    for (fso_trans_buf* t = f->firstTransX(f, b, s); t != nullptr; t = f->nextTransX(f, t)) {
      f->labelsX(f, labels.data(), t);
      bool eps = true;
      // A transition with epsilon in just some of its bands, such as ~:a, does not count.
      for (uint32_t k = 0; k < n; ++k) eps = eps && labels[k] == p->epsilon[k];
      count += eps ? 1 : 0;
    }
  f->freeTransX(f, b);
  return count;
}

// Every word over the given label vectors up to max_len steps.
inline std::vector<word> all_words(const std::vector<std::vector<uint32_t>>& letters,
                                   uint32_t max_len) {
  std::vector<word> out{word{}};
  size_t from = 0;
  for (uint32_t len = 1; len <= max_len; ++len) {
    // The words from index from up to to are those of the previous length. Fixing to before the
    // loop keeps the words added now out of it. Two letters and max_len 2 give 1 + 2 + 4 = 7
    // words.
    size_t to = out.size();
    for (size_t k = from; k < to; ++k)
      for (const auto& l : letters) {
        // A copy, because push_back may move the elements of out and leave a reference dangling.
        word w = out[k];
        w.push_back(l);
        out.push_back(w);
      }
    from = to;
  }
  return out;
}

// Joins the bands of a step with a colon and ends each step with a space: steps (a,x) and (b,y)
// print as a:x b:y. Labels are cut to a char, so this reads well for printable symbols.
inline std::string show(const word& w) {
  std::string s;
  for (const auto& step : w) {
    for (size_t k = 0; k < step.size(); ++k) {
      if (k) s += ':';
      s += static_cast<char>(step[k]);
    }
    s += ' ';
  }
  return s.empty() ? "<empty>" : s;
}

// ---- random automata ----

// Base seed of the property checks: VIZEV_FSO_SEED when set, else 20261217.
inline uint32_t base_seed() {
  // An empty variable counts as unset; text that is not a number gives seed 0.
  const char* env = std::getenv("VIZEV_FSO_SEED");
  return env != nullptr && *env != 0 ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10))
                                     : 20261217u;
}

// A random one-band automaton over `letters`, with epsilon moves (symbol
// '~') when with_eps, final types drawn from `types`.
inline spec random_spec(std::mt19937& rng, const std::vector<uint32_t>& letters, bool with_eps,
                        const std::vector<uint32_t>& types, uint32_t max_states = 6) {
  spec sp;
  sp.states = 1 + rng() % max_states;
  if (with_eps) sp.epsilon = '~';
  // From 0 to twice the states plus 1: with 3 states, 0 to 7 arcs. Loops, repeated arcs and
  // unreachable states can all occur.
  uint32_t nb_arcs = rng() % (2 * sp.states + 2);
  for (uint32_t k = 0; k < nb_arcs; ++k) {
    // The order of the draws decides what a seed produces, so adding or moving one changes every
    // automaton drawn after it.
    uint32_t from = rng() % sp.states, to = rng() % sp.states;
    // Roughly one arc in five is an epsilon move. The extra draw happens only with with_eps, so
    // the flag also shifts the later draws.
    uint32_t l = with_eps && rng() % 5 == 0 ? uint32_t{'~'} : letters[rng() % letters.size()];
    sp.arcs.push_back({from, {l}, to});
  }
  // About a third of the states become final, possibly none, and then the automaton accepts
  // nothing.
  for (uint32_t s = 0; s < sp.states; ++s)
    if (rng() % 3 == 0) sp.finals[s] = types[rng() % types.size()];
  return sp;
}

// The interchange text of an object.
inline std::string fsif(FSOBJECT* f) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* m = open_memstream(&buf, &len);
  write_fsif_fso(m, f);
  // Closing comes before reading, because a memory stream sets buf and len when it is flushed or
  // closed. The C library allocated buf, hence plain free.
  fclose(m);
  std::string s(buf, len);
  free(buf);
  return s;
}

}  // namespace fso_testkit
