/*
 * Builds products of two automata as worklists: a pair table numbers each (state of A, state of B)
 * on first insertion, and a loop expands pairs until it catches up with those it has itself added,
 * so just the reachable pairs become states. The band-wise entry points end in product(), where
 * product_run reads the bands, sets up, and then expands one pair at a time through its move
 * methods, which send their transitions through add(). Its pair table and label buffers belong to
 * a product_work. The join, the difference and the language tests run shorter loops of their own
 * over the same kind of table.
 */
#include "mvfs/fso_inter.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/temp_file.h"

namespace {

// Process-wide switches, one for the plain product and one for the default-symbol product. A run
// copies its switch once, in read_bands, so a change made meanwhile affects later products only.
std::atomic<int> trace_inter{0};
std::atomic<int> trace_inter_defaults{0};

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;

constexpr uint32_t SUPER_FINAL_TYPE = 5;

// Reads one band's entry of a per-band property array. A band at or past nb_bands gives MV_NONE,
// the same answer as a band without such a symbol, so callers need no range check.
uint32_t band_value(const fso_props* p, const uint32_t* values, uint32_t band) {
  return band < p->nb_bands ? values[band] : MV_NONE;
}

// A pair table and a pool: the caller's (emptied now and on return) or our
// own (freed on return).
class product_work {
 public:
  // After construction pairs_ and pool_ are either usable and empty or null because an allocation
  // failed; ok() tells which. The table must start empty, since the product relies on (0, 0)
  // becoming pair 0.
  product_work(pair_lset* pairs, plmr* pool, uint32_t capacity, uint32_t block)
      : pairs_(pairs), pool_(pool) {
    if (pairs_ == nullptr) {
      own_pairs_.reset(new_pair_lset(capacity));
      pairs_ = own_pairs_.get();
    } else {
      clear_pair_lset(pairs_);
    }
    if (pool_ == nullptr) {
      own_pool_.reset(new_plmr(block));
      pool_ = own_pool_.get();
    } else {
      reset_plmr(pool_);
    }
  }
  // An own_ pointer that is null beside a set working pointer means the object came from the
  // caller: it is emptied here but not freed. Objects made here are freed by their owners.
  ~product_work() {
    if (own_pairs_ == nullptr && pairs_ != nullptr) clear_pair_lset(pairs_);
    if (own_pool_ == nullptr && pool_ != nullptr) reset_plmr(pool_);
  }
  product_work(const product_work&) = delete;
  product_work& operator=(const product_work&) = delete;
  bool ok() const { return pairs_ != nullptr && pool_ != nullptr; }
  pair_lset* pairs() const { return pairs_; }
  // n u32 from the pool.
  uint32_t* labels(uint32_t n) {
    // A request for zero labels still takes one word, so a null return means that memory failed
    // and not that an operand has no bands.
    return static_cast<uint32_t*>(plmr_alloc(pool_, (n == 0 ? 1 : n) * 4));
  }

