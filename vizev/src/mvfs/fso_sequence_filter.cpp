// Sequence filters and lattice matching: breadth-first products numbered by
// a pair set.
#include "mvfs/fso_sequence_filter.h"

#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"

namespace {

// The product state of the pair, adding the pair and a state of out when it
// is new. MV_NONE when the pair set cannot grow.
uint32_t product_state(FSOBJECT* out, pair_lset* pairs, uint32_t a, uint32_t b) {
  // Ids from the pair set double as state numbers of out, so both must start empty together;
  // clearing only one breaks the numbering.
  const uint32_t id = find_or_add_pair_lset(pairs, a, b);
  if (id == MV_NONE) return MV_NONE;
  while (FSO_nb_states(out) <= id) FSO_addState(out);
  return id;
}

// Transition buffer of an object for the length of a call.
class walker_guard {
 public:
  // A buffer handed in stays the caller's and is not freed here; only one obtained by this
  // constructor is. It may be null, so callers check get() first.
  walker_guard(FSOBJECT* f, fso_trans_buf* given)
      : f_(f), b_(given != nullptr ? given : FSO_getTransX(f)), own_(given == nullptr) {}
  ~walker_guard() {
    if (own_ && b_ != nullptr) FSO_freeTransX(f_, b_);
  }
  // A copy would free the same owned buffer twice.
  walker_guard(const walker_guard&) = delete;
  walker_guard& operator=(const walker_guard&) = delete;
  fso_trans_buf* get() const { return b_; }

 private:
  FSOBJECT* f_;
  fso_trans_buf* b_;
  bool own_;
};

struct grammar_arc {
  uint32_t label;
  uint32_t to;
};

}  // namespace

// Builds the product of fso with a counter k of labels already matched, so a pair is (source
// state, k). A result state is final when its source state is final and k has reached n. out must
// not be fso, because it is emptied before fso is read. Returns the number of result states, or 0
// on failure, when out may hold a partial result.
uint32_t filter_sequence_fso(FSOBJECT* out, FSOBJECT* fso, const uint32_t* labels, uint32_t n,
                             int mode, pair_lset* pairs, d_int* /*queue*/, d_int* scratch,
                             fso_trans_buf* walker) {
  FSO_clear(out);
  clear_pair_lset(pairs);
  if (mode != FSO_FILTER_SUBSEQUENCE) {
    P_THROWF(MV_ERROR, "filter_sequence_fso: unknown mode %d\n", mode);
    return 0;
  }
  if (FSO_nb_states(fso) == 0) return 0;
  const uint32_t dims = FSO_spaceDim(fso);
  if (!ensure_d_int(scratch, dims)) return 0;
  // The pointer is taken after the buffer has its size and stays in use through the walk, so
  // scratch must not be resized below.
  auto* band = reinterpret_cast<uint32_t*>(data_d_int(scratch));
  walker_guard w(fso, walker);
  if (w.get() == nullptr || product_state(out, pairs, 0, 0) == MV_NONE) return 0;
  // The pair set numbers states in order of discovery, so expanding ids in
  // increasing order is a breadth-first walk.
  for (uint32_t id = 0; id < FSO_nb_states(out); ++id) {
    uint32_t q = 0, k = 0;
    get_pair_lset(&q, &k, id, pairs);
    const uint32_t type = FSO_stateType(fso, q);
    // With n equal to 0 this holds from the start, and the result is the reachable part of fso.
    if (k == n && type != 0) FSO_setStateType(out, id, type);
    for (fso_trans_buf* x = FSO_firstTransX(fso, w.get(), q); x != nullptr;
         x = FSO_nextTransX(fso, x)) {
      FSO_labelsX(fso, band, x);
      // Matching is greedy on band 0 and other labels pass without advancing: for labels 7, 9 the
      // path 7, 3, 9 takes k through 1, 1, 2. Testing k < n first keeps labels[n] from being read,
      // and lets any tail follow a full match.
      const uint32_t next = k < n && band[0] == labels[k] ? k + 1 : k;
      const uint32_t to = product_state(out, pairs, FSO_arrStateX(fso, x), next);
      if (to == MV_NONE) return 0;
      FSO_addTrans(out, id, band, to);
    }
  }
  return FSO_nb_states(out);
}

