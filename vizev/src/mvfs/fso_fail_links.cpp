#include "mvfs/fso_fail_links.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "mvdt/int_fifo.h"
#include "mvdt/int_list.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/plmr.h"

namespace {

// The arrival of f's transition labelled a on `band`, or FSO_NONE.
uint32_t arrival_on(FSOBJECT* g, fso_trans_buf* b, uint32_t f, uint32_t a, uint32_t band) {
  for (fso_trans_buf* t = g->firstTransX(g, b, f); t != nullptr; t = g->nextTransX(g, t))
    if (g->labelX(g, t, band) == a) return g->arrStateX(g, t);
  return FSO_NONE;
}

// Adds a copy of state y of g (the given type, y's transitions) and returns
// its number.
uint32_t copy_state(FSOBJECT* g, fso_trans_buf* b, uint32_t y, uint32_t type, uint32_t* labels) {
  const uint32_t n = g->nb_states;
  g->addState(g);
  if (type != 0) g->setStateType(g, n, type);
  const uint32_t dims = g->spaceDim(g);
  std::vector<std::pair<std::vector<uint32_t>, uint32_t>> arcs;
  for (fso_trans_buf* t = g->firstTransX(g, b, y); t != nullptr; t = g->nextTransX(g, t)) {
    g->labelsX(g, labels, t);
    arcs.emplace_back(std::vector<uint32_t>(labels, labels + dims), g->arrStateX(g, t));
  }
  for (const auto& [l, to] : arcs) g->addTrans(g, n, l.data(), to);
  return n;
}

uint32_t u32_at(const d_int* a, uint32_t i) { return static_cast<uint32_t>(get_d_int(a, i)); }
void put_u32(d_int* a, uint32_t i, uint32_t v) { set_d_int(a, i, static_cast<int32_t>(v)); }

// The work of one construction: dest, src, the band and the caller's work
// data. `d` is the band's default symbol, FSO_NONE for the plain form.
struct builder {
  FSOBJECT* dest;
  d_int* failure;
  FSOBJECT* src;
  uint32_t band;
  d_int* origin;
  uint32_t* labels;
  uint32_t* labels2;
  int_fifo* queue;
  d_ptr* clones;
  plmr* pool;
  uint32_t d;
  fso_trans_buf* bx = nullptr;  // x's transitions
  fso_trans_buf* bf = nullptr;  // look-ups along the failure chain
  fso_trans_buf* bn = nullptr;  // finding a transition just added

  // Copies src into dest; every state starts with no failure target and
  // is its own origin. Returns the number of states.
  uint32_t copy_source() {
    dest->clear(dest);
    const uint32_t nb = src->nb_states;
    fso_trans_buf* sb = src->getTransX(src);
    for (uint32_t j = 0; j < nb; ++j) dest->addState(dest);
    for (uint32_t j = 0; j < nb; ++j) {
      put_u32(failure, j, FSO_NONE);
      put_u32(origin, j, j);
      const uint32_t type = src->stateType(src, j);
      if (type != 0) dest->setStateType(dest, j, type);
      for (fso_trans_buf* t = src->firstTransX(src, sb, j); t != nullptr;
           t = src->nextTransX(src, t)) {
        src->labelsX(src, labels, t);
        dest->addTrans(dest, j, labels, src->arrStateX(src, t));
      }
    }
    src->freeTransX(src, sb);
    copy_fso_props(dest->props(dest), src->props(src));
    return nb;
  }

  // The copy of `from` (a source state) whose failure target is f, or
  // FSO_NONE.
  uint32_t clone_of(uint32_t from, uint32_t f) const {
    for (auto* c = static_cast<const int_list*>(get_d_ptr(clones, from)); c != nullptr;
         c = c->next) {
      const auto s = static_cast<uint32_t>(c->value);
      if (u32_at(failure, s) == f) return s;
    }
    return FSO_NONE;
  }

