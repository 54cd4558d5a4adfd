#include "mvfs/fso_fail_links.h"

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"

namespace {

// The arrival of f's transition labelled a on `band`, or FSO_NONE.
uint32_t arrival_on(FSOBJECT* g, fso_trans_buf* b, uint32_t f, uint32_t a, uint32_t band) {
  for (fso_trans_buf* t = g->firstTransX(g, b, f); t != nullptr; t = g->nextTransX(g, t))
    if (g->labelX(g, t, band) == a) return g->arrStateX(g, t);
  return FSO_NONE;
}

// Adds a copy of state y of g (the given type, y's transitions) and returns
// its number.
uint32_t copy_state(FSOBJECT* g, fso_trans_buf* b, uint32_t y, uint32_t type,
                    std::vector<uint32_t>& labels) {
  const uint32_t n = g->nb_states;
  g->addState(g);
  if (type != 0) g->setStateType(g, n, type);
  std::vector<std::pair<std::vector<uint32_t>, uint32_t>> arcs;
  for (fso_trans_buf* t = g->firstTransX(g, b, y); t != nullptr; t = g->nextTransX(g, t)) {
    g->labelsX(g, labels.data(), t);
    arcs.emplace_back(labels, g->arrStateX(g, t));
  }
  for (const auto& [l, to] : arcs) g->addTrans(g, n, l.data(), to);
  return n;
}

}  // namespace

