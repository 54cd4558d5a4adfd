// The slots of kind 17765: a MUL_L4 used through the finite-state object.
// A transition buffer holds the address of the current transition; legacy
// handles are transition addresses too.
#include <cstdio>
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_l4.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

MUL_L4* mul(FSOBJECT* f) { return static_cast<MUL_L4*>(f->underlying); }
// Returns a reference into the buffer, so an assignment to node(b) moves the caller's cursor
// itself.
mul_l4_trans*& node(fso_trans_buf* buf) { return *static_cast<mul_l4_trans**>(buf); }
mul_l4_trans* as_node(fso_handle h) { return reinterpret_cast<mul_l4_trans*>(h); }
// Turns a cursor that ran off its list into a null return, which is how the walking slots report
// the end. The buffer then holds a null node and must be restarted by a first call before it is
// advanced or read.
fso_trans_buf* result(fso_trans_buf* b) { return node(b) != nullptr ? b : nullptr; }

// The object keeps its own copy of both counts. A slot that changes the record's counts has to
// call this afterwards, or readers of f->nb_states and f->nb_transitions see old numbers.
void sync_counts(FSOBJECT* f) {
  f->nb_states = mul(f)->nb_states;
  f->nb_transitions = mul(f)->nb_transitions;
}

uint32_t space_dim(FSOBJECT* f) { return mul(f)->nb_bands; }
// The state number indexes the table directly, so s must name an existing state.
uint32_t state_type(FSOBJECT* f, uint32_t s) { return mul(f)->state[s]->type; }
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t type) { mul(f)->state[s]->type = type; }

fso_handle first_trans(FSOBJECT*, uint32_t) {
  P_THROWF(MV_WARNING, "Old protocol\n");
  return MV_NONE;
}
fso_handle next_trans(FSOBJECT*, fso_handle) { return MV_NONE; }

fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  node(b) = mul(f)->state[s]->first;
  return result(b);
}
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  // Needs a cursor on a transition: the current node is read to find its successor.
  node(b) = node(b)->next;
  return result(b);
}
// The search includes t itself. With labels 5, 7, 5 on a band, a first lookup of 5 stops at the
// first node; the next one is started from the node after it and so reaches the third instead of
// finding the first again.
mul_l4_trans* with_label(mul_l4_trans* t, uint32_t label, uint32_t band) {
  for (; t != nullptr; t = t->next)
    if (t->labels[band] == label) return t;
  return nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t band) {
  // A band out of range returns before the cursor is touched, whereas a label that is not found
  // leaves a null node in the buffer.
  if (band >= mul(f)->nb_bands) return nullptr;
  node(b) = with_label(mul(f)->state[s]->first, label, band);
  return result(b);
}
fso_trans_buf* next_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t label, uint32_t band) {
  if (band >= mul(f)->nb_bands) return nullptr;
  node(b) = with_label(node(b)->next, label, band);
  return result(b);
}
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  // The labels array holds one word per band and then the arrival state. With two bands and the
  // words 7, 9, 3, eight bytes are copied (7 and 9) and 3, the arrival state, stays behind; out
  // needs room for nb_bands words.
  std::memcpy(out, node(b)->labels, mul(f)->nb_bands * 4u);
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t band) { return node(b)->labels[band]; }
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) { return node(b)->labels[mul(f)->nb_bands]; }
void chg_arr_state_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  // Index nb_bands is the word right after the last label, the arrival state.
  node(b)->labels[mul(f)->nb_bands] = s;
}
void delete_first_trans_x(FSOBJECT* f, uint32_t s) {
  mul_l4_state* st = mul(f)->state[s];
  // An empty list returns before the count is lowered, so nb_transitions cannot drop for a
  // transition that was not there.
  if (st->first == nullptr) return;
  // The node is unlinked from the list and not released here.
  st->first = st->first->next;
  --mul(f)->nb_transitions;
  sync_counts(f);
}
// prev must stand on the direct predecessor of b, so the head of a list has to go through
// delete_first_trans_x. With A, B, C, prev on A and b on B, A is linked to C and b moves to C. The
// caller must not advance again after this call, or C is skipped; null means that the deleted
// transition was the last.
fso_trans_buf* delete_trans_x(FSOBJECT* f, uint32_t, fso_trans_buf* prev, fso_trans_buf* b) {
  node(prev)->next = node(b)->next;
  node(b) = node(b)->next;
  --mul(f)->nb_transitions;
  sync_counts(f);
  return result(b);
}
void chg_label_x(FSOBJECT*, fso_trans_buf* b, uint32_t band, uint32_t label) {
  node(b)->labels[band] = label;
}
fso_handle first_trans_let(FSOBJECT*, uint32_t, uint32_t) {
  P_THROWF(MV_ERROR, "Erroneous code -- bad cast\n");
  return MV_NONE;
}
fso_handle next_trans_let(FSOBJECT*, uint32_t, uint32_t, fso_handle) { return MV_NONE; }
uint32_t legacy_label(FSOBJECT*, fso_handle h, uint32_t band) { return as_node(h)->labels[band]; }
uint32_t legacy_labels(FSOBJECT* f, uint32_t* out, fso_handle h) {
  std::memcpy(out, as_node(h)->labels, mul(f)->nb_bands * 4u);
  return out[0];
}
uint32_t legacy_arr_state(FSOBJECT* f, fso_handle h) {
  return as_node(h)->labels[mul(f)->nb_bands];
}
void vlabel(char* text, FSOBJECT* f, uint32_t label, uint32_t band) {
  // A band out of range is treated like a band without alphabet: the label is then written as a
  // decimal number. In both branches the text is limited to 1000 bytes, so the caller's buffer
  // must have that size.
  alph_o* a = band < mul(f)->nb_bands ? mul(f)->alphs[band] : nullptr;
  if (a != nullptr && a->string_of_id_to_buf != nullptr)
    a->string_of_id_to_buf(a, text, 1000, label);
  else
    std::snprintf(text, 1000, "%u", label);
}
uint32_t add_state(FSOBJECT* f) {
  uint32_t n = add_state_mul_l4(mul(f));
  sync_counts(f);
  return n;
}
uint32_t adjust_state_size(FSOBJECT* f, uint32_t n) {
  adjust_to_size_mul_l4(mul(f), n);
  // Returns the capacity the record has after the call, which need not be the n asked for.
  return mul(f)->capacity;
}
uint32_t add_trans(FSOBJECT* f, uint32_t s, const uint32_t* labels, uint32_t arrival) {
  add_trans_mul_l4(mul(f), s, labels, arrival);
  fso_props* p = mul(f)->props;
  // A new transition can close a cycle or give a state a second way in, so a known yes is no
  // longer proven and goes back to unknown. A recorded no for acyclic can stay: adding a
  // transition does not remove a cycle.
  if (p->tree == FSO_YES) p->tree = FSO_UNKNOWN;
  if (p->acyclic == FSO_YES) p->acyclic = FSO_UNKNOWN;
  sync_counts(f);
  return 1;
}
FSOBJECT* init_new(FSOBJECT* f) {
  // The new object takes its capacity and band count from f; no transition, alphabet or property
  // is copied here.
  return new_mul_l4_fso_with_capacity(f->nb_states, f->spaceDim(f));
}
// Declared ahead because duplicate fills the rho lists of the copy through it.
void add_rho(FSOBJECT* f, uint32_t s, uint32_t band, uint32_t value);
FSOBJECT* duplicate(FSOBJECT* f) {
  MUL_L4* m = mul(f);
  MUL_L4* c = swb_mul_l4(m, 0, 0);
  if (c == nullptr) return nullptr;
  copy_fso_props(c->props, m->props);
  FSOBJECT* d = mul_l4_fso_wrap(c);
  if (d == nullptr) {
    // No object holds the copy yet, so it has to be destroyed here.
    destroy_mul_l4(c);
    return nullptr;
  }
  // Rho lists keep their order: add from tail to head.
  for (uint32_t band = 0; band < m->nb_bands; ++band)
    for (uint32_t s = 0; s < m->nb_states; ++s) {
      uint32_t k = 0;
      for (const mul_l4_rho* r = m->rho[band][s]; r != nullptr; r = r->next) ++k;
      // add_rho puts each value at the head. For the list 4, 9, 2 the loop runs j = 2, 1, 0 and
      // adds 2, then 9, then 4, which gives 4, 9, 2 again. The lists are singly linked, so each
      // step walks from the head, and the cost grows with the square of the list length. An empty
      // list has k = 0 and adds nothing.
      for (uint32_t j = k; j-- > 0;) {
        const mul_l4_rho* r = m->rho[band][s];
        for (uint32_t q = 0; q < j; ++q) r = r->next;
        add_rho(d, s, band, r->value);
      }
    }
  return d;
}
void obsolete_first(FSOBJECT*, uint32_t) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "deleteFirstTrans_mul_l4", "Obsolete function\n");
}
void obsolete(FSOBJECT*, uint32_t, fso_handle, fso_handle) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "deleteTrans_mul_l4", "Obsolete function\n");
}
// The legacy slot takes label before band, while chg_label_x takes band before label. Both are
// plain uint32_t, so a swapped call compiles.
void chg_label(FSOBJECT*, fso_handle h, uint32_t label, uint32_t band) {
  as_node(h)->labels[band] = label;
}
void chg_arr_state(FSOBJECT* f, fso_handle h, uint32_t s) {
  as_node(h)->labels[mul(f)->nb_bands] = s;
}
alph_o* get_alph(FSOBJECT* f, uint32_t band) {
  return band < mul(f)->nb_bands ? mul(f)->alphs[band] : nullptr;
}
void set_alph(FSOBJECT* f, uint32_t band, alph_o* a) {
  // The address of the table entry is passed, so the replacement takes effect in the record
  // itself. A band out of range is ignored.
  if (band < mul(f)->nb_bands) fso_replace_alph(f, &mul(f)->alphs[band], a, 0);
}
void add_rho(FSOBJECT* f, uint32_t s, uint32_t band, uint32_t value) {
  MUL_L4* m = mul(f);
  if (band >= m->nb_bands || s >= m->nb_states) return;
  // Each list holds a value at most once: adding one that is already there leaves the list and its
  // order unchanged.
  for (const mul_l4_rho* r = m->rho[band][s]; r != nullptr; r = r->next)
    if (r->value == value) return;
  // Cells come from the record's pool and are not freed one by one. When the allocation fails, the
  // list stays as it was and the caller is not told.
  auto* cell = static_cast<mul_l4_rho*>(plmr_alloc(m->pool, sizeof(mul_l4_rho)));
  if (cell == nullptr) return;
  cell->value = value;
  cell->next = m->rho[band][s];
  m->rho[band][s] = cell;
}
// The cursor is the address of the cell, and 0 means that there is none. *value is written only
// when a cell is returned.
uintptr_t first_rho(FSOBJECT* f, uint32_t* value, uint32_t s, uint32_t band) {
  MUL_L4* m = mul(f);
  if (band >= m->nb_bands || s >= m->nb_states) return 0;
  mul_l4_rho* r = m->rho[band][s];
  if (r == nullptr) return 0;
  *value = r->value;
  return reinterpret_cast<uintptr_t>(r);
}
uintptr_t next_rho(FSOBJECT*, uint32_t* value, uintptr_t cursor) {
  if (cursor == 0) return 0;
  // The cursor must come from first_rho or from an earlier call, since it is cast straight back to
  // a cell.
  mul_l4_rho* r = reinterpret_cast<mul_l4_rho*>(cursor)->next;
  if (r == nullptr) return 0;
  *value = r->value;
  return reinterpret_cast<uintptr_t>(r);
}
void sort_trans(FSOBJECT* f) { sort_trans_mul_l4(mul(f)); }
uint64_t serialized_size(FSOBJECT* f) { return FSO_IMAGE_RECORD + memory_size_mul_l4(mul(f)); }
uint32_t assert_struct(FSOBJECT* f) {
  assert_struct_fso_props(mul(f)->props);
  // The result reports the pool check alone: 1 when check_plmr gives 0 or more, 0 when it gives a
  // negative number.
  return static_cast<uint32_t>(check_plmr(mul(f)->pool) >= 0);
}

