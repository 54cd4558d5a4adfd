/*
 * Builds the union of two finite-state objects by walking pairs of states, with default symbols
 * taken into account. unify_into_default_fso adds one target state per pair and reads both sides
 * through edges_of, which also rewrites default symbols as the target's. named_symbols and
 * instantiate_defaults then give each side explicit copies of its defaults for symbols that only
 * the other side names. The two sorted lists are merged, and the arrival pairs go into the pair
 * set, which both numbers the target states and serves as the work list.
 */
#include "mvfs/fso_default_union.h"

#include <algorithm>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

namespace {

// State number of a side that has dropped out. An absent side has no edges, so it stays absent in
// all pairs reached from there, and a pair with both sides absent is never made.
constexpr uint32_t kAbsent = MV_END;

struct tuple_edge {
  std::vector<uint32_t> labels;
  uint32_t arrival;
};

// The default symbols the union works with: band z (MV_NONE for none) and
// one symbol per band.
struct default_symbols {
  uint32_t band = MV_NONE;
  std::vector<uint32_t> symbol;
};

default_symbols symbols_of(const fso_props* p, uint32_t n) {
  default_symbols d;
  d.symbol.assign(n, MV_NONE);
  if (p->default_band == MV_NONE || p->default_band >= n) return d;
  d.band = p->default_band;
  for (uint32_t i = 0; i < n && i < p->nb_bands; ++i) d.symbol[i] = p->defaults[i];
  return d;
}

// Every transition of state s (none when s is absent), with own default
// symbols rewritten as the target's.
std::vector<tuple_edge> edges_of(FSOBJECT* f, fso_trans_buf* buf, uint32_t s, uint32_t n,
                                 const default_symbols& own, const default_symbols& target) {
  std::vector<tuple_edge> out;
  if (s == kAbsent) return out;
  for (fso_trans_buf* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, buf)) {
    tuple_edge e{std::vector<uint32_t>(n), f->arrStateX(f, t)};
    f->labelsX(f, e.labels.data(), t);
    // Only a transition that is a default on the default band is rewritten. On an explicit
    // transition, a label that equals another band's default symbol keeps its value. With own
    // default 9 and target default 4 on both bands, (9,9) becomes (4,4) while (5,9) stays.
    if (own.band != MV_NONE && e.labels[own.band] == own.symbol[own.band])
      for (uint32_t i = 0; i < n; ++i)
        if (e.labels[i] == own.symbol[i]) e.labels[i] = target.symbol[i];
    out.push_back(std::move(e));
  }
  return out;
}

