// Lazy intersection: a state is a pair (state of A, state of B) whose
// transitions follow the band-wise product rules of fso_inter, computed the
// first time they are asked for.
#include <cstdio>
#include <vector>

#include "mvdt/pair_lset.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_lazy.h"
#include "mvfs/fso_lazy_impl.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/options.h"
#include "mvstd/os_util.h"

using namespace fso_lazy;

namespace {
// Builds the product of two operands on demand, joining band i of A with band j of B. start
// creates pair (0, 0) as state 0 and, where the default symbols call for it, the trash pair as
// state 1; expand works out one pair's transitions, and pair_state creates the pairs they reach. A
// pair's number in pairs is also its state number in cache and its index in expanded, so the three
// are cleared and grown in step. Result labels are assembled in the shared buffer lr before each
// transition is added. bind and then set_default_props must run before start.
constexpr const char* reset_names[3] = {"RESET_FULL_DIF", "RESET_BOUND_DIF", "RESET_NORESET_DIF"};
// Type of the super-final pair, the one extra state that final outputs lead to.
constexpr uint32_t SUPER_FINAL_TYPE = 5;
// The largest band count a stored map may announce.
constexpr uint32_t MAX_MAP_BANDS = 65536;
}  // namespace

// The record behind one lazy product. It holds references to both operands and owns cache and
// pairs. Its label buffers are shared by expand and expand_defaults, so one expansion of a record
// must finish before the next begins.
struct dyn_inter_fso : lazy_head {
  uint32_t bands = 0;
  held_fso a, b;
  // An ordinary joint move needs the same symbol on A's band i and B's band j.
  uint32_t i = 0, j = 0;
  // Each pair of words is an operand (0 for A, 1 for B) and one of its bands: {0,0, 1,1, FSO_END}
  // takes result band 0 from A's band 0 and result band 1 from B's band 1.
  std::vector<uint32_t> map;  // two words per result band, then FSO_END
  uint32_t same_alphabet = 1;
  uint32_t output_mode = 0;  // 1 when either operand has final outputs
  // Cache state of the super-final pair, or FSO_NONE until a final output has created it.
  uint32_t super_final = FSO_NONE;
  // Default-symbol rules: the matched bands' default symbols (FSO_NONE when
  // absent) and the trash pair (1 when the result has one).
  uint32_t defaults = 0;
  uint32_t delta_a = FSO_NONE, delta_b = FSO_NONE;
  uint32_t trash_a = FSO_NONE, trash_b = FSO_NONE;
  uint32_t trash_pair = FSO_NONE;
  pair_lset* pairs = nullptr;
  // Scratch space: la and lb take the labels of an operand's transition, lr those of the result,
  // and value the current final output of each result band.
  std::vector<uint32_t> la, lb, lr, value;
  // Position of each result band in its final outputs; 0 means it has none to step through.
  std::vector<uintptr_t> cursor;

  static uint32_t band_count(dyn_inter_fso* k) { return k->bands; }
  static void start(dyn_inter_fso* k);
  static void expand(dyn_inter_fso* k, uint32_t s);
  static void do_reset(dyn_inter_fso* k);
  static void clear_kind(dyn_inter_fso* k);
  static void release_kind(dyn_inter_fso* k, int32_t owner) { release_record(k, owner); }
  static void destroy_kind(dyn_inter_fso* k) { destroy_dyn_inter(k); }
  static int write_body(FSOBJECT* f, FILE* fp);
  static int read_body(FSOBJECT* f, FILE* fp);
};

