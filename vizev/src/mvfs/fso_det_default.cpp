/*
 * Determinizes an object whose default band has a default symbol standing for all symbols a state
 * does not name. det_default_dispatch removes real epsilon transitions and hands over to
 * default_det, which expands subsets in number order. For each subset it reads all member
 * transitions into memory, then combines explicit transitions with instantiated defaults of
 * members that lack the symbol. Arrivals are gathered in the collector and emit turns them into a
 * numbered subset and a target transition. The last functions describe a state as a word sequence
 * and use it to look for identical states.
 */
#include "mvfs/fso_det_default.h"

#include <cstdio>
#include <map>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvdt/hash_lset.h"
#include "mvdt/u32_matrix.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_default_epsilon.h"
#include "mvfs/fso_det.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// Process-wide trace switches, one for each form of the run. run reads its switch once at the
// start, so a change takes effect with the next run.
int g_trace_default = 0;
int g_trace_default_ascii = 0;

// The transitions of one subset member, read once per subset.
struct member_trans {
  uint32_t state = 0;
  std::vector<uint32_t> labels;    // n words per transition
  std::vector<uint32_t> arrivals;  // one per transition
  bool has_default = false;
  size_t size() const { return arrivals.size(); }
};

// Whether the source holds a transition whose label vector is every band's
// epsilon symbol (what epsilon removal would delete).
bool holds_epsilon(FSOBJECT* source, const fso_props* p, uint32_t n) {
  std::vector<uint32_t> eps(n), lab(n);
  for (uint32_t b = 0; b < n; ++b) {
    eps[b] = b < p->nb_bands ? p->epsilon[b] : MV_NONE;
    if (eps[b] == MV_NONE) return false;
  }
  fso_trans_guard t(source);
  for (uint32_t s = 0; s < source->nb_states; ++s)
    for (fso_trans_buf* b = source->firstTransX(source, t.get(), s); b != nullptr;
         b = source->nextTransX(source, b)) {
      source->labelsX(source, lab.data(), b);
      if (same_labels_fso(lab.data(), eps.data(), n)) return true;
    }
  return false;
}

// Holds the working state of one construction. The objects passed in are borrowed, not freed. ms_
// and added_ describe only the subset being expanded and are refilled for each target state, while
// the subset table lasts for the whole run.
class default_det {
 public:
  default_det(FSOBJECT* target, FSOBJECT* source, hash_lset* subsets, u32_matrix* collector,
              d_int* current, hash_long* defaults, bool ascii)
      : target_(target),
        source_(source),
        subsets_(subsets),
        collector_(collector),
        current_(current),
        defaults_(defaults),
        ascii_(ascii) {}

  void run();