 private:
  pair_lset* pairs_;
  plmr* pool_;
  // Set only when the constructor made the object itself, which is how the destructor tells owned
  // from borrowed.
  pair_lset_own own_pairs_;
  plmr_own own_pool_;
};

// True when the object names a default band and also has a default symbol on this band. The band
// asked about need not be the default band itself.
bool has_default_on(FSOBJECT* f, uint32_t band) {
  const fso_props* p = f->props(f);
  return p->default_band != MV_NONE && band_value(p, p->defaults, band) != MV_NONE;
}

// Prints one transition's labels and arrival state. Labels appear as text when the band has an
// alphabet and the text buffer exists, otherwise as plain numbers, so a failed buffer allocation
// degrades the trace but does not stop the product.
void trace_transition(FSOBJECT* R, const uint32_t* labels, uint32_t arrival, uint32_t dim,
                      d_string* text) {
  p_diag("- ");
  for (uint32_t k = 0; k < dim; ++k) {
    alph_o* a = R->getAlph != nullptr ? R->getAlph(R, k) : nullptr;
    if (a != nullptr && text != nullptr) {
      string_of_id_alph_o(a, text, labels[k]);
      p_diag("%s,", text->buf);
    } else {
      p_diag("%u,", labels[k]);
    }
  }
  p_diag("->%d,", static_cast<int>(arrival));
}

// The default-symbol product's trace keeps its result in a new file with a
// unique name in the temporary directory (never a fixed name in the working
// directory) and says where.
void save_trace_result(FSOBJECT* R) {
  d_string_own name(new_d_string(64));
  FILE* f = nullptr;
  if (name == nullptr || make_temp_file(name.get(), &f, nullptr) != 0) return;
  write_fso(f, R);
  fclose_file(f);
  p_diag("Saves the resulting automaton in %s\n", name->buf);
}

// One band-wise product (product, below): its operands and result, the
// matched bands i and j with their epsilon and default symbols, the pair
// table, the label buffers and the transition cursors. Each step that adds
// transitions returns false when the pair table failed.
struct product_run {
  FSOBJECT* R;
  FSOBJECT* A;
  FSOBJECT* B;
  uint32_t i, j;
  const uint32_t* map;
  bool defaults;
  bool trace = false;
  uint32_t dR = 0, dA = 0, dB = 0;
  const fso_props* pA = nullptr;
  const fso_props* pB = nullptr;
  fso_props* pR = nullptr;
  // MV_NONE stands for a band without that symbol. The delta fields also stay MV_NONE whenever the
  // default-symbol rules are off, which turns the default_moves methods into immediate returns.
  uint32_t epsA = MV_NONE, epsB = MV_NONE, deltaA = MV_NONE, deltaB = MV_NONE;
  uint32_t p = 0;  // the result's subsequentiality
  pair_lset* pairs = nullptr;
  // Label vectors of the current A transition, the current B transition and the result transition
  // being built. They live in the work's pool, so they must not be used once product_work is gone.
  uint32_t* la = nullptr;
  uint32_t* lb = nullptr;
  uint32_t* lr = nullptr;
  // Used by final_outputs, one entry per result band: the final output now chosen and the iterator
  // that yields the next one. A zero cursor means that the band has no output and holds its
  // epsilon.
  std::vector<uint32_t> value;
  std::vector<uintptr_t> cursor;
  // Two transition buffers per operand: the first carries a running iteration, the second serves
  // lookups on the same operand in the middle of that iteration, which would otherwise overwrite
  // the current transition.
  std::optional<fso_trans_guard> ta, ta2, tb, tb2;
  d_string_own text;
  uint32_t nbA = 0, nbB = 0;
  bool trash = false;
  // MV_NONE when the operand has no trash state; add() tests for that before it compares states.
  uint32_t trashA = MV_NONE, trashB = MV_NONE;

  product_run(FSOBJECT* result, FSOBJECT* a, FSOBJECT* b, uint32_t band_a, uint32_t band_b,
              const uint32_t* band_map, bool with_defaults)
      : R(result), A(a), B(b), i(band_a), j(band_b), map(band_map), defaults(with_defaults) {}

  // Clears R and reads the bands: R's epsilons, the matched bands' epsilon
  // and default symbols, the subsequentiality.
  void read_bands() {
    trace = defaults ? trace_inter_defaults != 0 : trace_inter != 0;
    R->clear(R);
    dR = R->spaceDim(R);
    dA = A->spaceDim(A);
    dB = B->spaceDim(B);
    pA = A->props(A);
    pB = B->props(B);
    pR = R->props(R);
    for (uint32_t k = 0; k < dR && k < pR->nb_bands; ++k) {
      // The map holds two words per result band, so band k finds its operand at map[2k] and that
      // operand's band at map[2k + 1]. With map 0,0,1,1 result band 1 takes B's band 1.
      const fso_props* op = map[2 * k] == 0 ? pA : pB;
      pR->epsilon[k] = band_value(op, op->epsilon, map[2 * k + 1]);
    }
    epsA = band_value(pA, pA->epsilon, i);
    epsB = band_value(pB, pB->epsilon, j);
    deltaA = defaults && has_default_on(A, i) ? pA->defaults[i] : MV_NONE;
    deltaB = defaults && has_default_on(B, j) ? pB->defaults[j] : MV_NONE;
    // B's value wins whenever it is nonzero, even if A's is larger: A with 3 and B with 1 give 1,
    // and just one combination of final outputs is written.
    p = pA->p_subsequentiality;
    if (pB->p_subsequentiality != 0) p = pB->p_subsequentiality;
  }

  // Label buffers from the work's pool, cursors, the trace's head and the
  // first pair (0, 0). False when memory or the table failed.
  bool set_up(product_work& work) {
    pairs = work.pairs();
    la = work.labels(dA);
    lb = work.labels(dB);
    lr = work.labels(dR);
    value.resize(dR);
    cursor.resize(dR);
    if (la == nullptr || lb == nullptr || lr == nullptr) return false;
    ta.emplace(A);
    ta2.emplace(A);
    tb.emplace(B);
    tb2.emplace(B);
    if (trace) text.reset(new_d_string(32));
    if (trace) {
      p_diag(defaults ? "** FUNCTION inter_match_1_fso_with_defaults **\n"
                      : "** FUNCTION trace_inter_match_1_fso **\n");
      p_diag("[q,n],(x1,x2)\n");
    }
    // The state counts double as the super-final pair (nbA, nbB). Each is one past the operand's
    // last state, so no pair of real states can equal it.
    nbA = A->nb_states;
    nbB = B->nb_states;
    return find_or_add_pair_lset(pairs, 0, 0) != MV_NONE;
  }