namespace {

// A band beyond the property arrays reads as FSO_NONE, the same as an absent symbol.
uint32_t band_value(const fso_props* p, const uint32_t* values, uint32_t band) {
  return band < p->nb_bands ? values[band] : FSO_NONE;
}

// The cache state of pair (x, y), added when new; a pair whose states are
// both final takes A's type at once (outside final-output mode).
uint32_t pair_state(dyn_inter_fso* k, uint32_t x, uint32_t y) {
  // A new pair gets the old count as its number, so any other number belongs to a pair that
  // already has its cache state.
  const uint32_t before = k->pairs->count;
  const uint32_t id = find_or_add_pair_lset(k->pairs, x, y);
  if (id == FSO_NONE || id != before) return id;
  FSOBJECT* c = k->cache;
  FSOBJECT* A = k->a.fso;
  FSOBJECT* B = k->b.fso;
  const uint32_t n = c->nb_states;
  c->addState(c);
  k->expanded.push_back(0);
  // An operand's state count is one past its last state, so this pair cannot be mistaken for a
  // real one. With 3 and 5 states it is (3, 5).
  if (x == A->nb_states && y == B->nb_states) {
    c->setStateType(c, n, SUPER_FINAL_TYPE);
    k->super_final = id;
    return id;
  }
  // Tested before the types are read, because one half of the trash pair is FSO_NONE when just one
  // operand has a trash state.
  if (id == 1 && k->trash_pair == 1) return id;  // the trash pair: not final
  const uint32_t ta = A->stateType(A, x);
  // A's type 2 and B's type 1 give the pair type 2. In output mode the pair stays non-final, since
  // finality is then expressed by a transition to the super-final pair.
  if (k->output_mode == 0 && ta != 0 && B->stateType(B, y) != 0) c->setStateType(c, n, ta);
  return id;
}

// Sets up operands, map and mode; the cache is made by the caller.
void bind(dyn_inter_fso* k, FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i, uint32_t j,
          const uint32_t* map) {
  k->a.hold(A);
  k->b.hold(B);
  k->i = i;
  k->j = j;
  k->map.clear();
  // The map is copied, so the caller's array need not outlive the call.
  for (const uint32_t* m = map; *m != FSO_END; m += 2) {
    k->map.push_back(m[0]);
    k->map.push_back(m[1]);
  }
  k->map.push_back(FSO_END);
  // The end mark makes the size odd and the division drops it: 5 words give 2 bands.
  k->bands = static_cast<uint32_t>(k->map.size() / 2);
  const fso_props* pa = A->props(A);
  const fso_props* pb = B->props(B);
  // An operand without a default band has no default symbol, whatever its defaults array holds.
  auto default_on = [](const fso_props* p, uint32_t band) {
    return p->default_band != FSO_NONE ? band_value(p, p->defaults, band) : FSO_NONE;
  };
  k->delta_a = default_on(pa, i);
  k->delta_b = default_on(pb, j);
  k->defaults = k->delta_a != FSO_NONE || k->delta_b != FSO_NONE ? 1 : 0;
  // Without a default symbol on a joined band the trash states are ignored, and pairs containing
  // them are built like any other.
  k->trash_a = k->defaults ? pa->trash_state : FSO_NONE;
  k->trash_b = k->defaults ? pb->trash_state : FSO_NONE;
  k->output_mode = A->props(A)->p_subsequentiality != 0 || B->props(B)->p_subsequentiality != 0;
  k->super_final = FSO_NONE;
  // labelsX delivers all bands of an operand, so la and lb follow the operands' dimensions and not
  // the result's.
  k->la.assign(A->spaceDim(A), 0);
  k->lb.assign(B->spaceDim(B), 0);
  k->lr.assign(k->bands, 0);
  k->value.assign(k->bands, 0);
  k->cursor.assign(k->bands, 0);
  k->same_alphabet = 1;
  if (k->cache != nullptr)
    for (uint32_t band = 0; band < k->bands; ++band) {
      if (k->map[2 * band] != 1) continue;
      alph_o* want = k->cache->getAlph(k->cache, band);
      alph_o* have = B->getAlph(B, k->map[2 * band + 1]);
      if (want == have) continue;
      if (relabel && want != nullptr && same_alphabet_fso(B, want, k->map[2 * band + 1])) continue;
      k->same_alphabet = 0;
    }
}

// The default-symbol moves of pair (s1, s2): A's default transitions stand
// for B's letters A lacks at s1, B's for A's letters B lacks at s2, and the
// two default transitions go together.
template <class Add>
void expand_defaults(dyn_inter_fso* k, uint32_t s1, uint32_t s2, fso_trans_buf* ta,
                     fso_trans_buf* tb, Add& add) {
  // add takes its labels from k->lr, so lr must be completely filled before each call. When add
  // returns false the pair could not be stored; the function then returns at once and leaves ta
  // and tb for expand to free.
  FSOBJECT* A = k->a.fso;
  FSOBJECT* B = k->b.fso;
  const fso_props* pA = A->props(A);
  const fso_props* pB = B->props(B);
  const uint32_t epsA = band_value(pA, pA->epsilon, k->i);
  const uint32_t epsB = band_value(pB, pB->epsilon, k->j);
  const uint32_t dA = k->delta_a, dB = k->delta_b;
  const uint32_t* map = k->map.data();
  const uint32_t dR = k->bands;
  uint32_t* la = k->la.data();
  uint32_t* lb = k->lb.data();
  uint32_t* lr = k->lr.data();
  // Whether op's state has a transition labelled x on band.
  auto has = [](FSOBJECT* op, uint32_t state, uint32_t x, uint32_t band) {
    // Uses a buffer of its own because ta and tb are in the middle of their walks when this is
    // called.
    fso_trans_buf* b = op->getTransX(op);
    bool found = false;
    for (fso_trans_buf* t = op->firstTransX(op, b, state); t != nullptr && !found;
         t = op->nextTransX(op, t))
      found = op->labelX(op, t, band) == x;
    op->freeTransX(op, b);
    return found;
  };
  if (dA != FSO_NONE)
    for (fso_trans_buf* a = A->firstTransX(A, ta, s1); a != nullptr; a = A->nextTransX(A, a)) {
      A->labelsX(A, la, a);
      if (la[k->i] != dA) continue;
      const uint32_t arrA = A->arrStateX(A, a);
      for (fso_trans_buf* b = B->firstTransX(B, tb, s2); b != nullptr; b = B->nextTransX(B, b)) {
        B->labelsX(B, lb, b);
        const uint32_t y = lb[k->j];
        // A letter that A has at s1 is left to the ordinary match in expand; the default stands in
        // just for letters A lacks there.
        if (y == epsB || has(A, s1, y, k->i)) continue;
        for (uint32_t r = 0; r < dR; ++r) {
          const uint32_t band = map[2 * r + 1];
          // The default symbol is replaced by the letter it stands for, on the joined band and on
          // A's other bands that carry it. With dA = 9, i = 0 and y = 5, A's labels 9:9 become 5:5
          // and 9:4 become 5:4.
          lr[r] = map[2 * r] == 1 ? lb[band] : (band == k->i || la[band] == dA ? y : la[band]);
        }
        if (!add(arrA, B->arrStateX(B, b))) return;
      }
    }
  if (dB != FSO_NONE)
    for (fso_trans_buf* b = B->firstTransX(B, tb, s2); b != nullptr; b = B->nextTransX(B, b)) {
      B->labelsX(B, lb, b);
      if (lb[k->j] != dB) continue;
      const uint32_t arrB = B->arrStateX(B, b);
      for (fso_trans_buf* a = A->firstTransX(A, ta, s1); a != nullptr; a = A->nextTransX(A, a)) {
        A->labelsX(A, la, a);
        const uint32_t x = la[k->i];
        // A's default symbol is left to the last loop, which joins two default transitions.
        if (x == epsA || x == dA || has(B, s2, x, k->j)) continue;
        for (uint32_t r = 0; r < dR; ++r) {
          const uint32_t band = map[2 * r + 1];
          lr[r] = map[2 * r] == 0 ? la[band] : (band == k->j || lb[band] == dB ? x : lb[band]);
        }
        if (!add(A->arrStateX(A, a), arrB)) return;
      }
    }
  if (dA != FSO_NONE && dB != FSO_NONE)
    for (fso_trans_buf* a = A->firstTransX(A, ta, s1); a != nullptr; a = A->nextTransX(A, a)) {
      A->labelsX(A, la, a);
      if (la[k->i] != dA) continue;
      const uint32_t arrA = A->arrStateX(A, a);
      for (fso_trans_buf* b = B->firstTransX(B, tb, s2); b != nullptr; b = B->nextTransX(B, b)) {
        B->labelsX(B, lb, b);
        // Nothing is substituted here: both sides keep their labels, so the default symbols pass
        // unchanged into the result.
        if (lb[k->j] != dB) continue;
        for (uint32_t r = 0; r < dR; ++r)
          lr[r] = map[2 * r] == 0 ? la[map[2 * r + 1]] : lb[map[2 * r + 1]];
        if (!add(arrA, B->arrStateX(B, b))) return;
      }
    }
}

// The cache's default bands, symbols and trash state for the operands.
void set_default_props(dyn_inter_fso* k) {
  // Cleared first because an update runs this again on a record that may have had a trash pair.
  k->trash_pair = FSO_NONE;
  if (!k->defaults) {
    k->keep_cache_props();
    return;
  }
  FSOBJECT* A = k->a.fso;
  FSOBJECT* B = k->b.fso;
  const fso_props* pA = A->props(A);
  const fso_props* pB = B->props(B);
  fso_props* pR = k->cache->props(k->cache);
  pR->default_band = FSO_NONE;
  for (uint32_t r = 0; r < k->bands && r < pR->nb_bands; ++r) {
    const fso_props* op = k->map[2 * r] == 0 ? pA : pB;
    const uint32_t band = k->map[2 * r + 1];
    // A result band gets a default symbol if it is fed by its operand's default band. With map
    // {0,0, 1,1}, A's default band 0 and B's default band 1, both result bands get one and the
    // first, 0, becomes default_band.
    if (op->default_band == FSO_NONE || op->default_band != band) continue;
    pR->defaults[r] = band_value(op, op->defaults, band);
    pR->epsilon[r] = band_value(op, op->epsilon, band);
    if (pR->default_band == FSO_NONE) pR->default_band = r;
  }
  pR->trash_state = FSO_NONE;
  // One operand's trash state is enough, but the result must have a default band. The number 1 is
  // promised here, before the pair exists.
  if ((k->trash_a != FSO_NONE || k->trash_b != FSO_NONE) && pR->default_band != FSO_NONE) {
    k->trash_pair = 1;
    pR->trash_state = 1;
  }
  k->keep_cache_props();
}

}  // namespace