 private:
  // Points into ms_, which is filled before the first use and then left alone until the next
  // target state.
  const uint32_t* lab(size_t k, size_t j) const { return &ms_[k].labels[j * n_]; }
  bool has_x(size_t k, uint32_t x) const {
    for (size_t j = 0; j < ms_[k].size(); ++j)
      if (lab(k, j)[z_] == x) return true;
    return false;
  }
  // added_ is a flat list with n_ words per vector, so the scan steps by n_ and looks at band z_.
  bool target_has_z(uint32_t x) const {
    for (size_t k = 0; k < added_.size(); k += n_)
      if (added_[k + z_] == x) return true;
    return false;
  }
  bool target_has(const uint32_t* v) const {
    for (size_t k = 0; k < added_.size(); k += n_)
      if (same_labels_fso(&added_[k], v, n_)) return true;
    return false;
  }
  // The default transition g instantiated for x against the vector v: false
  // when some band of g is neither v's label nor that band's default.
  bool instantiate(const uint32_t* g, const uint32_t* v, uint32_t x, uint32_t* out) const {
    // With z_ = 0, default 9 on both bands and x = 5: g (9,9) against v (5,7) gives (5,5), g (9,7)
    // gives (5,7), and g (9,3) fails. After a failure out may be partly written and must not be
    // used.
    for (uint32_t i = 0; i < n_; ++i) {
      if (i == z_) {
        out[i] = x;
      } else if (g[i] == v[i]) {
        out[i] = v[i];
      } else if (band_default_[i] != MV_NONE && g[i] == band_default_[i]) {
        out[i] = x;
      } else {
        return false;
      }
    }
    return true;
  }
  // Whether the default transition g gives the vector w for the symbol x.
  bool default_matches(const uint32_t* g, const uint32_t* w, uint32_t x) const {
    for (uint32_t i = 0; i < n_; ++i) {
      // Band z_ needs no test: callers pass only a g that has the default symbol there, and w was
      // built for x.
      if (i == z_) continue;
      if (g[i] == w[i]) continue;
      if (band_default_[i] != MV_NONE && g[i] == band_default_[i] && w[i] == x) continue;
      return false;
    }
    return true;
  }
  void collect(uint32_t arrival) { append_u32_matrix(collector_, &arrival); }
  // Arrivals of the transitions with exactly w of member k from index `from`,
  // then of every member after k.
  void collect_exact(size_t k, size_t from, const uint32_t* w) {
    for (size_t mk = k; mk < ms_.size(); ++mk)
      for (size_t j = mk == k ? from : 0; j < ms_[mk].size(); ++j)
        if (same_labels_fso(lab(mk, j), w, n_)) collect(ms_[mk].arrivals[j]);
  }
  bool emit(uint32_t m, const uint32_t* v);
  void merge_type(uint32_t m);
  void trace_state(uint32_t m);

  FSOBJECT* target_;
  FSOBJECT* source_;
  hash_lset* subsets_;
  u32_matrix* collector_;
  d_int* current_;
  hash_long* defaults_;
  bool ascii_;
  uint32_t n_ = 0, z_ = 0, d_ = MV_NONE, e_ = MV_NONE, trash_ = MV_NONE;
  std::vector<uint32_t> band_default_;
  std::vector<member_trans> ms_;
  std::vector<uint32_t> added_;  // label vectors of the current target state
  bool failed_ = false;
};

// Drains the collector into a subset (without the trash state unless it is
// alone), numbers it and adds the transition (m, v, subset).
bool default_det::emit(uint32_t m, const uint32_t* v) {
  if (lookup_u32_matrix(current_, collector_) == MV_NONE) return false;
  uint32_t* set = reinterpret_cast<uint32_t*>(current_->data);
  // The set is compacted in place; the write index never passes the read index. With trash state
  // 2, the set 1, 2, 4 becomes 1, 4. A set holding only the trash state is kept, so that the
  // transition still has somewhere to go.
  if (trash_ != MV_NONE && !(set[0] == trash_ && set[1] == MV_END)) {
    uint32_t w = 0;
    for (uint32_t r = 0; set[r] != MV_END; ++r)
      if (set[r] != trash_) set[w++] = set[r];
    set[w] = MV_END;
  }
  uint32_t h = find_hash_lset(subsets_, set);
  if (h == MV_NONE) return false;
  target_->addTrans(target_, m, v, h);
  // Recorded so that target_has and target_has_z see the vector while the rest of this state is
  // built.
  added_.insert(added_.end(), v, v + n_);
  return true;
}

// Members of type 0 are passed over. Each change of type raises the error, and if the handler
// returns, the later type wins: types 0, 5, 7 raise once and give 7.
void default_det::merge_type(uint32_t m) {
  uint32_t type = 0;
  for (const member_trans& mt : ms_) {
    uint32_t tg = source_->stateType(source_, mt.state);
    if (tg == 0) continue;
    if (type != 0 && type != tg) {
      if (ascii_)
        P_THROWF(MV_WARNING, "[%s %d] error 0 det_default_fsobject_buff \n%s", __FILE__, __LINE__,
                 "Merging states with different terminal types");
      else
        P_THROWF(MV_ERROR, "Merging states with different terminal types\n");
    }
    type = tg;
  }
  if (type != 0) target_->setStateType(target_, m, type);
}

