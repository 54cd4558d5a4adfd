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
#include "mvstd/p_catch.h"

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
  if (ps->default_band != FSO_NONE && band < ps->nb_bands && ps->defaults[band] != FSO_NONE) {
    P_THROWF(MV_ERROR, "fail_links_fso_buff: default symbols are not supported\n");
    return FSO_NONE;
  }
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
  std::deque<uint32_t> queue{0};
  fail[0] = 0;
  while (!queue.empty()) {
    const uint32_t x = queue.front();
    queue.pop_front();
    for (fso_trans_buf* t = dest->firstTransX(dest, bx, x); t != nullptr;
         t = dest->nextTransX(dest, t)) {
      const uint32_t a = dest->labelX(dest, t, band);
      const uint32_t y = dest->arrStateX(dest, t);
      uint32_t f = fail[x];
      while (f != 0 && arrival_on(dest, bf, f, a, band) == FSO_NONE) f = fail[f];
      if (x != 0) {
        const uint32_t to = arrival_on(dest, bf, f, a, band);
        if (to != FSO_NONE) f = to;
      }
      if (fail[y] == FSO_NONE) {
        fail[y] = f;
        const uint32_t type = dest->stateType(dest, f);
        if (type != 0) dest->setStateType(dest, y, type);
        queue.push_back(y);
        continue;
      }
      if (fail[y] == f) continue;
      const auto key = std::make_pair(origin[y], f);
      auto it = clones.find(key);
      if (it != clones.end()) {
        dest->chgArrStateX(dest, t, it->second);
        continue;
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
    }
  }
  dest->freeTransX(dest, bx);
  dest->freeTransX(dest, bf);
  ensure_d_int(failure, static_cast<uint32_t>(fail.size()));
  for (uint32_t s = 0; s < fail.size(); ++s) set_d_int(failure, s, static_cast<int32_t>(fail[s]));
  return dest->nb_states;
}
