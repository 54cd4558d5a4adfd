/*
 * Counts the uses of one label by unfolding an automaton into (state, cost) pairs, so that a
 * source state reached at two costs becomes two result states. The public functions share one
 * breadth-first routine and differ in the rule that admits a cost step. The pair table is at once
 * the visited set, the work queue and the numbering of the result states. Building the best paths
 * needs a second pass that deletes transitions, because the best cost may fall after dearer pairs
 * were formed.
 */
#include "mvfs/fso_cost_path.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/hash_lset.h"
#include "mvfs/fso_create.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

enum class step_rule { best, always, limited };

// The shared unfolding. `capped` is set when a cost step was refused only
// because it would reach the termination cap.
uint32_t unfold(FSOBJECT* dest, d_int* costs, FSOBJECT* src, uint32_t label, uint32_t band,
                step_rule rule, int prune, hash_lset* pairs, uint32_t limit, uint32_t* largest,
                bool* capped) {
  dest->clear(dest);
  clear_hash_lset(pairs);
  const uint32_t dims = src->spaceDim(src);
  const uint32_t cap = src->nb_states;
  std::vector<uint32_t> labels(dims);
  uint32_t best = FSO_NONE, most = 0;
  uint32_t seq[3] = {0, 0, FSO_END};
  // find_hash_lset adds a pair it does not hold, so this call seeds the table with (0, 0).
  if (src->nb_states == 0 || find_hash_lset(pairs, seq) == FSO_NONE) return FSO_NONE;
  fso_trans_buf* b = src->getTransX(src);
  // count grows while the loop runs, since new pairs are appended; the loop ends when every pair
  // has been expanded.
  for (uint32_t i = 0; i < pairs->count; ++i) {
    const uint32_t* p = sequence_of_id_hash_lset(pairs, i);
    const uint32_t q = p[0], c = p[1];
    dest->addState(dest);
    const uint32_t type = src->stateType(src, q);
    if (type != 0) {
      dest->setStateType(dest, i, type);
      if (c < best) best = c;
    }
    if (c > most) most = c;
    set_d_int(costs, i, static_cast<int32_t>(c));
    for (fso_trans_buf* t = src->firstTransX(src, b, q); t != nullptr;
         t = src->nextTransX(src, t)) {
      src->labelsX(src, labels.data(), t);
      uint32_t next = c;
      if (labels[band] == label) {
        bool allowed = true;
        if (rule == step_rule::best) allowed = c + 1 < best;
        if (rule == step_rule::limited)
          allowed = (limit == FSO_NONE || c < limit) && (prune == 0 || c + 1 < best);
        if (!allowed) continue;
        // With 3 source states the costs stay within 0 to 2. A cost of 3 would need four state
        // visits, so some state would repeat with a counted step in between.
        if (c + 1 >= cap) {
          *capped = true;
          continue;
        }
        next = c + 1;
      }
      seq[0] = src->arrStateX(src, t);
      seq[1] = next;
      const uint32_t k = find_hash_lset(pairs, seq);
      if (k == FSO_NONE) break;
      // k may be a state dest does not have yet; addState makes it when the loop reaches pair k.
      dest->addTrans(dest, i, labels.data(), k);
    }
  }
  src->freeTransX(src, b);
  if (largest != nullptr) *largest = most;
  return best;
}

struct tables {
  hash_lset_own pairs;
  d_int_own costs;
  explicit tables(FSOBJECT* src)
      : pairs(new_hash_lset(src->nb_states + 1, 3 * (src->nb_states + 1))),
        costs(new_d_int(src->nb_states + 1)) {}
  bool ok() const { return pairs != nullptr && costs != nullptr; }
};

}  // namespace

