/*
 * Finds the states that lie on a path to an accepting state and, for a full prune, also on a path
 * from state 0, then keeps or copies those. Both pruning functions first run co_accessibility,
 * which fills the caller's mark array; prune_fso then spreads from the start state over the
 * co-accessible marks. The marks drive either delete_into_removed, which edits the object itself,
 * or copy_kept, which needs a compact renumbering. The two check functions at the end answer
 * yes-or-no questions and take no marks from the caller.
 */
#include "mvfs/fso_prune.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

std::atomic<int> trace_prune{0};

// unknown can remain after co_accessibility: states on a cycle that reaches nothing accepting wait
// for each other and never become dead. Code that asks whether a state is kept therefore compares
// with coacc or useful, not with dead. reached stands for a state that prune_fso has found but not
// yet expanded.
enum mark : int32_t { unknown = 0, coacc = 1, dead = 2, reached = 3, useful = 4 };

using trans_buf = fso_trans_guard;

bool accepting(FSOBJECT* f, uint32_t s, uint32_t trash) {
  return s == trash || f->stateType(f, s) != 0;
}

// Co-accessibility sweeps from n-1 down to 0 over states still unknown.
// Returns true when an accepting (or trash) state exists.
bool co_accessibility(FSOBJECT* f, int32_t* m, uint32_t n, uint32_t trash, void* buf) {
  bool any = false;
  bool first = true;
  for (;;) {
    bool changed = false;
    // Going down suits automata whose transitions lead to higher numbers: with 0 -> 1 -> 2 and 2
    // accepting, one sweep marks 2, 1 and 0, and the second finds nothing to change. With the
    // arrows reversed and 0 accepting, each sweep marks just one more state.
    for (uint32_t s = n; s-- > 0;) {
      if (m[s] != unknown) continue;
      // The first sweep visits every state, provided the caller filled the marks with unknown, so
      // later sweeps need not test acceptance again.
      if (first && accepting(f, s, trash)) {
        m[s] = coacc;
        any = true;
        changed = true;
        continue;
      }
      bool pending = false, good = false;
      for (void* t = f->firstTransX(f, buf, s); t; t = f->nextTransX(f, buf)) {
        int32_t a = m[f->arrStateX(f, buf)];
        if (a == coacc) {
          good = true;
          break;
        }
        if (a == unknown) pending = true;
      }
      if (good) {
        m[s] = coacc;
        changed = true;
      } else if (!pending) {
        // Dead means that every transition leads to a dead state, or that there is none. It does
        // not set changed, since a dead state cannot make another one co-accessible.
        m[s] = dead;
      }
    }
    first = false;
    if (!changed) break;
  }
  return any;
}

// In place: deletes, from every kept state, its transitions into states
// whose mark says removed.
void delete_into_removed(FSOBJECT* f, const int32_t* m, uint32_t n, bool (*kept)(int32_t)) {
  // prev trails buf by one transition, because deleteTransX is given the predecessor too. States
  // are not deleted here, nor are the transitions that leave removed states.
  trans_buf buf(f), prev(f);
  for (uint32_t s = 0; s < n; ++s) {
    if (!kept(m[s])) continue;
    // The head has no predecessor, so it is deleted by its own call and the new first transition
    // is fetched each time.
    while (f->firstTransX(f, buf.get(), s) && !kept(m[f->arrStateX(f, buf.get())]))
      f->deleteFirstTransX(f, s);
    if (!f->firstTransX(f, prev.get(), s)) continue;
    f->firstTransX(f, buf.get(), s);
    void* t = f->nextTransX(f, buf.get());
    while (t != nullptr) {
      if (!kept(m[f->arrStateX(f, buf.get())])) {
        // After a deletion prev stays put and buf is read as the successor; only a kept transition
        // moves both.
        t = f->deleteTransX(f, s, prev.get(), buf.get());
      } else {
        f->nextTransX(f, prev.get());
        t = f->nextTransX(f, buf.get());
      }
    }
  }
}

