#include "mvfs/fso_sequ.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/hash_lset.h"
#include "mvdt/u32_matrix.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

bool has_weight_ops(const alph_o* a) {
  return a != nullptr && a->getEpsilon != nullptr && a->times != nullptr && a->plus != nullptr &&
         a->divide != nullptr;
}

bool band_ok(FSOBJECT* fso, uint32_t band) {
  const uint32_t n = fso->spaceDim(fso);
  if (band < n) return true;
  P_THROWF(MV_ERROR, "Argument for band is %u, but <fso> only has %u bands (dimensions)\n", band,
           n);
  return false;
}

bool refuse_output_band(uint32_t b) {
  P_THROWF(MV_ERROR, "Band %u cannot be an output band: its alphabet has no weight operations\n",
           b);
  return false;
}

// The work of one construction: the caller's work objects or the call's own,
// the five small arrays from the pool, and the transition buffers.
class sequ_run {
 public:
  sequ_run(FSOBJECT* dest, FSOBJECT* src, uint32_t band, bool with_default, const char* name)
      : dest_(dest), src_(src), band_(band), with_default_(with_default), name_(name) {}

  // Sets everything up and runs the construction. The return of the entry
  // points.
  int run(hash_lset* subsets, d_int* subset, plmr* pool, u32_matrix* heap);

 private:
  // Calls f(tuple index, transition buffer) for every transition of the
  // tuple's state labelled x on the input band, from the buffer's position
  // when `from` is given (the transition under it first), else from the
  // state's first such transition. Returns the number visited.
  template <typename F>
  uint32_t each_labelled(uint32_t k, uint32_t x, const fso_trans_buf* from, F&& f);
  // Contributions of tuple k2 to the label x (met at tuple k): its x
  // transitions; in the default construction, when it has none, x is not
  // d and the tuple is marked, its d transitions.
  template <typename F>
  void contribute(uint32_t k2, uint32_t x, F&& f);
  void extend(uint32_t k2, fso_trans_buf* t);
  bool push_arrival(uint32_t k2, fso_trans_buf* t);
  bool expand(uint32_t i);

  FSOBJECT* dest_;
  FSOBJECT* src_;
  uint32_t band_;
  bool with_default_;
  const char* name_;
  uint32_t n_ = 0;
  uint32_t nout_ = 0;
  uint32_t d_ = MV_NONE;  // default symbol of the input band

  hash_lset* table_ = nullptr;
  d_int* canon_ = nullptr;
  u32_matrix* heap_ = nullptr;
  // Five small arrays from the pool.
  uint32_t* common_ = nullptr;      // per output band: common part (set_ tells when set)
  uint32_t* tuple_ = nullptr;       // n words
  uint32_t* eps_ = nullptr;         // per output band: neutral value
  alph_o** alph_ = nullptr;         // per output band: weight algebra (dest's alphabet)
  uint32_t* counts_ = nullptr;      // per output band: final outputs counted on a state
  std::vector<uint32_t> out_band_;  // output band numbers, ascending
  std::vector<uint8_t> is_int_;     // per output band: INT alphabet
  std::vector<uint8_t> set_;        // per output band: common part set
  std::vector<uint32_t> cur_;       // the subset being expanded
  std::vector<uint8_t> marked_;     // per tuple: has a d transition
  std::vector<uint32_t> labels_;    // n labels of a transition
  std::vector<uint32_t> new_labels_;
  fso_trans_buf* walk_ = nullptr;   // outer walk over src
  fso_trans_buf* inner_ = nullptr;  // walks by label over src
  fso_trans_buf* probe_ = nullptr;  // dest lookups
  bool bad_mark_ = false;
};

template <typename F>
uint32_t sequ_run::each_labelled(uint32_t k, uint32_t x, const fso_trans_buf* from, F&& f) {
  fso_trans_buf* t;
  if (from != nullptr) {
    std::memcpy(inner_, from, src_->sizeTransX(src_));
    t = inner_;
  } else {
    t = src_->firstTransLetX(src_, inner_, cur_[k * n_], x, band_);
  }
  uint32_t visited = 0;
  for (; t != nullptr; t = src_->nextTransLetX(src_, t, x, band_)) {
    f(k, t);
    ++visited;
  }
  return visited;
}

