#include "mvfs/fso_patterns.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Subsets are bit patterns over the candidates of one step.
constexpr uint32_t MAX_CANDIDATES = 30;

bool is_float_alph(alph_o* a) { return a != nullptr && a->tag == ALPH_TAG_FLOAT; }

// Addition in the run's one weight domain (the 0 of both domains is the
// word 0).
uint32_t add_weight(uint32_t a, uint32_t b, bool is_float) {
  if (!is_float) return a + b;  // signed 32-bit addition, wrapping
  float x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  const float s = x + y;
  uint32_t bits;
  std::memcpy(&bits, &s, 4);
  return bits;
}

void push_unique(std::vector<uint32_t>& list, uint32_t s) {
  for (uint32_t x : list)
    if (x == s) return;
  list.push_back(s);
}

// Moves of the model: a transition on a label, or else on the default symbol.
class model_walker {
 public:
  model_walker(FSOBJECT* model, uint32_t default_symbol)
      : m_(model), buf_(model), weighted_(model->spaceDim(model) > 1), d_(default_symbol) {}

  bool ok() const { return buf_.get() != nullptr; }
  bool final(uint32_t s) const { return m_->stateType(m_, s) != 0; }

  // The first transition of s labelled `label` on band 0.
  bool follow_label(uint32_t s, uint32_t label, uint32_t* target, uint32_t* weight) {
    if (s >= m_->nb_states) return false;
    fso_trans_buf* x;
    if (m_->firstTransLetX != nullptr) {
      x = m_->firstTransLetX(m_, buf_.get(), s, label, 0);
    } else {
      for (x = m_->firstTransX(m_, buf_.get(), s); x != nullptr; x = m_->nextTransX(m_, x))
        if (m_->labelX(m_, x, 0) == label) break;
    }
    if (x == nullptr) return false;
    *target = m_->arrStateX(m_, x);
    *weight = weighted_ ? m_->labelX(m_, x, 1) : 0;
    return true;
  }

  // Follows label, or else the default symbol.
  bool follow(uint32_t s, uint32_t label, uint32_t* target, uint32_t* weight) {
    if (follow_label(s, label, target, weight)) return true;
    return d_ != MV_NONE && follow_label(s, d_, target, weight);
  }

 private:
  FSOBJECT* m_;
  fso_trans_guard buf_;
  bool weighted_;
  uint32_t d_;
};

struct candidate {
  uint32_t target;
  uint32_t weight;
  bool target_final;
  bool from_running;  // continues a final running state (else a new start)
};

// One run of the construction.
class pattern_run {
 public:
  pattern_run(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model, hash_lset* table,
              bool read_weights, bool is_float, uint32_t default_symbol)
      : result_(result),
        input_(input),
        table_(table),
        walker_(model, default_symbol),
        read_weights_(read_weights && input->spaceDim(input) > 1),
        is_float_(is_float),
        labels_(result->spaceDim(result) > 2 ? result->spaceDim(result) : 2, 0) {}

  // Returns false when the construction had to stop (the result is then
  // cleared when the failure was raised here).
  bool run();

 private:
  // Enters the configuration (t, running, pending) and adds the result
  // transition from state `from`. False when the table cannot grow.
  bool emit(uint32_t from, uint32_t x, uint32_t t, const std::vector<uint32_t>& running,
            const std::vector<uint32_t>& pending, uint32_t weight);
  // Enters a configuration; MV_NONE when the table cannot grow.
  uint32_t enter(uint32_t t, const std::vector<uint32_t>& running,
                 const std::vector<uint32_t>& pending);

  FSOBJECT* result_;
  FSOBJECT* input_;
  hash_lset* table_;
  model_walker walker_;
  bool read_weights_;
  bool is_float_;
  std::vector<uint32_t> labels_;
  std::vector<uint32_t> key_;
};

uint32_t pattern_run::enter(uint32_t t, const std::vector<uint32_t>& running,
                            const std::vector<uint32_t>& pending) {
  key_.clear();
  key_.push_back(t);
  key_.insert(key_.end(), running.begin(), running.end());
  key_.push_back(MV_NONE);
  key_.insert(key_.end(), pending.begin(), pending.end());
  key_.push_back(MV_END);
  const uint32_t before = table_->count;
  const uint32_t id = find_hash_lset(table_, key_.data());
  if (id == MV_NONE) return MV_NONE;
  // Result state j is configuration j: states are added as ids appear, so
  // every arrival exists when its transition is added.
  if (table_->count > before) result_->addState(result_);
  return id;
}