  // Result properties and the trash pair of the default-symbol rules.
  bool set_up_defaults() {
    trashA = pA->trash_state;
    trashB = pB->trash_state;
    if (!defaults) return true;
    pR->default_band = MV_NONE;
    for (uint32_t k = 0; k < dR && k < pR->nb_bands; ++k) {
      const fso_props* op = map[2 * k] == 0 ? pA : pB;
      const uint32_t band = map[2 * k + 1];
      if (op->default_band == MV_NONE || op->default_band != band) continue;
      pR->defaults[k] = band_value(op, op->defaults, band);
      pR->epsilon[k] = band_value(op, op->epsilon, band);
      if (pR->default_band == MV_NONE) pR->default_band = k;
    }
    pR->trash_state = MV_NONE;
    if ((trashA != MV_NONE || trashB != MV_NONE) && pR->default_band != MV_NONE) {
      trash = true;
      pR->trash_state = 1;
      // Inserted right after (0, 0) so that it gets number 1, the number add() and the main loop
      // use for the trash state. When one operand has no trash state its half is MV_NONE, which is
      // harmless because pair 1 is not expanded.
      if (find_or_add_pair_lset(pairs, trashA, trashB) == MV_NONE) return false;
    }
    return true;
  }

  // Adds one result transition from state n labelled lr.
  bool add(uint32_t n, uint32_t s1, uint32_t s2) {
    uint32_t to;
    if (trash && ((trashA != MV_NONE && s1 == trashA) || (trashB != MV_NONE && s2 == trashB)))
      to = 1;
    else
      to = find_or_add_pair_lset(pairs, s1, s2);
    if (to == MV_NONE) return false;
    // The target may be a pair numbered just now whose state does not exist yet; the main loop
    // adds that state when it reaches the pair. R's addTrans must therefore accept a target beyond
    // its present states.
    R->addTrans(R, n, lr, to);
    if (trace) trace_transition(R, lr, to, dR, text.get());
    return true;
  }

  // First final output of result band k at (s1, s2), or its epsilon.
  void first_output(uint32_t k, uint32_t s1, uint32_t s2) {
    FSOBJECT* op = map[2 * k] == 0 ? A : B;
    uint32_t st = map[2 * k] == 0 ? s1 : s2;
    cursor[k] = 0;
    if (op->firstRho != nullptr) cursor[k] = op->firstRho(op, &value[k], st, map[2 * k + 1]);
    if (cursor[k] == 0) value[k] = k < pR->nb_bands ? pR->epsilon[k] : MV_NONE;
  }

  // State n of two final states (typeA A's type): final itself, or with a
  // subsequential result one transition to the super-final pair per
  // combination of the operands' final outputs.
  bool final_outputs(uint32_t n, uint32_t s1, uint32_t s2, uint32_t typeA) {
    if (p == 0) {
      R->setStateType(R, n, typeA);
      return true;
    }
    for (uint32_t k = 0; k < dR; ++k) {
      first_output(k, s1, s2);
      lr[k] = value[k];
    }
    if (!add(n, nbA, nbB)) return false;
    if (p <= 1) return true;
    // Counts through the combinations like an odometer with band 0 fastest. With outputs a, b on
    // band 0 and x, y on band 1, the order is (a,x), (b,x), (a,y), (b,y): when band 0 runs out,
    // band 1 advances and band 0 is rewound. The loop ends when no band can advance.
    for (;;) {
      uint32_t k = 0;
      for (; k < dR; ++k) {
        if (cursor[k] == 0) continue;
        FSOBJECT* op = map[2 * k] == 0 ? A : B;
        uintptr_t next = op->nextRho(op, &value[k], cursor[k]);
        if (next != 0) {
          cursor[k] = next;
          break;
        }
      }
      if (k == dR) return true;
      for (uint32_t before = 0; before < k; ++before) first_output(before, s1, s2);
      for (uint32_t x = 0; x < dR; ++x) lr[x] = value[x];
      if (!add(n, nbA, nbB)) return false;
    }
  }

