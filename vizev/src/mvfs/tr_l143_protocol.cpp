// The slots of kind 154: a TR_L143 used through the finite-state object.
// Band 0 of a transition is its input byte, band 1 its 32-bit output. A
// transition buffer holds the address of a cell (8 bytes).
#include <cstdio>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_minimize.h"
#include "mvfs/fso_props.h"
#include "mvfs/fso_union.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_l143.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

constexpr const char* source_name = "mvfs/tr_l143/tr_l143_protocol";

TR_L143* tr(FSOBJECT* f) { return static_cast<TR_L143*>(f->underlying); }
// Gives the stored cell pointer by reference, so assigning to it moves the iterator in place.
tr_l143_cell*& cell(fso_trans_buf* buf) { return *static_cast<tr_l143_cell**>(buf); }
tr_l143_cell* as_cell(fso_handle h) { return reinterpret_cast<tr_l143_cell*>(h); }
// Lets callers stop on a null return: once the list is exhausted the buffer holds a null cell,
// which the buffer's own address could not tell them.
fso_trans_buf* result(fso_trans_buf* b) { return cell(b) != nullptr ? b : nullptr; }

void refuse(const char* function, const char* message) {
  p_throwf_at(MV_ERROR, source_name, __LINE__, function, "%s", message);
}

// Band 0 compares only the low 8 bits of the label, so 0x141 matches the byte 0x41. Any other band
// compares all 32 bits of the output, and an output of -1 matches 0xFFFFFFFF.
bool matches(const tr_l143_cell* c, uint32_t label, uint32_t band) {
  if (band == 0) return label_tr_l143_cell(c) == (label & 0xFFu);
  return static_cast<uint32_t>(c->output) == label;
}
tr_l143_cell* find_from(tr_l143_cell* c, uint32_t label, uint32_t band) {
  for (; c != nullptr; c = c->next)
    if (matches(c, label, band)) return c;
  return nullptr;
}
// An unknown band gives 0 here, while label_x falls back to the input byte for any band but 1.
uint32_t label_on(const tr_l143_cell* c, uint32_t band) {
  if (band == 1) return static_cast<uint32_t>(c->output);
  return band == 0 ? label_tr_l143_cell(c) : 0;
}

uint32_t space_dim(FSOBJECT*) { return 2; }
// The state number is used as an index unchecked, here and in the slots below that read state[s],
// so it must be below the state count.
uint32_t state_type(FSOBJECT* f, uint32_t s) { return tr(f)->state[s]->final_value; }
void set_state_type(FSOBJECT* f, uint32_t s, uint32_t type) { tr(f)->state[s]->final_value = type; }
fso_handle first_trans(FSOBJECT*, uint32_t) {
  refuse("firstTrans_tr_l143", "Do not use this function\n");
  return MV_NONE;
}
fso_handle next_trans(FSOBJECT*, fso_handle) {
  refuse("nextTrans_tr_l143", "Do not use this function\n");
  return MV_NONE;
}
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  cell(b) = tr(f)->state[s]->first;
  return result(b);
}
// Needs a buffer that still holds a cell: after a null return the stored pointer is null and must
// not be advanced again.
fso_trans_buf* next_trans_x(FSOBJECT*, fso_trans_buf* b) {
  cell(b) = cell(b)->next;
  return result(b);
}
// Searches the list without relying on any order of labels. next_trans_let_x resumes behind the
// current cell, so repeated calls give every match in list order, duplicates included.
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t band) {
  cell(b) = find_from(tr(f)->state[s]->first, label, band);
  return result(b);
}
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf* b, uint32_t label, uint32_t band) {
  cell(b) = find_from(cell(b)->next, label, band);
  return result(b);
}
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = label_tr_l143_cell(cell(b));
  out[1] = static_cast<uint32_t>(cell(b)->output);
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t band) {
  return band == 1 ? static_cast<uint32_t>(cell(b)->output) : label_tr_l143_cell(cell(b));
}
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return arr_state_tr_l143_cell(cell(b)); }
void chg_arr_state_x(FSOBJECT*, fso_trans_buf* b, uint32_t s) {
  set_arr_state_tr_l143_cell(cell(b), s);
}
// Unlinks the head without freeing the cell here. The transducer's count is lowered first and then
// copied, so that the wrapper's own count follows it; a state with no transitions leaves both
// alone.
void delete_first_trans_x(FSOBJECT* f, uint32_t s) {
  tr_l143_state* st = tr(f)->state[s];
  if (st->first == nullptr) return;
  st->first = st->first->next;
  --tr(f)->nb_transitions;
  f->nb_transitions = tr(f)->nb_transitions;
}
// prev must hold the cell directly before b's, so the head of a list has to go through
// delete_first_trans_x. Afterwards b already stands on the successor: with cells A, B, C, prev on
// A and b on B, A links to C and b holds C. The caller must not advance again, or C would be
// skipped.
fso_trans_buf* delete_trans_x(FSOBJECT* f, uint32_t, fso_trans_buf* prev, fso_trans_buf* b) {
  cell(prev)->next = cell(b)->next;
  cell(b) = cell(b)->next;
  --tr(f)->nb_transitions;
  f->nb_transitions = tr(f)->nb_transitions;
  return result(b);
}
fso_handle first_trans_let(FSOBJECT*, uint32_t, uint32_t) {
  refuse("firstTransLet_tr_l143", "Do not use this function\n");
  return MV_NONE;
}
fso_handle next_trans_let(FSOBJECT*, uint32_t, uint32_t, fso_handle) {
  refuse("nextTransLet_tr_l143", "Do not use this function\n");
  return MV_NONE;
}
// The older slots that name a transition by a handle take the cell's
// address (this kind hands out no such handles itself).
uint32_t legacy_label(FSOBJECT*, fso_handle h, uint32_t band) { return label_on(as_cell(h), band); }
uint32_t legacy_labels(FSOBJECT*, uint32_t* out, fso_handle h) {
  out[0] = label_tr_l143_cell(as_cell(h));
  out[1] = static_cast<uint32_t>(as_cell(h)->output);
  return out[0];
}
uint32_t legacy_arr_state(FSOBJECT*, fso_handle h) { return arr_state_tr_l143_cell(as_cell(h)); }
// Bands other than 0 and 1 are ignored. The cell keeps its place in the list, so a state ordered
// by label may no longer be ordered afterwards.
void chg_label(FSOBJECT*, fso_handle h, uint32_t label, uint32_t band) {
  if (band == 0)
    set_label_tr_l143_cell(as_cell(h), label);
  else if (band == 1)
    as_cell(h)->output = static_cast<int32_t>(label);
}
void chg_arr_state(FSOBJECT*, fso_handle h, uint32_t s) {
  set_arr_state_tr_l143_cell(as_cell(h), s);
}

