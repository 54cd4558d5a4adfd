// The level automaton of a set of pattern automata.
#include "mvtcat/cpset/level_automaton.h"

#include <map>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"

namespace {

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

// State type of the common end E. It matters only up to the determinization, since the states of
// the final automaton get new types from the set ids.
constexpr uint32_t kFinal = 5;

// One transition of a one-band automaton, copied out of the walk; target is a state number of the
// automaton it was read from.
struct arc {
  uint32_t label, target;
};

// Lists the transitions leaving state. The walk runs in the caller's buffer, so one buffer serves
// all states in turn, and the list stays valid when the buffer moves on to the next state.
std::vector<arc> arcs_of(FSOBJECT* f, uint32_t state, fso_trans_buf* buf) {
  std::vector<arc> out;
  for (fso_trans_buf* t = f->firstTransX(f, buf, state); t != nullptr; t = f->nextTransX(f, t))
    out.push_back({f->labelX(f, t, 0), f->arrStateX(f, t)});
  return out;
}

void add(FSOBJECT* f, uint32_t from, uint32_t label, uint32_t to) {
  uint32_t labels[2] = {label, 0};
  f->addTrans(f, from, labels, to);
}

}  // namespace

FSOBJECT* build_level_fso_tx_data(uint32_t** sets, uint32_t* sets_length, uint32_t** offsets,
                                  uint32_t* offsets_length, FSOBJECT** automata, uint32_t n) {
  *sets = *offsets = nullptr;
  *sets_length = *offsets_length = 0;
  if (n == 0 || automata[0] == nullptr) return nullptr;
  // Labels are copied by number below, so the other automata must number their symbols as the
  // first one does.
  alph_o* alphabet = automata[0]->getAlph(automata[0], 0);
  if (alphabet == nullptr) return nullptr;
  // The end of pattern i is a transition into the common end state E with
  // a marker label beyond every symbol of the alphabet, so that markers
  // never meet symbols in the determinization.
  const uint32_t base = alphabet->size(alphabet) + 1;
  fso_own united(new_fso_of_alphabets(1, &alphabet, 1));
  if (united == nullptr) return nullptr;
  FSOBJECT* u = united.get();
  // The order of these two calls fixes the numbers 0 and 1 that the code below relies on.
  u->addState(u);  // 0: the common start
  u->addState(u);  // 1: E
  u->setStateType(u, 1, kFinal);
  for (uint32_t i = 0; i < n; ++i) {
    FSOBJECT* a = automata[i];
    fso_trans_buf* buf = a->getTransX(a);
    if (buf == nullptr) return nullptr;
    // State s of this pattern becomes first + s. If pattern 0 has 3 states it takes 2 to 4, and
    // pattern 1 begins at 5.
    const uint32_t first = u->nb_states;
    for (uint32_t s = 0; s < a->nb_states; ++s) u->addState(u);
    for (uint32_t s = 0; s < a->nb_states; ++s) {
      for (const arc& x : arcs_of(a, s, buf)) {
        add(u, first + s, x.label, first + x.target);
        // The common start gets a copy of each pattern's opening transitions, which spares empty
        // transitions. The end marker is not copied to it, so a pattern that accepts the empty
        // sequence does not make the common start final.
        if (s == 0) add(u, 0, x.label, first + x.target);
      }
      // With 10 symbols base is 11, so an end of pattern 2 is a transition labelled 13. Ends of
      // different patterns keep different labels and can still be told apart after
      // determinization.
      if (a->stateType(a, s) != 0) add(u, first + s, base + i, 1);
    }
    a->freeTransX(a, buf);
  }
  fso_own det(det_fso(nullptr, u, 1));
  if (det == nullptr) return nullptr;
  FSOBJECT* d = det.get();
  // Per state the set of patterns ending there; the marker transitions go.
  std::map<std::vector<uint32_t>, uint32_t> ids;
  std::vector<std::vector<uint32_t>> by_id;
  fso_own level(new_fso_of_alphabets(1, &alphabet, 1));
  if (level == nullptr) return nullptr;
  FSOBJECT* out = level.get();
  // States keep their numbers from the determinized automaton, so targets can be copied unchanged.
  // Types are not copied: a state becomes final only through the markers found on it.
  for (uint32_t s = 0; s < d->nb_states; ++s) out->addState(out);
  fso_trans_buf* buf = d->getTransX(d);
  if (buf == nullptr) return nullptr;
  for (uint32_t s = 0; s < d->nb_states; ++s) {
    std::vector<uint32_t> ending;
    for (const arc& x : arcs_of(d, s, buf)) {
      if (x.label >= base && x.label < base + n)
        ending.push_back(x.label - base);
      else
        add(out, s, x.label, x.target);
    }
    if (ending.empty()) continue;
    // The list itself is the key, so states share an id when they name the same patterns in the
    // same order.
    auto [it, added] = ids.emplace(ending, static_cast<uint32_t>(by_id.size()));
    if (added) by_id.push_back(ending);
    // The shift by one keeps 0 free for states where no pattern ends.
    out->setStateType(out, s, it->second + 1);
  }
  d->freeTransX(d, buf);
  // Lists: the sets in id order, each ended; the start of set id at id + 1.
  std::vector<uint32_t> list, starts{0};
  // For the sets {0, 2} and {1}, list becomes 0, 2, end, 1, end and starts becomes 0, 0, 3. A
  // state's value thus indexes starts directly: value 2 leads to entry 3, where the set {1}
  // begins.
  for (const auto& set : by_id) {
    starts.push_back(static_cast<uint32_t>(list.size()));
    list.insert(list.end(), set.begin(), set.end());
    list.push_back(MV_END);
  }
  starts[0] = 0;
  FSOBJECT* minimal = gmnm_fso_copy(out);
  if (minimal == nullptr) return nullptr;
  fso_own minimal_own(minimal);
  MUL_DIR_4* packed = mul_dir_4_row(minimal, 0);
  if (packed == nullptr) return nullptr;
  FSOBJECT* result = mul_dir_4_fso_wrap(packed);
  if (result == nullptr) {
    // The wrapper owns the packed form only once it exists; until then it must be released here.
    free_mul_dir_4(packed, 0);
    return nullptr;
  }
  *sets = static_cast<uint32_t*>(mem_alloc(4 * list.size()));
  *offsets = static_cast<uint32_t*>(mem_alloc(4 * starts.size()));
  // The caller gets both arrays and the automaton or none of them, so a failure here also drops
  // the finished automaton.
  if (*sets == nullptr || *offsets == nullptr) {
    mem_free(*sets);
    mem_free(*offsets);
    *sets = *offsets = nullptr;
    free_fso(result);
    return nullptr;
  }
  std::copy(list.begin(), list.end(), *sets);
  std::copy(starts.begin(), starts.end(), *offsets);
  *sets_length = static_cast<uint32_t>(list.size());
  *offsets_length = static_cast<uint32_t>(starts.size());
  return result;
}