  // A alone on its epsilon, and A's letters matched in B.
  bool moves_of_a(uint32_t n, uint32_t s1, uint32_t s2) {
    for (fso_trans_buf* a = A->firstTransX(A, ta->get(), s1); a != nullptr;
         a = A->nextTransX(A, a)) {
      A->labelsX(A, la, a);
      const uint32_t x = la[i];
      const uint32_t arrA = A->arrStateX(A, a);
      if (x == epsA) {
        for (uint32_t k = 0; k < dR; ++k)
          lr[k] =
              map[2 * k] == 0 ? la[map[2 * k + 1]] : band_value(pB, pB->epsilon, map[2 * k + 1]);
        if (!add(n, arrA, s2)) return false;
        continue;
      }
      // A default transition is not an ordinary letter here; the default_moves methods give it its
      // meaning.
      if (x == deltaA) continue;
      for (fso_trans_buf* b = B->firstTransLetX(B, tb->get(), s2, x, j); b != nullptr;
           b = B->nextTransLetX(B, b, x, j)) {
        B->labelsX(B, lb, b);
        // The label is compared again, so the product does not depend on the letter lookup
        // returning exact matches only.
        if (lb[j] != x) continue;
        for (uint32_t k = 0; k < dR; ++k)
          lr[k] = map[2 * k] == 0 ? la[map[2 * k + 1]] : lb[map[2 * k + 1]];
        if (!add(n, arrA, B->arrStateX(B, b))) return false;
      }
    }
    return true;
  }

  // B alone on its epsilon.
  bool epsilon_moves_of_b(uint32_t n, uint32_t s1, uint32_t s2) {
    if (epsB == MV_NONE) return true;
    for (fso_trans_buf* b = B->firstTransLetX(B, tb->get(), s2, epsB, j); b != nullptr;
         b = B->nextTransLetX(B, b, epsB, j)) {
      B->labelsX(B, lb, b);
      if (lb[j] != epsB) continue;
      for (uint32_t k = 0; k < dR; ++k)
        lr[k] = map[2 * k] == 1 ? lb[map[2 * k + 1]] : band_value(pA, pA->epsilon, map[2 * k + 1]);
      if (!add(n, s1, B->arrStateX(B, b))) return false;
    }
    return true;
  }

  // A's default transitions stand for B's letters that A lacks at s1.
  bool default_moves_of_a(uint32_t n, uint32_t s1, uint32_t s2) {
    if (deltaA == MV_NONE) return true;
    for (fso_trans_buf* a = A->firstTransX(A, ta->get(), s1); a != nullptr;
         a = A->nextTransX(A, a)) {
      A->labelsX(A, la, a);
      if (la[i] != deltaA) continue;
      const uint32_t arrA = A->arrStateX(A, a);
      for (fso_trans_buf* b = B->firstTransX(B, tb->get(), s2); b != nullptr;
           b = B->nextTransX(B, b)) {
        B->labelsX(B, lb, b);
        const uint32_t y = lb[j];
        // B's epsilon is left to epsilon_moves_of_b. The lookup in A uses ta2 because ta still
        // holds the default transition being expanded.
        if (y == epsB || A->firstTransLetX(A, ta2->get(), s1, y, i) != nullptr) continue;
        for (uint32_t k = 0; k < dR; ++k) {
          const uint32_t band = map[2 * k + 1];
          if (map[2 * k] == 1)
            lr[k] = lb[band];
          else
            lr[k] = band == i || la[band] == deltaA ? y : la[band];
        }
        if (!add(n, arrA, B->arrStateX(B, b))) return false;
      }
    }
    return true;
  }

  // B's default transitions stand for A's letters that B lacks at s2.
  bool default_moves_of_b(uint32_t n, uint32_t s1, uint32_t s2) {
    if (deltaB == MV_NONE) return true;
    for (fso_trans_buf* b = B->firstTransX(B, tb->get(), s2); b != nullptr;
         b = B->nextTransX(B, b)) {
      B->labelsX(B, lb, b);
      if (lb[j] != deltaB) continue;
      const uint32_t arrB = B->arrStateX(B, b);
      for (fso_trans_buf* a = A->firstTransX(A, ta->get(), s1); a != nullptr;
           a = A->nextTransX(A, a)) {
        A->labelsX(A, la, a);
        const uint32_t x = la[i];
        if (x == epsA || x == deltaA || B->firstTransLetX(B, tb2->get(), s2, x, j) != nullptr)
          continue;
        for (uint32_t k = 0; k < dR; ++k) {
          const uint32_t band = map[2 * k + 1];
          if (map[2 * k] == 0)
            lr[k] = la[band];
          else
            lr[k] = band == j || lb[band] == deltaB ? x : lb[band];
        }
        if (!add(n, A->arrStateX(A, a), arrB)) return false;
      }
    }
    return true;
  }

