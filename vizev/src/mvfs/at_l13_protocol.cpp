// The slots of kind 24: an AT_L13 used through the finite-state object.

#include "mvdt/alph_o.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// The slots below reach the automaton through this cast, so the object handed to them must carry
// an AT_L13 in underlying.
AT_L13* aut(FSOBJECT* f) { return static_cast<AT_L13*>(f->underlying); }
// The iteration state is a single node pointer kept at the start of the caller's buffer, so the
// buffer must be aligned and sized for a pointer.
atl13_trans*& node(fso_trans_buf* buf) { return *static_cast<atl13_trans**>(buf); }
// Legacy handles are the node addresses themselves.
atl13_trans* as_node(fso_handle h) { return reinterpret_cast<atl13_trans*>(h); }
// A null node gives the null handle, which is how the handle slots report the end of a list.
fso_handle as_handle(atl13_trans* t) { return reinterpret_cast<fso_handle>(t); }

uint32_t state_type(FSOBJECT* f, uint32_t s) { return aut(f)->state[s]->type; }
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t type) { aut(f)->state[s]->type = type; }
// The wrapper and the automaton each hold a state count, and both must be written together. A
// request above the table is cut down: with capacity 8, asking for 10 stores 8 in both. Records
// and transitions are not touched here.
void set_state_number(FSOBJECT* f, uint32_t n) {
  if (n > aut(f)->capacity) n = aut(f)->capacity;  // the table bounds the count
  f->nb_states = n;
  aut(f)->nb_states = n;
}

// The node is stored even when it is null, so after a null return the buffer must not be passed to
// the next-step slots, which dereference it.
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  node(b) = aut(f)->state[s]->first;
  return node(b) != nullptr ? b : nullptr;
}
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  node(b) = node(b)->next;
  return node(b) != nullptr ? b : nullptr;
}
// The search includes t itself and runs to the end of the list, so it does not depend on label
// order. A caller that wants the following match passes t->next.
atl13_trans* with_label(atl13_trans* t, uint32_t label) {
  for (; t != nullptr; t = t->next)
    if (label_atl13_trans(t) == label) return t;
  return nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t) {
  // Labels are single bytes, so the high bits of the request are dropped before comparing: 0x141
  // looks up 0x41.
  node(b) = with_label(aut(f)->state[s]->first, label & 0xFFu);
  return node(b) != nullptr ? b : nullptr;
}
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf* b, uint32_t label, uint32_t) {
  // Starting after the current node keeps the same match from being returned twice.
  node(b) = with_label(node(b)->next, label & 0xFFu);
  return node(b) != nullptr ? b : nullptr;
}
// There is one band, so a single entry of out is written and the same value is returned.
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = label_atl13_trans(node(b));
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t) { return label_atl13_trans(node(b)); }
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return arrival_atl13_trans(node(b)); }
void chg_arr_state_x(FSOBJECT*, fso_trans_buf* b, uint32_t s) {
  set_arrival_atl13_trans(node(b), s);
}
// Requires a state with at least one transition, since the head is dereferenced. The node is
// unlinked, and the new count is copied to the wrapper to keep the two in step.
void delete_first_trans_x(FSOBJECT* f, uint32_t s) {
  atl13_state* st = aut(f)->state[s];
  st->first = st->first->next;
  --aut(f)->nb_transitions;
  f->nb_transitions = aut(f)->nb_transitions;
}
// prev must hold the node directly before b, so the head of a list has to go through
// delete_first_trans_x instead. Afterwards b already holds the successor and prev stays put: a
// loop that deletes must not advance b again, or it would skip a transition.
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
// The result is the state count after the addition, so the new state's index is one less. The
// wrapper's count is refreshed from the automaton, which is the one that changed.
uint32_t add_state(FSOBJECT* f) {
  uint32_t n = add_state_atl13(aut(f));
  f->nb_states = aut(f)->nb_states;
  return n;
}
// Returns the capacity now in force rather than a success code, so a caller can compare it with n.
uint32_t adjust_state_size(FSOBJECT* f, uint32_t n) {
  adjust_to_size_atl13(aut(f), n);
  return aut(f)->capacity;
}
uint32_t add_trans(FSOBJECT* f, uint32_t s, const uint32_t* labels, uint32_t arrival) {
  if (!add_trans_atl13(aut(f), s, labels[0], arrival)) return 0;  // memory ran out (raised)
  fso_props* p = aut(f)->props;
  // A new transition may close a cycle, so yes drops to unknown. A stored no stays valid, because
  // adding a transition cannot remove an existing cycle.
  if (p->acyclic == FSO_YES) p->acyclic = FSO_UNKNOWN;
  if (p->tree == FSO_YES) p->tree = FSO_UNKNOWN;
  // A second transition with the same label makes the state
  // non-deterministic: a flag that still claimed otherwise would mislead the
  // algorithms that trust it.
  if (p->deterministic == FSO_YES) {
    // Finds the first transition with this label and compares it with its direct successor. In a
    // list labelled a, b, b the first b is followed by another b, and the flag becomes no.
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
  // Without an epsilon label in band 0, the character '0' takes its place in the alphabet request.
  uint32_t eps = aut(f)->props->epsilon[0];
  return fso_cached_ascii_alph(f, eps == MV_NONE ? '0' : static_cast<uint8_t>(eps));
}
void set_alph(FSOBJECT* f, uint32_t, alph_o* a) { fso_replace_alph(f, &f->alph_cache[0], a, 0); }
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

constexpr fso_file_form kFile = {.tag = AT_L13_TAG};

// Two ways of walking share the same lists: the slots ending in X keep their position in a
// caller's buffer, the others pass node addresses as handles. A handle therefore stays meaningful
// only as long as its node does. Deletion works through the X slots; the handle versions raise an
// error.
constexpr fso_slots kSlots = {
    .spaceDim = fso_slot_one,
    .stateType = state_type,
    .setStateType = set_state_type,
    .setStateNumber = set_state_number,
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
    .firstTransLet = first_trans_let,
    .nextTransLet = next_trans_let,
    .label = legacy_label,
    .labels = legacy_labels,
    .arrState = legacy_arr_state,
    .vlabel = vlabel,
    .epsilon = fso_epsilon_band0,
    .interog = fso_interog_band0,
    .addState = add_state,
    .adjustStateSize = adjust_state_size,
    .addTrans = add_trans,
    .init_new_fso = init_new,
    .deleteFirstTrans = obsolete_first,
    .deleteTrans = obsolete,
    .chgLabel = chg_label,
    .chgArrState = chg_arr_state,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .write = fso_write_of<AT_L13, write_at_l13, kFile>,
    .read = fso_read_of<AT_L13, read_at_l13, kFile>,
    .clear = clear_fso_of<AT_L13, clear_at_l13>,
    .destroy = destroy_fso_of<AT_L13, destroy_at_l13>,
    .release = release_fso_of<AT_L13, free_at_l13>,
    .freeSurface = free_fso_surface_default,
    .props = fso_props_of<AT_L13>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .assertStruct = assert_struct,
};

using kind = fso_kind_objects<AT_L13, AT_L13_TAG, kSlots>;

}  // namespace

FSOBJECT* new_at_l13_fso() { return kind::make(nullptr); }

// The wrapper refers to a itself, not to a copy, so changes made through it show in a. Callers
// that only borrow the wrapper release it with free_fso_surface and go on using a.
FSOBJECT* at_l13_fso_wrap(AT_L13* a) { return kind::wrap(a); }

FSOBJECT* new_at_l13_fso_with_capacity(uint32_t capacity) {
  return kind::made<destroy_at_l13>(init_at_l13(capacity));
}
