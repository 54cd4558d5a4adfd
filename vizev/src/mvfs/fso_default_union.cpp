#include "mvfs/fso_default_union.h"

#include <cstring>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"

namespace {

constexpr uint32_t kAbsent = MV_END;

struct tuple_edge {
  std::vector<uint32_t> labels;
  uint32_t arrival;
};

std::vector<tuple_edge> edges_of(FSOBJECT* f, fso_trans_buf* buf, uint32_t s, uint32_t n) {
  std::vector<tuple_edge> out;
  if (s == kAbsent) return out;
  for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, buf)) {
    tuple_edge e{std::vector<uint32_t>(n), f->arrStateX(f, t)};
    f->labelsX(f, e.labels.data(), t);
    out.push_back(std::move(e));
  }
  return out;
}

int compare_bytes(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) {
  return std::memcmp(x.data(), y.data(), x.size() * sizeof(uint32_t));
}

// The default completion from `self` (the side with a default transition)
// towards `other`'s explicit symbols; self_first tells whether self is a.
bool complete(FSOBJECT* result, uint32_t j, pair_lset* pairs, const fso_props* ps,
              const fso_props* po, const std::vector<tuple_edge>& self,
              const std::vector<tuple_edge>& other, bool self_first) {
  const uint32_t d = ps->default_band;
  if (d == MV_NONE || d >= ps->nb_bands) return true;
  const uint32_t c = ps->defaults[d];
  const tuple_edge* def = nullptr;
  for (const tuple_edge& e : self)
    if (e.labels[d] == c) {
      def = &e;
      break;
    }
  if (def == nullptr) return true;
  const uint32_t other_default = d < po->nb_bands ? po->defaults[d] : MV_NONE;
  for (const tuple_edge& e : other) {
    uint32_t v = e.labels[d];
    if (v == other_default) continue;
    bool named = false;
    for (const tuple_edge& x : self) named = named || x.labels[d] == v;
    if (named) continue;
    std::vector<uint32_t> labels = def->labels;
    for (uint32_t k = 0; k < labels.size(); ++k) {
      uint32_t od = k < po->nb_bands ? po->defaults[k] : MV_NONE;
      if (labels[k] == od) labels[k] = v;
    }
    uint32_t to = self_first ? find_or_add_pair_lset(pairs, def->arrival, e.arrival)
                             : find_or_add_pair_lset(pairs, e.arrival, def->arrival);
    if (to == MV_NONE) return false;
    result->addTrans(result, j, labels.data(), to);
  }
  return true;
}

}  // namespace

void unify_default_fso(FSOBJECT* result, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs) {
  result->clear(result);
  fso_props* pa = a->props(a);
  fso_props* pb = b->props(b);
  add_anchor_loops_fso(a, pb);
  add_anchor_loops_fso(b, pa);
  const uint32_t n = a->spaceDim(a);
  fso_trans_guard ta(a);
  fso_trans_guard tb(b);
  clear_pair_lset(pairs);
  if (find_or_add_pair_lset(pairs, 0, 0) == MV_NONE) return;
  for (uint32_t j = 0; j < pairs->count; ++j) {
    result->addState(result);
    uint32_t p, q;
    get_pair_lset(&p, &q, j, pairs);
    if (p != kAbsent && a->stateType(a, p) != 0)
      result->setStateType(result, j, a->stateType(a, p));
    if (q != kAbsent && b->stateType(b, q) != 0)
      result->setStateType(result, j, b->stateType(b, q));
    std::vector<tuple_edge> ea = edges_of(a, ta.get(), p, n), eb = edges_of(b, tb.get(), q, n);
    size_t x = 0, y = 0;
    while (x < ea.size() || y < eb.size()) {
      int c = x == ea.size() ? 1 : y == eb.size() ? -1 : compare_bytes(ea[x].labels, eb[y].labels);
      uint32_t to;
      const uint32_t* labels;
      if (c < 0) {
        to = find_or_add_pair_lset(pairs, ea[x].arrival, kAbsent);
        labels = ea[x].labels.data();
      } else if (c > 0) {
        to = find_or_add_pair_lset(pairs, kAbsent, eb[y].arrival);
        labels = eb[y].labels.data();
      } else {
        to = find_or_add_pair_lset(pairs, ea[x].arrival, eb[y].arrival);
        labels = ea[x].labels.data();
      }
      if (to == MV_NONE) return;
      result->addTrans(result, j, labels, to);
      if (c <= 0) ++x;
      if (c >= 0) ++y;
    }
    if (p != kAbsent && q != kAbsent) {
      if (!complete(result, j, pairs, pa, pb, ea, eb, true)) return;
      if (!complete(result, j, pairs, pb, pa, eb, ea, false)) return;
    }
  }
  clear_pair_lset(pairs);
  fso_props* pt = result->props(result);
  bool trees = pa->tree == FSO_YES && pb->tree == FSO_YES;
  uint32_t start = pa->start_anchor != 0 || pb->start_anchor != 0;
  uint32_t end = pa->end_anchor != 0 || pb->end_anchor != 0;
  uint32_t loops = pa->extra_anchor != 0 || pb->extra_anchor != 0;
  copy_fso_props(pt, pa);
  pt->deterministic = FSO_UNKNOWN;
  for (uint32_t k = 0; k < pt->nb_bands; ++k) pt->subsequential[k] = FSO_UNKNOWN;
  pt->tree = trees ? FSO_YES : FSO_UNKNOWN;
  pt->start_anchor = start;
  pt->end_anchor = end;
  pt->extra_anchor = loops;
}