// Tries lattice states from first upwards as starting points and stops at the first with a
// non-empty match. Returns the number of matches there; work and pairs then still describe that
// start's product. 0 means no match or a failure.
uint32_t match_from_state_fso(d_int* positions, d_int* values, d_int* ends, FSOBJECT* work,
                              FSOBJECT* lattice, uint32_t first, FSOBJECT* grammar,
                              pair_lset* pairs) {
  FSO_clear(work);
  if (FSO_nb_states(grammar) == 0) return 0;
  const fso_props* lp = lattice->props(lattice);
  // The fallback label comes from the lattice's band 0 default, not from the grammar's properties.
  const uint32_t any =
      lp != nullptr && lp->nb_bands > 0 && lp->defaults != nullptr ? lp->defaults[0] : MV_NONE;
  walker_guard lw(lattice, nullptr);
  walker_guard gw(grammar, nullptr);
  if (lw.get() == nullptr || gw.get() == nullptr) return 0;
  std::vector<uint32_t> lbands(FSO_spaceDim(lattice)), gbands(FSO_spaceDim(grammar));
  std::vector<grammar_arc> garcs;
  for (uint32_t s = first; s < FSO_nb_states(lattice); ++s) {
    FSO_clear(work);
    clear_pair_lset(pairs);
    if (product_state(work, pairs, s, 0) == MV_NONE) return 0;
    uint32_t found = 0;
    for (uint32_t id = 0; id < FSO_nb_states(work); ++id) {
      uint32_t x = 0, g = 0;
      get_pair_lset(&x, &g, id, pairs);
      // State 0 is the start pair, so a grammar whose start state is final yields no empty match.
      if (id != 0 && FSO_stateType(grammar, g) != 0) {
        FSO_setStateType(work, id, 5);
        ++found;
      }
      // Gathered once per product state, since the list is scanned again for each lattice
      // transition.
      garcs.clear();
      for (fso_trans_buf* t = FSO_firstTransX(grammar, gw.get(), g); t != nullptr;
           t = FSO_nextTransX(grammar, t)) {
        FSO_labelsX(grammar, gbands.data(), t);
        garcs.push_back({gbands[0], FSO_arrStateX(grammar, t)});
      }
      for (fso_trans_buf* t = FSO_firstTransX(lattice, lw.get(), x); t != nullptr;
           t = FSO_nextTransX(lattice, t)) {
        FSO_labelsX(lattice, lbands.data(), t);
        const uint32_t a = lbands[0];
        bool exact = false;
        for (const grammar_arc& e : garcs) exact = exact || e.label == a;
        // The fallback applies only when no grammar arc carries the label itself. With arcs 5 and
        // any, lattice label 5 follows just the first, while 8 follows the second.
        const uint32_t want = exact ? a : any;
        if (want == MV_NONE) continue;
        for (const grammar_arc& e : garcs) {
          if (e.label != want) continue;
          const uint32_t to = product_state(work, pairs, FSO_arrStateX(lattice, t), e.to);
          if (to == MV_NONE) return 0;
          // The lattice's own label is stored, even when the arc was taken through the fallback.
          FSO_addTrans(work, id, &lbands[0], to);
        }
      }
    }
    if (found == 0) continue;
    uint32_t count = 0;
    for (uint32_t id = 1; id < FSO_nb_states(work); ++id) {
      if (FSO_stateType(work, id) == 0) continue;
      uint32_t x = 0, g = 0;
      get_pair_lset(&x, &g, id, pairs);
      // Match i fills positions 2i and 2i+1 with its start and end lattice states, values i with
      // the grammar's state type, and ends i with its state in work. Entries beyond the returned
      // count are not touched.
      if (set_d_int(positions, 2 * count, static_cast<int32_t>(s)) == nullptr ||
          set_d_int(positions, 2 * count + 1, static_cast<int32_t>(x)) == nullptr ||
          set_d_int(values, count, static_cast<int32_t>(FSO_stateType(grammar, g))) == nullptr ||
          set_d_int(ends, count, static_cast<int32_t>(id)) == nullptr)
        return 0;
      ++count;
    }
    return count;
  }
  FSO_clear(work);
  return 0;
}
