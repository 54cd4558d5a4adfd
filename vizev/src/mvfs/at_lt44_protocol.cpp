// The slots of kind 9995: an AT_LT44 used through the finite-state object.
//
// A transition handle is the address of a pair in the pair array (label,
// arrival); the end marker that follows a state's last pair ends a walk.
// Transitions can be added only to the state opened last, so addTrans
// refuses any other state instead of attaching the transition elsewhere.
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/at_lt44.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

AT_LT44* aut(FSOBJECT* f) { return static_cast<AT_LT44*>(f->underlying); }
uint32_t*& pair(fso_trans_buf* b) { return *static_cast<uint32_t**>(b); }
uint32_t* as_pair(fso_handle h) { return reinterpret_cast<uint32_t*>(h); }
fso_handle as_handle(uint32_t* p) { return reinterpret_cast<fso_handle>(p); }

// The first pair of s, or null for an empty list or a state that does not
// exist.
uint32_t* first_pair(const AT_LT44* a, uint32_t s) {
  if (s >= a->nb_states) return nullptr;
  uint32_t* p = a->pairs + a->state[s];
  return *p == AT_LT44_END ? nullptr : p;
}
// The pair after p in its list, or null at the end marker.
uint32_t* next_pair(uint32_t* p) { return p[2] == AT_LT44_END ? nullptr : p + 2; }
// From p on (p included), the first pair with the label, or null.
uint32_t* with_label(uint32_t* p, uint32_t label) {
  for (; p != nullptr; p = next_pair(p))
    if (p[0] == label) return p;
  return nullptr;
}

// An automaton relocated out of an image lies in a read-only mapping.
bool writable(FSOBJECT* f) {
  if (aut(f)->owner != -1) return true;
  P_THROWF(MV_ERROR, "AT_LT44 mapped from an image is read-only\n");
  return false;
}

uint32_t state_type(FSOBJECT* f, uint32_t s) {
  return s < aut(f)->nb_states ? aut(f)->types[s] : 0;
}
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t type) {
  if (s < aut(f)->nb_states && writable(f)) aut(f)->types[s] = type;
}

fso_handle first_trans(FSOBJECT* f, uint32_t s) { return as_handle(first_pair(aut(f), s)); }
fso_handle next_trans(FSOBJECT*, fso_handle h) { return as_handle(next_pair(as_pair(h))); }

fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  uint32_t* p = first_pair(aut(f), s);
  if (p == nullptr) return nullptr;
  pair(b) = p;
  return b;
}
// At the last pair the handle stays where it is.
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  uint32_t* p = next_pair(pair(b));
  if (p == nullptr) return nullptr;
  pair(b) = p;
  return b;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t) {
  uint32_t* p = with_label(first_pair(aut(f), s), label);
  if (p == nullptr) return nullptr;
  pair(b) = p;
  return b;
}
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf* b, uint32_t label, uint32_t) {
  uint32_t* p = with_label(next_pair(pair(b)), label);
  if (p == nullptr) return nullptr;
  pair(b) = p;
  return b;
}
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = pair(b)[0];
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t) { return pair(b)[0]; }
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return pair(b)[1]; }
void chg_arr_state_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  if (writable(f)) pair(b)[1] = s;
}
void chg_label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t, uint32_t label) {
  if (writable(f)) pair(b)[0] = label;
}

uint32_t legacy_label(FSOBJECT*, fso_handle h, uint32_t) { return as_pair(h)[0]; }
uint32_t legacy_labels(FSOBJECT*, uint32_t* out, fso_handle h) {
  out[0] = as_pair(h)[0];
  return out[0];
}
uint32_t legacy_arr_state(FSOBJECT*, fso_handle h) { return as_pair(h)[1]; }
// Writes the text of `label` (at most 1000 bytes with its terminating zero);
// the empty text without an alphabet.
void vlabel(char* text, FSOBJECT* f, uint32_t label, uint32_t) {
  text[0] = '\0';
  alph_o* a = aut(f)->alph;
  if (a == nullptr || a->string_of_id == nullptr) return;
  d_string* s = new_d_string(32);
  if (s == nullptr) return;
  if (string_of_id_alph_o(a, s, label) != MV_NONE) {
    size_t n = length_d_string(s);
    if (n > 999) n = 999;
    std::memcpy(text, get_d_string(s), n);
    text[n] = '\0';
  }
  free_d_string(s);
}

