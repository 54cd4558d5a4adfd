// Keep and drop: term flags, lists, reductions, the bounded heap and the
// STOP= output. (The keep/drop data sets are read in lxutil_tables.cpp.)
#include <cfloat>
#include <cmath>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

// Accepts just the root of a chain: an index out of range, a negative key or a term with a parent
// gets a message with its 1-based number. The return is 0 even then, so it does not tell whether a
// flag changed.
uint32_t set_keep(lxutil_terms* terms, int32_t i, char keep) {
  if (i < 0 || i >= terms->term_count || terms->terms[i].key < 0 || terms->terms[i].parent) {
    issue(msg::term_not_kept_or_dropped, static_cast<double>(i) + 1);
    return 0;
  }
  // The flag goes to the whole chain, so a root and the terms linked behind it agree.
  for (lxutil_term* m = &terms->terms[i]; m; m = m->next) m->keep = keep;
  return 0;
}

inline bool used_root(const lxutil_term& t) { return t.key >= 0 && !t.parent; }

int32_t index_of(const lxutil_terms* terms, const lxutil_term* t) {
  return static_cast<int32_t>(t - terms->terms);
}

// REDUCEN= and REDUCENSQR=: keep the n terms of largest key.
uint32_t reduce_top(lxutil_terms* terms, int32_t* n_option, bool by_sqrt_docs) {
  qel::pool* pool = lx_step_pool(static_cast<uint64_t>(terms->kept_terms) * 8 + 24, 1024);
  if (!pool) {
    issue(msg::memory_exhausted);
    return 532;
  }
  int32_t n = *n_option;
  if (terms->kept_terms < n) {
    // The lowered count is written back into the caller's option as well.
    n = *n_option = terms->kept_terms;
    issue(msg::reducen_lowered, n);
  }
  top_n_heap* heap = top_n_heap_new(pool, n);
  if (!heap) {
    release_work_pool(pool);
    return 532;
  }
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (!used_root(t) || t.keep != 'Y') continue;
    // Cleared before the offer, so a root that the heap turns away or later displaces stays 'N';
    // the survivors get 'Y' back below.
    t.keep = 'N';
    if (by_sqrt_docs) {
      if (t.family_numdocs <= 0) continue;
      // Weight 0.5 in 16 documents gives key 2.0 and beats weight 0.9 in 4 documents, key 1.8.
      top_n_heap_offer(pool, heap, t.weight * std::sqrt(static_cast<double>(t.family_numdocs)), &t);
    } else {
      top_n_heap_offer(pool, heap, t.weight, &t);
    }
  }
  if (heap->count != n) issue(msg::fewer_terms_selected, n, heap->count);
  // Slots start at 1 and are in heap order, not sorted, which is enough for setting flags.
  for (int32_t p = 1; p <= heap->count; ++p)
    lxutil_keep_term(terms, index_of(terms, heap->nodes[p]->term));
  // The heap and its nodes live in this pool, so it goes only after the winners are marked.
  release_work_pool(pool);
  terms->update_needed = 1;
  return 0;
}

}  // namespace

uint32_t lxutil_drop_term(lxutil_terms* terms, int32_t i) { return set_keep(terms, i, 'N'); }
uint32_t lxutil_keep_term(lxutil_terms* terms, int32_t i) { return set_keep(terms, i, 'Y'); }

namespace {

// Sets the keep flag of each listed term number (its whole part, as the
// data-set lists read it). A number beyond the term array, up to as large
// as any double, is reported as given and never converted to an index.
void keep_listed(lxutil_terms* terms, const number_list& list, char keep) {
  for (int32_t k = 0; k < list.count; ++k) {
    const double v = std::trunc(list.values[k]);
    // Written as a negated range test so that NaN fails it too. With 10 terms, 3.9 becomes 3 and
    // sets index 2, while 0.5 becomes 0 and is reported.
    if (!(v >= 1 && v <= static_cast<double>(terms->term_count))) {
      issue(msg::term_not_kept_or_dropped, v);
      continue;
    }
    set_keep(terms, static_cast<int32_t>(v) - 1, keep);
  }
}

}  // namespace