uint32_t fail_links_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band) {
  const fso_props* ps = src->props(src);
  // The default symbol d of the band: a d transition stands for every label
  // its state has no transition of its own for.
  const uint32_t d = ps->default_band != FSO_NONE && band < ps->nb_bands
                         ? ps->defaults[band]
                         : static_cast<uint32_t>(FSO_NONE);
  const uint32_t dims = src->spaceDim(src);
  std::vector<uint32_t> labels(dims);
  dest->clear(dest);
  const uint32_t nb = src->nb_states;
  std::vector<uint32_t> fail(nb, FSO_NONE), origin(nb);
  fso_trans_buf* sb = src->getTransX(src);
  for (uint32_t j = 0; j < nb; ++j) dest->addState(dest);
  for (uint32_t j = 0; j < nb; ++j) {
    origin[j] = j;
    const uint32_t type = src->stateType(src, j);
    if (type != 0) dest->setStateType(dest, j, type);
    for (fso_trans_buf* t = src->firstTransX(src, sb, j); t != nullptr;
         t = src->nextTransX(src, t)) {
      src->labelsX(src, labels.data(), t);
      dest->addTrans(dest, j, labels.data(), src->arrStateX(src, t));
    }
  }
  src->freeTransX(src, sb);
  copy_fso_props(dest->props(dest), ps);
  if (nb == 0) return 0;
  // Copies per (origin, failure target).
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> clones;
  fso_trans_buf* bx = dest->getTransX(dest);
  fso_trans_buf* bf = dest->getTransX(dest);
  fso_trans_buf* bn = dest->getTransX(dest);
  std::deque<uint32_t> queue{0};
  fail[0] = 0;
  // Gives the arrival y of transition t the failure target f: a first
  // target is taken (with f's type when f is final), the same one changes
  // nothing, another one sends t to the copy of y for f.
  auto assign = [&](fso_trans_buf* t, uint32_t y, uint32_t f) {
    if (fail[y] == FSO_NONE) {
      fail[y] = f;
      const uint32_t type = dest->stateType(dest, f);
      if (type != 0) dest->setStateType(dest, y, type);
      queue.push_back(y);
      return;
    }
    if (fail[y] == f) return;
    const auto key = std::make_pair(origin[y], f);
    auto it = clones.find(key);
    if (it != clones.end()) {
      dest->chgArrStateX(dest, t, it->second);
      return;
    }
    // The copy takes its source state's own type: y's may already be the
    // type its first failure target passed on.
    const uint32_t n = copy_state(dest, bf, y, src->stateType(src, origin[y]), labels);
    fail.push_back(f);
    origin.push_back(origin[y]);
    clones.emplace(key, n);
    // A copy whose failure target is final is final too.
    const uint32_t type = dest->stateType(dest, f);
    if (type != 0) dest->setStateType(dest, n, type);
    dest->chgArrStateX(dest, t, n);
    queue.push_back(n);
  };
  // Adds x -l-> z with the labels of w's transition u, whose arrival is the
  // failure target of the new transition.
  std::vector<uint32_t> wl(dims);
  auto add_through = [&](uint32_t x, const std::vector<uint32_t>& l, uint32_t z, uint32_t r) {
    dest->addTrans(dest, x, l.data(), z);
    fso_trans_buf* nt = dest->firstTransX(dest, bn, x);
    fso_trans_buf* last = nullptr;
    for (; nt != nullptr; nt = dest->nextTransX(dest, nt))
      if (dest->labelX(dest, nt, band) == l[band] && dest->arrStateX(dest, nt) == z) {
        last = nt;
        break;
      }
    if (last != nullptr) assign(last, z, r);
  };
  const size_t tsize = dest->sizeTransX(dest);
  std::vector<std::vector<uint8_t>> deferred;
  while (!queue.empty()) {
    const uint32_t x = queue.front();
    queue.pop_front();
    deferred.clear();
    for (fso_trans_buf* t = dest->firstTransX(dest, bx, x); t != nullptr;
         t = dest->nextTransX(dest, t)) {
      const uint32_t a = dest->labelX(dest, t, band);
      const uint32_t y = dest->arrStateX(dest, t);
      if (d != FSO_NONE && a == d && x != 0) {
        const auto* bytes = static_cast<const uint8_t*>(t);
        deferred.emplace_back(bytes, bytes + tsize);
        continue;
      }
      uint32_t f = fail[x];
      if (d == FSO_NONE) {
        while (f != 0 && arrival_on(dest, bf, f, a, band) == FSO_NONE) f = fail[f];
        if (x != 0) {
          const uint32_t to = arrival_on(dest, bf, f, a, band);
          if (to != FSO_NONE) f = to;
        }
      } else if (x != 0) {
        // The first state of the chain with an a transition, or else a d
        // transition; the start state at the latest.
        for (uint32_t w = fail[x];; w = fail[w]) {
          uint32_t to = arrival_on(dest, bf, w, a, band);
          if (to == FSO_NONE) to = arrival_on(dest, bf, w, d, band);
          if (to != FSO_NONE || w == 0) {
            f = to != FSO_NONE ? to : 0;
            break;
          }
        }
      }
      assign(t, y, f);
    }
    // x's d transitions, after its others.
    for (auto& saved : deferred) {
      fso_trans_buf* t = saved.data();
      const uint32_t z = dest->arrStateX(dest, t);
      for (uint32_t w = fail[x];; w = fail[w]) {
        const uint32_t zd = arrival_on(dest, bf, w, d, band);
        // w's transitions whose label x has no transition for.
        std::vector<std::pair<std::vector<uint32_t>, uint32_t>> extra;
        for (fso_trans_buf* u = dest->firstTransX(dest, bf, w); u != nullptr;
             u = dest->nextTransX(dest, u)) {
          dest->labelsX(dest, wl.data(), u);
          const uint32_t r = dest->arrStateX(dest, u);
          if (wl[band] == d || (zd != FSO_NONE && r == zd)) continue;
          extra.emplace_back(wl, r);
        }
        if (zd != FSO_NONE) assign(t, z, zd);
        for (const auto& [l, r] : extra)
          if (arrival_on(dest, bf, x, l[band], band) == FSO_NONE) add_through(x, l, z, r);
        if (zd != FSO_NONE) break;
        if (w == 0) {
          assign(t, z, 0);
          break;
        }
      }
    }
  }
  dest->freeTransX(dest, bn);
  dest->freeTransX(dest, bx);
  dest->freeTransX(dest, bf);
  ensure_d_int(failure, static_cast<uint32_t>(fail.size()));
  for (uint32_t s = 0; s < fail.size(); ++s) set_d_int(failure, s, static_cast<int32_t>(fail[s]));
  return dest->nb_states;
}
