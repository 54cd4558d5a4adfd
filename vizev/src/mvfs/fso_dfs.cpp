/*
 * Runs an iterative depth-first search over an object through its function slots and derives from
 * it an acyclicity flag, finish times, a topological numbering and a renumbered copy. search fills
 * the one dfs_state of a call, and the public functions read the flag, the clock values and the
 * finish order back from it. Colours persist across roots, so a state finished from one root is
 * not searched again from a later one. renumber_states_fso builds on topological_sort_fso, while
 * check_topological_order_fso only scans the transitions.
 */
#include "mvfs/fso_dfs.h"

#include <memory>
#include <vector>

#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_lt113_paths.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// A state turns on_path when it is pushed and finished when it has no unseen arrival left, so the
// on_path states are those on the current stack.
enum colour : uint8_t { unseen = 0, on_path = 1, finished = 2 };

struct dfs_state {
  FSOBJECT* fso;
  std::vector<uint8_t> colour;
  // 0 means never discovered, because the clock is incremented before each stamp and the first one
  // is 1.
  std::vector<uint32_t> time;
  uint32_t clock = 0;
  uint32_t finished_count = 0;
  int acyclic = 1;
  dfs_callback on_discover = nullptr;
  dfs_callback on_finish = nullptr;
  void* user = nullptr;
  // Called with each finished state.
  std::vector<uint32_t> finish_order;
};

void grow_to(dfs_state& d, uint32_t s) {
  // An arrival may be numbered beyond nb_states, so the tables grow on demand; the 64-bit sum
  // keeps the highest 32-bit number from wrapping to size 0.
  if (s >= d.colour.size()) {
    d.colour.resize(uint64_t{s} + 1, unseen);
    d.time.resize(uint64_t{s} + 1, 0);
  }
}

// One search from root r over an explicit stack of (state, transition).
bool search(dfs_state& d, uint32_t r) {
  FSOBJECT* f = d.fso;
  owner_ptr<tr_lt113_paths, free_tr_lt113_paths> stack(
      new_tr_lt113_paths(f->nb_states > 0 ? f->nb_states : 16, f));
  if (!stack) return false;
  tr_lt113_paths* p = stack.get();
  auto discover = [&](uint32_t s) {
    grow_to(d, s);
    d.colour[s] = on_path;
    d.time[s] = ++d.clock;
    if (d.on_discover) d.on_discover(s, d.clock, d.user);
  };
  auto finish = [&](uint32_t s) {
    d.colour[s] = finished;
    d.time[s] = ++d.clock;
    ++d.finished_count;
    d.finish_order.push_back(s);
    if (d.on_finish) d.on_finish(s, d.clock, d.user);
  };
  // Looks at the transitions from the one in the buffer at `depth` on;
  // pushes the first unseen arrival. Returns true when one was pushed.
  auto advance = [&](bool from_first) {
    uint32_t s = p->states[p->depth];
    void* buf = trans_tr_lt113_paths(p, p->depth);
    // The buffer at each depth remembers its place among that state's transitions. After a pop
    // from_first is false, and nextTransX resumes behind the transition that led to the finished
    // child.
    void* t = from_first ? f->firstTransX(f, buf, s) : f->nextTransX(f, buf);
    for (; t != nullptr; t = f->nextTransX(f, buf)) {
      uint32_t a = f->arrStateX(f, buf);
      grow_to(d, a);
      // An arrival still on the stack closes a cycle, self-loops included; a finished one does
      // not. The test has to precede the skip below, which passes over both.
      if (d.colour[a] == on_path) d.acyclic = 0;
      if (d.colour[a] != unseen) continue;
      if (p->depth + 1 > p->capacity && !grow_tr_lt113_paths(p, p->depth + 1)) return false;
      ++p->depth;
      p->states[p->depth] = a;
      discover(a);
      return true;
    }
    return false;
  };
  p->depth = 0;
  p->states[0] = r;
  discover(r);
  bool from_first = true;
  for (;;) {
    if (advance(from_first)) {
      from_first = true;
      continue;
    }
    finish(p->states[p->depth]);
    if (p->depth == 0) break;
    --p->depth;
    from_first = false;
  }
  return true;
}

}  // namespace

