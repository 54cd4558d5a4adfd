/*
 * Determinizes finite-state objects by the subset construction and removes epsilon transitions in
 * place. det_fso sets up the work objects and sends a source with a default band to the
 * default-aware variant, any other to det_simple_run. That run removes epsilons from the source
 * first, then expands subsets in number order, grouping the members' transitions by label vector
 * and turning each group's arrivals into a subset. The subset table is both the state numbering
 * and the work list, so target states must be added in step with it.
 */
#include "mvfs/fso_det.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mvdt/hash_long.h"
#include "mvdt/hash_lset.h"
#include "mvdt/u32_matrix.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_default_epsilon.h"
#include "mvfs/fso_det_default.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

using hash_long_own = std::unique_ptr<hash_long, free_fn<free_hash_long>>;

// Label buffers from the caller's pool when there is one, else the heap.
class label_buffer {
 public:
  label_buffer(plmr* pool, uint32_t n) {
    if (pool != nullptr) data_ = static_cast<uint32_t*>(plmr_alloc(pool, n * 4));
    // Reached both without a pool and when the pool yields nothing. At least one word is reserved
    // so that the pointer is not null even for n = 0. A pool buffer lasts only until the pool is
    // reset.
    if (data_ == nullptr) {
      heap_.assign(n == 0 ? 1 : n, 0);
      data_ = heap_.data();
    }
  }
  uint32_t* get() const { return data_; }

 private:
  uint32_t* data_ = nullptr;
  std::vector<uint32_t> heap_;
};

// Holds getTransX buffers for a depth-first walk, one per depth.
class trans_stack {
 public:
  explicit trans_stack(FSOBJECT* fso) : fso_(fso) {}
  // The buffers go back through the object that made them, so fso must outlive the stack.
  ~trans_stack() {
    for (fso_trans_buf* b : bufs_) fso_->freeTransX(fso_, b);
  }
  trans_stack(const trans_stack&) = delete;
  trans_stack& operator=(const trans_stack&) = delete;
  // The buffer of depth d, made on first use; null when none can be had.
  fso_trans_buf* at(size_t d) {
    while (bufs_.size() <= d) {
      fso_trans_buf* b = fso_->getTransX(fso_);
      if (b == nullptr) return nullptr;
      bufs_.push_back(b);
    }
    return bufs_[d];
  }

 private:
  FSOBJECT* fso_;
  std::vector<fso_trans_buf*> bufs_;
};

// A state that took over transitions may now have the same label vector twice with different
// arrivals, so determinism can no longer be claimed.
void mark_epsilon_free(fso_props* p) {
  p->has_epsilon = FSO_NO;
  p->deterministic = FSO_NO;
  for (uint32_t b = 0; b < p->nb_bands; ++b) p->subsequential[b] = FSO_NO;
}

}  // namespace

