// Lazy union: a state is a pair (state of A or absent, state of B or
// absent); the transitions of a pair merge the operands' sorted lists.
#include <cstdio>
#include <cstring>
#include <vector>

#include "mvdt/alph_o.h"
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
#include "mvstd/d_string.h"
#include "mvstd/options.h"
#include "mvstd/os_util.h"

using namespace fso_lazy;

namespace {
constexpr const char* reset_names[3] = {"RESET_FULL_DUF", "RESET_BOUND_DUF", "RESET_NORESET_DUF"};
}  // namespace

// The pair number in pairs, the state number in the cache and the index into expanded are one
// value: pair_state adds to all three together, and the resets empty all three. Changing one alone
// breaks expand, which looks a cache state up as a pair.
struct dyn_union_fso : lazy_head {
  uint32_t bands = 0;
  held_fso a, b;
  pair_lset* pairs = nullptr;
  uint32_t same_alphabet = 1;
  std::vector<alph_o*> cache_alphs, b_alphs;  // per band, when labels are translated
  // Labels of the transitions under the merge: la from A, lb_raw as B numbers them, lb the same in
  // the cache's numbering, which is what may be compared with la.
  std::vector<uint32_t> la, lb, lb_raw;
  d_string* name = nullptr;

  static uint32_t band_count(dyn_union_fso* k) { return k->bands; }
  static void start(dyn_union_fso* k);
  static void expand(dyn_union_fso* k, uint32_t s);
  static void do_reset(dyn_union_fso* k);
  static void clear_kind(dyn_union_fso* k);
  static void release_kind(dyn_union_fso* k, int32_t owner) { release_dyn_union(k, owner); }
  static void destroy_kind(dyn_union_fso* k) { destroy_dyn_union(k); }
  static int write_body(FSOBJECT* f, FILE* fp);
  static int read_body(FSOBJECT* f, FILE* fp);
};

namespace {

// B's labels in the cache's alphabets.
void translate(dyn_union_fso* k) {
  if (k->same_alphabet) {
    k->lb = k->lb_raw;
    return;
  }
  for (uint32_t band = 0; band < k->bands; ++band) {
    alph_o* from = k->b_alphs[band];
    alph_o* to = k->cache_alphs[band];
    if (from == nullptr || to == nullptr || from == to || from->string_of_id == nullptr ||
        to->find_or_add == nullptr) {
      k->lb[band] = k->lb_raw[band];
      continue;
    }
    clear_d_string(k->name);
    // The text is the common ground of two alphabets that number symbols differently: label 4 of B
    // may come back as 9. find_or_add can enlarge the cache's alphabet when the text is unknown
    // there.
    from->string_of_id(from, k->name, k->lb_raw[band]);
    k->lb[band] = to->find_or_add(to, k->name->buf);
  }
}

// The cache state of pair (x, y), added with its type when new.
uint32_t pair_state(dyn_union_fso* k, uint32_t x, uint32_t y) {
  // A new pair gets the old count as its number. With 3 pairs stored, a known pair answers 0 to 2
  // and returns at once, a new one answers 3 and goes on to get its cache state.
  const uint32_t before = k->pairs->count;
  const uint32_t id = find_or_add_pair_lset(k->pairs, x, y);
  if (id == FSO_NONE || id != before) return id;
  FSOBJECT* c = k->cache;
  FSOBJECT* A = k->a.fso;
  FSOBJECT* B = k->b.fso;
  const uint32_t n = c->nb_states;
  c->addState(c);
  // A's type wins, and B's is used when A is absent or has type 0 there: types 3 and 5 give 3,
  // types 0 and 5 give 5.
  uint32_t type = x != FSO_END ? A->stateType(A, x) : 0;
  if (type == 0 && y != FSO_END) type = B->stateType(B, y);
  if (type != 0) c->setStateType(c, n, type);
  k->expanded.push_back(0);
  return id;
}

}  // namespace

void dyn_union_fso::start(dyn_union_fso* k) {
  // Stored pairs mean that the start was made already, so a repeated call leaves the cache alone.
  // After do_reset the count is 0 and the start pair is built again.
  if (k->pairs->count != 0 || k->a.fso == nullptr || k->b.fso == nullptr) return;
  k->clear_cache();
  k->expanded.clear();
  pair_state(k, 0, 0);
}