  // Both default transitions together.
  bool default_moves_of_both(uint32_t n, uint32_t s1, uint32_t s2) {
    if (deltaA == MV_NONE || deltaB == MV_NONE) return true;
    for (fso_trans_buf* a = A->firstTransX(A, ta->get(), s1); a != nullptr;
         a = A->nextTransX(A, a)) {
      A->labelsX(A, la, a);
      if (la[i] != deltaA) continue;
      const uint32_t arrA = A->arrStateX(A, a);
      for (fso_trans_buf* b = B->firstTransLetX(B, tb->get(), s2, deltaB, j); b != nullptr;
           b = B->nextTransLetX(B, b, deltaB, j)) {
        B->labelsX(B, lb, b);
        if (lb[j] != deltaB) continue;
        for (uint32_t k = 0; k < dR; ++k)
          lr[k] = map[2 * k] == 0 ? la[map[2 * k + 1]] : lb[map[2 * k + 1]];
        if (!add(n, arrA, B->arrStateX(B, b))) return false;
      }
    }
    return true;
  }

  // The trace's tail; a default-symbol result's trim and tree flags become
  // unknown.
  void finish() {
    if (trace) p_diag("** END OF FUNCTION **\n");
    if (defaults) {
      pR->trimmed = FSO_UNKNOWN;
      pR->tree = FSO_UNKNOWN;
      if (trace) save_trace_result(R);
    }
  }
};

// The band-wise product. With `defaults` the default-symbol rules apply:
// delta_a / delta_b are the default symbols of the matched bands (MV_NONE
// when absent), R takes the operands' default bands, and the trash pair is
// state 1. Returns the type of the last final pair (MV_NONE when none, or
// when the set-up failed).
uint32_t product(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t i, uint32_t j, const uint32_t* map,
                 pair_lset* given_pairs, plmr* given_pool, bool defaults) {
  product_run run(R, A, B, i, j, map, defaults);
  // read_bands goes first because the later steps need the band counts and symbols it stores; the
  // default rules follow set_up because they need pair 0 in place.
  run.read_bands();
  product_work work(given_pairs, given_pool, A->nb_states, 1000);
  if (!work.ok() || !run.set_up(work) || !run.set_up_defaults()) return MV_NONE;
  uint32_t result = MV_NONE;
  // The count is read anew on each turn, since the moves below append pairs. Adding one state per
  // turn keeps state n equal to pair n. If the pair table fails, the function returns the type
  // found so far and R keeps what was built.
  for (uint32_t n = 0; n < run.pairs->count; ++n) {
    R->addState(R);
    if (run.trash && n == 1) continue;  // the trash state: no transitions, not final
    uint32_t s1, s2;
    get_pair_lset(&s1, &s2, n, run.pairs);
    if (run.trace) p_diag("[%d,%d](%d,%d):", n, run.pairs->count, s1, s2);
    // Must come before the stateType calls: nbA and nbB are not valid state numbers in the
    // operands.
    if (s1 == run.nbA && s2 == run.nbB) {
      R->setStateType(R, n, SUPER_FINAL_TYPE);
      if (run.trace) p_diag("\n");
      continue;
    }
    const uint32_t typeA = A->stateType(A, s1);
    if (typeA != 0 && B->stateType(B, s2) != 0) {
      if (!run.final_outputs(n, s1, s2, typeA)) return result;
      result = typeA;
    }
    if (!run.moves_of_a(n, s1, s2) || !run.epsilon_moves_of_b(n, s1, s2) ||
        !run.default_moves_of_a(n, s1, s2) || !run.default_moves_of_b(n, s1, s2) ||
        !run.default_moves_of_both(n, s1, s2))
      return result;
    if (run.trace) p_diag("\n");
  }
  run.finish();
  return result;
}

}  // namespace

void set_trace_inter_fso(int value) { trace_inter = value; }
void set_trace_inter_defaults_fso(int value) { trace_inter_defaults = value; }

// The two public band products test the same condition from opposite sides, so a call made to the
// wrong one is handed over and ends in product() with the fitting rules.
uint32_t inter_bands_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t i, uint32_t j,
                         const uint32_t* map, pair_lset* pairs, plmr* pool) {
  same_alphabet_fso(B, A->getAlph(A, 0), 0);
  if (has_default_on(A, i) || has_default_on(B, j))
    return inter_match_1_fso_with_defaults(R, A, B, i, j, map, pairs, pool);
  return product(R, A, B, i, j, map, pairs, pool, false);
}