void default_det::trace_state(uint32_t m) {
  std::vector<uint32_t> v(n_);
  fso_trans_guard t(target_);
  char text[256];
  for (fso_trans_buf* b = target_->firstTransX(target_, t.get(), m); b != nullptr;
       b = target_->nextTransX(target_, b)) {
    target_->labelsX(target_, v.data(), b);
    p_diag("%s", "- ");
    for (uint32_t i = 0; i < n_; ++i) {
      alph_o* a = target_->getAlph(target_, i);
      // Without an alphabet, a text function or a usable text, the label is printed as its number.
      if (a == nullptr || a->string_of_id_to_buf == nullptr ||
          a->string_of_id_to_buf(a, text, sizeof text, v[i]) < 0)
        std::snprintf(text, sizeof text, "%u", v[i]);
      p_diag("%s,", text);
    }
    p_diag("->%u,", target_->arrStateX(target_, b));
  }
  p_diag("%s", "\n");
}

void default_det::run() {
  const int trace = ascii_ ? g_trace_default_ascii : g_trace_default;
  fso_props* sp = source_->props(source_);
  n_ = source_->spaceDim(source_);
  z_ = sp->default_band;
  // An unusable default band ends the run before anything is cleared, so the target keeps its
  // content.
  if (z_ >= n_ || z_ >= sp->nb_bands) return;
  d_ = sp->defaults[z_];
  e_ = sp->epsilon[z_];
  band_default_.assign(n_, MV_NONE);
  for (uint32_t i = 0; i < n_ && i < sp->nb_bands; ++i) band_default_[i] = sp->defaults[i];

  target_->clear(target_);
  clear_hash_lset(subsets_);
  if (trace) {
    p_diag("%s", ascii_ ? "** FUNCTION det_default_ascii_fsobject_buff **\n"
                        : "** FUNCTION det_default_fsobject_buff **\n");
    p_diag("%s", "[q,n](set)\n");
  }
  const uint32_t start[2] = {0, MV_END};
  if (find_hash_lset(subsets_, start) == MV_NONE) return;
  fso_props* tp = target_->props(target_);
  copy_fso_props(tp, sp);
  tp->deterministic = FSO_YES;
  if (n_ == 1 && tp->nb_bands >= 1) tp->subsequential[0] = FSO_YES;
  uint32_t trash_subset = MV_NONE;
  // The trash state alone is entered straight after the start subset and so gets number 1, unless
  // it is state 0 and shares the start subset. The target's record must hold this subset number,
  // not the source's state number.
  if (sp->trash_state != MV_NONE && sp->trash_state < source_->nb_states) {
    trash_ = sp->trash_state;
    const uint32_t t[2] = {trash_, MV_END};
    trash_subset = find_hash_lset(subsets_, t);
  }
  tp->trash_state = trash_subset;

  fso_trans_guard tb(source_);
  std::vector<uint32_t> N(n_);
  // The count is read again each round because emit adds subsets. The loop ends when all are
  // expanded or an emit fails.
  for (uint32_t m = 0; m < subsets_->count && !failed_; ++m) {
    target_->addState(target_);
    ms_.clear();
    for (const uint32_t* s = sequence_of_id_hash_lset(subsets_, m); *s != MV_END; ++s) {
      member_trans mt;
      mt.state = *s;
      ms_.push_back(std::move(mt));
    }
    if (trace) {
      p_diag("[%u,%u] (", m, subsets_->count);
      for (size_t k = 0; k < ms_.size(); ++k)
        p_diag(k + 1 < ms_.size() ? "%u," : "%u):", ms_[k].state);
    }
    // All members are read before any transition is written, because the steps below compare
    // members with one another repeatedly.
    for (member_trans& mt : ms_) {
      for (fso_trans_buf* b = source_->firstTransX(source_, tb.get(), mt.state); b != nullptr;
           b = source_->nextTransX(source_, b)) {
        // The offset is kept instead of a pointer, since the resize may move the labels.
        size_t at = mt.labels.size();
        mt.labels.resize(at + n_);
        source_->labelsX(source_, &mt.labels[at], b);
        mt.arrivals.push_back(source_->arrStateX(source_, b));
        if (d_ != MV_NONE && mt.labels[at + z_] == d_) mt.has_default = true;
      }
      if (mt.has_default) add_hash_long(defaults_, mt.state, 1);
    }
    merge_type(m);
    added_.clear();

    for (size_t o = 0; o < ms_.size() && !failed_; ++o) {
      for (size_t t = 0; t < ms_[o].size() && !failed_; ++t) {
        const uint32_t* V = lab(o, t);
        const uint32_t x = V[z_];
        // For an explicit x, the first transition that carries it also emits the x-vectors of the
        // members after it, so later carriers are passed over.
        if (target_has_z(x)) continue;
        // The default symbol and the epsilon of this band are not matched against other members'
        // defaults; only transitions with exactly this vector are merged.
        if (x == d_ || (e_ != MV_NONE && x == e_)) {
          collect_exact(o, t, V);
          failed_ = !emit(m, V);
          continue;
        }
        // Default transitions of the members without an x-transition.
        for (size_t k = 0; k < ms_.size() && !failed_; ++k) {
          if (!ms_[k].has_default || has_x(k, x)) continue;
          for (size_t g = 0; g < ms_[k].size() && !failed_; ++g) {
            if (lab(k, g)[z_] != d_) continue;
            if (!instantiate(lab(k, g), V, x, N.data())) continue;
            // Another default already produced this vector and collected what matched it; emitting
            // it again would give the state two transitions with equal labels.
            if (target_has(N.data())) continue;
            collect(ms_[k].arrivals[g]);
            for (size_t g2 = g + 1; g2 < ms_[k].size(); ++g2)
              if (lab(k, g2)[z_] == d_ && default_matches(lab(k, g2), N.data(), x))
                collect(ms_[k].arrivals[g2]);
            for (size_t k2 = k + 1; k2 < ms_.size(); ++k2) {
              if (!ms_[k2].has_default || has_x(k2, x)) continue;
              for (size_t g2 = 0; g2 < ms_[k2].size(); ++g2)
                if (lab(k2, g2)[z_] == d_ && default_matches(lab(k2, g2), N.data(), x))
                  collect(ms_[k2].arrivals[g2]);
            }
            // Explicit transitions with the same vector must join this subset now, because the
            // loop further down skips any vector already emitted.
            collect_exact(o, t, N.data());
            failed_ = !emit(m, N.data());
          }
        }
        // The explicit x-transitions of o from t on, then of the later members.
        for (size_t k = o; k < ms_.size() && !failed_; ++k) {
          for (size_t j = k == o ? t : 0; j < ms_[k].size() && !failed_; ++j) {
            const uint32_t* W = lab(k, j);
            if (W[z_] != x || target_has(W)) continue;
            collect_exact(k, j, W);
            failed_ = !emit(m, W);
          }
        }
      }
    }
    if (trace) trace_state(m);
    // Subset 1 is then the trash state alone. It is added without type or transitions, and setting
    // m to 1 lets the loop continue with subset 2, which keeps state numbers and subset numbers in
    // step.
    if (m == 0 && trash_subset == 1) {
      target_->addState(target_);
      m = 1;
    }
  }
  if (trace) p_diag("%s", "** END OF FUNCTION **\n");
  // The work objects are emptied so that the caller can use them for the next run.
  clear_hash_long(defaults_);
  clear_hash_lset(subsets_);
}

