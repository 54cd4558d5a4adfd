/*
 * Removes epsilon transitions in place from an automaton whose default symbol stands for the
 * symbols a state does not name. Transitions and types are copied first, then each state with
 * epsilon transitions gets those of its epsilon closure, and the epsilon transitions are deleted
 * last. Merging makes a state name more symbols, which would narrow its defaults, so explicit
 * copies of the defaults are added for those symbols. Closures are computed from the copy, so
 * transitions added to one state do not feed into another.
 */
#include "mvfs/fso_default_epsilon.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "mvfs/fso_det.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"

namespace {

struct edge {
  std::vector<uint32_t> labels;
  uint32_t arrival;
};

std::vector<edge> edges_of(FSOBJECT* a, fso_trans_buf* b, uint32_t s, uint32_t bands) {
  std::vector<edge> out;
  for (fso_trans_buf* t = a->firstTransX(a, b, s); t != nullptr; t = a->nextTransX(a, b)) {
    edge e{std::vector<uint32_t>(bands), a->arrStateX(a, t)};
    a->labelsX(a, e.labels.data(), t);
    out.push_back(std::move(e));
  }
  return out;
}

void set_flags(fso_props* p) {
  p->has_epsilon = FSO_NO;
  // Merged closures may leave two transitions with the same labels in one state, so determinism is
  // not claimed.
  p->deterministic = FSO_NO;
  for (uint32_t b = 0; b < p->nb_bands; ++b) p->subsequential[b] = FSO_NO;
}

// The original transitions of one state, split by kind.
struct state_edges {
  std::vector<edge> moves;      // neither epsilon nor default on band z
  std::vector<edge> defaults;   // default symbol on band z
  std::vector<uint32_t> eps;    // arrivals of epsilon transitions
  std::vector<uint32_t> named;  // sorted band-z symbols of moves (not the band's epsilon)
};

}  // namespace