uint32_t inter_match_1_fso_with_defaults(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t i,
                                         uint32_t j, const uint32_t* map, pair_lset* pairs,
                                         plmr* pool) {
  if (!has_default_on(A, i) && !has_default_on(B, j))
    return inter_bands_fso(R, A, B, i, j, map, pairs, pool);
  same_alphabet_fso(B, A->getAlph(A, 0), 0);
  return product(R, A, B, i, j, map, pairs, pool, true);
}

// Both operands need at least one band, and R needs dA + dB - 2. For dA = 3 and dB = 2 the map
// becomes 0,0, 0,1, 1,1 and the end mark, seven words in all. The product counts entries by R's
// bands and does not read the end mark.
uint32_t trace_inter_match_1_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t* map,
                                 pair_lset* pairs, plmr* pool) {
  const uint32_t dA = A->spaceDim(A);
  const uint32_t dB = B->spaceDim(B);
  uint32_t w = 0;
  for (uint32_t k = 0; k + 1 < dA; ++k) {
    map[w++] = 0;
    map[w++] = k;
  }
  for (uint32_t k = 1; k < dB; ++k) {
    map[w++] = 1;
    map[w++] = k;
  }
  map[w] = MV_END;
  return inter_bands_fso(R, A, B, dA - 1, 0, map, pairs, pool);
}

FSOBJECT* compose_fso(FSOBJECT* A, FSOBJECT* B) {
  const uint32_t dA = A->spaceDim(A);
  const uint32_t dB = B->spaceDim(B);
  std::vector<alph_o*> alphs;
  for (uint32_t k = 0; k + 1 < dA; ++k) alphs.push_back(A->getAlph(A, k));
  for (uint32_t k = 1; k < dB; ++k) alphs.push_back(B->getAlph(B, k));
  // Two one-band operands leave no band once the matched ones are dropped, so there is no object
  // to make.
  if (alphs.empty()) return nullptr;
  fso_own R(new_fso_of_alphabets(static_cast<uint32_t>(alphs.size()), alphs.data(), 1));
  if (R == nullptr) return nullptr;
  std::vector<uint32_t> map(2 * alphs.size() + 1);
  pair_lset_own pairs(new_pair_lset(10000));
  plmr_own pool(new_plmr(10000));
  if (pairs == nullptr || pool == nullptr) return nullptr;
  // The returned final type is not passed on: a composition without final states still yields an
  // object. Until release() the owner frees R on the early returns.
  trace_inter_match_1_fso(R.get(), A, B, map.data(), pairs.get(), pool.get());
  return R.release();
}

int inter_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t a_match, uint32_t a_out,
              uint32_t b_match, uint32_t b_out) {
  if (R->addState == nullptr || R->addTrans == nullptr || R->setStateType == nullptr) {
    // Library code does not end the process: report and give up.
    P_THROWF(MV_ERROR,
             "error inter_fso 0, the result object doesn't have\nall the required functions\n");
    return 0;
  }
  const fso_props* pA = A->props(A);
  // The operand's own slot decides when it has one; otherwise the symbol comes from band 0 of its
  // properties.
  const uint32_t e = A->epsilon != nullptr ? A->epsilon(A) : band_value(pA, pA->epsilon, 0);
  const uint32_t q = A->interog != nullptr ? A->interog(A) : band_value(pA, pA->defaults, 0);
  pair_lset_own pairs(new_pair_lset(10000));
  if (pairs == nullptr) return 0;
  const uint32_t dA = A->spaceDim(A);
  const uint32_t dB = B->spaceDim(B);
  std::vector<uint32_t> la(dA), lb(dB);
  uint32_t lr[2];
  fso_trans_guard ta(A);
  fso_trans_guard tb(B);
  // R may already hold states, so pair n becomes state base + n. With three states present, pair 0
  // is state 3 and a move to pair 2 arrives at state 5.
  const uint32_t base = R->nb_states;
  find_or_add_pair_lset(pairs.get(), 0, 0);
  R->addState(R);
  int result = 0;
  for (uint32_t n = 0; n < pairs->count; ++n) {
    uint32_t s1, s2;
    get_pair_lset(&s1, &s2, n, pairs.get());
    const uint32_t typeA = A->stateType(A, s1);
    if (typeA != 0 && B->stateType(B, s2) != 0) {
      R->setStateType(R, base + n, typeA);
      result = 1;
    }
    // Adds the move from the current pair with the labels now in lr. A grown count means that the
    // pair is new, and its state is created at once, so unlike in product() the target exists
    // before the transition does.
    auto add = [&](uint32_t t1, uint32_t t2) {
      uint32_t before = pairs->count;
      uint32_t to = find_or_add_pair_lset(pairs.get(), t1, t2);
      if (to == MV_NONE) return false;
      if (pairs->count > before) R->addState(R);
      R->addTrans(R, base + n, lr, base + to);
      return true;
    };
    for (fso_trans_buf* a = A->firstTransX(A, ta.get(), s1); a != nullptr;
         a = A->nextTransX(A, a)) {
      A->labelsX(A, la.data(), a);
      const uint32_t h = la[a_match];
      const uint32_t arrA = A->arrStateX(A, a);
      if (h == e) {
        lr[0] = la[a_out];
        lr[1] = e;
        if (!add(arrA, s2)) return result;
      } else if (h != q) {
        for (fso_trans_buf* b = B->firstTransLetX(B, tb.get(), s2, h, b_match); b != nullptr;
             b = B->nextTransLetX(B, b, h, b_match)) {
          B->labelsX(B, lb.data(), b);
          if (lb[b_match] != h) continue;
          lr[0] = la[a_out];
          lr[1] = lb[b_out];
          if (!add(arrA, B->arrStateX(B, b))) return result;
        }
      }
    }
  }
  return result;
}