// An empty pair table means nothing is built yet, so no separate flag is kept. The order of the
// two pair_state calls fixes the numbers: (0, 0) comes first as state 0, then the trash pair as
// state 1, the number that add and set_default_props count on.
void dyn_inter_fso::start(dyn_inter_fso* k) {
  if (k->pairs->count != 0 || k->a.fso == nullptr || k->b.fso == nullptr) return;
  k->clear_cache();
  k->expanded.clear();
  k->super_final = FSO_NONE;
  pair_state(k, 0, 0);
  if (k->trash_pair == 1) pair_state(k, k->trash_a, k->trash_b);
}

// Adds the transitions of pair s: final outputs, A's epsilon moves and letter matches, B's epsilon
// moves, then the default-symbol rules. The super-final and trash pairs get none; the first has no
// operand states whose transitions could be read.
void dyn_inter_fso::expand(dyn_inter_fso* k, uint32_t s) {
  if (s == k->super_final || (k->trash_pair == 1 && s == 1)) return;
  FSOBJECT* c = k->cache;
  FSOBJECT* A = k->a.fso;
  FSOBJECT* B = k->b.fso;
  const fso_props* pA = A->props(A);
  const fso_props* pB = B->props(B);
  const uint32_t* map = k->map.data();
  const uint32_t dR = k->bands;
  const uint32_t epsA = band_value(pA, pA->epsilon, k->i);
  const uint32_t epsB = band_value(pB, pB->epsilon, k->j);
  uint32_t s1, s2;
  get_pair_lset(&s1, &s2, s, k->pairs);
  uint32_t* la = k->la.data();
  uint32_t* lb = k->lb.data();
  uint32_t* lr = k->lr.data();
  const uint32_t dA = k->delta_a;
  auto add = [&](uint32_t x, uint32_t y) {
    // An arrival with either half in its operand's trash state goes to state 1. With trash_a = 4,
    // both (4, 0) and (4, 7) end there and no pairs are made for them.
    const bool to_trash = k->trash_pair == 1 && ((k->trash_a != FSO_NONE && x == k->trash_a) ||
                                                 (k->trash_b != FSO_NONE && y == k->trash_b));
    const uint32_t to = to_trash ? 1 : pair_state(k, x, y);
    if (to == FSO_NONE) return false;
    c->addTrans(c, s, lr, to);
    return true;
  };
  const fso_props* pR = c->props(c);
  // Final outputs: one transition to the super-final pair per combination.
  if (k->output_mode != 0 && A->stateType(A, s1) != 0 && B->stateType(B, s2) != 0) {
    // A band without outputs at this state contributes the result's epsilon, and its cursor 0
    // makes the loop below pass over it.
    auto first_output = [&](uint32_t r) {
      FSOBJECT* op = map[2 * r] == 0 ? A : B;
      const uint32_t st = map[2 * r] == 0 ? s1 : s2;
      k->cursor[r] =
          op->firstRho != nullptr ? op->firstRho(op, &k->value[r], st, map[2 * r + 1]) : 0;
      if (k->cursor[r] == 0) k->value[r] = r < pR->nb_bands ? pR->epsilon[r] : FSO_NONE;
    };
    for (uint32_t r = 0; r < dR; ++r) {
      first_output(r);
      lr[r] = k->value[r];
    }
    if (!add(A->nb_states, B->nb_states)) return;
    // Steps through the combinations like an odometer with band 0 turning fastest: the lowest band
    // that has another output moves on, and the bands below it start over. Two outputs on band 0
    // and three on band 1 give 6 transitions, the first of which was added above.
    for (;;) {
      uint32_t r = 0;
      for (; r < dR; ++r) {
        if (k->cursor[r] == 0) continue;
        FSOBJECT* op = map[2 * r] == 0 ? A : B;
        const uintptr_t next = op->nextRho(op, &k->value[r], k->cursor[r]);
        if (next != 0) {
          k->cursor[r] = next;
          break;
        }
      }
      if (r == dR) break;
      for (uint32_t before = 0; before < r; ++before) first_output(before);
      for (uint32_t x = 0; x < dR; ++x) lr[x] = k->value[x];
      if (!add(A->nb_states, B->nb_states)) return;
    }
  }
  // From here on a failed add breaks out of the loop instead of returning, so that both buffers
  // are still freed at the end.
  fso_trans_buf* ta = A->getTransX(A);
  fso_trans_buf* tb = B->getTransX(B);
  // A alone on its epsilon, and A's letters matched in B.
  for (fso_trans_buf* t = A->firstTransX(A, ta, s1); t != nullptr; t = A->nextTransX(A, t)) {
    A->labelsX(A, la, t);
    const uint32_t x = la[k->i];
    const uint32_t arrA = A->arrStateX(A, t);
    // B stays at s2, so the result bands it feeds get B's epsilon. With i = 0, A's epsilon:a under
    // map {0,1, 1,1} yields a:epsilon.
    if (x == epsA) {
      for (uint32_t r = 0; r < dR; ++r)
        lr[r] = map[2 * r] == 0 ? la[map[2 * r + 1]] : band_value(pB, pB->epsilon, map[2 * r + 1]);
      if (!add(arrA, s2)) break;
      continue;
    }
    // The default symbol is not matched as a letter; expand_defaults handles these transitions.
    if (x == dA) continue;
    bool ok = true;
    for (fso_trans_buf* u = B->firstTransX(B, tb, s2); u != nullptr && ok;
         u = B->nextTransX(B, u)) {
      B->labelsX(B, lb, u);
      if (lb[k->j] != x) continue;
      for (uint32_t r = 0; r < dR; ++r)
        lr[r] = map[2 * r] == 0 ? la[map[2 * r + 1]] : lb[map[2 * r + 1]];
      ok = add(arrA, B->arrStateX(B, u));
    }
    if (!ok) break;
  }
  // B alone on its epsilon.
  if (epsB != FSO_NONE)
    for (fso_trans_buf* u = B->firstTransX(B, tb, s2); u != nullptr; u = B->nextTransX(B, u)) {
      B->labelsX(B, lb, u);
      // The mirror case: A stays at s1, and the bands it feeds get A's epsilon.
      if (lb[k->j] != epsB) continue;
      for (uint32_t r = 0; r < dR; ++r)
        lr[r] = map[2 * r] == 1 ? lb[map[2 * r + 1]] : band_value(pA, pA->epsilon, map[2 * r + 1]);
      if (!add(s1, B->arrStateX(B, u))) break;
    }
  if (k->defaults) expand_defaults(k, s1, s2, ta, tb, add);
  A->freeTransX(A, ta);
  B->freeTransX(B, tb);
}