  // Gives the arrival y of transition t the failure target f: a first
  // target is taken (with f's type when f is final), the same one changes
  // nothing, another one sends t to the copy of y for f.
  void assign(fso_trans_buf* t, uint32_t y, uint32_t f) {
    const uint32_t fy = u32_at(failure, y);
    if (fy == FSO_NONE) {
      put_u32(failure, y, f);
      const uint32_t type = dest->stateType(dest, f);
      if (type != 0) dest->setStateType(dest, y, type);
      push_int_fifo(queue, static_cast<int32_t>(y));
      return;
    }
    if (fy == f) return;
    const uint32_t from = u32_at(origin, y);
    const uint32_t have = clone_of(from, f);
    if (have != FSO_NONE) {
      dest->chgArrStateX(dest, t, have);
      return;
    }
    // The copy takes its source state's own type: y's may already be the
    // type its first failure target passed on.
    const uint32_t n = copy_state(dest, bf, y, src->stateType(src, from), labels);
    put_u32(failure, n, f);
    put_u32(origin, n, from);
    auto* list = static_cast<int_list*>(get_d_ptr(clones, from));
    set_d_ptr(clones, from, cons_int_list(list, static_cast<int32_t>(n), pool));
    // A copy whose failure target is final is final too.
    const uint32_t type = dest->stateType(dest, f);
    if (type != 0) dest->setStateType(dest, n, type);
    dest->chgArrStateX(dest, t, n);
    push_int_fifo(queue, static_cast<int32_t>(n));
  }

  // Adds x -l-> z with the labels l, the failure target of z on that
  // transition being r.
  void add_through(uint32_t x, const uint32_t* l, uint32_t z, uint32_t r) {
    dest->addTrans(dest, x, l, z);
    for (fso_trans_buf* nt = dest->firstTransX(dest, bn, x); nt != nullptr;
         nt = dest->nextTransX(dest, nt))
      if (dest->labelX(dest, nt, band) == l[band] && dest->arrStateX(dest, nt) == z) {
        assign(nt, z, r);
        return;
      }
  }

  // The failure target of x's transition labelled a.
  uint32_t target(uint32_t x, uint32_t a) const {
    uint32_t f = u32_at(failure, x);
    if (d == FSO_NONE) {
      while (f != 0 && arrival_on(dest, bf, f, a, band) == FSO_NONE) f = u32_at(failure, f);
      if (x != 0) {
        const uint32_t to = arrival_on(dest, bf, f, a, band);
        if (to != FSO_NONE) f = to;
      }
      return f;
    }
    if (x == 0) return f;
    // The first state of the chain with an a transition, or else a d
    // transition; the start state at the latest.
    for (uint32_t w = f;; w = u32_at(failure, w)) {
      uint32_t to = arrival_on(dest, bf, w, a, band);
      if (to == FSO_NONE) to = arrival_on(dest, bf, w, d, band);
      if (to != FSO_NONE) return to;
      if (w == 0) return 0;
    }
  }

  // x's transition t labelled d, to z: walks x's failure chain.
  void default_transition(uint32_t x, fso_trans_buf* t) {
    const uint32_t z = dest->arrStateX(dest, t);
    const uint32_t dims = dest->spaceDim(dest);
    std::vector<std::pair<std::vector<uint32_t>, uint32_t>> extra;
    for (uint32_t w = u32_at(failure, x);; w = u32_at(failure, w)) {
      const uint32_t zd = arrival_on(dest, bf, w, d, band);
      // w's transitions whose label x has no transition for.
      extra.clear();
      for (fso_trans_buf* u = dest->firstTransX(dest, bf, w); u != nullptr;
           u = dest->nextTransX(dest, u)) {
        dest->labelsX(dest, labels2, u);
        const uint32_t r = dest->arrStateX(dest, u);
        if (labels2[band] == d || (zd != FSO_NONE && r == zd)) continue;
        extra.emplace_back(std::vector<uint32_t>(labels2, labels2 + dims), r);
      }
      if (zd != FSO_NONE) assign(t, z, zd);
      for (const auto& [l, r] : extra)
        if (arrival_on(dest, bf, x, l[band], band) == FSO_NONE) add_through(x, l.data(), z, r);
      if (zd != FSO_NONE) return;
      if (w == 0) {
        assign(t, z, 0);
        return;
      }
    }
  }

