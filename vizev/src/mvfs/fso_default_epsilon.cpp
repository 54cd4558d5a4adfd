#include "mvfs/fso_default_epsilon.h"

#include <cstring>
#include <set>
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
  p->deterministic = FSO_NO;
  for (uint32_t b = 0; b < p->nb_bands; ++b) p->subsequential[b] = FSO_NO;
}

}  // namespace

fso_props* remove_epsilon_default_fso(FSOBJECT* a, plmr* pool, hash_long* /*labels*/) {
  fso_props* p = a->props(a);
  const uint32_t d = p->default_band;
  if (d == MV_NONE || d >= p->nb_bands) return remove_epsilon_fso(a, pool);
  const uint32_t bands = a->spaceDim(a);
  const uint32_t x = p->defaults[d];
  std::vector<uint32_t> eps(bands);
  for (uint32_t b = 0; b < bands; ++b) {
    eps[b] = p->epsilon[b];
    if (eps[b] == MV_NONE) {
      set_flags(p);
      return p;
    }
  }
  fso_trans_guard cur(a);
  if (cur.get() == nullptr) return p;
  const uint32_t n = a->nb_states;
  for (uint32_t g = n; g-- > 0;) {
    std::vector<edge> own = edges_of(a, cur.get(), g, bands);
    std::set<uint32_t> explicit_labels;
    uint32_t default_arrival = MV_NONE;
    for (const edge& e : own) {
      if (e.labels == eps) continue;
      explicit_labels.insert(e.labels[d]);
      if (e.labels[d] == x && default_arrival == MV_NONE) default_arrival = e.arrival;
    }
    // The epsilon closure of g, depth first, each state once.
    std::vector<uint32_t> closure, stack;
    std::vector<uint8_t> seen(n, 0);
    for (const edge& e : own)
      if (e.labels == eps && e.arrival < n && !seen[e.arrival]) {
        seen[e.arrival] = 1;
        stack.push_back(e.arrival);
      }
    while (!stack.empty()) {
      uint32_t u = stack.back();
      stack.pop_back();
      closure.push_back(u);
      for (const edge& e : edges_of(a, cur.get(), u, bands))
        if (e.labels == eps && e.arrival < n && !seen[e.arrival]) {
          seen[e.arrival] = 1;
          stack.push_back(e.arrival);
        }
    }
    for (uint32_t u : closure)
      for (const edge& e : edges_of(a, cur.get(), u, bands)) {
        if (e.labels == eps) continue;
        a->addTrans(a, g, e.labels.data(), e.arrival);
        if (default_arrival != MV_NONE && explicit_labels.count(e.labels[d]) == 0)
          a->addTrans(a, g, e.labels.data(), default_arrival);
      }
  }
  // Delete the epsilon transitions.
  fso_trans_guard prev(a);
  if (prev.get() == nullptr) return p;
  const uint32_t size = a->sizeTransX(a);
  for (uint32_t s = 0; s < n; ++s) {
    std::vector<uint32_t> l(bands);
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
        t = a->deleteTransX(a, s, prev.get(), cur.get());
      } else {
        std::memcpy(prev.get(), cur.get(), size);
        t = a->nextTransX(a, cur.get());
      }
    }
  }
  set_flags(p);
  return p;
}