// Keeps the operands, the map and the default settings, so trash_pair still holds for the next
// start. Emptying pairs is what lets start build again.
void dyn_inter_fso::do_reset(dyn_inter_fso* k) {
  k->expanded.clear();
  k->clear_cache();
  clear_pair_lset(k->pairs);
  k->super_final = FSO_NONE;
}

// Leaves the record without operands, and start does nothing until bind supplies new ones.
void dyn_inter_fso::clear_kind(dyn_inter_fso* k) {
  do_reset(k);
  k->a.drop();
  k->b.drop();
}

// Also the clean-up path of init when a table could not be made; no operand is held at that point.
void destroy_dyn_inter(dyn_inter_fso* record) {
  if (record == nullptr) return;
  record->a.drop();
  record->b.drop();
  free_fso(record->cache);
  free_pair_lset(record->pairs);
  delete record;
}

namespace {
constexpr fso_slots dyn_inter_slots = lazy_slots<dyn_inter_fso>();
}  // namespace

// Checks the joined bands and each map entry before allocating, and returns null for a band out of
// range or an empty map. The map must end with FSO_END where the next operand word would stand. On
// a null result the operands remain the caller's to release.
dyn_inter_fso* init_dyn_inter_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i, uint32_t j,
                                  const uint32_t* map, uint32_t reset_type, uint32_t bound) {
  if (A == nullptr || B == nullptr || map == nullptr) return nullptr;
  if (i >= A->spaceDim(A) || j >= B->spaceDim(B)) return nullptr;
  if (log_flag.load() != 0)
    log_printf("init_dyn_inter_fso(fso1(d:%d,s:%d),fso2(d:%d,s:%d),%s,%d)\n", A->spaceDim(A),
               A->nb_states, B->spaceDim(B), B->nb_states, reset_name(reset_type, reset_names),
               bound);
  std::vector<alph_o*> alphs;
  for (const uint32_t* m = map; *m != FSO_END; m += 2) {
    FSOBJECT* op = m[0] == 0 ? A : B;
    if (m[0] > 1 || m[1] >= op->spaceDim(op)) return nullptr;
    alphs.push_back(op->getAlph(op, m[1]));
  }
  if (alphs.empty()) return nullptr;
  auto* k = new dyn_inter_fso;
  k->reset_type = reset_type;
  k->bound = bound;
  k->pairs = new_pair_lset(100);
  k->cache = new_fso_of_alphabets(static_cast<uint32_t>(alphs.size()), alphs.data(), 1);
  if (k->pairs == nullptr || k->cache == nullptr) {
    destroy_dyn_inter(k);
    return nullptr;
  }
  // Needs the cache in place, because bind compares B's alphabets with the cache's.
  bind(k, A, B, relabel, i, j, map);
  fso_props* pR = k->cache->props(k->cache);
  const fso_props* pA = A->props(A);
  const fso_props* pB = B->props(B);
  for (uint32_t r = 0; r < k->bands && r < pR->nb_bands; ++r) {
    const fso_props* op = k->map[2 * r] == 0 ? pA : pB;
    pR->epsilon[r] = band_value(op, op->epsilon, k->map[2 * r + 1]);
  }
  pR->deterministic = pA->deterministic != 0 && pB->deterministic != 0 ? FSO_YES : FSO_UNKNOWN;
  // Comes last, as it reads the map and default symbols set by bind and ends by keeping the cache
  // properties written above.
  set_default_props(k);
  return k;
}

