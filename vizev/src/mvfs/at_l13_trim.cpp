/*
 * Removes useless states by marking the ones to keep and then rebuilding the automaton from them.
 * One walk goes forward from state 0, another goes backward from the final states, and the marks
 * are combined where both conditions count. The rebuild takes a full snapshot before clearing its
 * destination, which lets source and destination be the same automaton. Since clearing resets the
 * property flags, callers save them before the rebuild and restore them after it. Pruning instead
 * goes through a temporary finite-state wrapper.
 */
#include "mvfs/at_l13_trim.h"

#include <memory>
#include <vector>

#include "mvfs/at_l13.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Marks the states reachable from state 0 (iterative, no recursion).
std::vector<uint8_t> reachable(const AT_L13* a) {
  std::vector<uint8_t> seen(a->nb_states, 0);
  if (a->nb_states == 0) return seen;
  std::vector<uint32_t> stack{0};
  seen[0] = 1;
  while (!stack.empty()) {
    uint32_t s = stack.back();
    stack.pop_back();
    for (const atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next) {
      uint32_t q = arrival_atl13_trans(t);
      if (q < a->nb_states && !seen[q]) {
        // Marking on push, not on pop, means a state enters the stack at most once, so cycles end.
        seen[q] = 1;
        stack.push_back(q);
      }
    }
  }
  return seen;
}

// Marks the states from which a final state (or the trash state) can be
// reached, over the reversed transitions.
std::vector<uint8_t> coreachable(const AT_L13* a) {
  uint32_t n = a->nb_states;
  // Builds predecessor lists in one flat array: those of q sit in pred from start[q] up to start[q
  // + 1]. Arrivals at q are first counted in slot q + 1, then summed. For 0->1, 0->2 and 1->2 the
  // counts 0, 0, 1, 2 become 0, 0, 1, 3, and pred holds 0, 0, 1.
  std::vector<uint32_t> start(n + 1, 0);
  for (uint32_t s = 0; s < n; ++s)
    for (const atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next)
      if (arrival_atl13_trans(t) < n) ++start[arrival_atl13_trans(t) + 1];
  for (uint32_t s = 0; s < n; ++s) start[s + 1] += start[s];
  std::vector<uint32_t> pred(start[n]);
  // A separate write cursor per state, because the backward walk still needs start unchanged.
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (uint32_t s = 0; s < n; ++s)
    for (const atl13_trans* t = a->state[s]->first; t != nullptr; t = t->next)
      if (arrival_atl13_trans(t) < n) pred[fill[arrival_atl13_trans(t)]++] = s;
  std::vector<uint8_t> live(n, 0);
  std::vector<uint32_t> stack;
  uint32_t trash = a->props != nullptr ? a->props->trash_state : MV_NONE;
  // All accepting states, plus the trash state if there is one, seed the backward walk.
  for (uint32_t s = 0; s < n; ++s)
    if (a->state[s]->type != 0 || s == trash) {
      live[s] = 1;
      stack.push_back(s);
    }
  while (!stack.empty()) {
    uint32_t q = stack.back();
    stack.pop_back();
    for (uint32_t k = start[q]; k < start[q + 1]; ++k)
      if (!live[pred[k]]) {
        live[pred[k]] = 1;
        stack.push_back(pred[k]);
      }
  }
  return live;
}

// One transition of the snapshot; target already uses the new numbering.
struct kept_trans {
  uint32_t label, target;
};

// Copies the kept states of src into dst (cleared first; dst may be src),
// renumbered in order. Returns the number kept, or MV_NONE when memory ran
// out (dst is then left empty).
uint32_t copy_kept(AT_L13* dst, const AT_L13* src, const std::vector<uint8_t>& keep) {
  uint32_t n = src->nb_states;
  // Old number to new number. Keeping states 0 and 2 out of three gives 0, MV_NONE, 1.
  std::vector<uint32_t> num(n, MV_NONE);
  uint32_t kept = 0;
  for (uint32_t s = 0; s < n; ++s)
    if (keep[s]) num[s] = kept++;
  // Snapshot first: dst may be src, and clearing rewinds its node pool.
  std::vector<uint32_t> types;
  // The transitions of kept state k lie in trans from first[k] up to first[k + 1]; the extra entry
  // pushed after the loop closes the last range.
  std::vector<uint32_t> first;
  std::vector<kept_trans> trans;
  for (uint32_t s = 0; s < n; ++s) {
    if (!keep[s]) continue;
    types.push_back(src->state[s]->type);
    first.push_back(static_cast<uint32_t>(trans.size()));
    for (const atl13_trans* t = src->state[s]->first; t != nullptr; t = t->next) {
      uint32_t q = arrival_atl13_trans(t);
      // A transition into a dropped state is dropped with it.
      if (q < n && keep[q]) trans.push_back({label_atl13_trans(t), num[q]});
    }
  }
  first.push_back(static_cast<uint32_t>(trans.size()));
  clear_at_l13(dst);
  if (kept > 0 && !adjust_to_size_atl13(dst, kept + 1)) return MV_NONE;
  for (uint32_t k = 0; k < kept; ++k) {
    if (add_state_atl13(dst) != k + 1) {
      clear_at_l13(dst);
      return MV_NONE;
    }
    dst->state[k]->type = types[k];
  }
  // Transitions are added after all states exist, since a target may have a higher number than its
  // source.
  for (uint32_t k = 0; k < kept; ++k)
    for (uint32_t j = first[k]; j < first[k + 1]; ++j)
      if (!add_trans_atl13(dst, k, trans[j].label, trans[j].target)) {
        clear_at_l13(dst);
        return MV_NONE;
      }
  dst->nb_transitions = static_cast<uint32_t>(trans.size());
  return kept;
}

}  // namespace