uint32_t unfold_cost_fso_buff(FSOBJECT* dest, d_int* costs, FSOBJECT* src, uint32_t label,
                              uint32_t band, int prune, hash_lset* pairs, uint32_t cost_limit,
                              uint32_t* best, uint32_t* largest) {
  bool capped = false;
  const uint32_t b = unfold(dest, costs, src, label, band, step_rule::limited, prune, pairs,
                            cost_limit, largest, &capped);
  if (best != nullptr) *best = b;
  return b;
}

uint32_t best_paths_fso_buff(FSOBJECT* dest, FSOBJECT* src, uint32_t label, uint32_t band,
                             d_int* costs, hash_lset* pairs) {
  bool capped = false;
  const uint32_t best =
      unfold(dest, costs, src, label, band, step_rule::best, 1, pairs, FSO_NONE, nullptr, &capped);
  // Costs only grow along a path: dropping every transition into a state
  // dearer than the best leaves only best paths.
  const uint32_t n = dest->nb_states;
  auto dear = [&](uint32_t s) {
    // Without a reachable final state every state counts as dear, so the result loses all its
    // transitions but keeps its states.
    return best == FSO_NONE || static_cast<uint32_t>(get_d_int(costs, s)) > best;
  };
  fso_trans_buf* prev = dest->getTransX(dest);
  fso_trans_buf* cur = dest->getTransX(dest);
  const uint32_t size = dest->sizeTransX(dest);
  for (uint32_t s = 0; s < n; ++s) {
    // Leading dear transitions go first, since deleteTransX needs a predecessor. The first one is
    // fetched afresh after each deletion.
    for (;;) {
      fso_trans_buf* t = dest->firstTransX(dest, cur, s);
      if (t == nullptr || !dear(dest->arrStateX(dest, t))) break;
      dest->deleteFirstTransX(dest, s);
    }
    fso_trans_buf* t = dest->firstTransX(dest, cur, s);
    if (t == nullptr) continue;
    // prev must hold the transition just before cur. After a deletion it stays as it is, because
    // the kept transition is still the predecessor of the next one.
    memcpy(prev, cur, size);
    t = dest->nextTransX(dest, cur);
    while (t != nullptr) {
      if (dear(dest->arrStateX(dest, t))) {
        t = dest->deleteTransX(dest, s, prev, cur);
      } else {
        memcpy(prev, cur, size);
        t = dest->nextTransX(dest, cur);
      }
    }
  }
  dest->freeTransX(dest, prev);
  dest->freeTransX(dest, cur);
  return best;
}

FSOBJECT* best_paths_fso(FSOBJECT* src, uint32_t label, uint32_t band) {
  FSOBJECT* dest = new_fso_like(src, 1);
  tables w(src);
  if (dest == nullptr || !w.ok()) {
    free_fso(dest);
    return nullptr;
  }
  best_paths_fso_buff(dest, src, label, band, w.costs.get(), w.pairs.get());
  return dest;
}

uint32_t best_path_cost_fso(FSOBJECT* src, uint32_t label, uint32_t band) {
  fso_own scratch(new_fso_like(src, 1));
  tables w(src);
  if (scratch == nullptr || !w.ok()) return FSO_NONE;
  bool capped = false;
  return unfold(scratch.get(), w.costs.get(), src, label, band, step_rule::best, 1, w.pairs.get(),
                FSO_NONE, nullptr, &capped);
}

uint32_t max_path_cost_fso(FSOBJECT* src, uint32_t label, uint32_t band) {
  fso_own scratch(new_fso_like(src, 1));
  tables w(src);
  if (scratch == nullptr || !w.ok()) return FSO_NONE;
  bool capped = false;
  uint32_t most = 0;
  unfold(scratch.get(), w.costs.get(), src, label, band, step_rule::always, 0, w.pairs.get(),
         FSO_NONE, &most, &capped);
  // A step refused at the cap proves a cycle with a counted step: a single state with a counted
  // loop has cap 1, so the step from 0 to 1 is refused and the answer is FSO_NONE.
  return capped ? FSO_NONE : most;
}