void det_default_dispatch(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                          u32_matrix* collector, d_int* current, hash_long* defaults,
                          plmr* list_pool, bool ascii) {
  fso_props* sp = source->props(source);
  if (sp->default_band == MV_NONE) {
    det_simple_fsobject_buff(target, source, pool, subsets, collector, current, 0);
    return;
  }
  if (source->nb_states == 0) return;  // nothing to determinize; target untouched
  alph_o* a = source->getAlph(source, sp->default_band);
  // A character alphabet on the default band selects the ascii form, which has its own trace
  // switch and reports clashing types as a warning.
  ascii = a != nullptr && tag_alph_o(a) == ALPH_TAG_CHAR;
  if (sp->has_epsilon != FSO_NO) {
    const uint32_t n = source->spaceDim(source);
    // The flag may be set or unknown although no epsilon transition exists. Looking first leaves
    // such a source and its properties unchanged.
    if (holds_epsilon(source, sp, n)) remove_epsilon_default_fso(source, pool, defaults);
  }
  if (pool != nullptr) reset_plmr(pool);
  if (list_pool != nullptr) reset_plmr(list_pool);
  default_det(target, source, subsets, collector, current, defaults, ascii).run();
  if (pool != nullptr) reset_plmr(pool);
  if (list_pool != nullptr) reset_plmr(list_pool);
}

}  // namespace