FSOBJECT* new_dyn_inter_fso() {
  return new_fsobject_with_slots(nullptr, FSO_DYN_INTER, dyn_inter_slots);
}

FSOBJECT* dyn_inter_fso_wrap(dyn_inter_fso* record) {
  return wrap(record, FSO_DYN_INTER, dyn_inter_slots);
}

FSOBJECT* dyn_inter_with_reset_type_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i,
                                        uint32_t j, const uint32_t* map, uint32_t reset_type,
                                        uint32_t bound) {
  return wrap_or_free(init_dyn_inter_fso(A, B, relabel, i, j, map, reset_type, bound),
                      FSO_DYN_INTER, dyn_inter_slots);
}

FSOBJECT* dyn_inter_with_full_reset_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i,
                                        uint32_t j, const uint32_t* map) {
  return dyn_inter_with_reset_type_fso(A, B, relabel, i, j, map, RESET_FULL_DIF, FSO_NONE);
}

// Reuses the record and its cache for new operands. The map must have as many pairs as the one
// given at creation, since the cache's bands do not change. The old operands are dropped before
// the new ones are held, so the caller needs its own reference to an operand it passes again.
void update_dyn_inter_fso_with_fsos(dyn_inter_fso* record, FSOBJECT* A, FSOBJECT* B, int relabel,
                                    uint32_t i, uint32_t j, const uint32_t* map,
                                    uint32_t reset_type, uint32_t bound) {
  if (log_flag.load() != 0)
    log_printf("update_dyn_inter_fso_with_fsos(fso3,fso1(d:%d,s:%d),fso2(d:%d,s:%d),%s,%d)\n",
               A->spaceDim(A), A->nb_states, B->spaceDim(B), B->nb_states,
               reset_name(reset_type, reset_names), bound);
  dyn_inter_fso::clear_kind(record);
  record->reset_type = reset_type;
  record->bound = bound;
  const uint32_t bands = record->bands;
  bind(record, A, B, relabel, i, j, map);
  record->bands = bands;  // the cache keeps its bands
  set_default_props(record);
}

