#include "mvfs/fso_union.h"

#include <memory>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvdt/pair_lset.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_create.h"
#include "mvfs/fso_default_union.h"
#include "mvfs/fso_file.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_work.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

using d_string_own = std::unique_ptr<d_string, free_fn<free_d_string>>;
using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;

constexpr uint32_t ANCHOR_SYMBOL = 2;
constexpr uint32_t ABSENT = MV_END;

bool is_relabelling_alph(const alph_o* a) {
  return a->tag == ALPH_TAG_STRING_DIC || a->tag == ALPH_TAG_TOKEN_SEQ;
}

// Translates one symbol id from alphabet c to alphabet x through its text.
uint32_t translate(alph_o* c, alph_o* x, d_string* text, uint32_t id) {
  string_of_id_alph_o(c, text, id);
  return find_or_add_alph_o(x, text->buf);
}

// Anchor loops: `self` gets loops on the anchor symbol where `other` is
// anchored. Labels on bands other than 0 are the band's epsilon symbol (the
// anchor symbol when the band has none).
void add_anchor_loops(FSOBJECT* self, const fso_props* other) {
  fso_props* p = self->props(self);
  if (p->extra_anchor != 0 || (other->start_anchor == 0 && other->end_anchor == 0)) return;
  const uint32_t n = self->spaceDim(self);
  std::vector<uint32_t> loop(n);
  loop[0] = ANCHOR_SYMBOL;
  for (uint32_t b = 1; b < n; ++b)
    loop[b] = b < p->nb_bands && p->epsilon[b] != MV_NONE ? p->epsilon[b] : ANCHOR_SYMBOL;
  if (other->start_anchor != 0) self->addTrans(self, 0, loop.data(), 0);
  if (other->end_anchor != 0) {
    for (uint32_t s = 0; s < self->nb_states; ++s)
      if (self->stateType(self, s) != 0) self->addTrans(self, s, loop.data(), s);
  }
  if (self->sortTrans != nullptr) self->sortTrans(self);
  p->extra_anchor = 1;
}

}  // namespace

void add_anchor_loops_fso(FSOBJECT* self, const fso_props* other) { add_anchor_loops(self, other); }

namespace {

uint8_t both_yes(uint8_t x, uint8_t y) {
  return x == FSO_YES && y == FSO_YES ? FSO_YES : FSO_UNKNOWN;
}

// Copies every state with its type and transitions; arrivals and sources
// shifted as merge_start_fso needs.
void copy_states_shifted(FSOBJECT* target, FSOBJECT* src, uint32_t shift, bool merge_start) {
  const uint32_t n = src->spaceDim(src);
  std::vector<uint32_t> labels(n);
  fso_trans_guard t(src);
  auto map = [&](uint32_t s) { return merge_start ? (s == 0 ? 0 : shift + s - 1) : s; };
  for (uint32_t s = 0; s < src->nb_states; ++s) {
    uint32_t to = map(s);
    if (!merge_start || s != 0) target->addState(target);
    uint32_t type = src->stateType(src, s);
    if (type != 0) target->setStateType(target, to, type);
    for (fso_trans_buf* b = src->firstTransX(src, t.get(), s); b != nullptr;
         b = src->nextTransX(src, b)) {
      src->labelsX(src, labels.data(), b);
      target->addTrans(target, to, labels.data(), map(src->arrStateX(src, b)));
    }
  }
}

using join_fn = void (*)(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs);

void unify_join(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs) {
  unify_into_fso(target, a, b, pairs);
}
void merge_join(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b, pair_lset*) {
  merge_start_fso(target, a, b);
}

FSOBJECT* join_file(FSOBJECT* fso, FILE* file, join_fn join) {
  const uint32_t n = fso->spaceDim(fso);
  std::vector<alph_o*> alphs(n);
  for (uint32_t b = 0; b < n; ++b) alphs[b] = fso->getAlph(fso, b);
  fso_own w1(new_fso_of_alphabets(n, alphs.data(), 1));
  fso_own w2(new_fso_of_alphabets(n, alphs.data(), 1));
  pair_lset_own pairs(new_pair_lset(4 * fso->nb_states));
  if (w1 == nullptr || w2 == nullptr || pairs == nullptr) return fso;
  FSOBJECT* running = fso;
  FSOBJECT* spare = w1.get();
  // Each pass reads one header pair; the first read that fails (the end of
  // the data) ends the loop, and every pass consumes at least the pair.
  for (;;) {
    stream_reader r = make_stream_reader(file);
    uint32_t first = 0;
    uint32_t tag = 0;
    if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &tag) || tag != FSO_CONTAINER_TAG) break;
    fso_own object(read_fsobject(file));
    if (object == nullptr) break;
    unify_alphabets_fso(object.get(), running);
    spare->clear(spare);
    join(spare, running, object.get(), pairs.get());
    FSOBJECT* previous = running;
    running = spare;
    spare = previous == fso ? w2.get() : previous;
  }
  if (running == fso) return fso;
  // Hand the running result to the caller; the other work object goes.
  if (running == w1.get()) return w1.release();
  return w2.release();
}

}  // namespace