// The band-z symbols that the edges name explicitly (not the default symbol
// and not the band's epsilon).
std::vector<uint32_t> named_symbols(const std::vector<tuple_edge>& edges, uint32_t z, uint32_t d,
                                    uint32_t eps) {
  std::vector<uint32_t> out;
  for (const tuple_edge& e : edges)
    if (e.labels[z] != d && e.labels[z] != eps) out.push_back(e.labels[z]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Adds to self the instances of its default transitions for every symbol
// that other names and self does not.
void instantiate_defaults(std::vector<tuple_edge>& self, const std::vector<uint32_t>& self_named,
                          const std::vector<uint32_t>& other_named, const default_symbols& d) {
  const uint32_t z = d.band;
  // The defaults are copied out first because the loop below appends to self, which may move its
  // elements.
  std::vector<tuple_edge> defaults;
  for (const tuple_edge& e : self)
    if (e.labels[z] == d.symbol[z]) defaults.push_back(e);
  if (defaults.empty()) return;
  for (uint32_t x : other_named) {
    if (std::binary_search(self_named.begin(), self_named.end(), x)) continue;
    for (const tuple_edge& g : defaults) {
      tuple_edge e = g;
      // With z = 0, default 9 on both bands and x = 7, (9,9) becomes (7,7) and (9,3) becomes
      // (7,3).
      for (uint32_t i = 0; i < e.labels.size(); ++i)
        if (i == z || e.labels[i] == d.symbol[i]) e.labels[i] = x;
      self.push_back(std::move(e));
    }
  }
}

void sort_edges(std::vector<tuple_edge>& edges, uint32_t n) {
  std::stable_sort(edges.begin(), edges.end(), [n](const tuple_edge& x, const tuple_edge& y) {
    return compare_labels_fso(x.labels.data(), y.labels.data(), n) < 0;
  });
}

uint8_t both_yes(uint8_t x, uint8_t y) {
  return x == FSO_YES && y == FSO_YES ? FSO_YES : FSO_UNKNOWN;
}

}  // namespace

void unify_into_default_fso(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs) {
  target->clear(target);
  fso_props* pa = a->props(a);
  fso_props* pb = b->props(b);
  const uint32_t n = a->spaceDim(a);
  const default_symbols da = symbols_of(pa, n), db = symbols_of(pb, n);
  if (da.band != MV_NONE && db.band != MV_NONE && da.band != db.band) {
    P_THROWF(MV_ERROR, "The objects to be unified have different default bands");
    return;
  }
  // When neither operand has a default band this is db with band MV_NONE, and the default handling
  // below is switched off.
  const default_symbols& dt = da.band != MV_NONE ? da : db;
  const uint32_t z = dt.band;
  const uint32_t eps_z = z < pa->nb_bands ? pa->epsilon[z] : MV_NONE;
  add_anchor_loops_fso(a, pb);
  add_anchor_loops_fso(b, pa);
  fso_trans_guard ta(a);
  fso_trans_guard tb(b);
  if (ta.get() == nullptr || tb.get() == nullptr) return;
  clear_pair_lset(pairs);
  if (find_or_add_pair_lset(pairs, 0, 0) == MV_NONE) return;
  // The count is read anew on each round because the merge below adds pairs. Adding one state per
  // round keeps target state j equal to pair j.
  for (uint32_t j = 0; j < pairs->count; ++j) {
    target->addState(target);
    uint32_t p, q;
    get_pair_lset(&p, &q, j, pairs);
    uint32_t type = p != kAbsent ? a->stateType(a, p) : 0;
    if (type == 0 && q != kAbsent) type = b->stateType(b, q);
    if (type != 0) target->setStateType(target, j, type);
    std::vector<tuple_edge> ea = edges_of(a, ta.get(), p, n, da, dt);
    std::vector<tuple_edge> eb = edges_of(b, tb.get(), q, n, db, dt);
    // Example with one band and default 9: p has 5->3 and 9->4, q has 7->6 and 9->8. p gains 7->4
    // and q gains 5->8, so the merge gives 5 to (3,8), 7 to (4,6) and 9 to (4,8). With one side
    // absent there is nothing to instantiate against.
    if (z != MV_NONE && p != kAbsent && q != kAbsent) {
      const std::vector<uint32_t> na = named_symbols(ea, z, dt.symbol[z], eps_z);
      const std::vector<uint32_t> nb = named_symbols(eb, z, dt.symbol[z], eps_z);
      instantiate_defaults(ea, na, nb, dt);
      instantiate_defaults(eb, nb, na, dt);
    }
    sort_edges(ea, n);
    sort_edges(eb, n);
    size_t x = 0, y = 0;
    // Merge of two sorted lists in which an equal vector uses up one edge of each side. If a has
    // v->1 and v->2 while b has v->7, the results are (1,7) and then (2,absent). The stable sort
    // keeps edges with equal labels in source order, so the pair numbering is repeatable.
    while (x < ea.size() || y < eb.size()) {
      int c = x == ea.size()   ? 1
              : y == eb.size() ? -1
                               : compare_labels_fso(ea[x].labels.data(), eb[y].labels.data(), n);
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
      target->addTrans(target, j, labels, to);
      if (c <= 0) ++x;
      if (c >= 0) ++y;
    }
  }
  clear_pair_lset(pairs);

  fso_props* pt = target->props(target);
  const uint8_t det = both_yes(pa->deterministic, pb->deterministic);
  const uint8_t tree = both_yes(pa->tree, pb->tree);
  const uint8_t acyclic = both_yes(pa->acyclic, pb->acyclic);
  const uint32_t start = pa->start_anchor != 0 || pb->start_anchor != 0;
  const uint32_t end = pa->end_anchor != 0 || pb->end_anchor != 0;
  const uint32_t loops = pa->extra_anchor != 0 || pb->extra_anchor != 0;
  copy_fso_props(pt, pa);
  // a's record may lack the default band when only b has one, so the band and its symbols are
  // written over the copy.
  pt->default_band = z;
  for (uint32_t k = 0; k < pt->nb_bands && k < n; ++k) pt->defaults[k] = dt.symbol[k];
  pt->deterministic = det;
  for (uint32_t k = 0; k < pt->nb_bands; ++k) pt->subsequential[k] = n == 1 ? det : FSO_UNKNOWN;
  pt->tree = tree;
  pt->acyclic = acyclic;
  pt->start_anchor = start;
  pt->end_anchor = end;
  pt->extra_anchor = loops;
}
