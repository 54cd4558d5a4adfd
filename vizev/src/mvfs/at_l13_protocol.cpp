// The slots of kind 24: an AT_L13 used through the finite-state object.
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

AT_L13* aut(FSOBJECT* f) { return static_cast<AT_L13*>(f->underlying); }
atl13_trans*& node(fso_trans_buf* buf) { return *static_cast<atl13_trans**>(buf); }
// Legacy handles are the node addresses themselves.
atl13_trans* as_node(fso_handle h) { return reinterpret_cast<atl13_trans*>(h); }
fso_handle as_handle(atl13_trans* t) { return reinterpret_cast<fso_handle>(t); }

uint32_t space_dim(FSOBJECT*) { return 1; }
uint32_t state_type(FSOBJECT* f, uint32_t s) { return aut(f)->state[s]->type; }
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t type) { aut(f)->state[s]->type = type; }
void set_state_number(FSOBJECT* f, uint32_t n) {
  if (n > aut(f)->capacity) n = aut(f)->capacity;  // the table bounds the count
  f->nb_states = n;
  aut(f)->nb_states = n;
}

uint32_t size_trans_x(FSOBJECT*) { return 8; }
fso_trans_buf* get_trans_x(FSOBJECT*) { return mem_calloc(8); }
void free_trans_x(FSOBJECT*, fso_trans_buf* b) { mem_free(b); }
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  node(b) = aut(f)->state[s]->first;
  return node(b) != nullptr ? b : nullptr;
}
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  node(b) = node(b)->next;
  return node(b) != nullptr ? b : nullptr;
}
atl13_trans* with_label(atl13_trans* t, uint32_t label) {
  for (; t != nullptr; t = t->next)
    if (label_atl13_trans(t) == label) return t;
  return nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t) {
  node(b) = with_label(aut(f)->state[s]->first, label & 0xFFu);
  return node(b) != nullptr ? b : nullptr;
}
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf* b, uint32_t label, uint32_t) {
  node(b) = with_label(node(b)->next, label & 0xFFu);
  return node(b) != nullptr ? b : nullptr;
}
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = label_atl13_trans(node(b));
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t) { return label_atl13_trans(node(b)); }
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return arrival_atl13_trans(node(b)); }
void chg_arr_state_x(FSOBJECT*, fso_trans_buf* b, uint32_t s) {
  set_arrival_atl13_trans(node(b), s);
}
void delete_first_trans_x(FSOBJECT* f, uint32_t s) {
  atl13_state* st = aut(f)->state[s];
  st->first = st->first->next;
  --aut(f)->nb_transitions;
  f->nb_transitions = aut(f)->nb_transitions;
}
fso_trans_buf* delete_trans_x(FSOBJECT* f, uint32_t, fso_trans_buf* prev, fso_trans_buf* b) {
  node(prev)->next = node(b)->next;
  node(b) = node(b)->next;
  --aut(f)->nb_transitions;
  f->nb_transitions = aut(f)->nb_transitions;
  return node(b) != nullptr ? b : nullptr;
}

void vlabel(char*, FSOBJECT*, uint32_t, uint32_t) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "UNKNOWN_FUNCTION_NAME",
              "Erroneous code, please see source file\n");
}
uint32_t epsilon(FSOBJECT* f) { return aut(f)->props->epsilon[0]; }
uint32_t interog(FSOBJECT* f) { return aut(f)->props->defaults[0]; }
uint32_t add_state(FSOBJECT* f) {
  uint32_t n = add_state_atl13(aut(f));
  f->nb_states = aut(f)->nb_states;
  return n;
}
uint32_t adjust_state_size(FSOBJECT* f, uint32_t n) {
  adjust_to_size_atl13(aut(f), n);
  return aut(f)->capacity;
}
uint32_t add_trans(FSOBJECT* f, uint32_t s, const uint32_t* labels, uint32_t arrival) {
  add_trans_atl13(aut(f), s, labels[0], arrival);
  fso_props* p = aut(f)->props;
  if (p->acyclic == FSO_YES) p->acyclic = FSO_UNKNOWN;
  if (p->tree == FSO_YES) p->tree = FSO_UNKNOWN;
  // A second transition with the same label makes the state
  // non-deterministic: a flag that still claimed otherwise would mislead the
  // algorithms that trust it.
  if (p->deterministic == FSO_YES) {
    atl13_trans* t = with_label(aut(f)->state[s]->first, labels[0] & 0xFFu);
    if (t != nullptr && t->next != nullptr && label_atl13_trans(t->next) == (labels[0] & 0xFFu))
      p->deterministic = FSO_NO;
  }
  f->nb_transitions = aut(f)->nb_transitions;
  return 1;
}
FSOBJECT* init_new(FSOBJECT* f) { return new_at_l13_fso_with_capacity(aut(f)->nb_states); }
void obsolete_first(FSOBJECT*, uint32_t) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "deleteFirstTrans_at_l13", "Obsolete function\n");
}
void obsolete(FSOBJECT*, uint32_t, fso_handle, fso_handle) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "deleteTrans_at_l13", "Obsolete function\n");
}