template <typename F>
void sequ_run::contribute(uint32_t k2, uint32_t x, F&& f) {
  const uint32_t seen = each_labelled(k2, x, nullptr, f);
  if (seen == 0 && with_default_ && x != d_ && marked_[k2]) each_labelled(k2, d_, nullptr, f);
}

// c(j) = times(residual, label) when unset, else plus(c(j), times(...)).
void sequ_run::extend(uint32_t k2, fso_trans_buf* t) {
  src_->labelsX(src_, labels_.data(), t);
  for (uint32_t j = 0; j < nout_; ++j) {
    alph_o* a = alph_[j];
    const uint32_t w = a->times(a, cur_[k2 * n_ + 1 + j], labels_[out_band_[j]]);
    common_[j] = set_[j] ? a->plus(a, common_[j], w) : w;
    set_[j] = 1;
  }
}

// Pushes (arrival, divide(c(j), times(residual, label))...) on the heap.
bool sequ_run::push_arrival(uint32_t k2, fso_trans_buf* t) {
  src_->labelsX(src_, labels_.data(), t);
  tuple_[0] = src_->arrStateX(src_, t);
  for (uint32_t j = 0; j < nout_; ++j) {
    alph_o* a = alph_[j];
    const uint32_t w = a->times(a, cur_[k2 * n_ + 1 + j], labels_[out_band_[j]]);
    tuple_[1 + j] = a->divide(a, common_[j], w);
    if (tuple_[1 + j] == MV_END) bad_mark_ = true;
  }
  return append_u32_matrix(heap_, tuple_) != 0;
}

// Expands subset i into result state i. False when the construction must
// stop (memory, or a residual the table cannot hold).
bool sequ_run::expand(uint32_t i) {
  // A copy: the table's own storage moves when subsets are added.
  const uint32_t* seq = sequence_of_id_hash_lset(table_, i);
  if (seq == nullptr) return false;
  cur_.clear();
  for (const uint32_t* p = seq; *p != MV_END; ++p) cur_.push_back(*p);
  const uint32_t m = static_cast<uint32_t>(cur_.size() / n_);
  dest_->addState(dest_);
  fso_props* dp = dest_->props(dest_);

  // Final outputs.
  bool had_final = false;
  for (uint32_t j = 0; j < nout_; ++j) counts_[j] = 0;
  for (uint32_t k = 0; k < m; ++k) {
    const uint32_t t = src_->stateType(src_, cur_[k * n_]);
    if (t == 0) continue;
    had_final = true;
    dest_->setStateType(dest_, i, t);
    for (uint32_t j = 0; j < nout_; ++j) {
      const uint32_t r = cur_[k * n_ + 1 + j];
      if (r != eps_[j] || is_int_[j]) {
        dest_->addRho(dest_, i, out_band_[j], r);
        ++counts_[j];
      }
    }
  }
  if (had_final)
    for (uint32_t j = 0; j < nout_; ++j) {
      const uint32_t b = out_band_[j];
      if (b < dp->nb_bands && counts_[j] > dp->band_p[b]) dp->band_p[b] = counts_[j];
    }

  // Marks of the default construction.
  marked_.assign(m, 0);
  if (with_default_)
    for (uint32_t k = 0; k < m; ++k)
      marked_[k] = src_->firstTransLetX(src_, inner_, cur_[k * n_], d_, band_) != nullptr;

  // Transitions.
  const auto extend_fn = [this](uint32_t k2, fso_trans_buf* t) { extend(k2, t); };
  bool pushed = true;
  const auto push_fn = [this, &pushed](uint32_t k2, fso_trans_buf* t) {
    if (!push_arrival(k2, t)) pushed = false;
  };
  for (uint32_t k = 0; k < m; ++k) {
    for (fso_trans_buf* t = src_->firstTransX(src_, walk_, cur_[k * n_]); t != nullptr;
         t = src_->nextTransX(src_, t)) {
      const uint32_t x = src_->labelX(src_, t, band_);
      if (dest_->firstTransLetX(dest_, probe_, i, x, band_) != nullptr) continue;
      // Common parts.
      std::fill(set_.begin(), set_.end(), 0);
      each_labelled(k, x, t, extend_fn);
      for (uint32_t k2 = k + 1; k2 < m; ++k2) contribute(k2, x, extend_fn);
      if (with_default_ && x != d_)
        for (uint32_t k2 = 0; k2 < k; ++k2)
          if (marked_[k2]) each_labelled(k2, d_, nullptr, extend_fn);
      // Arrival subset.
      if (with_default_) {
        for (uint32_t k2 = 0; k2 < m; ++k2) contribute(k2, x, push_fn);
      } else {
        each_labelled(k, x, t, push_fn);
        for (uint32_t k2 = k + 1; k2 < m; ++k2) each_labelled(k2, x, nullptr, push_fn);
      }
      if (!pushed) {
        clear_u32_matrix(heap_);
        return false;
      }
      if (bad_mark_) {
        clear_u32_matrix(heap_);
        P_THROWF(MV_ERROR, "A delayed output equals the end mark %u\n", MV_END);
        return false;
      }
      if (lookup_u32_matrix(canon_, heap_) == MV_NONE) {
        clear_u32_matrix(heap_);
        return false;
      }
      const uint32_t id = find_hash_lset(table_, reinterpret_cast<const uint32_t*>(canon_->data));
      if (id == MV_NONE) return false;
      new_labels_[band_] = x;
      for (uint32_t j = 0; j < nout_; ++j) new_labels_[out_band_[j]] = common_[j];
      dest_->addTrans(dest_, i, new_labels_.data(), id);
    }
  }
  return true;
}