fso_props* remove_epsilon_fso(FSOBJECT* fso, plmr* pool) {
  fso_props* props = fso->props(fso);
  const uint32_t n = fso->spaceDim(fso);
  const uint32_t nb = fso->nb_states;
  if (pool != nullptr) reset_plmr(pool);
  std::vector<uint32_t> eps(n);
  bool every_band = true;
  for (uint32_t b = 0; b < n; ++b) {
    eps[b] = b < props->nb_bands ? props->epsilon[b] : MV_NONE;
    if (eps[b] == MV_NONE) every_band = false;
  }
  if (every_band && nb > 0) {
    // Holds the transitions f already has, each keyed as its n labels, the arrival and the MV_END
    // terminator. This keeps a transition found in several closure states from being added twice.
    hash_lset_own tuples(new_hash_lset(100, 100 * (n + 2)));
    if (tuples == nullptr) return props;
    std::vector<uint32_t> labels(n + 2);
    std::vector<uint32_t> stamp(nb, MV_NONE);  // stamp[s] == f: s is in f's closure
    std::vector<uint32_t> closure;             // in order of reaching
    fso_trans_guard t(fso);
    trans_stack stack(fso);
    // States are changed while later rounds still read them. That does no harm: what a closure
    // state m has taken over comes from m's own closure, which lies inside f's, and the tuple set
    // drops repeats. The epsilon transitions themselves must stay until all states are done,
    // because the closures are walked along them.
    for (uint32_t f = nb; f-- > 0;) {
      clear_hash_lset(tuples.get());
      for (fso_trans_buf* b = fso->firstTransX(fso, t.get(), f); b != nullptr;
           b = fso->nextTransX(fso, b)) {
        fso->labelsX(fso, labels.data(), b);
        labels[n] = fso->arrStateX(fso, b);
        labels[n + 1] = MV_END;
        find_hash_lset(tuples.get(), labels.data());
      }
      // Epsilon closure, depth first; f is reached first.
      closure.clear();
      closure.push_back(f);
      stamp[f] = f;
      size_t depth = 0;
      fso_trans_buf* top = stack.at(0);
      if (top == nullptr) return props;
      if (fso->firstTransX(fso, top, f) != nullptr) depth = 1;
      while (depth > 0) {
        fso_trans_buf* cur = stack.at(depth - 1);
        fso->labelsX(fso, labels.data(), cur);
        uint32_t reached = MV_NONE;
        if (same_labels_fso(labels.data(), eps.data(), n)) reached = fso->arrStateX(fso, cur);
        // The cursor moves on before the walk descends. If this was the last transition, depth
        // drops and the reached state reuses this very buffer, so the arrival has to be read
        // before this point.
        if (fso->nextTransX(fso, cur) == nullptr) --depth;
        // The stamp check ends epsilon cycles: a state already in f's closure is not entered
        // again.
        if (reached != MV_NONE && reached < nb && stamp[reached] != f) {
          stamp[reached] = f;
          closure.push_back(reached);
          fso_trans_buf* next = stack.at(depth);
          if (next == nullptr) return props;
          if (fso->firstTransX(fso, next, reached) != nullptr) ++depth;
        }
      }
      // Last reached first: the first reached accepting state's type stays.
      for (size_t k = closure.size(); k-- > 0;) {
        uint32_t m = closure[k];
        uint32_t type = fso->stateType(fso, m);
        if (type != 0) fso->setStateType(fso, f, type);
        // f's own transitions are already in place and were entered in the tuple set above.
        if (m == f) continue;
        for (fso_trans_buf* b = fso->firstTransX(fso, t.get(), m); b != nullptr;
             b = fso->nextTransX(fso, b)) {
          fso->labelsX(fso, labels.data(), b);
          // Where this epsilon transition leads is already part of the closure, so only the other
          // transitions are copied.
          if (same_labels_fso(labels.data(), eps.data(), n)) continue;
          labels[n] = fso->arrStateX(fso, b);
          labels[n + 1] = MV_END;
          if (lookup_hash_lset(tuples.get(), labels.data()) != MV_NONE) continue;
          find_hash_lset(tuples.get(), labels.data());
          fso->addTrans(fso, f, labels.data(), labels[n]);
        }
      }
      if (pool != nullptr) reset_plmr(pool);
    }
    // Delete every epsilon transition.
    fso_trans_guard prev(fso);
    for (uint32_t s = 0; s < nb; ++s) {
      // The first transition has no predecessor to unlink it from, so leading epsilons are taken
      // off the front, reading the new first one after each deletion.
      while (fso->firstTransX(fso, t.get(), s) != nullptr) {
        fso->labelsX(fso, labels.data(), t.get());
        if (!same_labels_fso(labels.data(), eps.data(), n)) break;
        fso->deleteFirstTransX(fso, s);
      }
      if (fso->firstTransX(fso, t.get(), s) == nullptr) continue;
      // prev is the last transition kept. After a deletion it stays where it is and only b moves
      // on; after a kept transition it follows b. In the list x, eps, eps, y, prev stays on x
      // through both deletions and then moves to y.
      prev.copy_from(t.get());
      fso_trans_buf* b = fso->nextTransX(fso, t.get());
      while (b != nullptr) {
        fso->labelsX(fso, labels.data(), b);
        if (same_labels_fso(labels.data(), eps.data(), n)) {
          b = fso->deleteTransX(fso, s, prev.get(), b);
        } else {
          prev.copy_from(b);
          b = fso->nextTransX(fso, b);
        }
      }
    }
  }
  if (pool != nullptr) reset_plmr(pool);
  mark_epsilon_free(props);
  return props;
}

