// The language of a small acyclic automaton by enumerating its paths: the
// reference the label-erasing routines are checked against.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"

namespace vizev_testing {

struct fso_arc {
  uint32_t from;
  uint32_t label;  // band 0
  uint32_t to;
};

// The transitions of the automaton, in state order.
inline std::vector<fso_arc> arcs_of_fso(FSOBJECT* f) {
  std::vector<fso_arc> out;
  fso_trans_buf* buf = FSO_getTransX(f);
  uint32_t labels[8] = {};
  for (uint32_t q = 0; q < FSO_nb_states(f); ++q)
    for (fso_trans_buf* x = FSO_firstTransX(f, buf, q); x != nullptr; x = FSO_nextTransX(f, x)) {
      FSO_labelsX(f, labels, x);
      out.push_back({q, labels[0], FSO_arrStateX(f, x)});
    }
  FSO_freeTransX(f, buf);
  return out;
}

// Every path from state 0 to a final state, written as the texts of the
// labels of the transitions `shown` accepts (all but `skip`, by default),
// each followed by a blank. REQUIRES: the accessible part is acyclic.
inline std::set<std::string> paths_of_fso(
    FSOBJECT* f, uint32_t skip = UINT32_MAX,
    const std::function<bool(const fso_arc&)>& shown = nullptr) {
  std::set<std::string> out;
  if (FSO_nb_states(f) == 0) return out;
  const std::vector<fso_arc> arcs = arcs_of_fso(f);
  alph_o* a = FSO_getAlph(f, 0);
  d_string* text = new_d_string(16);
  std::function<void(uint32_t, const std::string&)> walk = [&](uint32_t q, const std::string& w) {
    if (FSO_stateType(f, q) != 0) out.insert(w);
    for (const fso_arc& x : arcs) {
      if (x.from != q) continue;
      std::string next = w;
      if (x.label != skip && (!shown || shown(x))) {
        string_of_id_alph_o(a, text, x.label);
        next += std::string(get_d_string(text)) + " ";
      }
      walk(x.to, next);
    }
  };
  walk(0, "");
  free_d_string(text);
  return out;
}

// A one-band acyclic automaton over the alphabet: 2 to 7 states, every
// transition from a state to a later one labelled with one of the texts,
// the last state final and sometimes one more. Caller owns it (free_fso).
inline FSOBJECT* random_acyclic_fso(std::mt19937& rng, alph_o* a,
                                    const std::vector<std::string>& texts) {
  FSOBJECT* f = new_fso_of_alphabets(1, &a, 1);
  const uint32_t n = 2 + rng() % 6;
  for (uint32_t q = 0; q < n; ++q) FSO_addState(f);
  for (uint32_t k = 0, arcs = n + rng() % (2 * n); k < arcs; ++k) {
    const uint32_t from = rng() % (n - 1);
    const uint32_t to = from + 1 + rng() % (n - 1 - from);
    const uint32_t label = find_or_add_alph_o(a, texts[rng() % texts.size()].c_str());
    FSO_addTrans(f, from, &label, to);
  }
  FSO_setStateType(f, n - 1, 5);
  if (rng() % 3 == 0) FSO_setStateType(f, rng() % n, 5);
  return f;
}

}  // namespace vizev_testing
