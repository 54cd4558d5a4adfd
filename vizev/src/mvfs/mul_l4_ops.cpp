// The generic finite-state algorithms applied to MUL_L4 automata through
// temporary wrappers.
#include <cstdio>

#include "mvfs/fso_apply_file.h"
#include "mvfs/fso_det_default.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_path_iter.h"
#include "mvfs/fso_query.h"
#include "mvfs/fso_sequ.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

// A wrapper whose surface is freed on scope exit; the automaton keeps its
// count.
struct temp_wrap {
  FSOBJECT* f;
  // Only a surface is made here. f is null when wrapping failed, so callers below test w.f before
  // passing it on.
  explicit temp_wrap(MUL_L4* m) : f(mul_l4_fso_wrap(m)) {}
  ~temp_wrap() {
    if (f != nullptr) free_fso_surface(&f);
  }
  temp_wrap(const temp_wrap&) = delete;
  temp_wrap& operator=(const temp_wrap&) = delete;
};

// The automaton of a MUL_L4 result object, which the caller then owns
// (count 0); the object is freed. Null (object freed) for another kind.
MUL_L4* take_automaton(FSOBJECT* f) {
  // The type is tested before the cast, since underlying points to a MUL_L4 only under this tag.
  if (f->type != MUL_L4_TAG || f->underlying == nullptr) {
    free_fso(f);
    return nullptr;
  }
  auto* m = static_cast<MUL_L4*>(f->underlying);
  // The extra count has to be taken before free_fso and dropped after it: without it the release
  // of the object could take the automaton along, and m would dangle.
  ref_take(m->refcount);  // survives its object
  free_fso(f);
  ref_drop(m->refcount);
  return m;
}

}  // namespace

fso_props* minimize_mul_l4(MUL_L4* m, int flag, plmr* table_pool, plmr* list_pool,
                           hash_lset* labels) {
  temp_wrap w(m);
  if (w.f == nullptr) return nullptr;
  return gmnm_fso(w.f, flag, table_pool, list_pool, labels);
}

int64_t print_paths_mul_l4(FILE* file, MUL_L4* m) {
  temp_wrap w(m);
  if (w.f == nullptr) return -1;
  return print_paths_fso(file, w.f);
}

MUL_L4* unify_mul_l4(MUL_L4* m1, MUL_L4* m2) {
  // Each operand gets its own surface, even when m1 and m2 are the same automaton. If only one
  // wrap succeeds, its destructor still frees it on the early return.
  temp_wrap w1(m1), w2(m2);
  if (w1.f == nullptr || w2.f == nullptr) return nullptr;
  FSOBJECT* u = unify_fso(w1.f, w2.f);
  // A null result covers both a failed union and a union object of another kind, which
  // take_automaton has then freed.
  return u != nullptr ? take_automaton(u) : nullptr;
}

void unify_into_mul_l4(MUL_L4* dest, MUL_L4* a, MUL_L4* b, pair_lset* pairs) {
  temp_wrap wd(dest), wa(a), wb(b);
  if (wd.f == nullptr || wa.f == nullptr || wb.f == nullptr) return;
  unify_into_fso(wd.f, wa.f, wb.f, pairs);
}

uint32_t isin_mul_l4(char* text, MUL_L4* m, char sep1, char sep2, uint32_t* labels) {
  temp_wrap w(m);
  if (w.f == nullptr) return MV_NONE;
  return isin_fso(text, w.f, sep1, sep2, labels);
}

void apply_mul_l4_to_lines(FILE* out, FILE* in, MUL_L4* m, uint32_t in_band, char separator,
                           int with_input) {
  temp_wrap w(m);
  if (w.f == nullptr) return;
  apply_trans_to_file_fso(out, in, w.f, in_band, separator, with_input);
}

int check_min_mul_l4(uint32_t* state, uint32_t* earlier, MUL_L4* m) {
  temp_wrap w(m);
  // Without a wrapper no check ran, so both outputs are set to MV_NONE rather than left with the
  // caller's old contents. Either pointer may be null on this path.
  if (w.f == nullptr) {
    if (state != nullptr) *state = MV_NONE;
    if (earlier != nullptr) *earlier = MV_NONE;
    return 0;
  }
  return check_min_fsobject(state, earlier, w.f);
}

MUL_L4* sequ_mul_l4(MUL_L4* m, uint32_t band) {
  temp_wrap w(m);
  if (w.f == nullptr) return nullptr;
  FSOBJECT* r = sequ_fso_buff(w.f, band);
  if (r == nullptr) return nullptr;
  // The kind is tested here although take_automaton tests it too, because that one returns null
  // without raising. The object is freed before the raise, so it is released even if P_THROWF does
  // not come back.
  if (r->type != MUL_L4_TAG) {
    free_fso(r);
    P_THROWF(MV_ERROR, "Error at line %d in mul_l4.c\n", 737);
    return nullptr;
  }
  return take_automaton(r);
}