fso_props* remove_epsilon_auto_fso(FSOBJECT* fso, plmr* pool) {
  return remove_epsilon_default_fso(fso, pool, nullptr);
}

namespace {

// The subset construction; false when it stopped part way (memory ran out,
// raised by the memory handler), leaving target emptied.
bool det_simple_run(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                    u32_matrix* collector, d_int* current, int policy) {
  // A stopped run leaves no partial states in target and no subsets for the next call.
  auto failed = [&] {
    target->clear(target);
    clear_hash_lset(subsets);
    return false;
  };
  fso_props* sprops = source->props(source);
  // An unknown flag counts as possible epsilons. The removal sets the flag to FSO_NO, so a second
  // run on the same source skips it.
  if (sprops->has_epsilon != FSO_NO) remove_epsilon_fso(source, pool);
  const uint32_t n = source->spaceDim(source);
  // Taken after the epsilon removal, which resets the pool; a buffer taken earlier could be handed
  // out again while still in use.
  label_buffer lab(pool, n);
  uint32_t* L = lab.get();
  clear_hash_lset(subsets);
  fso_trans_guard t(source);
  target->clear(target);

  const uint32_t start[2] = {0, MV_END};
  if (t.get() == nullptr || find_hash_lset(subsets, start) == MV_NONE) return failed();

  // The transitions of a subset's members, grouped by label vector: a
  // group's arrivals in the order the members and their transitions come,
  // the groups in the order their labels first appear (which numbers the
  // target states as a pairwise scan of the members would).
  std::vector<uint32_t> members;
  std::vector<uint32_t> group_labels;  // n labels a group
  std::vector<uint32_t> group_of;      // the group of each collected transition
  std::vector<uint32_t> arrival_of;    // and its arrival state
  std::vector<uint32_t> group_start;
  std::vector<uint32_t> by_group;
  std::unordered_map<std::u32string, uint32_t> group_index;
  std::u32string key;
  // subsets grows inside this loop, which ends once no group gives a new subset. Target state i is
  // added at the start of round i, before its type and transitions.
  for (uint32_t i = 0; i < subsets->count; ++i) {
    target->addState(target);
    members.clear();
    for (const uint32_t* m = sequence_of_id_hash_lset(subsets, i); *m != MV_END; ++m)
      members.push_back(*m);

    uint32_t type = 0;
    for (uint32_t g : members) {
      uint32_t tg = source->stateType(source, g);
      if (tg == 0) continue;
      if (policy != 0) {
        type = tg;
        break;
      }
      if (type != 0 && type != tg)
        P_THROWF(MV_ERROR,
                 "Two different terminal states with different values cannot be merged during "
                 "determinization\n");
      type = tg;
    }
    if (type != 0) target->setStateType(target, i, type);

    group_labels.clear();
    group_of.clear();
    arrival_of.clear();
    group_index.clear();
    for (uint32_t g : members) {
      for (fso_trans_buf* b = source->firstTransX(source, t.get(), g); b != nullptr;
           b = source->nextTransX(source, b)) {
        source->labelsX(source, L, b);
        // The whole label vector is the key. The length is explicit, so label 0 is an ordinary
        // character here.
        key.assign(L, L + n);
        // The next group number is the count of vectors stored so far: with n = 2 and four stored
        // labels, a new vector becomes group 2. This needs n of at least 1.
        const auto [at, fresh] =
            group_index.try_emplace(key, static_cast<uint32_t>(group_labels.size() / n));
        if (fresh) group_labels.insert(group_labels.end(), L, L + n);
        group_of.push_back(at->second);
        arrival_of.push_back(source->arrStateX(source, b));
      }
    }
    // The arrivals by group, each group keeping its order (a counting sort).
    const size_t groups = group_index.size();
    // Group g occupies by_group from group_start[g] up to group_start[g + 1]. For groups 0, 1, 0
    // with arrivals 7, 8, 9 the starts become 0, 2, 3 and by_group becomes 7, 9, 8.
    group_start.assign(groups + 1, 0);
    for (uint32_t g : group_of) ++group_start[g + 1];
    for (size_t g = 0; g < groups; ++g) group_start[g + 1] += group_start[g];
    by_group.resize(arrival_of.size());
    {
      // The write positions are a copy because group_start is still needed to read the slices
      // below.
      std::vector<uint32_t> next(group_start.begin(), group_start.end() - 1);
      for (size_t k = 0; k < group_of.size(); ++k) by_group[next[group_of[k]]++] = arrival_of[k];
    }
    for (size_t g = 0; g < groups; ++g) {
      for (uint32_t k = group_start[g]; k < group_start[g + 1]; ++k)
        append_u32_matrix(collector, &by_group[k]);
      // Leaves the group's arrivals in current as a sorted sequence without duplicates, ended by
      // MV_END, so groups with the same arrival set find the same target state.
      if (lookup_u32_matrix(current, collector) == MV_NONE) return failed();
      uint32_t h = find_hash_lset(subsets, reinterpret_cast<const uint32_t*>(current->data));
      if (h == MV_NONE) return failed();
      // h may be a subset whose target state is only added in a later round.
      if (target->addTrans(target, i, group_labels.data() + g * n, h) == 0) return failed();
    }
  }

  fso_props* tprops = target->props(target);
  copy_fso_props(tprops, sprops);
  // Each label vector formed exactly one group, so no target state has two transitions with the
  // same vector. With a single band this also makes that band subsequential.
  tprops->deterministic = FSO_YES;
  if (n == 1 && tprops->nb_bands >= 1) tprops->subsequential[0] = FSO_YES;
  clear_hash_lset(subsets);
  return true;
}

}  // namespace