int compare_labels_fso(const uint32_t* a, const uint32_t* b, uint32_t n) {
  for (uint32_t k = 0; k < n; ++k) {
    if (a[k] > b[k]) return 1;
    if (a[k] < b[k]) return -1;
  }
  return 0;
}

int same_alphabet_fso(FSOBJECT* fso, alph_o* x, uint32_t band) {
  alph_o* c = fso->getAlph(fso, band);
  if (c == x || (c != nullptr && (c->source == x || x->source == c))) return 1;
  if (!is_relabelling_alph(x)) return 1;
  if (c == nullptr || !is_relabelling_alph(c)) return 0;
  if (c->owner == 0) ref_take(c->refcount);
  d_string_own text(new_d_string(64));
  if (text == nullptr) {
    release_alph_o(c, 0);
    return 0;
  }
  const uint32_t n = fso->spaceDim(fso);
  if (fso->chgLabelX != nullptr) {
    fso_trans_guard t(fso);
    for (uint32_t s = 0; s < fso->nb_states; ++s)
      for (fso_trans_buf* b = fso->firstTransX(fso, t.get(), s); b != nullptr;
           b = fso->nextTransX(fso, b))
        fso->chgLabelX(fso, b, band, translate(c, x, text.get(), fso->labelX(fso, b, band)));
  } else if (fso->chgLabel != nullptr && fso->firstTrans != nullptr) {
    for (uint32_t s = 0; s < fso->nb_states; ++s)
      for (fso_handle h = FSO_firstTrans(fso, s, __FILE__, __LINE__); h != 0;
           h = FSO_nextTrans(fso, h, __FILE__, __LINE__))
        fso->chgLabel(fso, h, translate(c, x, text.get(), fso->label(fso, h, band)), band);
  }
  (void)n;
  fso->setAlph(fso, band, x);
  fso_props* p = fso->props(fso);
  if (band < p->nb_bands) {
    if (p->epsilon[band] != MV_NONE)
      p->epsilon[band] = translate(c, x, text.get(), p->epsilon[band]);
    if (p->defaults[band] != MV_NONE)
      p->defaults[band] = translate(c, x, text.get(), p->defaults[band]);
  }
  release_alph_o(c, 0);
  if (fso->sortTrans != nullptr) fso->sortTrans(fso);
  return 1;
}

int unify_alphabets_fso(FSOBJECT* a, FSOBJECT* b) {
  const uint32_t n = a->spaceDim(a);
  for (uint32_t i = 0; i < n; ++i)
    if (!same_alphabet_fso(a, b->getAlph(b, i), i)) return 0;
  return 1;
}

