// The slots of kind 649345: an AT_L44 used through the finite-state object.

#include "mvdt/alph_o.h"
#include "mvfs/at_l44.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// The slots reach the automaton through this unchecked cast, so they may be installed only on an
// object whose underlying pointer is an AT_L44.
AT_L44* aut(FSOBJECT* f) { return static_cast<AT_L44*>(f->underlying); }
// An iterator buffer holds one pointer to a transition. The cell comes back by reference so that a
// slot can move the iterator by assigning to it.
at_l44_trans*& cell(fso_trans_buf* buf) { return *static_cast<at_l44_trans**>(buf); }
// Legacy handles are pointer-wide (fso_handle): the cell addresses themselves.
at_l44_trans* as_cell(fso_handle h) { return reinterpret_cast<at_l44_trans*>(h); }
fso_handle as_handle(at_l44_trans* t) { return reinterpret_cast<fso_handle>(t); }

// Tests `t` itself first, so a caller that wants the match after the current one has to pass
// t->next, as next_trans_let_x does. Null when the rest of the list has no such label.
at_l44_trans* with_label(at_l44_trans* t, uint32_t label) {
  for (; t != nullptr; t = t->next)
    if (t->label == label) return t;
  return nullptr;
}

uint32_t state_type(FSOBJECT* f, uint32_t s) { return aut(f)->state[s]->type; }
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t type) { aut(f)->state[s]->type = type; }

fso_handle first_trans(FSOBJECT* f, uint32_t s) {
  // The warning does not replace the result: when the handler returns, the handle of the first
  // transition is still delivered, and a state without transitions gives the handle of a null
  // pointer.
  P_THROWF(MV_WARNING,
           "This function should not be used anymore; it is not 64 bit compatible. Use "
           "firstTransX_at_l44() instead.\n");
  return as_handle(aut(f)->state[s]->first);
}
fso_handle next_trans(FSOBJECT*, fso_handle h) { return as_handle(as_cell(h)->next); }

fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  // The cell is written even when the state has no transition; the end is told by the null result,
  // not by the buffer.
  cell(b) = aut(f)->state[s]->first;
  return cell(b) != nullptr ? b : nullptr;
}
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  // Reads through the current cell, so this must not be called again once a call has returned
  // null.
  cell(b) = cell(b)->next;
  return cell(b) != nullptr ? b : nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t) {
  cell(b) = with_label(aut(f)->state[s]->first, label);
  return cell(b) != nullptr ? b : nullptr;
}
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf* b, uint32_t label, uint32_t) {
  // Starts behind the current transition; starting at it would return the same match for ever.
  cell(b) = with_label(cell(b)->next, label);
  return cell(b) != nullptr ? b : nullptr;
}
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = cell(b)->label;
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t) { return cell(b)->label; }
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return cell(b)->arrival; }
void chg_arr_state_x(FSOBJECT*, fso_trans_buf* b, uint32_t s) { cell(b)->arrival = s; }
void delete_first_trans_x(FSOBJECT* f, uint32_t s) {
  at_l44_state* st = aut(f)->state[s];
  // The state must have a transition, since `first` is followed without a test.
  st->first = st->first->next;
  --aut(f)->nb_transitions;
  // The wrapper keeps its own copy of the count, so a change of the automaton's count has to be
  // copied over.
  f->nb_transitions = aut(f)->nb_transitions;
}
fso_trans_buf* delete_trans_x(FSOBJECT* f, uint32_t, fso_trans_buf* prev, fso_trans_buf* b) {
  // `prev` must stand on the transition directly before `b`. In a list A, B, C with prev on A and
  // b on B, A is linked to C and b moves on to C, so a deleting loop goes on from the returned
  // buffer without calling next_trans_x.
  cell(prev)->next = cell(b)->next;
  cell(b) = cell(b)->next;
  --aut(f)->nb_transitions;
  f->nb_transitions = aut(f)->nb_transitions;
  return cell(b) != nullptr ? b : nullptr;
}
void chg_label_x(FSOBJECT*, fso_trans_buf* b, uint32_t, uint32_t label) { cell(b)->label = label; }

uint32_t legacy_label(FSOBJECT*, fso_handle h, uint32_t) { return as_cell(h)->label; }
uint32_t legacy_labels(FSOBJECT*, uint32_t* out, fso_handle h) {
  out[0] = as_cell(h)->label;
  return out[0];
}
uint32_t legacy_arr_state(FSOBJECT*, fso_handle h) { return as_cell(h)->arrival; }
// Writes the text of `label` (at most 1000 bytes with its terminating zero).
void vlabel(char* text, FSOBJECT* f, uint32_t label, uint32_t) {
  // Set first so that the text is an empty string on every path that finds nothing: no alphabet,
  // no string object, or a label the alphabet does not know.
  text[0] = '\0';
  alph_o* a = aut(f)->alph;
  if (a == nullptr) return;
  d_string* s = new_d_string(32);
  if (s == nullptr) return;
  if (string_of_id_alph_o(a, s, label) != MV_NONE) {
    size_t n = length_d_string(s);
    if (n > 999) n = 999;
    memcpy(text, get_d_string(s), n);
    text[n] = '\0';
  }
  free_d_string(s);
}

