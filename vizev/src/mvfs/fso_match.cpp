/*
 * Both functions build a result automaton by exploring combinations of a source state and some
 * progress: a pattern state in one, the item positions already used in the other. Each new
 * combination is interned in a set, and its id doubles as the state number in the result. The
 * loops run up to the set's growing count, so the set is also the work queue, and one addState per
 * id keeps the two numberings equal.
 */
#include "mvfs/fso_match.h"

#include <memory>
#include <vector>

#include "mvdt/hash_lset.h"
#include "mvdt/pair_lset.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

constexpr uint32_t MATCH_FINAL_TYPE = 5;

}  // namespace

// Tries start states from first_start upwards and stops after the first one that reaches a final
// pattern state. dest is rebuilt for each start, so it describes only the last one tried. Returns
// the number of final pairs, 0 when no start matched.
uint32_t match_fso_from_states(d_int* starts, d_int* types, d_int* states, FSOBJECT* dest,
                               FSOBJECT* src, uint32_t first_start, FSOBJECT* pattern,
                               pair_lset* pairs) {
  const fso_props* ps = src->props(src);
  const uint32_t delta =
      ps->default_band == 0 && ps->nb_bands > 0 ? ps->defaults[0] : static_cast<uint32_t>(FSO_NONE);
  std::vector<uint32_t> labels(src->spaceDim(src));
  fso_trans_buf* bs = src->getTransX(src);
  fso_trans_buf* bp = pattern->getTransX(pattern);
  uint32_t found = 0;
  for (uint32_t s = first_start; s < src->nb_states && found == 0; ++s) {
    dest->clear(dest);
    copy_fso_props(dest->props(dest), ps);
    clear_pair_lset(pairs);
    if (find_or_add_pair_lset(pairs, s, 0) == FSO_NONE) break;
    // A transition may name a pair k whose state is added only when the loop gets to k.
    for (uint32_t i = 0; i < pairs->count; ++i) {
      uint32_t a, b;
      get_pair_lset(&a, &b, i, pairs);
      dest->addState(dest);
      const uint32_t e = pattern->stateType(pattern, b);
      if (e != 0) {
        dest->setStateType(dest, i, MATCH_FINAL_TYPE);
        // Two words per match: the start and the source state reached. The match with found = 1
        // fills starts[2] and starts[3], but types[1] and states[1].
        set_d_int(starts, 2 * found, static_cast<int32_t>(s));
        set_d_int(starts, 2 * found + 1, static_cast<int32_t>(a));
        set_d_int(types, found, static_cast<int32_t>(e));
        set_d_int(states, found, static_cast<int32_t>(i));
        ++found;
      }
      for (fso_trans_buf* t = src->firstTransX(src, bs, a); t != nullptr;
           t = src->nextTransX(src, t)) {
        src->labelsX(src, labels.data(), t);
        const uint32_t x = labels[0];
        const uint32_t to = src->arrStateX(src, t);
        auto follow = [&](uint32_t label) {
          bool any = false;
          for (fso_trans_buf* u = pattern->firstTransX(pattern, bp, b); u != nullptr;
               u = pattern->nextTransX(pattern, u)) {
            if (pattern->labelX(pattern, u, 0) != label) continue;
            any = true;
            const uint32_t k = find_or_add_pair_lset(pairs, to, pattern->arrStateX(pattern, u));
            if (k != FSO_NONE) dest->addTrans(dest, i, labels.data(), k);
          }
          return any;
        };
        // The default symbol is tried only when no pattern transition carries x. With x = 7 and
        // delta = 3, a pattern move on 3 is followed, yet dest's transition keeps the source label
        // 7.
        if (!follow(x) && delta != FSO_NONE && x != delta) follow(delta);
      }
    }
  }
  pattern->freeTransX(pattern, bp);
  src->freeTransX(src, bs);
  return found;
}

// Keeps paths that use every item once, in any order. In mode 2 other labels may occur between and
// after the items; in other modes each transition must use an item.
FSOBJECT* restrict_to_items_fso(FSOBJECT* fso, const uint32_t* items, int mode, uint32_t count) {
  FSOBJECT* r = new_fso_like(fso, 1);
  hash_lset_own table(new_hash_lset(fso->nb_states + 1, 10 * (fso->nb_states + 1)));
  if (r == nullptr || table == nullptr) {
    free_fso(r);
    return nullptr;
  }
  r->clear(r);
  copy_fso_props(r->props(r), fso->props(fso));
  // A state: fso state, used positions ..., FSO_END; or fso state, FSO_NONE
  // (the mark), FSO_END once every item is used.
  std::vector<uint32_t> seq{0};
  if (count == 0) seq.push_back(FSO_NONE);
  seq.push_back(FSO_END);
  if (fso->nb_states == 0 || find_hash_lset(table.get(), seq.data()) == FSO_NONE) return r;
  std::vector<uint32_t> labels(fso->spaceDim(fso)), used, next;
  fso_trans_buf* b = fso->getTransX(fso);
  for (uint32_t i = 0; i < table->count; ++i) {
    const uint32_t* cur = sequence_of_id_hash_lset(table.get(), i);
    const uint32_t q = cur[0];
    used.clear();
    bool done = false;
    for (const uint32_t* p = cur + 1; *p != FSO_END; ++p) {
      if (*p == FSO_NONE)
        done = true;
      else
        used.push_back(*p);
    }
    r->addState(r);
    if (done && fso->stateType(fso, q) != 0) r->setStateType(r, i, fso->stateType(fso, q));
    if (done && mode != 2) continue;
    for (fso_trans_buf* t = fso->firstTransX(fso, b, q); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      fso->labelsX(fso, labels.data(), t);
      uint32_t j = FSO_NONE;
      // Positions are compared, not values, so items {5, 5} need two transitions labelled 5: the
      // first takes position 0, the second position 1.
      if (!done)
        for (uint32_t k = 0; k < count && j == FSO_NONE; ++k) {
          if (items[k] != labels[0]) continue;
          bool taken = false;
          for (uint32_t u : used) taken = taken || u == k;
          if (!taken) j = k;
        }
      next.assign(1, fso->arrStateX(fso, t));
      if (j != FSO_NONE) {
        // The last item replaces the list with the mark, so orders such as 0, 1 and 1, 0 merge
        // here; until then they are separate states.
        if (used.size() + 1 == count) {
          next.push_back(FSO_NONE);
        } else {
          next.insert(next.end(), used.begin(), used.end());
          next.push_back(j);
        }
      } else {
        if (mode != 2) continue;
        next.insert(next.end(), cur + 1, cur + 1 + (done ? 1 : used.size()));
      }
      next.push_back(FSO_END);
      const uint32_t k = find_hash_lset(table.get(), next.data());
      if (k == FSO_NONE) break;
      cur = sequence_of_id_hash_lset(table.get(), i);  // the store may have moved
      r->addTrans(r, i, labels.data(), k);
    }
  }
  fso->freeTransX(fso, b);
  fso_props* p = r->props(r);
  p->acyclic = FSO_YES;
  p->has_epsilon = FSO_NO;
  p->deterministic = p->trimmed = p->tree = p->minimal = FSO_UNKNOWN;
  std::unique_ptr<d_int, free_fn<free_d_int>> marks(new_d_int(r->nb_states + 1));
  prune_fso(r, r, marks.get(), 1);
  return r;
}