void dyn_union_fso::expand(dyn_union_fso* k, uint32_t s) {
  FSOBJECT* c = k->cache;
  FSOBJECT* A = k->a.fso;
  FSOBJECT* B = k->b.fso;
  uint32_t x, y;
  get_pair_lset(&x, &y, s, k->pairs);
  fso_trans_buf* ba = A->getTransX(A);
  fso_trans_buf* bb = B->getTransX(B);
  fso_trans_buf* ta = x != FSO_END ? A->firstTransX(A, ba, x) : nullptr;
  fso_trans_buf* tb = y != FSO_END ? B->firstTransX(B, bb, y) : nullptr;
  if (ta != nullptr) A->labelsX(A, k->la.data(), ta);
  if (tb != nullptr) {
    B->labelsX(B, k->lb_raw.data(), tb);
    translate(k);
  }
  // The merge needs both lists in memcmp order, which is not numeric order on a little-endian
  // machine: label 256 begins with byte 0 and so comes before label 1.
  const size_t bytes = k->bands * sizeof(uint32_t);
  while (ta != nullptr || tb != nullptr) {
    // Label vectors compare as the bytes of their labels in memory order.
    int cmp = ta == nullptr ? 1 : tb == nullptr ? -1 : memcmp(k->la.data(), k->lb.data(), bytes);
    uint32_t to;
    if (cmp < 0) {
      // The label exists in A alone, so B is absent from here on, and states reached later follow
      // A only.
      to = pair_state(k, A->arrStateX(A, ta), FSO_END);
      if (to == FSO_NONE) break;
      c->addTrans(c, s, k->la.data(), to);
    } else if (cmp > 0) {
      to = pair_state(k, FSO_END, B->arrStateX(B, tb));
      if (to == FSO_NONE) break;
      c->addTrans(c, s, k->lb.data(), to);
    } else {
      // A shared label gives one transition to the joint pair instead of two, which is what keeps
      // the union of two deterministic operands deterministic.
      to = pair_state(k, A->arrStateX(A, ta), B->arrStateX(B, tb));
      if (to == FSO_NONE) break;
      c->addTrans(c, s, k->la.data(), to);
    }
    if (cmp <= 0) {
      ta = A->nextTransX(A, ta);
      if (ta != nullptr) A->labelsX(A, k->la.data(), ta);
    }
    if (cmp >= 0) {
      tb = B->nextTransX(B, tb);
      if (tb != nullptr) {
        B->labelsX(B, k->lb_raw.data(), tb);
        translate(k);
      }
    }
  }
  A->freeTransX(A, ba);
  B->freeTransX(B, bb);
}

// The operands stay held, and the start pair is not rebuilt here but by start, which looks for an
// empty pair list.
void dyn_union_fso::do_reset(dyn_union_fso* k) {
  k->expanded.clear();
  k->clear_cache();
  clear_pair_lset(k->pairs);
  FSOBJECT* A = k->a.fso;
  if (A == nullptr) return;
  fso_props* cp = k->cache->props(k->cache);
  const fso_props* pa = A->props(A);
  for (uint32_t band = 0; band < k->bands && band < cp->nb_bands && band < pa->nb_bands; ++band)
    cp->epsilon[band] = pa->epsilon[band];
}

void dyn_union_fso::clear_kind(dyn_union_fso* k) {
  k->expanded.clear();
  clear_pair_lset(k->pairs);
  k->a.drop();
  k->b.drop();
  k->clear_cache();
}

void release_dyn_union(dyn_union_fso* record, int32_t owner) { release_record(record, owner); }

void destroy_dyn_union(dyn_union_fso* record) {
  if (record == nullptr) return;
  record->a.drop();
  record->b.drop();
  free_fso(record->cache);
  free_pair_lset(record->pairs);
  free_d_string(record->name);
  delete record;
}

namespace {
constexpr fso_slots dyn_union_slots = lazy_slots<dyn_union_fso>();
}  // namespace