constexpr fso_file_form kFile = {.tag = MUL_L4_TAG};

constexpr fso_slots kSlots = {
    .spaceDim = space_dim,
    .stateType = state_type,
    .setStateType = set_state_type,
    .firstTrans = first_trans,
    .nextTrans = next_trans,
    .sizeTransX = fso_size_trans_x_pointer,
    .getTransX = fso_get_trans_x_pointer,
    .freeTransX = fso_free_trans_x,
    .firstTransX = first_trans_x,
    .nextTransX = next_trans_x,
    .firstTransLetX = first_trans_let_x,
    .nextTransLetX = next_trans_let_x,
    .labelsX = labels_x,
    .labelX = label_x,
    .arrStateX = arr_state_x,
    .chgArrStateX = chg_arr_state_x,
    .deleteFirstTransX = delete_first_trans_x,
    .deleteTransX = delete_trans_x,
    .chgLabelX = chg_label_x,
    .firstTransLet = first_trans_let,
    .nextTransLet = next_trans_let,
    .label = legacy_label,
    .labels = legacy_labels,
    .arrState = legacy_arr_state,
    .vlabel = vlabel,
    .addState = add_state,
    .adjustStateSize = adjust_state_size,
    .addTrans = add_trans,
    .init_new_fso = init_new,
    .duplicate = duplicate,
    .deleteFirstTrans = obsolete_first,
    .deleteTrans = obsolete,
    .chgLabel = chg_label,
    .chgArrState = chg_arr_state,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .write = fso_write_of<MUL_L4, write_mul_l4, kFile>,
    .read = fso_read_of<MUL_L4, read_mul_l4, kFile>,
    .clear = clear_fso_of<MUL_L4, clear_mul_l4>,
    .destroy = destroy_fso_of<MUL_L4, destroy_mul_l4>,
    .release = release_fso_of<MUL_L4, release_mul_l4>,
    .freeSurface = free_fso_surface_default,
    .props = fso_props_of<MUL_L4>,
    .addRho = add_rho,
    .firstRho = first_rho,
    .nextRho = next_rho,
    .sortTrans = sort_trans,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .serializedSize = serialized_size,
    .assertStruct = assert_struct,
};

using kind = fso_kind_objects<MUL_L4, MUL_L4_TAG, kSlots>;

}  // namespace

FSOBJECT* new_mul_l4_fso() { return kind::make(nullptr); }

FSOBJECT* mul_l4_fso_wrap(MUL_L4* m) { return kind::wrap(m); }

FSOBJECT* new_mul_l4_fso_with_capacity(uint32_t capacity, uint32_t b) {
  return kind::made<destroy_mul_l4>(new_mul_l4(capacity, b));
}