FSOBJECT* new_inter_fso(FSOBJECT* A, FSOBJECT* B, uint32_t a_match, uint32_t a_out,
                        uint32_t b_match, uint32_t b_out) {
  if (A->init_new_fso == nullptr) return nullptr;
  FSOBJECT* R = A->init_new_fso(A);
  if (R == nullptr) return nullptr;
  // The result of the join is not checked, so the caller receives R even when it has no final
  // state.
  inter_fso(R, A, B, a_match, a_out, b_match, b_out);
  return R;
}

// B's state becomes MV_NONE once B cannot follow and stays so; from then on A is copied alone and
// its final states stay final. Epsilon gets no special treatment: it is matched in B like any
// other letter.
int diff_fso(FSOBJECT* R, FSOBJECT* A, FSOBJECT* B, uint32_t a_match, uint32_t b_match) {
  same_alphabet_fso(B, A->getAlph(A, 0), 0);
  pair_lset_own pairs(new_pair_lset(10000));
  if (pairs == nullptr) return 0;
  const uint32_t dA = A->spaceDim(A);
  std::vector<uint32_t> la(dA), lb(B->spaceDim(B));
  fso_trans_guard ta(A);
  fso_trans_guard tb(B);
  const uint32_t base = R->nb_states;
  find_or_add_pair_lset(pairs.get(), 0, 0);
  R->addState(R);
  for (uint32_t n = 0; n < pairs->count; ++n) {
    uint32_t s1, s2;
    get_pair_lset(&s1, &s2, n, pairs.get());
    const uint32_t typeA = A->stateType(A, s1);
    if (typeA != 0 && (s2 == MV_NONE || B->stateType(B, s2) == 0))
      R->setStateType(R, base + n, typeA);
    // Labels are read from la, which still holds A's current transition because the loop over B
    // writes only to lb.
    auto add = [&](uint32_t t1, uint32_t t2) {
      uint32_t before = pairs->count;
      uint32_t to = find_or_add_pair_lset(pairs.get(), t1, t2);
      if (to == MV_NONE) return false;
      if (pairs->count > before) R->addState(R);
      R->addTrans(R, base + n, la.data(), base + to);
      return true;
    };
    for (fso_trans_buf* a = A->firstTransX(A, ta.get(), s1); a != nullptr;
         a = A->nextTransX(A, a)) {
      A->labelsX(A, la.data(), a);
      const uint32_t arrA = A->arrStateX(A, a);
      if (s2 == MV_NONE) {
        if (!add(arrA, MV_NONE)) return 0;
        continue;
      }
      const uint32_t x = la[a_match];
      bool matched = false;
      for (fso_trans_buf* b = B->firstTransLetX(B, tb.get(), s2, x, b_match); b != nullptr;
           b = B->nextTransLetX(B, b, x, b_match)) {
        B->labelsX(B, lb.data(), b);
        if (lb[b_match] != x) continue;
        matched = true;
        if (!add(arrA, B->arrStateX(B, b))) return 0;
      }
      // No matching transition in B: A's move is kept, with B's side dropped for the rest of the
      // path.
      if (!matched && !add(arrA, MV_NONE)) return 0;
    }
  }
  return 0;
}