int sequ_run::run(hash_lset* subsets, d_int* subset, plmr* pool, u32_matrix* heap) {
  n_ = src_->spaceDim(src_);
  nout_ = n_ - 1;
  fso_props* sp = src_->props(src_);
  if (with_default_ && band_ < sp->nb_bands) d_ = sp->defaults[band_];

  // 1. Clear dest, give it the source's properties, zero its band_p.
  dest_->clear(dest_);
  fso_props* dp = dest_->props(dest_);
  copy_fso_props(dp, sp);
  for (uint32_t b = 0; b < dp->nb_bands; ++b) dp->band_p[b] = 0;

  // Work objects.
  const uint32_t nb = src_->nb_states;
  hash_lset_own own_table;
  if (subsets == nullptr) {
    own_table.reset(new_hash_lset(std::max(nb, 1u), 10 * std::max(nb, 1u)));
    subsets = own_table.get();
    if (subsets == nullptr) return 0;
  } else {
    clear_hash_lset(subsets);
  }
  d_int_own own_canon;
  if (subset == nullptr) {
    own_canon.reset(new_d_int(n_ + 1000));
    subset = own_canon.get();
    if (subset == nullptr) return 0;
  }
  plmr_own own_pool;
  if (pool == nullptr) {
    own_pool.reset(new_plmr(40 * n_));
    pool = own_pool.get();
    if (pool == nullptr) return 0;
  }
  u32_matrix_own own_heap;
  if (heap != nullptr && heap->width != n_) {
    p_throwf_at(MV_ERROR, __FILE__, __LINE__, name_,
                "The buffer <lh> should be of dimension %u (not %u)\n", n_, heap->width);
    // Going on with rows of the wrong width would read and write past the
    // tuples: a heap of the right width takes its place.
    heap = nullptr;
  }
  if (heap == nullptr) {
    own_heap.reset(new_u32_matrix(1000, n_));
    heap = own_heap.get();
    if (heap == nullptr) return 0;
  }
  table_ = subsets;
  canon_ = subset;
  heap_ = heap;
  struct pool_reset {
    plmr* p;
    ~pool_reset() { reset_plmr(p); }
  } reset_at_end{pool};

  const uint32_t words = std::max(nout_, 1u);
  common_ = static_cast<uint32_t*>(plmr_alloc(pool, 4 * words));
  tuple_ = static_cast<uint32_t*>(plmr_alloc(pool, 4 * n_));
  eps_ = static_cast<uint32_t*>(plmr_alloc(pool, 4 * words));
  alph_ = static_cast<alph_o**>(plmr_alloc(pool, 8 * words));
  counts_ = static_cast<uint32_t*>(plmr_alloc(pool, 4 * words));
  if (common_ == nullptr || tuple_ == nullptr || eps_ == nullptr || alph_ == nullptr ||
      counts_ == nullptr)
    return 0;

  // 2. The output bands' algebras and neutral values, from dest.
  for (uint32_t b = 0; b < n_; ++b)
    if (b != band_) out_band_.push_back(b);
  is_int_.assign(nout_, 0);
  set_.assign(nout_, 0);
  labels_.assign(n_ + 1, 0);
  new_labels_.assign(n_ + 1, 0);
  for (uint32_t j = 0; j < nout_; ++j) {
    alph_o* a = dest_->getAlph(dest_, out_band_[j]);
    if (!has_weight_ops(a)) {
      refuse_output_band(out_band_[j]);
      return 0;
    }
    alph_[j] = a;
    eps_[j] = a->getEpsilon(a);
    is_int_[j] = a->tag == ALPH_TAG_INT;
  }
  if (nb == 0) return 0;

  fso_trans_guard walk(src_), inner(src_), probe(dest_);
  if (walk.get() == nullptr || inner.get() == nullptr || probe.get() == nullptr) return 0;
  walk_ = walk.get();
  inner_ = inner.get();
  probe_ = probe.get();

  // 3. The initial subset.
  tuple_[0] = 0;
  for (uint32_t j = 0; j < nout_; ++j) tuple_[1 + j] = eps_[j];
  if (!append_u32_matrix(heap_, tuple_) || lookup_u32_matrix(canon_, heap_) == MV_NONE) {
    clear_u32_matrix(heap_);
    return 0;
  }
  if (find_hash_lset(table_, reinterpret_cast<const uint32_t*>(canon_->data)) == MV_NONE) return 0;

  // 4. Subsets in id order; the table grows as the loop goes.
  uint32_t done = 0;
  for (uint32_t i = 0; i < table_->count; ++i) {
    if (!expand(i)) return 0;
    ++done;
  }

  // 5. Properties of the result.
  if (band_ < dp->nb_bands) dp->subsequential[band_] = FSO_YES;
  dp->deterministic = with_default_ ? FSO_NO : FSO_YES;
  dp->minimal = FSO_NO;
  return done > 0 ? 1 : 0;
}