uint32_t remove_inaccessible_at_l13(AT_L13* a) {
  std::vector<uint8_t> keep = reachable(a);
  // Keeping the types and flags of the automaton: copy_kept clears the
  // properties' fresh flags, so save and restore them.
  fso_props* saved = new_fso_props(a->props->nb_bands);
  // Nothing has been changed yet at this point, so the old state count is still the right answer.
  if (saved == nullptr) return a->nb_states;
  copy_fso_props(saved, a->props);
  uint32_t r = copy_kept(a, a, keep);
  // Restored on failure too, so the emptied automaton keeps its properties.
  copy_fso_props(a->props, saved);
  free_fso_props(saved);
  if (r == MV_NONE) {
    P_THROWF(MV_MEMORY, "Not enough memory in remove_inaccessible_at_l13\n");
    return 0;
  }
  return r;
}

uint32_t trim_coaccessible_at_l13(AT_L13* dest, AT_L13* a, void* /*marks*/) {
  std::vector<uint8_t> keep = reachable(a);
  std::vector<uint8_t> live = coreachable(a);
  // Both marks are needed: a state may be reachable yet lead nowhere, or lead to a final state yet
  // be unreachable.
  for (uint32_t s = 0; s < a->nb_states; ++s) keep[s] = keep[s] && live[s];
  // The start state survives even when no final state can be reached, so it keeps number 0.
  if (a->nb_states > 0) keep[0] = 1;
  AT_L13* target = dest != nullptr ? dest : a;
  fso_props* saved = new_fso_props(a->props->nb_bands);
  if (saved == nullptr) return MV_NONE;
  copy_fso_props(saved, a->props);
  uint32_t r = copy_kept(target, a, keep);
  copy_fso_props(target->props, saved);
  free_fso_props(saved);
  if (r == MV_NONE) {
    P_THROWF(MV_MEMORY, "Not enough memory in trim_coaccessible_at_l13\n");
    return MV_NONE;
  }
  target->props->coaccessible = FSO_YES;
  if (dest != nullptr) dest->props->trimmed = FSO_YES;
  return r;
}

AT_L13* coaccessible_copy_at_l13(AT_L13* a) {
  // One spare place matches the kept + 1 that copy_kept asks for, even if no state is dropped.
  AT_L13* r = init_at_l13(a->nb_states + 1);
  if (r == nullptr) return nullptr;
  if (trim_coaccessible_at_l13(r, a, nullptr) == MV_NONE) {
    destroy_at_l13(r);
    return nullptr;
  }
  return r;
}

int check_coaccessible_at_l13(AT_L13* a) {
  std::vector<uint8_t> keep = reachable(a);
  std::vector<uint8_t> live = coreachable(a);
  // Dead states that state 0 cannot reach do not count against the automaton.
  for (uint32_t s = 0; s < a->nb_states; ++s)
    if (keep[s] && !live[s]) return 0;
  a->props->coaccessible = FSO_YES;
  return 1;
}

int prune_at_l13_buff(AT_L13* a, d_int* marks) {
  if (!ensure_d_int(marks, a->nb_states + 1)) return 0;
  // One wrapper serves as both source and destination, so the pruning happens in place; freeing
  // its surface afterwards leaves a alive.
  FSOBJECT* f = at_l13_fso_wrap(a);
  if (f == nullptr) return 0;
  const int r = prune_fso(f, f, marks, 1);
  free_fso_surface(&f);
  a->props->trimmed = 1;
  return r;
}

int prune_at_l13(AT_L13* a) {
  std::unique_ptr<d_int, free_fn<free_d_int>> marks(new_d_int(a->nb_states + 1));
  if (marks == nullptr) return 0;
  return prune_at_l13_buff(a, marks.get());
}