uint32_t add_state(FSOBJECT* f) {
  uint32_t n = add_state_at_l44(aut(f));
  // Copied, not incremented, so that both counts agree even when no state was added.
  f->nb_states = aut(f)->nb_states;
  return n;
}
uint32_t add_trans(FSOBJECT* f, uint32_t s, const uint32_t* labels, uint32_t arrival) {
  if (!add_trans_at_l44(aut(f), s, labels[0], arrival)) return 0;  // memory ran out (raised)
  fso_props* p = aut(f)->props;
  // A new transition can close a cycle or give a state a second way in, so a known yes falls back
  // to unknown. A cyclic automaton stays cyclic, so that answer is kept.
  if (p->acyclic == FSO_YES) p->acyclic = FSO_UNKNOWN;
  if (p->tree == FSO_YES) p->tree = FSO_UNKNOWN;
  f->nb_transitions = aut(f)->nb_transitions;
  return 1;
}
// The present state count serves as the capacity of the new object, which gets the same alphabet;
// no states or transitions are carried over.
FSOBJECT* init_new(FSOBJECT* f) { return new_at_l44_fso_with_capacity(f->nb_states, aut(f)->alph); }
void obsolete_first(FSOBJECT*, uint32_t) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "deleteFirstTrans_at_l44", "Obsolete function\n");
}
void obsolete(FSOBJECT*, uint32_t, fso_handle, fso_handle) {
  p_throwf_at(MV_ERROR, __FILE__, __LINE__, "deleteTrans_at_l44", "Obsolete function\n");
}
void chg_label(FSOBJECT*, fso_handle h, uint32_t label, uint32_t) {
  p_throwf_at(MV_WARNING, __FILE__, __LINE__, "chgLabel_at_l44",
              "Use chgLabelX_at_l44() instead (and check the order of the parameters, i.e. <let> "
              "vs. <pos>)\n");
  // Still carried out after the warning when the handler returns.
  as_cell(h)->label = label;
}
void chg_arr_state(FSOBJECT*, fso_handle h, uint32_t s) { as_cell(h)->arrival = s; }

alph_o* get_alph(FSOBJECT* f, uint32_t) { return aut(f)->alph; }
void set_alph(FSOBJECT* f, uint32_t, alph_o* a) { fso_replace_alph(f, &aut(f)->alph, a, f->owner); }
void sort_trans(FSOBJECT* f) { sort_trans_at_l44(aut(f)); }

constexpr fso_file_form kFile = {.tag = AT_L44_TAG};

// C++20 wants the designators in the declaration order of fso_slots, so a new entry has to go in
// at its declared place. A slot left out gets its default initializer.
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
    .deleteFirstTransX = delete_first_trans_x,
    .deleteTransX = delete_trans_x,
    .chgLabelX = chg_label_x,
    .label = legacy_label,
    .labels = legacy_labels,
    .arrState = legacy_arr_state,
    .vlabel = vlabel,
    .addState = add_state,
    .addTrans = add_trans,
    .init_new_fso = init_new,
    .deleteFirstTrans = obsolete_first,
    .deleteTrans = obsolete,
    .chgLabel = chg_label,
    .chgArrState = chg_arr_state,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .write = fso_write_of<AT_L44, write_at_l44, kFile>,
    .read = fso_read_of<AT_L44, read_at_l44, kFile>,
    .clear = clear_fso_of<AT_L44, clear_at_l44>,
    .destroy = destroy_fso_of<AT_L44, destroy_at_l44>,
    .release = release_fso_of<AT_L44, free_at_l44>,
    .freeSurface = free_fso_surface_default,
    .props = fso_props_of<AT_L44>,
    .sortTrans = sort_trans,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
};

using kind = fso_kind_objects<AT_L44, AT_L44_TAG, kSlots>;

}  // namespace

FSOBJECT* new_at_l44_fso() { return kind::make(nullptr); }

FSOBJECT* at_l44_fso_wrap(AT_L44* a) { return kind::wrap(a); }

FSOBJECT* new_at_l44_fso_with_capacity(uint32_t capacity, alph_o* alphabet) {
  AT_L44* a = new_at_l44(capacity);
  // A null automaton skips this step and is still handed to kind::made.
  if (a != nullptr) set_alph_at_l44(a, alphabet);
  return kind::made<destroy_at_l44>(a);
}