// Copies the kept states (new numbers in `renum`, MV_NONE for removed) and
// their transitions between kept states into the target.
void copy_kept(FSOBJECT* target, FSOBJECT* source, const std::vector<uint32_t>& renum,
               uint32_t kept_count) {
  uint32_t n = source->nb_states;
  uint32_t dim = source->spaceDim(source);
  std::vector<uint32_t> labels(dim);
  // All states exist before the first transition is added, since a transition may lead to a higher
  // number. The new states match renum only if the target was empty, which is why both callers
  // clear it first.
  for (uint32_t i = 0; i < kept_count; ++i) target->addState(target);
  trans_buf buf(source);
  for (uint32_t s = 0; s < n; ++s) {
    uint32_t ns = renum[s];
    if (ns == MV_NONE) continue;
    uint32_t type = source->stateType(source, s);
    if (type != 0) target->setStateType(target, ns, type);
    for (void* t = source->firstTransX(source, buf.get(), s); t;
         t = source->nextTransX(source, buf.get())) {
      uint32_t a = renum[source->arrStateX(source, buf.get())];
      if (a == MV_NONE) continue;
      source->labelsX(source, labels.data(), buf.get());
      target->addTrans(target, ns, labels.data(), a);
    }
  }
}

}  // namespace

void set_trace_prune_fso(int flag) { trace_prune = flag; }

// Works backwards from the accepting states, then forwards from state 0. A return of 0 covers a
// mark array that could not be sized, an empty source and a dead start alike.
int prune_fso(FSOBJECT* target, FSOBJECT* source, d_int* marks, int mode) {
  uint32_t n = source->nb_states;
  if (!ensure_d_int(marks, n > 0 ? n : 1)) return 0;
  if (n == 0) {
    if (mode == 0 && target != nullptr) target->clear(target);
    return 0;
  }
  int32_t* m = marks->data;
  for (uint32_t s = 0; s < n; ++s) m[s] = unknown;
  uint32_t trash = source->props(source)->trash_state;
  trans_buf buf(source);
  bool result = co_accessibility(source, m, n, trash, buf.get());
  if (m[0] != coacc) {
    // The start state reaches nothing accepting: no state is useful.
    if (mode == 1) {
      source->clear(source);
    } else if (mode == 0 && target != nullptr) {
      target->clear(target);
      copy_fso_props(target->props(target), source->props(source));
    }
    for (uint32_t s = 0; s < n; ++s) m[s] = static_cast<int32_t>(MV_NONE);
    return 0;
  }
  // Accessibility through co-accessible states.
  if (trash < n) m[trash] = useful;
  // Set after the trash state, so that a trash state that is also state 0 still gets expanded. Any
  // other trash state is useful at once and its own transitions are not followed.
  m[0] = reached;
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t s = 0; s < n; ++s) {
      if (m[s] != reached) continue;
      m[s] = useful;
      changed = true;
      for (void* t = source->firstTransX(source, buf.get(), s); t;
           t = source->nextTransX(source, buf.get())) {
        uint32_t a = source->arrStateX(source, buf.get());
        // Only co-accessible states are entered, and useful never turns back into reached, so no
        // state is expanded twice. A state found above s is handled in this sweep, one below s in
        // the next.
        if (m[a] == coacc) m[a] = reached;
      }
    }
  }
  if (trace_prune) {
    p_diag("%s", "states:\n");
    for (uint32_t s = 0; s < n; ++s)
      p_diag("%d :%s", static_cast<int>(s),
             m[s] == useful  ? "USEFUL STATE\n"
             : m[s] == coacc ? "COACCESSIBLE but not ACCESSIBLE\n"
                             : "DEAD STATE\n");
  }
  // Kept states close up in their old order: the marks useful, dead, useful give 0, MV_NONE, 1.
  std::vector<uint32_t> renum(n, MV_NONE);
  uint32_t kept = 0;
  for (uint32_t s = 0; s < n; ++s)
    if (m[s] == useful) renum[s] = kept++;
  if (mode == 1) {
    delete_into_removed(source, m, n, [](int32_t v) { return v == useful; });
    source->props(source)->trimmed = FSO_YES;
  } else if (mode == 0 && target != nullptr) {
    target->clear(target);
    copy_fso_props(target->props(target), source->props(source));
    copy_kept(target, source, renum, kept);
    fso_props* tp = target->props(target);
    // Copied a second time so that the target ends with the source's values, whatever adding
    // states and transitions did to them. The trash state and trimmed must come after it, or this
    // copy would undo them.
    copy_fso_props(tp, source->props(source));
    tp->trash_state = trash < n ? renum[trash] : MV_NONE;
    tp->trimmed = FSO_YES;
  }
  // The caller's array served as the marks up to here, so the renumbering can replace them only
  // now.
  for (uint32_t s = 0; s < n; ++s) m[s] = static_cast<int32_t>(renum[s]);
  return result ? 1 : 0;
}