alph_o* get_alph(FSOBJECT* f, uint32_t) {
  if (f->alph_cache[0] != nullptr) return f->alph_cache[0];
  uint32_t eps = aut(f)->props->epsilon[0];
  alph_o* a = new_alp_ascii_alph_o(eps == MV_NONE ? '0' : static_cast<uint8_t>(eps));
  if (a == nullptr) return nullptr;
  if (a->owner == 0) ++a->refcount;
  f->alph_cache[0] = a;
  return a;
}
void set_alph(FSOBJECT* f, uint32_t, alph_o* a) {
  if (f->alph_cache[0] == a) return;
  if (f->alph_cache[0] != nullptr) release_alph_o(f->alph_cache[0], f->owner);
  f->alph_cache[0] = a;
  if (a != nullptr && a->owner == 0) ++a->refcount;
}
int write(FSOBJECT* f, FILE* fp) {
  write_u32(fp, AT_L13_TAG);
  return write_at_l13(fp, aut(f));
}
int read(FSOBJECT* f, FILE* fp) {
  AT_L13* a = read_at_l13(fp);
  if (a == nullptr) return 0;
  f->underlying = a;
  ++a->refcount;
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  f->type = AT_L13_TAG;
  return 1;
}
void clear(FSOBJECT* f) {
  f->nb_states = 0;
  f->nb_transitions = 0;
  clear_at_l13(aut(f));
}
void free_surface(FSOBJECT* f) { free_fso_surface_default(f); }
void destroy(FSOBJECT* f) {
  destroy_at_l13(aut(f));
  f->underlying = nullptr;
  free_fso_surface_default(f);
}
void release_kind(void* k, int32_t owner) { free_at_l13(static_cast<AT_L13*>(k), owner); }
void release(FSOBJECT* f, int32_t owner) { release_fso_default(f, owner, release_kind); }
fso_props* props(FSOBJECT* f) { return aut(f)->props; }
uint32_t zero(FSOBJECT*, uint32_t) { return 0; }
uint32_t one(FSOBJECT*) { return 1; }
uint32_t assert_struct(FSOBJECT* f) { return assert_struct_at_l13(aut(f)); }

fso_handle first_trans(FSOBJECT* f, uint32_t s) { return as_handle(aut(f)->state[s]->first); }
fso_handle next_trans(FSOBJECT*, fso_handle h) { return as_handle(as_node(h)->next); }
fso_handle first_trans_let(FSOBJECT* f, uint32_t s, uint32_t label) {
  return as_handle(with_label(aut(f)->state[s]->first, label & 0xFFu));
}
fso_handle next_trans_let(FSOBJECT*, uint32_t label, uint32_t, fso_handle h) {
  return as_handle(with_label(as_node(h)->next, label & 0xFFu));
}
uint32_t legacy_label(FSOBJECT*, fso_handle h, uint32_t) { return label_atl13_trans(as_node(h)); }
uint32_t legacy_labels(FSOBJECT*, uint32_t* out, fso_handle h) {
  out[0] = label_atl13_trans(as_node(h));
  return out[0];
}
uint32_t legacy_arr_state(FSOBJECT*, fso_handle h) { return arrival_atl13_trans(as_node(h)); }
void chg_label(FSOBJECT*, fso_handle h, uint32_t label, uint32_t) {
  set_label_atl13_trans(as_node(h), label);
}
void chg_arr_state(FSOBJECT*, fso_handle h, uint32_t s) { set_arrival_atl13_trans(as_node(h), s); }

}  // namespace

FSOBJECT* new_at_l13_fso() {
  FSOBJECT* f = new_fsobject_in_plmr(nullptr);
  if (f == nullptr) return nullptr;
  f->type = AT_L13_TAG;
  f->spaceDim = space_dim;
  f->stateType = state_type;
  f->setStateType = set_state_type;
  f->setStateNumber = set_state_number;
  f->firstTrans = first_trans;
  f->nextTrans = next_trans;
  f->sizeTransX = size_trans_x;
  f->getTransX = get_trans_x;
  f->freeTransX = free_trans_x;
  f->firstTransX = first_trans_x;
  f->nextTransX = next_trans_x;
  f->firstTransLetX = first_trans_let_x;
  f->nextTransLetX = next_trans_let_x;
  f->labelsX = labels_x;
  f->labelX = label_x;
  f->arrStateX = arr_state_x;
  f->chgArrStateX = chg_arr_state_x;
  f->deleteFirstTransX = delete_first_trans_x;
  f->deleteTransX = delete_trans_x;
  f->firstTransLet = first_trans_let;
  f->nextTransLet = next_trans_let;
  f->label = legacy_label;
  f->labels = legacy_labels;
  f->arrState = legacy_arr_state;
  f->vlabel = vlabel;
  f->epsilon = epsilon;
  f->interog = interog;
  f->addState = add_state;
  f->adjustStateSize = adjust_state_size;
  f->addTrans = add_trans;
  f->init_new_fso = init_new;
  f->deleteFirstTrans = obsolete_first;
  f->deleteTrans = obsolete;
  f->chgLabel = chg_label;
  f->chgArrState = chg_arr_state;
  f->getAlph = get_alph;
  f->setAlph = set_alph;
  f->write = write;
  f->read = read;
  f->clear = clear;
  f->destroy = destroy;
  f->release = release;
  f->freeSurface = free_surface;
  f->props = props;
  f->hasProp = zero;
  f->denseStates = one;
  f->assertStruct = assert_struct;
  return f;
}

FSOBJECT* at_l13_fso_wrap(AT_L13* a) {
  FSOBJECT* f = new_at_l13_fso();
  if (f == nullptr) return nullptr;
  f->underlying = a;
  f->nb_states = a->nb_states;
  f->nb_transitions = a->nb_transitions;
  if (a->owner == 0) ++a->refcount;
  return f;
}

FSOBJECT* new_at_l13_fso_with_capacity(uint32_t capacity) {
  AT_L13* a = init_at_l13(capacity);
  if (a == nullptr) return nullptr;
  FSOBJECT* f = at_l13_fso_wrap(a);
  if (f == nullptr) destroy_at_l13(a);
  return f;
}
