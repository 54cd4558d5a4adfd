// The slots of kind 147: an AT_TAB_L13 used through the finite-state object.
// A transition buffer holds two words: the end of the state's run and the
// index of the current word. Only the extended (X) walking interface is
// served; the legacy and editing slots refuse with a message.
#include "mvdt/alph_o.h"
#include "mvfs/at_tab_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Both fields are absolute indexes into the table's words, not positions within the state. A state
// with offset 40 and count 3 starts as end 43, index 40, and is walked through 40, 41 and 42.
struct cursor {
  uint32_t end;    // one past the state's last word
  uint32_t index;  // the current word
};
// The cursor is laid over the caller's buffer by a plain cast, so its size is pinned here; adding
// a field stops the build instead of writing past two words.
static_assert(sizeof(cursor) == 8);

AT_TAB_L13* tab(FSOBJECT* f) { return static_cast<AT_TAB_L13*>(f->underlying); }
cursor* cur(fso_trans_buf* b) { return static_cast<cursor*>(b); }

// A macro and not a function, so that __FILE__ and __LINE__ give the place of the refusing slot.
#define REFUSE(name, text) p_throwf_at(MV_ERROR, __FILE__, __LINE__, name, text)

// A state number past the table gives type 0 instead of a read beyond the types array, so the
// result alone does not tell a missing state from one of type 0.
uint32_t state_type(FSOBJECT* f, uint32_t s) {
  return s < tab(f)->nb_states ? tab(f)->types[s] : 0;
}

// ---- refused: the table is read-only ----
void set_state_type(FSOBJECT*, uint32_t, uint32_t) {
  REFUSE("setStateType_at_tab_l13", "Not implemented\n");
}
void set_state_number(FSOBJECT*, uint32_t) {
  REFUSE("setStateNumber_at_tab_l13", "Not implemented\n");
}
void chg_arr_state_x(FSOBJECT*, fso_trans_buf*, uint32_t) {
  REFUSE("chgArrStateX_at_tab_l13", "Not implemented\n");
}
void delete_first_trans_x(FSOBJECT*, uint32_t) {
  REFUSE("deleteFirstTransX_at_tab_l13", "Not implemented\n");
}
fso_trans_buf* delete_trans_x(FSOBJECT*, uint32_t, fso_trans_buf*, fso_trans_buf*) {
  REFUSE("deleteTransX_at_tab_l13", "Not implemented\n");
  // Gives the slot a defined result should the raise come back to it; the other refusing slots
  // with a result return 0 for the same reason.
  return nullptr;
}
void chg_label(FSOBJECT*, fso_handle, uint32_t, uint32_t) {
  REFUSE("chgLabel_at_tab_l13", "Not implemented\n");
}
void chg_arr_state(FSOBJECT*, fso_handle, uint32_t) {
  REFUSE("chgArrState_at_tab_l13", "Not implemented\n");
}
void clear(FSOBJECT*) { REFUSE("clearFSO_at_tab_l13", "Not implemented\n"); }
void set_alph(FSOBJECT*, uint32_t, alph_o*) { REFUSE("setAlph_at_tab_l13", "Not implemented\n"); }