uint32_t lxutil_keep_list(lxutil_terms* terms, select_options* select) {
  keep_listed(terms, select->keep_list, 'Y');
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

uint32_t lxutil_drop_list(lxutil_terms* terms, select_options* select) {
  keep_listed(terms, select->drop_list, 'N');
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

namespace {

// Walks the used roots in term order: a root for which `drop` holds is
// dropped with its chain, the others get provisional column numbers.
template <typename Drop>
uint32_t reduce_roots(lxutil_terms* terms, Drop drop) {
  // Columns stay dense: if the second of three used roots is dropped, the others get 0 and 1 and
  // kept_terms becomes 2.
  int32_t c = 0;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (!used_root(t)) continue;
    if (drop(t))
      lxutil_drop_term(terms, i);
    else
      t.column = c++;
  }
  terms->kept_terms = c;
  terms->update_needed = 1;
  return 0;
}

}  // namespace

uint32_t lxutil_reduce_weight(lxutil_terms* terms, select_options* select) {
  // A weight equal to the limit is dropped, and so is a NaN weight, which a plain <= would let
  // through.
  return reduce_roots(terms,
                      [&](const lxutil_term& t) { return !(t.weight > select->select_reduce_w); });
}

uint32_t lxutil_reduce_docs(lxutil_terms* terms, select_options* select) {
  // A count equal to the limit stays: with a limit of 3, a family in 2 documents goes and one in 3
  // remains.
  return reduce_roots(
      terms, [&](const lxutil_term& t) { return t.family_numdocs < select->select_reduce_f; });
}

uint32_t lxutil_reduce_percent(lxutil_terms* terms, select_options* select) {
  // With 200 included documents and 25 percent the limit is 50: a family in 50 documents is
  // dropped, one in 49 stays.
  double limit = static_cast<double>(terms->included_docs) * select->select_reduce_p / 100.0;
  return reduce_roots(
      terms, [&](const lxutil_term& t) { return static_cast<double>(t.family_numdocs) >= limit; });
}

uint32_t lxutil_reduce_top_n(lxutil_terms* terms, select_options* select) {
  return reduce_top(terms, &select->select_reduce_n, false);
}
uint32_t lxutil_reduce_top_n_sqrt(lxutil_terms* terms, select_options* select) {
  return reduce_top(terms, &select->select_reduce_nsqr, true);
}

uint32_t lxutil_write_stop_list(lxutil_terms* terms, qel::ds_handle* ds, lxutil_run*) {
  static const char* const kNames[] = {"_TERMNUM_"};
  lx_writer w;
  if (uint32_t rc = w.begin(ds, kNames, 1)) return rc;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    const lxutil_term& t = terms->terms[i];
    // There is no parent test here, so dropped chain members are listed as well as their roots.
    if (t.key < 0 || t.keep != 'N') continue;
    w.set(1, i + 1);
    if (uint32_t rc = w.row()) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------- heap
top_n_heap* top_n_heap_new(qel::pool* pool, int32_t n) {
  // A negative size becomes 0, and such a heap takes no offers.
  if (n < 0) n = 0;
  auto* h = static_cast<top_n_heap*>(lx_alloc(pool, sizeof(top_n_heap), 8192));
  if (!h) return nullptr;
  // One slot more than n, because slot 0 is unused: the children of p are then 2p and 2p + 1.
  h->nodes = static_cast<top_n_node**>(
      lx_alloc(pool, (static_cast<uint64_t>(n) + 1) * sizeof(top_n_node*), 8192));
  if (!h->nodes) {
    issue(msg::memory_exhausted);
    return nullptr;
  }
  h->count = 0;
  h->capacity = n;
  return h;
}

// A min-heap of the largest keys seen: nodes[1] holds the smallest one kept, so a full heap can
// reject a lower key with one comparison.
uint32_t top_n_heap_offer(qel::pool* pool, top_n_heap* heap, double key, lxutil_term* term) {
  if (heap->capacity <= 0) return 0;
  bool full = heap->count >= heap->capacity;
  if (full && key < heap->nodes[1]->key) return 0;
  auto* node = static_cast<top_n_node*>(lx_alloc(pool, sizeof(top_n_node), 8192));
  if (!node) return 0;
  node->key = key;
  node->term = term;
  top_n_node** a = heap->nodes;
  if (!full) {
    int32_t pos = ++heap->count;
    // Larger parents move down until the new key's place is found.
    while (pos / 2 > 0 && key < a[pos / 2]->key) {
      a[pos] = a[pos / 2];
      pos /= 2;
    }
    a[pos] = node;
    return 0;
  }
  // Replaces the smallest entry (ties included: the last offered wins) and sinks.
  int32_t p = 1;
  // The hole at the root moves down along the smaller child. Offering 5 to a full heap of 2, 4, 3
  // lifts 3 to the top and puts 5 in slot 3.
  for (int32_t c = 2; c <= heap->count; c = 2 * p) {
    if (c < heap->count && a[c + 1]->key < a[c]->key) ++c;
    if (key < a[c]->key) break;
    a[p] = a[c];
    p = c;
  }
  a[p] = node;
  return 0;
}

double top_n_heap_threshold(const top_n_heap* heap) {
  // Until the heap is full there is no cutoff, hence DBL_MAX; the zero test keeps a heap of
  // capacity 0 from reading nodes[1].
  if (heap->count < heap->capacity || heap->count == 0) return DBL_MAX;
  return heap->nodes[1]->key;
}

}  // namespace lxutil