uint32_t first_common_final_fso(FSOBJECT* A, FSOBJECT* B, pair_lset* given) {
  const uint32_t dA = A->spaceDim(A);
  if (dA != B->spaceDim(B))
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME",
                "<fso1> and <fso2> should have the same dimensions\n");
  pair_lset_own own;
  pair_lset* pairs = given;
  if (pairs == nullptr) {
    own.reset(new_pair_lset(A->nb_states));
    pairs = own.get();
    if (pairs == nullptr) return MV_NONE;
  } else {
    clear_pair_lset(pairs);
  }
  // The comparison reads dA labels from both vectors, so lb has at least that many entries even
  // when B has fewer bands: dA = 3 with two bands in B gives three.
  std::vector<uint32_t> la(dA), lb(B->spaceDim(B) > dA ? B->spaceDim(B) : dA);
  fso_trans_guard ta(A);
  fso_trans_guard tb(B);
  uint32_t result = MV_NONE;
  find_or_add_pair_lset(pairs, 0, 0);
  // Pairs are visited in order of discovery, breadth first, so the first hit lies at the fewest
  // transitions from the start. Labels are compared whole, so an epsilon in one operand needs an
  // equal label in the other.
  for (uint32_t n = 0; n < pairs->count && result == MV_NONE; ++n) {
    uint32_t s1, s2;
    get_pair_lset(&s1, &s2, n, pairs);
    const uint32_t typeA = A->stateType(A, s1);
    if (typeA != 0 && B->stateType(B, s2) != 0) {
      result = typeA;
      break;
    }
    for (fso_trans_buf* a = A->firstTransX(A, ta.get(), s1); a != nullptr;
         a = A->nextTransX(A, a)) {
      A->labelsX(A, la.data(), a);
      for (fso_trans_buf* b = B->firstTransX(B, tb.get(), s2); b != nullptr;
           b = B->nextTransX(B, b)) {
        B->labelsX(B, lb.data(), b);
        if (same_labels_fso(la.data(), lb.data(), dA))
          find_or_add_pair_lset(pairs, A->arrStateX(A, a), B->arrStateX(B, b));
      }
    }
  }
  if (given != nullptr) clear_pair_lset(given);
  return result;
}

int included_fso(FSOBJECT* A, FSOBJECT* B) {
  if (A->props(A)->default_band != MV_NONE || B->props(B)->default_band != MV_NONE) return 1;
  // Own the determinized copies while A and B point at them; both are freed on return, and the
  // caller's pointers are unaffected.
  fso_own detA, detB;
  if (A->props(A)->deterministic != FSO_YES) {
    detA.reset(det_fso(nullptr, A, 0));
    if (detA == nullptr) return 0;
    A = detA.get();
  }
  if (B->props(B)->deterministic != FSO_YES) {
    detB.reset(det_fso(nullptr, B, 0));
    if (detB == nullptr) return 0;
    B = detB.get();
  }
  // A must be tested first: an empty A is included in anything, an empty B too. Past these tests
  // both operands have a state 0, which the first pair needs.
  if (A->nb_states == 0) return 1;
  if (B->nb_states == 0) return 0;
  const uint32_t dA = A->spaceDim(A);
  pair_lset_own pairs(new_pair_lset(A->nb_states));
  if (pairs == nullptr) return 0;
  std::vector<uint32_t> la(dA), lb(B->spaceDim(B) > dA ? B->spaceDim(B) : dA);
  fso_trans_guard ta(A);
  fso_trans_guard tb(B);
  find_or_add_pair_lset(pairs.get(), 0, 0);
  for (uint32_t n = 0; n < pairs->count; ++n) {
    uint32_t s1, s2;
    get_pair_lset(&s1, &s2, n, pairs.get());
    if (A->stateType(A, s1) != 0 && B->stateType(B, s2) == 0) return 0;
    for (fso_trans_buf* a = A->firstTransX(A, ta.get(), s1); a != nullptr;
         a = A->nextTransX(A, a)) {
      A->labelsX(A, la.data(), a);
      uint32_t arrB = MV_NONE;
      for (fso_trans_buf* b = B->firstTransX(B, tb.get(), s2); b != nullptr;
           b = B->nextTransX(B, b)) {
        B->labelsX(B, lb.data(), b);
        if (same_labels_fso(la.data(), lb.data(), dA)) {
          arrB = B->arrStateX(B, b);
          // Stopping at the first match is enough because B is deterministic here, with one
          // arrival for a given label vector.
          break;
        }
      }
      if (arrB == MV_NONE) return 0;
      // Running out of memory also answers 0, so a 0 does not by itself prove a difference between
      // the languages.
      if (find_or_add_pair_lset(pairs.get(), A->arrStateX(A, a), arrB) == MV_NONE) return 0;
    }
  }
  return 1;
}

// The second direction runs only if the first holds. Copies made by the first call are gone by
// then, so a non-deterministic operand is determinized again.
int equivalent_fso(FSOBJECT* A, FSOBJECT* B) { return included_fso(A, B) && included_fso(B, A); }