void unify_into_fso(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b, pair_lset* pairs) {
  target->clear(target);
  fso_props* pa = a->props(a);
  fso_props* pb = b->props(b);
  if (pa->default_band != MV_NONE || pb->default_band != MV_NONE) {
    unify_into_default_fso(target, a, b, pairs);
    return;
  }
  add_anchor_loops(a, pb);
  add_anchor_loops(b, pa);

  const uint32_t n = a->spaceDim(a);
  std::vector<uint32_t> la(n), lb(n);
  fso_trans_guard ta(a);
  fso_trans_guard tb(b);
  clear_pair_lset(pairs);
  if (find_or_add_pair_lset(pairs, 0, 0) == MV_NONE) return;
  for (uint32_t j = 0; j < pairs->count; ++j) {
    target->addState(target);
    uint32_t p, q;
    get_pair_lset(&p, &q, j, pairs);
    uint32_t type = p != ABSENT ? a->stateType(a, p) : 0;
    if (type == 0 && q != ABSENT) type = b->stateType(b, q);
    if (type != 0) target->setStateType(target, j, type);

    fso_trans_buf* x = p != ABSENT ? a->firstTransX(a, ta.get(), p) : nullptr;
    fso_trans_buf* y = q != ABSENT ? b->firstTransX(b, tb.get(), q) : nullptr;
    if (x != nullptr) a->labelsX(a, la.data(), x);
    if (y != nullptr) b->labelsX(b, lb.data(), y);
    while (x != nullptr || y != nullptr) {
      int c = x == nullptr ? 1 : y == nullptr ? -1 : compare_labels_fso(la.data(), lb.data(), n);
      uint32_t to;
      const uint32_t* labels;
      if (c < 0) {
        to = find_or_add_pair_lset(pairs, a->arrStateX(a, x), ABSENT);
        labels = la.data();
      } else if (c > 0) {
        to = find_or_add_pair_lset(pairs, ABSENT, b->arrStateX(b, y));
        labels = lb.data();
      } else {
        to = find_or_add_pair_lset(pairs, a->arrStateX(a, x), b->arrStateX(b, y));
        labels = la.data();
      }
      if (to == MV_NONE) return;
      target->addTrans(target, j, labels, to);
      if (c <= 0 && (x = a->nextTransX(a, x)) != nullptr) a->labelsX(a, la.data(), x);
      if (c >= 0 && (y = b->nextTransX(b, y)) != nullptr) b->labelsX(b, lb.data(), y);
    }
  }
  clear_pair_lset(pairs);

  fso_props* pt = target->props(target);
  copy_fso_props(pt, pa);
  pt->deterministic = both_yes(pa->deterministic, pb->deterministic);
  for (uint32_t k = 0; k < pt->nb_bands; ++k)
    pt->subsequential[k] = n == 1 ? pt->deterministic : FSO_UNKNOWN;
  pt->tree = both_yes(pa->tree, pb->tree);
  pt->acyclic = both_yes(pa->acyclic, pb->acyclic);
  pt->start_anchor = pa->start_anchor != 0 || pb->start_anchor != 0;
  pt->end_anchor = pa->end_anchor != 0 || pb->end_anchor != 0;
  pt->extra_anchor = pa->extra_anchor != 0 || pb->extra_anchor != 0;
}

FSOBJECT* unify_fso(FSOBJECT* a, FSOBJECT* b) {
  if (!unify_alphabets_fso(a, b)) {
    P_THROWF(MV_ERROR, "The alphabets of the objects to be unified are incompatible");
    return nullptr;
  }
  const uint32_t n = a->spaceDim(a);
  std::vector<alph_o*> alphs(n);
  for (uint32_t k = 0; k < n; ++k) alphs[k] = a->getAlph(a, k);
  fso_own result(new_fso_of_alphabets(n, alphs.data(), 1));
  if (result == nullptr) return nullptr;
  pair_lset_own pairs(new_pair_lset(2 * (a->nb_states + b->nb_states)));
  if (pairs == nullptr) return nullptr;
  unify_into_fso(result.get(), a, b, pairs.get());
  return result.release();
}