void update_dyn_inter_fso(FSOBJECT* fso, FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t i,
                          uint32_t j, const uint32_t* map) {
  update_dyn_inter_fso_with_fsos(rec<dyn_inter_fso>(fso), A, B, relabel, i, j, map, RESET_FULL_DIF,
                                 FSO_NONE);
}

void update_dyn_inter_fso_with_reset_type(FSOBJECT* fso, FSOBJECT* A, FSOBJECT* B, int relabel,
                                          uint32_t i, uint32_t j, const uint32_t* map,
                                          uint32_t reset_type, uint32_t bound) {
  update_dyn_inter_fso_with_fsos(rec<dyn_inter_fso>(fso), A, B, relabel, i, j, map, reset_type,
                                 bound);
}

FSOBJECT* get_cache_dyn_inter_fso(FSOBJECT* fso) { return rec<dyn_inter_fso>(fso)->cache; }

// Writes the operands, six words and then the map with its end mark, so a product of two bands
// stores a map of 5 words. The built pairs are not stored.
int dyn_inter_fso::write_body(FSOBJECT* f, FILE* fp) {
  dyn_inter_fso* k = rec<dyn_inter_fso>(f);
  if (!write_operands(fp, FSO_DYN_INTER, k->a.fso, k->b.fso)) return 0;
  write_u32(fp, k->reset_type);
  write_u32(fp, k->bound);
  write_u32(fp, k->same_alphabet);
  write_u32(fp, k->i);
  write_u32(fp, k->j);
  write_u32(fp, static_cast<uint32_t>(k->map.size()));
  for (uint32_t w : k->map) write_u32(fp, w);
  return ferror(fp) == 0 ? 1 : 0;
}

