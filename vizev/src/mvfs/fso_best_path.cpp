/*
 * Finds the best label sum over the accepting paths of an acyclic lattice and builds an object
 * holding just the paths that reach it. A topological order lets one forward pass settle the best
 * sum of each state. A second pass copies the states, renumbered by position, and only the
 * transitions that attain those sums; pruning then drops what leads to no best final state. The
 * sum is returned encoded like a label.
 */
#include "mvfs/fso_best_path.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_dfs.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_prune.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// A sum in the band's domain.
struct weight {
  bool is_float;
  double value;  // integers are summed exactly in a double up to 2^53
};

// Integer labels are signed: 4294967295 counts as -1. Float labels are reinterpreted bit by bit,
// not converted.
double label_value(uint32_t label, bool is_float) {
  if (!is_float) return static_cast<int32_t>(label);
  float f;
  memcpy(&f, &label, 4);
  return f;
}

// Goes through int64_t because converting a negative double directly to an unsigned type is
// undefined; -3 becomes 4294967293.
uint32_t encode(double v, bool is_float) {
  if (!is_float) return static_cast<uint32_t>(static_cast<int64_t>(v));
  float f = static_cast<float>(v);
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

bool better(double candidate, double current, int maximize) {
  return maximize ? candidate > current : candidate < current;
}

using trans_buf = fso_trans_guard;

}  // namespace

// result is cleared before lattice is read, so the two must be different objects.
uint32_t best_paths_fso(FSOBJECT* result, FSOBJECT* lattice, uint32_t band, int maximize) {
  const uint32_t bands = lattice->spaceDim(lattice);
  result->clear(result);
  for (uint32_t b = 0; b < bands; ++b) result->setAlph(result, b, lattice->getAlph(lattice, b));
  copy_fso_props(result->props(result), lattice->props(lattice));
  const uint32_t n = lattice->nb_states;
  if (n == 0) return MV_NONE;

  std::unique_ptr<d_int, free_fn<free_d_int>> rank(new_d_int(n)), order(new_d_int(n));
  if (rank == nullptr || order == nullptr) return MV_NONE;
  uint32_t finished = 0;
  if (!topological_sort_fso(rank.get(), order.get(), lattice, &finished, 0)) {
    P_THROWF(MV_ERROR, "best_paths_fso needs an acyclic lattice\n");
    return MV_NONE;
  }
  alph_o* alph = lattice->getAlph(lattice, band);
  const bool is_float = alph != nullptr && tag_alph_o(alph) == ALPH_TAG_FLOAT;
  // Positions of the reached states are n - finished .. n - 1; state 0 first.
  const uint32_t base = n - finished;
  auto state_at = [&](uint32_t pos) {
    return static_cast<uint32_t>(get_d_int(order.get(), base + pos));
  };
  auto pos_of = [&](uint32_t s) { return static_cast<uint32_t>(get_d_int(rank.get(), s)) - base; };

  std::vector<double> best(finished, 0.0);
  // Kept apart from best because 0.0 is also a valid sum.
  std::vector<char> known(finished, 0);
  std::vector<uint32_t> labels(bands);
  trans_buf t(lattice);
  if (t.get() == nullptr) return MV_NONE;
  known[0] = 1;
  bool have_overall = false;
  double overall = 0.0;
  // Transitions lead only to later positions, so best[p] is final when p is visited.
  for (uint32_t p = 0; p < finished; ++p) {
    const uint32_t s = state_at(p);
    if (!known[p]) continue;
    if (lattice->stateType(lattice, s) != 0 &&
        (!have_overall || better(best[p], overall, maximize))) {
      overall = best[p];
      have_overall = true;
    }
    for (fso_trans_buf* x = lattice->firstTransX(lattice, t.get(), s); x != nullptr;
         x = lattice->nextTransX(lattice, x)) {
      lattice->labelsX(lattice, labels.data(), x);
      const uint32_t q = pos_of(lattice->arrStateX(lattice, x));
      const double c = best[p] + label_value(labels[band], is_float);
      if (!known[q] || better(c, best[q], maximize)) {
        best[q] = c;
        known[q] = 1;
      }
    }
  }

  // All states come first, since transitions point forward to higher numbers. Final states with a
  // worse sum lose their type, which lets the prune remove them.
  for (uint32_t p = 0; p < finished; ++p) {
    uint32_t before = result->nb_states;
    if (result->addState(result) != before + 1) return MV_NONE;
    const uint32_t s = state_at(p);
    const uint32_t type = lattice->stateType(lattice, s);
    if (type != 0 && known[p] && have_overall && best[p] == overall)
      result->setStateType(result, p, type);
  }
  for (uint32_t p = 0; p < finished; ++p) {
    if (!known[p]) continue;
    const uint32_t s = state_at(p);
    for (fso_trans_buf* x = lattice->firstTransX(lattice, t.get(), s); x != nullptr;
         x = lattice->nextTransX(lattice, x)) {
      lattice->labelsX(lattice, labels.data(), x);
      const uint32_t q = pos_of(lattice->arrStateX(lattice, x));
      // Repeats the addition that produced best[q], so exact comparison works; tied transitions
      // are all kept.
      if (best[p] + label_value(labels[band], is_float) == best[q])
        result->addTrans(result, p, labels.data(), q);
    }
  }
  std::unique_ptr<d_int, free_fn<free_d_int>> marks(new_d_int(finished));
  if (marks == nullptr) return MV_NONE;
  prune_fso(result, result, marks.get(), 1);
  return have_overall ? encode(overall, is_float) : MV_NONE;
}