alph_o* get_alph(FSOBJECT* f, uint32_t band);

// At most 100 characters and the terminator.
void vlabel(char* text, FSOBJECT* f, uint32_t label, uint32_t band) {
  // text needs room for 101 bytes. A zero byte acts as the terminator itself, which leaves the
  // text empty.
  if (band == 0) {
    snprintf(text, 101, "%c", static_cast<int>(label & 0xFFu));
    return;
  }
  switch (tr(f)->output_kind) {
    case TR_L143_OUT_CHAR:
      snprintf(text, 101, "%c", static_cast<int>(label & 0xFFu));
      return;
    case TR_L143_OUT_INT:
      snprintf(text, 101, "%d", static_cast<int>(label));
      return;
    default: {
      // The alphabet is borrowed from the transducer or the wrapper's cache and is not released
      // here, whereas the scratch string is owned and freed on both ways out. If either is missing
      // the text becomes empty.
      alph_o* a = get_alph(f, 1);
      std::unique_ptr<d_string, free_fn<free_d_string>> s(new_d_string(100));
      if (a == nullptr || s == nullptr) {
        text[0] = 0;
        return;
      }
      string_of_id_alph_o(a, s.get(), label);
      snprintf(text, 101, "%s", get_d_string(s.get()));
    }
  }
}
uint32_t add_state(FSOBJECT* f) {
  uint32_t n = add_state_trl143(tr(f));
  f->nb_states = tr(f)->nb_states;
  return n;
}
uint32_t add_trans(FSOBJECT* f, uint32_t s, const uint32_t* labels, uint32_t arrival) {
  TR_L143* t = tr(f);
  tr_l143_cell* c = add_trans_tr_l143(t, s, labels[0], static_cast<int32_t>(labels[1]), arrival);
  // A new transition can close a cycle or give a state a second parent, so a known yes falls back
  // to unknown. A stored no for acyclic stays true, since adding a transition cannot remove a
  // cycle.
  if (t->props->acyclic == FSO_YES) t->props->acyclic = FSO_UNKNOWN;
  if (t->props->tree == FSO_YES) t->props->tree = FSO_UNKNOWN;
  f->nb_transitions = t->nb_transitions;
  return c != nullptr ? 1 : 0;
}
// Takes only the state count from f, as the capacity of a new, empty transducer; the output kind
// and alphabets are not carried over.
FSOBJECT* init_new(FSOBJECT* f) {
  TR_L143* t = new_tr_l143(f->nb_states);
  if (t == nullptr) return nullptr;
  FSOBJECT* w = tr_l143_fso_wrap(t);
  if (w == nullptr) destroy_tr_l143(t);
  return w;
}
void obsolete_first(FSOBJECT*, uint32_t) {
  refuse("deleteFirstTrans_tr_l143", "Obsolete function\n");
}
void obsolete(FSOBJECT*, uint32_t, fso_handle, fso_handle) {
  refuse("deleteTrans_tr_l143", "Obsolete function\n");
}