fso_props* remove_epsilon_default_fso(FSOBJECT* a, plmr* pool, hash_long* /*labels*/) {
  fso_props* p = a->props(a);
  const uint32_t z = p->default_band;
  if (z == MV_NONE || z >= p->nb_bands) return remove_epsilon_fso(a, pool);
  const uint32_t bands = a->spaceDim(a);
  std::vector<uint32_t> eps(bands), dsym(bands, MV_NONE);
  for (uint32_t b = 0; b < bands; ++b) {
    eps[b] = b < p->nb_bands ? p->epsilon[b] : MV_NONE;
    if (b < p->nb_bands) dsym[b] = p->defaults[b];
    // A transition is removed only when all its labels are epsilon, so a band that has none leaves
    // nothing to remove.
    if (eps[b] == MV_NONE) {
      set_flags(p);
      return p;
    }
  }
  fso_trans_guard cur(a);
  if (cur.get() == nullptr) return p;
  const uint32_t n = a->nb_states;

  // Snapshot of the original transitions and types.
  std::vector<state_edges> orig(n);
  std::vector<uint32_t> types(n);
  bool any_eps = false;
  for (uint32_t s = 0; s < n; ++s) {
    types[s] = a->stateType(a, s);
    for (edge& e : edges_of(a, cur.get(), s, bands)) {
      state_edges& o = orig[s];
      if (e.labels == eps) {
        any_eps = true;
        if (e.arrival < n) o.eps.push_back(e.arrival);
      } else if (e.labels[z] == dsym[z]) {
        o.defaults.push_back(std::move(e));
      } else {
        // Leaving out the band's epsilon also keeps the expansion below from making an all-epsilon
        // transition.
        if (e.labels[z] != eps[z]) o.named.push_back(e.labels[z]);
        o.moves.push_back(std::move(e));
      }
    }
    std::sort(orig[s].named.begin(), orig[s].named.end());
    orig[s].named.erase(std::unique(orig[s].named.begin(), orig[s].named.end()),
                        orig[s].named.end());
  }

  if (any_eps) {
    // stamp[u] == g means u is in the closure of g. Since g differs in each round, the array needs
    // no clearing.
    std::vector<uint32_t> stamp(n, MV_NONE);
    std::vector<uint32_t> closure, stack;
    for (uint32_t g = 0; g < n; ++g) {
      if (orig[g].eps.empty()) continue;
      // The epsilon closure of g, depth first, g first, each state once.
      closure.assign(1, g);
      stamp[g] = g;
      // Pushed in reverse so that arrivals are popped in list order, which decides whose type g
      // takes over.
      stack.assign(orig[g].eps.rbegin(), orig[g].eps.rend());
      while (!stack.empty()) {
        uint32_t u = stack.back();
        stack.pop_back();
        // A state can be on the stack twice before its first visit.
        if (stamp[u] == g) continue;
        stamp[u] = g;
        closure.push_back(u);
        for (auto it = orig[u].eps.rbegin(); it != orig[u].eps.rend(); ++it)
          if (stamp[*it] != g) stack.push_back(*it);
      }
      // g comes first, so a type of its own wins; otherwise the first typed state in closure order
      // gives it.
      for (uint32_t u : closure)
        if (types[u] != 0) {
          if (u != g) a->setStateType(a, g, types[u]);
          break;
        }
      // Every symbol that some closure state names.
      std::vector<uint32_t> named;
      for (uint32_t u : closure)
        named.insert(named.end(), orig[u].named.begin(), orig[u].named.end());
      std::sort(named.begin(), named.end());
      named.erase(std::unique(named.begin(), named.end()), named.end());
      // What g has, so that nothing is added twice.
      std::set<std::pair<std::vector<uint32_t>, uint32_t>> have;
      for (const edge& e : orig[g].moves) have.insert({e.labels, e.arrival});
      for (const edge& e : orig[g].defaults) have.insert({e.labels, e.arrival});
      auto add = [&](const std::vector<uint32_t>& labels, uint32_t to) {
        if (have.insert({labels, to}).second) a->addTrans(a, g, labels.data(), to);
      };
      for (uint32_t u : closure) {
        if (u != g) {
          for (const edge& e : orig[u].moves) add(e.labels, e.arrival);
          for (const edge& e : orig[u].defaults) add(e.labels, e.arrival);
        }
        // u's defaults for the symbols that g now names and u does not.
        for (const edge& d : orig[u].defaults)
          for (uint32_t x : named) {
            // Say g moves on 5 to state 1 and has an epsilon transition to u, whose default goes
            // to 2. Reading 5 could reach 2 through u, but a default copied to g would not cover
            // 5, which g names, so a transition on 5 to 2 is added. If u names 5 itself, its
            // default does not read 5 and nothing is added.
            if (std::binary_search(orig[u].named.begin(), orig[u].named.end(), x)) continue;
            std::vector<uint32_t> l = d.labels;
            // Other bands that hold their default symbol follow the same x: with x 5,
            // default:default becomes 5:5 and default:9 becomes 5:9.
            for (uint32_t i = 0; i < bands; ++i)
              if (i == z || l[i] == dsym[i]) l[i] = x;
            add(l, d.arrival);
          }
      }
    }

    // Delete the epsilon transitions.
    fso_trans_guard prev(a);
    if (prev.get() == nullptr) return p;
    const uint32_t size = a->sizeTransX(a);
    std::vector<uint32_t> l(bands);
    for (uint32_t s = 0; s < n; ++s) {
      if (orig[s].eps.empty()) continue;
      // The head has no predecessor, so epsilon transitions there are deleted through their own
      // slot until another kind leads the list.
      for (;;) {
        fso_trans_buf* t = a->firstTransX(a, cur.get(), s);
        if (t == nullptr) break;
        a->labelsX(a, l.data(), t);
        if (l != eps) break;
        a->deleteFirstTransX(a, s);
      }
      fso_trans_buf* t = a->firstTransX(a, cur.get(), s);
      if (t == nullptr) continue;
      std::memcpy(prev.get(), cur.get(), size);
      for (t = a->nextTransX(a, cur.get()); t != nullptr;) {
        a->labelsX(a, l.data(), t);
        if (l == eps) {
          // deleteTransX returns the next transition, and prev stays its predecessor.
          t = a->deleteTransX(a, s, prev.get(), cur.get());
        } else {
          std::memcpy(prev.get(), cur.get(), size);
          t = a->nextTransX(a, cur.get());
        }
      }
    }
  }
  set_flags(p);
  return p;
}
