#include "mvfs/fso_minimize.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mvdt/hash_lset.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

std::atomic<int> trace_gmnm{0};

// The partition: one singly linked list of states per class (the head is
// the representative) and the class of each state.
struct partition {
  std::vector<uint32_t> head;  // per class
  std::vector<uint32_t> next;  // per state, MV_NONE ends a list
  std::vector<uint32_t> cls;   // per state
  uint32_t count() const { return static_cast<uint32_t>(head.size()); }
  uint32_t open() {
    head.push_back(MV_NONE);
    return count() - 1;
  }
  void push_front(uint32_t c, uint32_t s) {
    next[s] = head[c];
    head[c] = s;
  }
};

// Transitions in state order: state s owns [start[s], start[s + 1]).
struct flat_trans {
  std::vector<uint32_t> start;
  std::vector<uint32_t> label;  // label-vector id
  std::vector<uint32_t> arrival;
};

// One refinement: splits class c; returns true when a member left.
class refiner {
 public:
  refiner(partition& p, const flat_trans& t, uint32_t nb_label_ids)
      : p_(p),
        t_(t),
        cursor_(p.cls.size()),
        by_label_(nb_label_ids, MV_NONE),
        by_class_(p.cls.size() + 1, MV_NONE) {}

  bool refine(uint32_t c) {
    const uint32_t r = p_.head[c];
    if (p_.next[r] == MV_NONE) return false;
    for (uint32_t m = p_.next[r]; m != MV_NONE; m = p_.next[m]) cursor_[m] = t_.start[m];
    moved_.clear();
    for (uint32_t k = t_.start[r]; k < t_.start[r + 1]; ++k) {
      const uint32_t L = t_.label[k];
      const uint32_t C = p_.cls[t_.arrival[k]];
      uint32_t no_trans = MV_NONE;
      uint32_t prev = r;
      for (uint32_t m = p_.next[r]; m != MV_NONE;) {
        const uint32_t after = p_.next[m];
        const uint32_t cur = cursor_[m];
        uint32_t to = MV_NONE;
        if (cur >= t_.start[m + 1]) {
          if (no_trans == MV_NONE) no_trans = p_.open();
          to = no_trans;
        } else if (t_.label[cur] == L) {
          const uint32_t C2 = p_.cls[t_.arrival[cur]];
          if (C2 == C) {
            ++cursor_[m];
          } else {
            if (by_class_[C2] == MV_NONE) {
              by_class_[C2] = p_.open();
              touched_classes_.push_back(C2);
            }
            to = by_class_[C2];
          }
        } else {
          to = label_class(t_.label[cur]);
        }
        if (to == MV_NONE) {
          prev = m;
        } else {
          p_.next[prev] = after;
          p_.push_front(to, m);
          moved_.push_back(m);
        }
        m = after;
      }
      for (uint32_t x : touched_classes_) by_class_[x] = MV_NONE;
      touched_classes_.clear();
    }
    uint32_t prev = r;
    for (uint32_t m = p_.next[r]; m != MV_NONE;) {
      const uint32_t after = p_.next[m];
      if (cursor_[m] < t_.start[m + 1]) {
        p_.next[prev] = after;
        p_.push_front(label_class(t_.label[cursor_[m]]), m);
        moved_.push_back(m);
      } else {
        prev = m;
      }
      m = after;
    }
    for (uint32_t x : touched_labels_) by_label_[x] = MV_NONE;
    touched_labels_.clear();
    // Classes are updated only now, so the whole refinement compared the
    // classes as they were when it began.
    for (uint32_t nc = opened_from_; nc < p_.count(); ++nc)
      for (uint32_t s = p_.head[nc]; s != MV_NONE; s = p_.next[s]) p_.cls[s] = nc;
    opened_from_ = p_.count();
    return !moved_.empty();
  }

  void start_round() { opened_from_ = p_.count(); }

 private:
  uint32_t label_class(uint32_t L) {
    if (by_label_[L] == MV_NONE) {
      by_label_[L] = p_.open();
      touched_labels_.push_back(L);
    }
    return by_label_[L];
  }

  partition& p_;
  const flat_trans& t_;
  std::vector<uint32_t> cursor_;
  std::vector<uint32_t> by_label_;
  std::vector<uint32_t> by_class_;
  std::vector<uint32_t> touched_labels_;
  std::vector<uint32_t> touched_classes_;
  std::vector<uint32_t> moved_;
  uint32_t opened_from_ = 0;
};

void trace_partition(const partition& p) {
  p_diag("----------%d partitions_fso--------\n", static_cast<int>(p.count()));
  for (uint32_t c = 0; c < p.count(); ++c) {
    for (uint32_t s = p.head[c]; s != MV_NONE; s = p.next[s]) p_diag("%d ", s);
    p_diag("\n");
  }
}

}  // namespace

void set_trace_gmnm_fso(int flag) { trace_gmnm = flag; }