int run_construction(FSOBJECT* dest, FSOBJECT* src, uint32_t band, hash_lset* subsets,
                     d_int* subset, plmr* pool, u32_matrix* heap, bool with_default) {
  if (!band_ok(src, band)) return 0;
  sequ_run r(dest, src, band, with_default,
             with_default ? "sequ_fso_default_buff" : "sequ_fso_buff");
  return r.run(subsets, subset, pool, heap);
}

bool declares_default(FSOBJECT* fso) {
  const fso_props* p = fso->props(fso);
  return p != nullptr && p->default_band != MV_NONE && p->default_band < p->nb_bands &&
         p->defaults[p->default_band] != MV_NONE;
}

}  // namespace

int sequ_fso_default_buff(FSOBJECT* dest, FSOBJECT* src, uint32_t band, hash_lset* subsets,
                          d_int* subset, plmr* pool, u32_matrix* heap) {
  return run_construction(dest, src, band, subsets, subset, pool, heap, true);
}

int sequ_fso_to_buff(FSOBJECT* dest, FSOBJECT* src, uint32_t band, hash_lset* subsets,
                     d_int* subset, plmr* pool, u32_matrix* heap) {
  return run_construction(dest, src, band, subsets, subset, pool, heap, declares_default(src));
}

FSOBJECT* sequ_fso_buff(FSOBJECT* fso, uint32_t band) {
  if (!band_ok(fso, band)) return nullptr;
  const uint32_t n = fso->spaceDim(fso);
  const fso_props* sp = fso->props(fso);
  // 1. The result's alphabets: the input band's own, each output band's
  // weight_alph after its setEpsilon received the source's epsilon symbol.
  std::vector<alph_o*> alphs(n, nullptr);
  // A band whose outputs accumulate in another alphabet (a byte band's
  // strings) hands out a new object; the result takes its own reference,
  // and whatever nobody took is released on the way out.
  struct fresh_alphabets {
    std::vector<alph_o*> list;
    ~fresh_alphabets() {
      for (alph_o* a : list)
        if (a->refcount == 0) release_alph_o(a, a->owner);
    }
  } fresh;
  for (uint32_t b = 0; b < n; ++b) {
    alph_o* a = fso->getAlph(fso, b);
    if (b == band) {
      alphs[b] = a;
      continue;
    }
    if (a == nullptr || a->weight_alph == nullptr) {
      refuse_output_band(b);
      return nullptr;
    }
    if (b < sp->nb_bands && sp->epsilon[b] != MV_NONE && a->setEpsilon != nullptr)
      a->setEpsilon(a, sp->epsilon[b]);
    alphs[b] = a->weight_alph(a);
    if (alphs[b] != nullptr && alphs[b] != a) fresh.list.push_back(alphs[b]);
    if (!has_weight_ops(alphs[b])) {
      refuse_output_band(b);
      return nullptr;
    }
  }
  // 2. The empty result, its output bands' epsilon entries the neutral values.
  fso_own result(new_fso_of_alphabets(n, alphs.data(), 1));
  if (result == nullptr) return nullptr;
  fso_props* rp = result->props(result.get());
  for (uint32_t b = 0; b < n && b < rp->nb_bands; ++b)
    if (b != band) {
      alph_o* a = result->getAlph(result.get(), b);
      if (a != nullptr && a->getEpsilon != nullptr) rp->epsilon[b] = a->getEpsilon(a);
    }
  // sequ_fso_to_buff hands a source with a default symbol on.
  if (!sequ_fso_to_buff(result.get(), fso, band, nullptr, nullptr, nullptr, nullptr))
    return nullptr;
  return result.release();
}