// Caches a new alphabet (its count raised unless it has an owner).
// Readers of a shared object may fill the cache concurrently: the first
// published alphabet wins (fso_cache_alph).
alph_o* cache(FSOBJECT* f, uint32_t band, alph_o* a) {
  if (a == nullptr) return nullptr;
  return fso_cache_alph(f, band, a);
}

alph_o* get_alph(FSOBJECT* f, uint32_t band) {
  if (band == 0) {
    if (alph_o* a = fso_cached_alph(f, 0)) return a;
    return cache(f, 0, new_alp_ascii_alph_o(48));
  }
  TR_L143* t = tr(f);
  // An alphabet set on the transducer by set_alph comes before the cached one, so a default cached
  // earlier cannot hide it.
  if (t->output_alph != nullptr) return t->output_alph;
  if (alph_o* a = fso_cached_alph(f, 1)) return a;
  switch (t->output_kind) {
    case TR_L143_OUT_CHAR:
      return cache(f, 1, new_alp_ascii_alph_o(48));
    case TR_L143_OUT_INT: {
      alp_int* r = new_alp_int(1);
      if (r == nullptr) return nullptr;
      alph_o* a = alp_int_as_alph_o(r);
      // Until the alphabet object exists nothing else holds r, so it has to be freed here.
      if (a == nullptr) {
        mem_free(r);
        return nullptr;
      }
      return cache(f, 1, a);
    }
    case TR_L143_OUT_STRING:
      // An alphabet object over the output dictionary (it holds a reference).
      return t->output_dic != nullptr ? cache(f, 1, alp_dic_d143_as_alph_o(t->output_dic))
                                      : nullptr;
    default:
      return nullptr;
  }
}

void set_alph(FSOBJECT* f, uint32_t band, alph_o* a) {
  // Band 1 is stored in the transducer, where its other wrappers see it too; any other band lands
  // in this wrapper's cache slot 0.
  alph_o** slot = band == 1 ? &tr(f)->output_alph : &f->alph_cache[0];
  // Must come before the release: dropping the old count first could free the very alphabet about
  // to be stored.
  if (*slot == a) return;
  if (*slot != nullptr) release_alph_o(*slot, 0);
  *slot = a;
  if (a != nullptr && a->owner == 0) ref_take(a->refcount);
}

void add_rho(FSOBJECT* f, uint32_t state, uint32_t band, uint32_t value) {
  // The slot passes state before band, while the transducer's function takes band before state.
  // Bands above 1 are ignored.
  if (band < 2) add_rho_tr_l143(tr(f), band, state, value);
}
uintptr_t first_rho(FSOBJECT*, uint32_t*, uint32_t, uint32_t) {
  refuse("firstRho_tr_l143", "Do not use this function\n");
  return MV_NONE;
}
uintptr_t next_rho(FSOBJECT*, uint32_t*, uintptr_t) {
  refuse("nextRho_tr_l143", "Do not use this function\n");
  return MV_NONE;
}
// Needed after code has worked on the transducer directly: remove_inaccessible_tr_l143, for one,
// lowers its state count and cannot reach the wrapper's copy.
void update_counts(FSOBJECT* f) {
  f->nb_states = tr(f)->nb_states;
  f->nb_transitions = tr(f)->nb_transitions;
}
uint64_t serialized_size(FSOBJECT* f) { return size_tr_l143(tr(f)); }
uint32_t assert_struct(FSOBJECT* f) {
  assert_struct_fso_props(tr(f)->props);
  return 1;
}

// The read slot takes the transducer without a count of its own.
constexpr fso_file_form kFile = {.tag = TR_L143_TAG, .counted = false};