int dfs_fso(d_int* times, d_int* spare, FSOBJECT* fso, dfs_callback on_discover,
            dfs_callback on_finish, void* user, int first_only, uint32_t* count) {
  dfs_state d;
  d.fso = fso;
  d.on_discover = on_discover;
  d.on_finish = on_finish;
  d.user = user;
  uint32_t n = fso->nb_states;
  grow_to(d, n > 0 ? n - 1 : 0);
  if (n > 0) {
    if (first_only) {
      search(d, 0);
    } else {
      for (uint32_t s = 0; s < n; ++s)
        if (d.colour[s] == unseen) search(d, s);
    }
  }
  if (times != nullptr && ensure_d_int(times, n)) {
    for (uint32_t s = 0; s < n; ++s) times->data[s] = static_cast<int32_t>(d.time[s]);
  }
  if (spare != nullptr) ensure_d_int(spare, n);
  if (count != nullptr) *count = d.finished_count;
  return d.acyclic;
}

int topological_sort_fso(d_int* rank, d_int* order, FSOBJECT* fso, uint32_t* count, int all) {
  dfs_state d;
  d.fso = fso;
  uint32_t n = fso->nb_states;
  grow_to(d, n > 0 ? n - 1 : 0);
  if (n > 0) {
    if (!all) {
      search(d, 0);
    } else {
      for (uint32_t s = 0; s < n; ++s)
        if (d.colour[s] == unseen) search(d, s);
    }
  }
  if (!ensure_d_int(rank, n) || !ensure_d_int(order, n)) return d.acyclic;
  for (uint32_t s = 0; s < n; ++s) rank->data[s] = static_cast<int32_t>(MV_NONE);
  // With n = 5 and the transitions 0->2, 0->1 and 1->2, states finish in the order 2, 1, 0 and get
  // positions 4, 3, 2. Positions 0 and 1 of order are not written here, so a reader has to start
  // at n minus the finished count.
  uint32_t position = n;
  for (uint32_t s : d.finish_order) {
    --position;
    if (s < n) rank->data[s] = static_cast<int32_t>(position);
    order->data[position] = static_cast<int32_t>(s);
  }
  if (count != nullptr) *count = d.finished_count;
  return d.acyclic;
}

int is_acyclic_fso(FSOBJECT* fso) {
  if (fso->nb_states == 0) return 1;
  return dfs_fso(nullptr, nullptr, fso, nullptr, nullptr, nullptr, 1, nullptr);
}

int check_topological_order_fso(FSOBJECT* f, uint32_t* from, uint32_t* to) {
  void* buf = f->getTransX(f);
  int ok = 1;
  for (uint32_t s = 0; s < f->nb_states && ok; ++s)
    for (void* t = f->firstTransX(f, buf, s); t != nullptr; t = f->nextTransX(f, buf)) {
      uint32_t a = f->arrStateX(f, buf);
      // Equality counts as an offence too, so a self-loop fails the check.
      if (a <= s) {
        *from = s;
        *to = a;
        ok = 0;
        break;
      }
    }
  f->freeTransX(f, buf);
  return ok;
}

FSOBJECT* renumber_states_fso(FSOBJECT* result, FSOBJECT* source, int* acyclic) {
  if (result == nullptr) result = new_fso_like(source, 1);
  if (result == nullptr) return nullptr;
  std::unique_ptr<d_int, free_fn<free_d_int>> rank(new_d_int(16));
  std::unique_ptr<d_int, free_fn<free_d_int>> order(new_d_int(16));
  if (!rank || !order) return result;
  uint32_t finished = 0;
  int acy = topological_sort_fso(rank.get(), order.get(), source, &finished, 0);
  uint32_t n = source->nb_states;
  // Shifts the used positions down to start at 0: with 5 states of which 3 finished, base is 2 and
  // positions 2 to 4 become states 0 to 2.
  uint32_t base = n - finished;
  copy_fso_props(result->props(result), source->props(source));
  uint32_t dim = source->spaceDim(source);
  std::vector<uint32_t> labels(dim);
  void* buf = source->getTransX(source);
  // All states are added first, since a transition may lead to a state with a higher new number.
  for (uint32_t i = 0; i < finished; ++i) result->addState(result);
  for (uint32_t i = 0; i < finished; ++i) {
    uint32_t old = static_cast<uint32_t>(order->data[base + i]);
    uint32_t type = source->stateType(source, old);
    if (type != 0) result->setStateType(result, i, type);
    for (void* t = source->firstTransX(source, buf, old); t != nullptr;
         t = source->nextTransX(source, buf)) {
      source->labelsX(source, labels.data(), buf);
      uint32_t a = source->arrStateX(source, buf);
      // The arrival of a reached state is itself reached, so its rank is a real position and not
      // MV_NONE.
      result->addTrans(result, i, labels.data(), static_cast<uint32_t>(rank->data[a]) - base);
    }
  }
  source->freeTransX(source, buf);
  if (acyclic != nullptr) *acyclic = acy;
  // Set after copy_fso_props, which would otherwise put the source's flag back.
  result->props(result)->acyclic = acy ? FSO_YES : FSO_NO;
  return result;
}