// ---- refused: the legacy interface ----
fso_handle first_trans(FSOBJECT*, uint32_t) {
  REFUSE("firstTrans_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
fso_handle next_trans(FSOBJECT*, fso_handle) {
  REFUSE("nextTrans_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
fso_handle first_trans_let(FSOBJECT*, uint32_t, uint32_t) {
  REFUSE("firstTransLet_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
fso_handle next_trans_let(FSOBJECT*, uint32_t, uint32_t, fso_handle) {
  REFUSE("nextTransLet_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
uint32_t legacy_label(FSOBJECT*, fso_handle, uint32_t) {
  REFUSE("label_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
uint32_t legacy_labels(FSOBJECT*, uint32_t*, fso_handle) {
  REFUSE("labels_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
void vlabel(char*, FSOBJECT*, uint32_t, uint32_t) {
  REFUSE("vlabel_at_tab_l13", "Use firstTransX() instead\n");
}
uint32_t legacy_arr_state(FSOBJECT*, fso_handle) {
  REFUSE("arrState_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
uint32_t add_state(FSOBJECT*) {
  REFUSE("addState_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
uint32_t adjust_state_size(FSOBJECT*, uint32_t) {
  REFUSE("adjustStateSize_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
uint32_t add_trans(FSOBJECT*, uint32_t, const uint32_t*, uint32_t) {
  REFUSE("addTrans_at_tab_l13", "Use firstTransX() instead\n");
  return 0;
}
void obsolete_first(FSOBJECT*, uint32_t) {
  REFUSE("deleteFirstTrans_at_tab_l13", "Obsolete function\n");
}
void obsolete(FSOBJECT*, uint32_t, fso_handle, fso_handle) {
  REFUSE("deleteTrans_at_tab_l13", "Obsolete function\n");
}

// ---- the extended interface ----
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  const AT_TAB_L13* t = tab(f);
  // The bound is tested before counts is indexed, and a state without words returns before the
  // buffer is written. A non-null result therefore means that index names a real word.
  if (s >= t->nb_states || t->counts[s] == 0) return nullptr;
  cur(b)->end = t->offsets[s] + t->counts[s];
  cur(b)->index = t->offsets[s];
  return b;
}
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  // Tests the following word before moving, so at the end of the run the buffer still names the
  // last transition. With end 43, index 41 moves to 42, and the next call returns null with index
  // left at 42.
  if (cur(b)->index + 1 >= cur(b)->end) return nullptr;
  ++cur(b)->index;
  return b;
}
// Moves the index to the first word from `from` on with the label.
fso_trans_buf* find_label(const AT_TAB_L13* t, fso_trans_buf* b, uint32_t from, uint32_t label) {
  // A linear scan that assumes no order among the words of a state. Only the low 8 bits of the
  // label count, so 0x141 finds words labelled 0x41. When nothing matches, the index stays where
  // it was.
  for (uint32_t i = from; i < cur(b)->end; ++i)
    if ((t->words[i] >> 24) == (label & 0xFFu)) {
      cur(b)->index = i;
      return b;
    }
  return nullptr;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t) {
  const AT_TAB_L13* t = tab(f);
  if (s >= t->nb_states) return nullptr;
  // No test for an empty state is needed here: end then equals the offset, so the scan does not
  // run and the result is null. Unlike first_trans_x, this writes the buffer even when the answer
  // is null.
  cur(b)->end = t->offsets[s] + t->counts[s];
  cur(b)->index = t->offsets[s];
  return find_label(t, b, t->offsets[s], label);
}
// The cursor does not remember the label, so the caller passes it again on each step. The scan
// starts one past the current word; starting at the word itself would return the same match for
// ever.
fso_trans_buf* next_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t label, uint32_t) {
  return find_label(tab(f), b, cur(b)->index + 1, label);
}
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  // The top 8 bits of a word are the label and the low 24 the arrival state: 0x41000007 is label
  // 0x41 leading to state 7. There is one label per word, so only out[0] is written.
  out[0] = tab(f)->words[cur(b)->index] >> 24;
  return out[0];
}
uint32_t label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t) {
  return tab(f)->words[cur(b)->index] >> 24;
}
// The mask drops the label, which limits arrival states to 16777215.
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) {
  return tab(f)->words[cur(b)->index] & 0xFFFFFFu;
}

alph_o* get_alph(FSOBJECT* f, uint32_t) {
  // The alphabet follows the table's own epsilon for band 0; a table without one gets an alphabet
  // with '0' in that role.
  uint32_t eps = tab(f)->props->epsilon[0];
  return fso_cached_ascii_alph(f, eps == MV_NONE ? '0' : static_cast<uint8_t>(eps));
}

void destroy(FSOBJECT* f) {
  AT_TAB_L13* t = tab(f);
  // The table is detached before it is freed, so the surface never holds a pointer to freed
  // memory. The surface goes last because f is still needed until then.
  f->underlying = nullptr;
  if (t != nullptr) free_at_tab_l13(t, 0);
  free_fso_surface_default(f);
}

constexpr fso_file_form kFile = {.tag = AT_TAB_L13_TAG};

// Designated initialisers must follow the order in which fso_slots declares its members, so a new
// slot has to be inserted at its place and not simply added at the end.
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
    .deleteFirstTrans = obsolete_first,
    .deleteTrans = obsolete,
    .chgLabel = chg_label,
    .chgArrState = chg_arr_state,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .write = fso_write_of<AT_TAB_L13, write_at_tab_l13, kFile>,
    .read = fso_read_of<AT_TAB_L13, read_at_tab_l13, kFile>,
    .clear = clear,
    .destroy = destroy,
    .release = release_fso_of<AT_TAB_L13, free_at_tab_l13>,
    .freeSurface = free_fso_surface_default,
    .props = fso_props_of<AT_TAB_L13>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .assertStruct = fso_slot_one,
};

using kind = fso_kind_objects<AT_TAB_L13, AT_TAB_L13_TAG, kSlots>;

}  // namespace

// Starts without a table. One has to be in place before the state and walking slots run, since
// they read through the pointer directly.
FSOBJECT* new_at_tab_l13_fso() { return kind::make(nullptr); }

FSOBJECT* at_tab_l13_fso_wrap(AT_TAB_L13* t) { return kind::wrap(t); }