uint32_t log_sequential_fso(FILE* log, FSOBJECT* fso, uint32_t band) {
  fso_trans_guard walk(fso), other(fso);
  if (walk.get() == nullptr || other.get() == nullptr) return MV_NONE;
  const uint32_t nb = fso->nb_states;
  for (uint32_t s = 0; s < nb; ++s) {
    for (fso_trans_buf* t = fso->firstTransX(fso, walk.get(), s); t != nullptr;
         t = fso->nextTransX(fso, t)) {
      const uint32_t x = fso->labelX(fso, t, band);
      other.copy_from(walk.get());
      if (fso->nextTransLetX(fso, other.get(), x, band) == nullptr) continue;
      if (log != nullptr) {
        std::fprintf(log, "Transducer is NOT sequential on band %u;\n", band);
        alph_o* a = fso->getAlph != nullptr ? fso->getAlph(fso, band) : nullptr;
        d_string_own text(a != nullptr && a->string_of_id != nullptr ? new_d_string(16) : nullptr);
        if (text != nullptr) {
          a->string_of_id(a, text.get(), x);
          std::fprintf(log, "state %u has two transitions with \"%s\" as input.\n", s,
                       get_d_string(text.get()));
        } else {
          std::fprintf(log, "state %u has two transitions with \"%u\" as input.\n", s, x);
        }
      }
      return 1;
    }
  }
  if (log != nullptr) std::fprintf(log, "Transducer is sequential on band %u.\n", band);
  return MV_NONE;
}