FSOBJECT* trim_fso(FSOBJECT* fso, int in_place) {
  std::unique_ptr<d_int, free_fn<free_d_int>> marks(new_d_int(fso->nb_states + 1));
  if (!marks) return nullptr;
  if (in_place) {
    prune_fso(nullptr, fso, marks.get(), in_place);
    return fso;
  }
  FSOBJECT* copy = new_fso_like(fso, 1);
  if (copy == nullptr) return nullptr;
  if (fso->nb_states > 0) prune_fso(copy, fso, marks.get(), 0);
  return copy;
}

// Does not ask what state 0 can reach, unlike prune_fso. In place, the array is left holding raw
// mark values; otherwise it comes back as the renumbering.
int prune_co_accessible_fso(FSOBJECT* target, FSOBJECT* source, d_int* marks, int in_place) {
  uint32_t n = source->nb_states;
  // Done before the test for an empty source, so that the target is emptied in that case too.
  if (!in_place && target != nullptr) {
    target->clear(target);
    copy_fso_props(target->props(target), source->props(source));
  }
  if (n == 0) return 0;
  if (!ensure_d_int(marks, n)) return 0;
  int32_t* m = marks->data;
  for (uint32_t s = 0; s < n; ++s) m[s] = unknown;
  uint32_t trash = source->props(source)->trash_state;
  {
    trans_buf buf(source);
    co_accessibility(source, m, n, trash, buf.get());
  }
  bool some_dead = false;
  // States left unknown count as removed, just like dead ones.
  for (uint32_t s = 0; s < n; ++s) some_dead = some_dead || m[s] != coacc;
  int start_ok = m[0] == coacc;
  if (in_place) {
    if (some_dead) delete_into_removed(source, m, n, [](int32_t v) { return v == coacc; });
    return start_ok;
  }
  std::vector<uint32_t> renum(n, MV_NONE);
  uint32_t kept = 0;
  // If state 0 is not co-accessible it gets no number, and the first kept state becomes number 0
  // of the copy; the return value tells the caller.
  for (uint32_t s = 0; s < n; ++s)
    if (m[s] == coacc) renum[s] = kept++;
  if (target != nullptr) {
    copy_kept(target, source, renum, kept);
    target->props(target)->trimmed = FSO_YES;
  }
  for (uint32_t s = 0; s < n; ++s) m[s] = static_cast<int32_t>(renum[s]);
  return start_ok;
}

// A local test: a state whose only transition loops back to itself passes, even if nothing
// accepting follows.
int check_no_dead_end_fso(FSOBJECT* f) {
  uint32_t trash = f->props(f)->trash_state;
  trans_buf buf(f);
  for (uint32_t s = 0; s < f->nb_states; ++s)
    if (!accepting(f, s, trash) && f->firstTransX(f, buf.get(), s) == nullptr) return 0;
  return 1;
}

// Spreads marks back from the accepting states until nothing changes, like co_accessibility but
// with no dead mark and no special case for the trash state.
int check_useful_start_fso(FSOBJECT* f) {
  if (f->hasProp != nullptr && f->hasProp(f, 0)) return 1;
  uint32_t n = f->nb_states;
  if (n == MV_NONE) return 0;
  if (n == 0) return 1;
  std::vector<uint8_t> m(n, 0);
  bool any_final = false;
  for (uint32_t s = 0; s < n; ++s)
    if (f->stateType(f, s) != 0) {
      m[s] = 1;
      any_final = true;
    }
  trans_buf buf(f);
  // Without accepting states the answer is 1 exactly when state 0 has no transition.
  if (!any_final) return f->firstTransX(f, buf.get(), 0) == nullptr ? 1 : 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t s = n; s-- > 0;) {
      if (m[s]) continue;
      for (void* t = f->firstTransX(f, buf.get(), s); t; t = f->nextTransX(f, buf.get()))
        if (m[f->arrStateX(f, buf.get())]) {
          m[s] = 1;
          changed = true;
          break;
        }
    }
  }
  return m[0];
}