fso_props* gmnm_fso(FSOBJECT* fso, int flag, plmr* table_pool, plmr* list_pool, hash_lset* labels) {
  (void)flag;
  const bool trace = trace_gmnm != 0;
  if (trace) p_diag("*** FUNCTION gmnm_fso ***\n");
  fso_props* props = fso->props(fso);
  const uint32_t n = fso->nb_states;
  if (n > 0 && fso->nb_transitions > 0) {
    const uint32_t bands = fso->spaceDim(fso);
    const uint32_t m_hint = fso->nb_transitions;
    hash_lset_own own_labels;
    if (labels == nullptr) {
      own_labels.reset(new_hash_lset(m_hint, bands * (m_hint + 10)));
      labels = own_labels.get();
      if (labels == nullptr) return props;
    } else {
      clear_hash_lset(labels);
    }
    // Flatten the transitions with label ids.
    flat_trans t;
    t.start.resize(n + 1);
    t.label.reserve(m_hint);
    t.arrival.reserve(m_hint);
    std::vector<uint32_t> vec(bands + 1);
    {
      fso_trans_guard buf(fso);
      for (uint32_t s = 0; s < n; ++s) {
        t.start[s] = static_cast<uint32_t>(t.label.size());
        for (fso_trans_buf* b = fso->firstTransX(fso, buf.get(), s); b != nullptr;
             b = fso->nextTransX(fso, b)) {
          fso->labelsX(fso, vec.data(), b);
          vec[bands] = MV_END;
          uint32_t id = find_hash_lset(labels, vec.data());
          if (id == MV_NONE) return props;
          // Arrivals index the partition: one beyond the state count (a
          // count lowered after the transitions were made) is refused.
          const uint32_t arrival = fso->arrStateX(fso, b);
          if (arrival >= n) {
            P_THROWF(MV_ERROR, "Transition from state %u to state %u beyond the %u states\n", s,
                     arrival, n);
            return props;
          }
          t.label.push_back(id);
          t.arrival.push_back(arrival);
        }
      }
      t.start[n] = static_cast<uint32_t>(t.label.size());
    }

    // Initial partition by state type.
    partition p;
    p.next.assign(n, MV_NONE);
    p.cls.assign(n, MV_NONE);
    std::unordered_map<uint32_t, uint32_t> by_type;
    for (uint32_t s = 0; s < n; ++s) {
      uint32_t type = fso->stateType(fso, s);
      auto it = by_type.find(type);
      uint32_t c = it != by_type.end() ? it->second : (by_type[type] = p.open());
      p.push_front(c, s);
      p.cls[s] = c;
    }

    refiner ref(p, t, labels->count);
    bool moved = true;
    while (moved) {
      moved = false;
      ref.start_round();
      for (uint32_t c = 0; c < p.count(); ++c)
        if (ref.refine(c)) moved = true;
      if (trace && moved) trace_partition(p);
    }
    if (trace) trace_partition(p);

    // Rebuild in place.
    if (trace) {
      p_diag("State \\in Can State of Partition:\n");
      for (uint32_t s = 0; s < n; ++s) {
        if (p.cls[s] == 0)
          p_diag("%d : 0\n", s);
        else
          p_diag("%d : %d\n", s, p.head[p.cls[s]]);
      }
    }
    const uint32_t start_class = p.cls[0];
    auto canonical = [&](uint32_t a) {
      if (a >= n) return a;
      return p.cls[a] == start_class ? 0u : p.head[p.cls[a]];
    };
    if (fso->chgArrStateX != nullptr) {
      fso_trans_guard buf(fso);
      for (uint32_t s = 0; s < n; ++s)
        for (fso_trans_buf* b = fso->firstTransX(fso, buf.get(), s); b != nullptr;
             b = fso->nextTransX(fso, b)) {
          uint32_t a = fso->arrStateX(fso, b);
          if (a != 0 && canonical(a) != a) fso->chgArrStateX(fso, b, canonical(a));
        }
    } else if (fso->chgArrState != nullptr && fso->firstTrans != nullptr) {
      for (uint32_t s = 0; s < n; ++s)
        for (fso_handle h = FSO_firstTrans(fso, s, __FILE__, __LINE__); h != 0;
             h = FSO_nextTrans(fso, h, __FILE__, __LINE__)) {
          uint32_t a = fso->arrState(fso, h);
          if (a != 0 && canonical(a) != a) fso->chgArrState(fso, h, canonical(a));
        }
    }
    for (uint32_t s = 1; s < n; ++s)
      if (p.head[p.cls[s]] != s && fso->stateType(fso, s) != 0) fso->setStateType(fso, s, 0);
    props->accessible = FSO_UNKNOWN;
  }
  if (table_pool != nullptr) reset_plmr(table_pool);
  if (list_pool != nullptr) reset_plmr(list_pool);
  if (trace) p_diag("*** END OF FUNCTION ***\n");
  props->tree = FSO_UNKNOWN;
  return props;
}

FSOBJECT* gmnm_fso_copy(FSOBJECT* fso) {
  gmnm_fso(fso, 1, nullptr, nullptr, nullptr);
  return trim_fso(fso, 0);
}