FSOBJECT* unify_file_fso(FSOBJECT* fso, FILE* file) { return join_file(fso, file, unify_join); }

FSOBJECT* merge_start_file_fso(FSOBJECT* fso, FILE* file) {
  return join_file(fso, file, merge_join);
}

void unify_files_fso(const char* out, const char* in1, const char* in2) {
  fso_own a(load_fsobject(in1));
  if (a == nullptr) return;
  fso_own b(load_fsobject(in2));
  if (b == nullptr) return;
  fso_own u(unify_fso(a.get(), b.get()));
  if (u == nullptr) return;
  // The stream carries file cookies: it is closed through the checked close
  // path, which retires them.
  checked_save save(out);
  if (save.stream() == nullptr) {
    P_THROWF(MV_ERROR, "I can't open %s in write mode.", out);
    return;
  }
  const int written = write_fso(save.stream(), u.get());
  if (!save.commit() || !written) P_THROWF(MV_ERROR, "I can't write %s.", out);
}

void merge_start_fso(FSOBJECT* target, FSOBJECT* a, FSOBJECT* b) {
  target->clear(target);
  const uint32_t n = a->nb_states;
  copy_states_shifted(target, a, 0, false);
  if (n == 0) target->addState(target);
  copy_states_shifted(target, b, n == 0 ? 1 : n, true);
}

void merge_into_trie_fso(FSOBJECT* target, FSOBJECT* source) {
  if (source->nb_states == 0) return;
  if (target->nb_states == 0) target->addState(target);
  const uint32_t n = source->spaceDim(source);
  std::vector<uint32_t> ls(n), lt(n);
  fso_trans_guard ts(source);
  fso_trans_guard tt(target);
  std::vector<uint32_t> src_stack{0}, dst_stack{0};
  while (!src_stack.empty()) {
    uint32_t s = src_stack.back();
    uint32_t d = dst_stack.back();
    src_stack.pop_back();
    dst_stack.pop_back();
    uint32_t type = source->stateType(source, s);
    if (type != 0) target->setStateType(target, d, type);
    for (fso_trans_buf* b = source->firstTransX(source, ts.get(), s); b != nullptr;
         b = source->nextTransX(source, b)) {
      source->labelsX(source, ls.data(), b);
      uint32_t next = MV_NONE;
      for (fso_trans_buf* c = target->firstTransX(target, tt.get(), d); c != nullptr;
           c = target->nextTransX(target, c)) {
        target->labelsX(target, lt.data(), c);
        if (same_labels_fso(ls.data(), lt.data(), n)) {
          next = target->arrStateX(target, c);
          break;
        }
      }
      if (next == MV_NONE) {
        next = target->nb_states;
        target->addState(target);
        target->addTrans(target, d, ls.data(), next);
      }
      src_stack.push_back(source->arrStateX(source, b));
      dst_stack.push_back(next);
    }
  }
}

int check_sorted_trans_fso(FSOBJECT* fso, uint32_t* state) {
  const uint32_t n = fso->spaceDim(fso);
  std::vector<uint32_t> prev(n), cur(n);
  fso_trans_guard t(fso);
  for (uint32_t s = 0; s < fso->nb_states; ++s) {
    fso_trans_buf* b = fso->firstTransX(fso, t.get(), s);
    if (b == nullptr) continue;
    fso->labelsX(fso, prev.data(), b);
    while ((b = fso->nextTransX(fso, b)) != nullptr) {
      fso->labelsX(fso, cur.data(), b);
      if (compare_labels_fso(prev.data(), cur.data(), n) > 0) {
        if (state != nullptr) *state = s;
        return 0;
      }
      prev.swap(cur);
    }
  }
  return 1;
}