// B must have as many bands as A, since the label vectors are sized from A and both alphabets are
// read band by band. A null answer comes before either operand is held, so the caller still has to
// free them, as read_body does.
dyn_union_fso* init_dyn_union_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t reset_type,
                                  uint32_t bound) {
  if (A == nullptr || B == nullptr) return nullptr;
  if (log_flag.load() != 0)
    log_printf("init_dyn_union_fso(fso1(d:%d,s:%d),fso2(d:%d,s:%d),%s,%d)\n", A->spaceDim(A),
               A->nb_states, B->spaceDim(B), B->nb_states, reset_name(reset_type, reset_names),
               bound);
  auto* k = new dyn_union_fso;
  k->reset_type = reset_type;
  k->bound = bound;
  k->bands = A->spaceDim(A);
  k->pairs = new_pair_lset(100);
  k->name = new_d_string(64);
  k->cache = new_fso_like(A, 1);
  if (k->pairs == nullptr || k->name == nullptr || k->cache == nullptr) {
    destroy_dyn_union(k);
    return nullptr;
  }
  k->a.hold(A);
  k->b.hold(B);
  k->la.assign(k->bands, 0);
  k->lb.assign(k->bands, 0);
  k->lb_raw.assign(k->bands, 0);
  k->cache_alphs.assign(k->bands, nullptr);
  k->b_alphs.assign(k->bands, nullptr);
  for (uint32_t band = 0; band < k->bands; ++band) {
    alph_o* xa = A->getAlph(A, band);
    alph_o* xb = B->getAlph(B, band);
    if (xa == xb) continue;
    // Different alphabet objects need translation unless relabel is set and same_alphabet_fso
    // accepts B's band. A skipped band keeps its null entries, so with two bands of which only the
    // second differs, translate copies band 0 and converts band 1.
    if (relabel && xa != nullptr && same_alphabet_fso(B, xa, band)) continue;
    k->same_alphabet = 0;
    k->cache_alphs[band] = k->cache->getAlph(k->cache, band);
    k->b_alphs[band] = xb;
  }
  fso_props* cp = k->cache->props(k->cache);
  cp->deterministic =
      A->props(A)->deterministic != 0 && B->props(B)->deterministic != 0 ? FSO_YES : FSO_UNKNOWN;
  return k;
}

FSOBJECT* new_dyn_union_fso() {
  return new_fsobject_with_slots(nullptr, FSO_DYN_UNION, dyn_union_slots);
}

FSOBJECT* dyn_union_fso_wrap(dyn_union_fso* record) {
  return wrap(record, FSO_DYN_UNION, dyn_union_slots);
}

FSOBJECT* dyn_union_with_reset_type_fso(FSOBJECT* A, FSOBJECT* B, int relabel, uint32_t reset_type,
                                        uint32_t bound) {
  return wrap_or_free(init_dyn_union_fso(A, B, relabel, reset_type, bound), FSO_DYN_UNION,
                      dyn_union_slots);
}

FSOBJECT* dyn_union_with_full_reset_fso(FSOBJECT* A, FSOBJECT* B, int relabel) {
  return dyn_union_with_reset_type_fso(A, B, relabel, RESET_FULL_DUF, FSO_NONE);
}

FSOBJECT* get_cache_dyn_union_fso(FSOBJECT* fso) { return rec<dyn_union_fso>(fso)->cache; }

int dyn_union_fso::write_body(FSOBJECT* f, FILE* fp) {
  dyn_union_fso* k = rec<dyn_union_fso>(f);
  if (!write_operands(fp, FSO_DYN_UNION, k->a.fso, k->b.fso)) return 0;
  write_u32(fp, k->reset_type);
  write_u32(fp, k->bound);
  write_u8(fp, k->same_alphabet);
  return ferror(fp) == 0 ? 1 : 0;
}

int dyn_union_fso::read_body(FSOBJECT* f, FILE* fp) {
  f->type = FSO_DYN_UNION;
  FSOBJECT *A, *B;
  uint32_t w[2];
  if (!read_operands(fp, &A, &B)) return 0;
  if (!read_words(fp, w, 2)) {
    free_fso(A);
    free_fso(B);
    return 0;
  }
  // The flag byte; a file that ends before it counts as 1.
  stream_reader r = make_stream_reader(fp);
  uint8_t flag = 1;
  if (!sr_read_u8(&r, &flag)) flag = 1;
  // The stored same_alphabet comes back as relabel: operands read from a file may have separate
  // alphabet objects, and with 1 init compares them instead of going by the pointers.
  dyn_union_fso* k = init_dyn_union_fso(A, B, flag != 0 ? 1 : 0, w[0], w[1]);
  if (k == nullptr) {
    free_fso(A);
    free_fso(B);
    return 0;
  }
  attach_fso_kind(f, k);
  // Success answers FSO_NONE as an int, not the 1 of write_body; 0 stands for failure.
  return static_cast<int>(FSO_NONE);
}