void det_simple_fsobject_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                              u32_matrix* collector, d_int* current, int policy) {
  det_simple_run(target, source, pool, subsets, collector, current, policy);
}

void det_fso_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                  u32_matrix* collector, d_int* current, hash_long* defaults, int policy) {
  if (source->props(source)->default_band != MV_NONE) {
    // policy is not passed on; the default variant settles clashing state types by its own rule.
    det_default_fsobject_buff(target, source, pool, subsets, collector, current, defaults, nullptr);
    return;
  }
  det_simple_fsobject_buff(target, source, pool, subsets, collector, current, policy);
}

FSOBJECT* det_fso(FSOBJECT* target, FSOBJECT* source, int policy) {
  const uint32_t n = source->nb_states;
  // With no states the table is not made at all, and the target is returned as it was given.
  hash_lset_own subsets(n == 0 ? nullptr : new_hash_lset(n, 2 * n));
  if (subsets == nullptr) return target;
  // A target made here is released if anything fails or unwinds.
  std::unique_ptr<FSOBJECT, free_fn<free_fso>> made;
  if (target == nullptr) {
    made.reset(new_fso_like(source, 1));
    if (made == nullptr) return nullptr;
    target = made.get();
  }
  plmr_own pool(new_plmr(n));
  u32_matrix_own collector(new_u32_matrix(100, 1));
  d_int_own current(new_d_int(100));
  hash_long_own defaults(new_hash_long(1000));
  if (pool == nullptr || collector == nullptr || current == nullptr || defaults == nullptr)
    return made != nullptr ? nullptr : target;
  if (source->props(source)->default_band != MV_NONE) {
    det_default_fsobject_buff(target, source, pool.get(), subsets.get(), collector.get(),
                              current.get(), defaults.get(), nullptr);
  } else if (!det_simple_run(target, source, pool.get(), subsets.get(), collector.get(),
                             current.get(), policy)) {
    return nullptr;  // a half-built result is no result (a target made here is freed)
  }
  // Hands a target made here over to the caller. For a target the caller supplied, made is empty
  // and this does nothing.
  made.release();
  return target;
}