bool pattern_run::emit(uint32_t from, uint32_t x, uint32_t t, const std::vector<uint32_t>& running,
                       const std::vector<uint32_t>& pending, uint32_t weight) {
  const uint32_t to = enter(t, running, pending);
  if (to == MV_NONE) return false;
  labels_[0] = x;
  labels_[1] = weight;
  result_->addTrans(result_, from, labels_.data(), to);
  return true;
}

bool pattern_run::run() {
  if (!walker_.ok()) return false;
  if (input_->nb_states == 0) return true;
  const std::vector<uint32_t> none;
  if (enter(0, none, none) == MV_NONE) return false;

  fso_trans_guard in_buf(input_);
  if (in_buf.get() == nullptr) return false;
  std::vector<uint32_t> running, pending;            // configuration i
  std::vector<uint32_t> next_running, next_pending;  // after steps 1 and 2
  std::vector<uint32_t> final_running;
  std::vector<uint32_t> run_list, pend_list;  // per subset
  std::vector<candidate> cands;

  for (uint32_t i = 0; i < table_->count; ++i) {
    // Copy the configuration out: the stored sequence moves when the table
    // grows.
    const uint32_t* seq = sequence_of_id_hash_lset(table_, i);
    const uint32_t t = seq[0];
    running.clear();
    pending.clear();
    const uint32_t* p = seq + 1;
    for (; *p != MV_NONE; ++p) running.push_back(*p);
    for (++p; *p != MV_END; ++p) pending.push_back(*p);

    bool all_final = true;
    for (uint32_t r : running) all_final = all_final && walker_.final(r);
    if (input_->stateType(input_, t) != 0 && all_final) result_->setStateType(result_, i, 5);

    for (fso_trans_buf* b = input_->firstTransX(input_, in_buf.get(), t); b != nullptr;
         b = input_->nextTransX(input_, b)) {
      const uint32_t x = input_->labelX(input_, b, 0);
      const uint32_t t2 = input_->arrStateX(input_, b);
      const uint32_t w = read_weights_ ? input_->labelX(input_, b, 1) : 0;

      // 1. Running states: final ones end their match; the others must go on.
      uint32_t step = 0;
      bool gives = true;
      next_running.clear();
      final_running.clear();
      for (uint32_t r : running) {
        if (walker_.final(r)) {
          final_running.push_back(r);
          continue;
        }
        uint32_t target, weight;
        if (!walker_.follow(r, x, &target, &weight)) {
          gives = false;
          break;
        }
        push_unique(next_running, target);
        step = add_weight(step, weight, is_float_);
      }
      if (!gives) continue;

      // 2. Pending states: dropped when they cannot go on; a completed one
      // condemns the step.
      next_pending.clear();
      for (uint32_t q : pending) {
        uint32_t target, weight;
        if (!walker_.follow(q, x, &target, &weight)) continue;
        if (walker_.final(target)) {
          gives = false;
          break;
        }
        push_unique(next_pending, target);
      }
      if (!gives) continue;

      // 3. Candidates: a new start, then the final running states that go on.
      cands.clear();
      {
        uint32_t target, weight;
        if (walker_.follow(0, x, &target, &weight))
          cands.push_back({target, weight, walker_.final(target), false});
        for (uint32_t r : final_running)
          if (walker_.follow(r, x, &target, &weight))
            cands.push_back({target, weight, walker_.final(target), true});
      }
      const uint32_t n = static_cast<uint32_t>(cands.size());

      // 4. No candidate: one transition.
      if (n == 0) {
        if (!emit(i, x, t2, next_running, next_pending, add_weight(step, w, is_float_)))
          return false;
        continue;
      }
      if (n > MAX_CANDIDATES) {
        P_THROWF(MV_ERROR,
                 "apply_patterns_fso: %u candidates at one step, at most %u can be combined\n", n,
                 MAX_CANDIDATES);
        result_->clear(result_);
        return false;
      }

      // 5. Every non-empty subset, as the bit patterns 1 .. 2^n - 1 in
      // increasing order. A subset leaving a candidate with a final target
      // untaken gives nothing, so only the patterns holding all those
      // candidates are visited (still in increasing order).
      uint32_t forced = 0;
      for (uint32_t k = 0; k < n; ++k)
        if (cands[k].target_final) forced |= 1u << k;
      const uint32_t all = (1u << n) - 1;
      const uint32_t free_bits = all & ~forced;
      uint32_t sub = 0;
      do {
        const uint32_t mask = sub | forced;
        if (mask != 0) {
          run_list = next_running;
          pend_list = next_pending;
          uint32_t weight = step;
          for (uint32_t k = 0; k < n; ++k) {
            if (mask & (1u << k)) {
              push_unique(run_list, cands[k].target);
              weight = add_weight(weight, cands[k].weight, is_float_);
            } else {
              push_unique(pend_list, cands[k].target);
            }
          }
          if (!emit(i, x, t2, run_list, pend_list, add_weight(weight, w, is_float_))) return false;
        }
        sub = ((sub | ~free_bits) + 1) & free_bits;  // next submask of free_bits
      } while (sub != 0);

      // 6. No candidate taken, allowed when no continuation of a final
      // running state completes; the last candidate's target becomes pending.
      bool allowed = true;
      for (const candidate& c : cands)
        if (c.from_running && c.target_final) allowed = false;
      if (allowed) {
        pend_list = next_pending;
        push_unique(pend_list, cands.back().target);
        if (!emit(i, x, t2, next_running, pend_list, add_weight(step, w, is_float_))) return false;
      }
    }
  }
  return true;
}