// Takes the fields in the order write_body wrote them; the stored same_alphabet word is passed to
// init as relabel.
int dyn_inter_fso::read_body(FSOBJECT* f, FILE* fp) {
  f->type = FSO_DYN_INTER;
  // The operands may differ in band count (the map says which bands meet).
  FSOBJECT* A = read_fsobject(fp);
  if (A == nullptr) return 0;
  FSOBJECT* B = read_fsobject(fp);
  uint32_t w[6];
  std::vector<uint32_t> map;
  bool ok = B != nullptr && read_words(fp, w, 6);
  if (ok) {
    // An odd count, one past the limit or one the file cannot hold is refused.
    stream_reader r = make_stream_reader(fp);
    ok = w[5] % 2 == 1 && w[5] <= 2 * MAX_MAP_BANDS + 1 && sr_check_count(&r, w[5], 4);
  }
  if (ok) {
    map.resize(w[5]);
    // The end mark is required because init walks the map until it meets one. The odd count has
    // already ruled out an empty vector, so back() is valid.
    ok = read_words(fp, map.data(), w[5]) && map.back() == FSO_END;
  }
  dyn_inter_fso* k = nullptr;
  if (ok) k = init_dyn_inter_fso(A, B, w[2] != 0 ? 1 : 0, w[3], w[4], map.data(), w[0], w[1]);
  // A failed init leaves the operands with this function, which has to free them; on success they
  // go with the record.
  if (k == nullptr) {
    free_fso(A);
    free_fso(B);
    return 0;
  }
  attach_fso_kind(f, k);
  return static_cast<int>(FSO_NONE);
}