void det_default_fsobject_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool, hash_lset* subsets,
                               u32_matrix* collector, d_int* current, hash_long* defaults,
                               plmr* list_pool) {
  det_default_dispatch(target, source, pool, subsets, collector, current, defaults, list_pool,
                       false);
}

void det_default_ascii_fsobject_buff(FSOBJECT* target, FSOBJECT* source, plmr* pool,
                                     hash_lset* subsets, u32_matrix* collector, d_int* current,
                                     hash_long* defaults, plmr* list_pool) {
  det_default_dispatch(target, source, pool, subsets, collector, current, defaults, list_pool,
                       true);
}

void set_trace_det_default_fso(int flag) { g_trace_default = flag; }
void set_trace_det_default_ascii_fso(int flag) { g_trace_default_ascii = flag; }

// Writes the type, then the labels and arrival of each transition in list order, then MV_END. out
// must have room for 2 + count * (n + 1) words: a state with two transitions on one band needs 6.
void state_signature_fso(uint32_t* out, FSOBJECT* fso, uint32_t state) {
  const uint32_t n = fso->spaceDim(fso);
  uint32_t w = 0;
  out[w++] = fso->stateType(fso, state);
  fso_trans_guard t(fso);
  for (fso_trans_buf* b = fso->firstTransX(fso, t.get(), state); b != nullptr;
       b = fso->nextTransX(fso, b)) {
    fso->labelsX(fso, out + w, b);
    w += n;
    out[w++] = fso->arrStateX(fso, b);
  }
  out[w] = MV_END;
}

// Returns 0 and the two state numbers at the first state whose type and transition list repeat
// those of an earlier one, else 1 with both outputs MV_NONE. Arrivals are compared by number and
// transitions in list order, so states that are equivalent only in some other way are not
// reported.
int check_min_fsobject(uint32_t* state, uint32_t* earlier, FSOBJECT* fso) {
  *state = MV_NONE;
  *earlier = MV_NONE;
  const uint32_t n = fso->spaceDim(fso);
  std::map<std::vector<uint32_t>, uint32_t> seen;
  std::vector<uint32_t> sig;
  fso_trans_guard t(fso);
  for (uint32_t i = 0; i < fso->nb_states; ++i) {
    size_t count = 0;
    for (fso_trans_buf* b = fso->firstTransX(fso, t.get(), i); b != nullptr;
         b = fso->nextTransX(fso, b))
      ++count;
    sig.assign(2 + count * (n + 1), 0);
    state_signature_fso(sig.data(), fso, i);
    // The map keeps a copy of the signature with the first state that had it, so sig can be reused
    // and a repeat yields the lowest such state number.
    auto [it, fresh] = seen.emplace(sig, i);
    if (!fresh) {
      *state = i;
      *earlier = it->second;
      return 0;
    }
  }
  return 1;
}