// Step 3 of the construction: the result's properties.
void finish_props(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model) {
  fso_props* rp = result->props != nullptr ? result->props(result) : nullptr;
  fso_props* ip = input->props != nullptr ? input->props(input) : nullptr;
  fso_props* mp = model->props != nullptr ? model->props(model) : nullptr;
  if (rp == nullptr) return;
  if (mp != nullptr) copy_fso_props(rp, mp);
  if (ip == nullptr || mp == nullptr || ip->trash_state == MV_NONE || mp->trash_state == MV_NONE) {
    for (uint32_t b = 0; b < rp->nb_bands; ++b) rp->defaults[b] = MV_NONE;
    rp->default_band = MV_NONE;
    rp->trash_state = MV_NONE;
  }
  // The model's structural flags say nothing about the result: a result path
  // follows an input path, so only the input's acyclicity carries over.
  rp->deterministic = FSO_UNKNOWN;
  rp->trimmed = FSO_UNKNOWN;
  rp->accessible = FSO_UNKNOWN;
  rp->coaccessible = FSO_UNKNOWN;
  rp->tree = FSO_UNKNOWN;
  rp->minimal = FSO_UNKNOWN;
  rp->ambiguous = FSO_UNKNOWN;
  rp->acyclic = ip != nullptr && ip->acyclic == FSO_YES ? FSO_YES : FSO_UNKNOWN;
}

void apply_patterns(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model, hash_lset* table,
                    bool labels_variant) {
  // 1. Preparation.
  alph_o* in_alph = input->getAlph(input, 0);
  bool is_float;
  if (labels_variant) {
    is_float = model->spaceDim(model) > 1 && is_float_alph(model->getAlph(model, 1));
  } else if (input->spaceDim(input) > 1) {
    is_float = is_float_alph(input->getAlph(input, 1));
  } else {
    is_float = model->spaceDim(model) > 1 && is_float_alph(model->getAlph(model, 1));
  }
  result->clear(result);
  clear_hash_lset(table);
  if (in_alph != nullptr) {
    if (!same_alphabet_fso(model, in_alph, 0)) {
      P_THROWF(MV_ERROR,
               "apply_patterns_fso: the model's alphabet cannot be converted to the input's\n");
      return;
    }
    // The result is empty, so switching its band 0 is installing the
    // alphabet: nothing needs relabelling.
    if (result->setAlph != nullptr && result->getAlph(result, 0) != in_alph)
      result->setAlph(result, 0, in_alph);
  }
  if (labels_variant && result->spaceDim(result) > 1 && model->spaceDim(model) > 1 &&
      result->setAlph != nullptr)
    result->setAlph(result, 1, model->getAlph(model, 1));
  const fso_props* mp = model->props != nullptr ? model->props(model) : nullptr;
  const uint32_t d = mp != nullptr && mp->nb_bands > 0 ? mp->defaults[0] : MV_NONE;
  if (input->reset != nullptr) input->reset(input);
  if (model->reset != nullptr) model->reset(model);

  // 2. The configurations.
  pattern_run r(result, input, model, table, !labels_variant, is_float, d);
  if (!r.run()) return;
  // 3. Finish.
  finish_props(result, input, model);
}

}  // namespace

void apply_patterns_fso(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model) {
  std::unique_ptr<hash_lset, free_fn<free_hash_lset>> table(new_hash_lset(1000, 1000));
  if (table == nullptr) return;
  apply_patterns_fso_buff(result, input, model, table.get());
}

void apply_patterns_fso_buff(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model, hash_lset* table) {
  apply_patterns(result, input, model, table, false);
}

void apply_patterns_labels_fso_buff(FSOBJECT* result, FSOBJECT* input, FSOBJECT* model,
                                    hash_lset* table) {
  apply_patterns(result, input, model, table, true);
}