  uint32_t run() {
    if (copy_source() == 0) return 0;
    bx = dest->getTransX(dest);
    bf = dest->getTransX(dest);
    bn = dest->getTransX(dest);
    clear_int_fifo(queue);
    put_u32(failure, 0, 0);
    push_int_fifo(queue, 0);
    const size_t tsize = dest->sizeTransX(dest);
    std::vector<std::vector<uint8_t>> deferred;
    while (!is_empty_int_fifo(queue)) {
      const auto x = static_cast<uint32_t>(pop_int_fifo(queue));
      deferred.clear();
      for (fso_trans_buf* t = dest->firstTransX(dest, bx, x); t != nullptr;
           t = dest->nextTransX(dest, t)) {
        const uint32_t a = dest->labelX(dest, t, band);
        if (d != FSO_NONE && a == d && x != 0) {
          // Handled after x's other transitions.
          const auto* bytes = static_cast<const uint8_t*>(t);
          deferred.emplace_back(bytes, bytes + tsize);
          continue;
        }
        assign(t, dest->arrStateX(dest, t), target(x, a));
      }
      for (auto& saved : deferred) default_transition(x, saved.data());
    }
    dest->freeTransX(dest, bn);
    dest->freeTransX(dest, bx);
    dest->freeTransX(dest, bf);
    return dest->nb_states;
  }
};

// The band's default symbol, FSO_NONE when it has none.
uint32_t default_symbol(FSOBJECT* src, uint32_t band) {
  const fso_props* ps = src->props(src);
  return ps->default_band != FSO_NONE && band < ps->nb_bands ? ps->defaults[band]
                                                             : static_cast<uint32_t>(FSO_NONE);
}

}  // namespace

uint32_t fail_links_plain_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band,
                                   d_int* origin, uint32_t* labels, uint32_t* labels2,
                                   int_fifo* queue, d_ptr* clones, plmr* pool) {
  builder b{dest, failure, src, band, origin, labels, labels2, queue, clones, pool, FSO_NONE};
  return b.run();
}

uint32_t fail_links_default_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band,
                                     d_int* origin, uint32_t* labels, uint32_t* labels2,
                                     int_fifo* queue, d_ptr* clones, plmr* pool) {
  builder b{dest,
            failure,
            src,
            band,
            origin,
            labels,
            labels2,
            queue,
            clones,
            pool,
            default_symbol(src, band)};
  return b.run();
}

uint32_t fail_links_fso_buff(FSOBJECT* dest, d_int* failure, FSOBJECT* src, uint32_t band) {
  const uint32_t nb = src->nb_states;
  const uint32_t dims = src->spaceDim(src);
  d_int_own origin(new_d_int(nb > 0 ? nb : 1));
  d_ptr_own clones(new_d_ptr(nb > 0 ? nb : 1));
  plmr_own pool(new_plmr(nb > 0 ? nb : 1));
  if (origin == nullptr || clones == nullptr || pool == nullptr) return 0;
  int_fifo_own queue(new_int_fifo(nullptr));
  if (queue == nullptr) return 0;
  std::vector<uint32_t> labels(dims), labels2(dims);
  auto* run = default_symbol(src, band) == FSO_NONE ? fail_links_plain_fso_buff
                                                    : fail_links_default_fso_buff;
  return run(dest, failure, src, band, origin.get(), labels.data(), labels2.data(), queue.get(),
             clones.get(), pool.get());
}