// deleteFirstTransX and deleteTransX are added by tr_l143_fso_wrap only.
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
    .firstTransLet = first_trans_let,
    .nextTransLet = next_trans_let,
    .label = legacy_label,
    .labels = legacy_labels,
    .arrState = legacy_arr_state,
    .vlabel = vlabel,
    .epsilon = fso_epsilon_band0,
    .interog = fso_interog_band0,
    .addState = add_state,
    .addTrans = add_trans,
    .init_new_fso = init_new,
    .deleteFirstTrans = obsolete_first,
    .deleteTrans = obsolete,
    .chgLabel = chg_label,
    .chgArrState = chg_arr_state,
    .getAlph = get_alph,
    .setAlph = set_alph,
    .write = fso_write_of<TR_L143, write_tr_l143, kFile>,
    .read = fso_read_of<TR_L143, read_tr_l143, kFile>,
    .clear = clear_fso_of<TR_L143, clear_tr_l143>,
    .destroy = destroy_fso_of<TR_L143, destroy_tr_l143>,
    .release = release_fso_of<TR_L143, free_tr_l143>,
    .freeSurface = free_fso_surface_default,
    .props = fso_props_of<TR_L143>,
    .addRho = add_rho,
    .firstRho = first_rho,
    .nextRho = next_rho,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .updateCounts = update_counts,
    .serializedSize = serialized_size,
    .assertStruct = assert_struct,
};

using kind = fso_kind_objects<TR_L143, TR_L143_TAG, kSlots>;

}  // namespace

FSOBJECT* new_tr_l143_fso() { return kind::make(nullptr); }

// On failure t is left to the caller, which is why init_new and new_tr_l143_fso_with_capacity
// destroy it themselves.
FSOBJECT* tr_l143_fso_wrap(TR_L143* t) {
  FSOBJECT* f = kind::wrap(t);
  if (f == nullptr) return nullptr;
  f->deleteFirstTransX = delete_first_trans_x;
  f->deleteTransX = delete_trans_x;
  return f;
}

int assert_struct_tr_l143(TR_L143* t) {
  // The extra count keeps the caller's transducer alive while the temporary wrapper is released.
  // It is taken before wrapping and given back on both paths, whether or not the wrapper was made.
  ref_take(t->refcount);
  FSOBJECT* f = tr_l143_fso_wrap(t);
  if (f != nullptr) {
    assert_struct(f);
    assert_struct_common_fsobject(f);
    f->release(f, 0);
  }
  ref_drop(t->refcount);
  return 1;
}

FSOBJECT* new_tr_l143_fso_with_capacity(uint32_t capacity, uint32_t output_kind) {
  TR_L143* t = new_tr_l143(capacity);
  if (t == nullptr) return nullptr;
  // Any kind but the integer one becomes the byte kind, so asking for TR_L143_OUT_STRING also
  // yields TR_L143_OUT_CHAR.
  t->output_kind = output_kind == TR_L143_OUT_INT ? TR_L143_OUT_INT : TR_L143_OUT_CHAR;
  FSOBJECT* f = tr_l143_fso_wrap(t);
  if (f == nullptr) destroy_tr_l143(t);
  return f;
}

namespace {

// A wrapper whose surface is freed on scope exit; the transducer keeps its
// count.
struct temp_wrap {
  FSOBJECT* f;
  explicit temp_wrap(TR_L143* t) : f(tr_l143_fso_wrap(t)) {}
  ~temp_wrap() { free_fso_surface(&f); }
  // A copy would free the same surface a second time.
  temp_wrap(const temp_wrap&) = delete;
  temp_wrap& operator=(const temp_wrap&) = delete;
};

}  // namespace

TR_L143* unify_tr_l143(TR_L143* a, TR_L143* b) {
  temp_wrap wa(a), wb(b);
  if (wa.f == nullptr || wb.f == nullptr) return nullptr;
  FSOBJECT* u = unify_fso(wa.f, wb.f);
  if (u == nullptr) return nullptr;
  // The underlying object of a union of another kind cannot be read as a TR_L143, so the whole
  // object is freed and the caller gets null.
  if (u->type != TR_L143_TAG || u->underlying == nullptr) {
    free_fso(u);
    return nullptr;
  }
  TR_L143* t = tr(u);
  ref_take(t->refcount);  // survives its object
  free_fso(u);
  ref_drop(t->refcount);
  return t;
}

void unify_into_tr_l143(TR_L143* dest, TR_L143* a, TR_L143* b, pair_lset* pairs) {
  temp_wrap wd(dest), wa(a), wb(b);
  if (wd.f == nullptr || wa.f == nullptr || wb.f == nullptr) return;
  unify_into_fso(wd.f, wa.f, wb.f, pairs);
}

fso_props* gmnm_tr_l143(TR_L143* t, int flag, plmr* table_pool, plmr* list_pool,
                        hash_lset* labels) {
  temp_wrap w(t);
  if (w.f == nullptr) return nullptr;
  return gmnm_fso(w.f, flag, table_pool, list_pool, labels);
}