uint32_t add_state(FSOBJECT* f) {
  if (!writable(f)) return f->nb_states;
  uint32_t n = next_state_at_lt44_builder(aut(f));
  f->nb_states = aut(f)->nb_states;
  return n;
}
// Appends to the state opened last; any other state is refused rather than
// given a transition that would land on the wrong state.
uint32_t add_trans(FSOBJECT* f, uint32_t s, const uint32_t* labels, uint32_t arrival) {
  AT_LT44* a = aut(f);
  if (!writable(f)) return 0;
  if (a->nb_states == 0) {
    P_THROWF(MV_ERROR, "AT_LT44: no state is open; the transition from state %u is refused\n", s);
    return 0;
  }
  if (s != a->nb_states - 1) {
    P_THROWF(MV_ERROR,
             "AT_LT44: transitions can only be added to the state opened last (%u); the "
             "transition from state %u is refused\n",
             a->nb_states - 1, s);
    return 0;
  }
  if (labels[0] == AT_LT44_END) {
    P_THROWF(MV_ERROR, "AT_LT44: the label %u ends a list and cannot label a transition\n",
             labels[0]);
    return 0;
  }
  if (at_lt44_builder_add_trans(a, labels[0], arrival) == nullptr) return 0;
  fso_props* p = a->props;
  if (p->acyclic == FSO_YES) p->acyclic = FSO_UNKNOWN;
  if (p->tree == FSO_YES) p->tree = FSO_UNKNOWN;
  f->nb_transitions = a->nb_transitions;
  return 1;
}
FSOBJECT* init_new(FSOBJECT* f) {
  AT_LT44* a = new_at_lt44_builder(f->nb_states, 1);
  if (a == nullptr) return nullptr;
  FSOBJECT* g = at_lt44_fso_wrap(a);
  if (g == nullptr) destroy_at_lt44(a);
  return g;
}
void chg_label(FSOBJECT* f, fso_handle h, uint32_t label, uint32_t) {
  if (writable(f)) as_pair(h)[0] = label;
}
void chg_arr_state(FSOBJECT* f, fso_handle h, uint32_t s) {
  if (writable(f)) as_pair(h)[1] = s;
}

alph_o* get_alph(FSOBJECT* f, uint32_t) { return aut(f)->alph; }
// With a count below 2 the automaton is released with the given owner and
// the record freed; otherwise the count drops for the record's owner.
void release(FSOBJECT* f, int32_t owner) {
  if (f->refcount < 2) {
    free_at_lt44_builder(aut(f), owner);
    f->underlying = nullptr;
    free_fso_surface_default(f);
  } else if (owner == f->owner) {
    ref_drop(f->refcount);
  }
}

constexpr fso_file_form kFile = {.tag = AT_LT44_TAG};

// release keeps its own form: it frees the automaton with the owner it was
// given rather than with owner 0. The object image is 0 when the
// automaton's alphabet has no image form.
constexpr fso_slots kSlots = {
    .spaceDim = fso_slot_one,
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
    .chgLabelX = chg_label_x,
    .label = legacy_label,
    .labels = legacy_labels,
    .arrState = legacy_arr_state,
    .vlabel = vlabel,
    .addState = add_state,
    .addTrans = add_trans,
    .init_new_fso = init_new,
    .chgLabel = chg_label,
    .chgArrState = chg_arr_state,
    .getAlph = get_alph,
    .write = fso_write_of<AT_LT44, write_at_lt44, kFile>,
    .read = fso_read_of<AT_LT44, read_at_lt44, kFile>,
    .release = release,
    .props = fso_props_of<AT_LT44>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .serializedSize = fso_serialized_size_of<AT_LT44, serialized_size_at_lt44>,
    .serialize = fso_serialize_of<AT_LT44, serialize_at_lt44>,
};

}  // namespace

FSOBJECT* new_at_lt44_fso() { return new_fsobject_with_slots(nullptr, AT_LT44_TAG, kSlots); }

FSOBJECT* at_lt44_fso_wrap(AT_LT44* a) { return attach_fso_kind(new_at_lt44_fso(), a); }
