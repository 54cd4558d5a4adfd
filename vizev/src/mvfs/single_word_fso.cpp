// The single-word automaton kind.
#include "mvfs/single_word_fso.h"

#include <cstring>

#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// Null for an object made by new_empty_single_word_fso, hence the tests in state_type, first_trans
// and props.
single_word_fso* word(FSOBJECT* f) { return static_cast<single_word_fso*>(f->underlying); }

// The cursor is one 32-bit cell holding the state its transition leaves.
uint32_t size_trans(FSOBJECT*) { return sizeof(uint32_t); }
fso_trans_buf* get_trans(FSOBJECT*) { return mem_calloc(sizeof(uint32_t)); }
void free_trans(FSOBJECT*, fso_trans_buf* buf) { mem_free(buf); }

uint32_t state_type(FSOBJECT* f, uint32_t state) {
  // With the text "ab" only state 2 gets type 1. An object without record has no final state.
  return word(f) != nullptr && state == word(f)->length ? 1 : 0;
}

fso_trans_buf* first_trans(FSOBJECT* f, fso_trans_buf* buf, uint32_t state) {
  // The final state and anything beyond it have no transition. For "ab", states 0 and 1 set the
  // cursor and state 2 gives null.
  if (word(f) == nullptr || state >= word(f)->length) return nullptr;
  *static_cast<uint32_t*>(buf) = state;
  return buf;
}

fso_trans_buf* next_trans(FSOBJECT*, fso_trans_buf*) { return nullptr; }

uint8_t byte_at(FSOBJECT* f, uint32_t i) {
  // The cast keeps labels in the range 0 to 255. Where char is signed, a byte such as 0xE9 would
  // otherwise widen to a huge label instead of 233.
  return static_cast<uint8_t>(get_d_string(word(f)->text)[i]);
}

fso_trans_buf* first_trans_let(FSOBJECT* f, fso_trans_buf* buf, uint32_t state, uint32_t letter,
                               uint32_t) {
  // first_trans must come first: it rules out a missing record and a state past the text before
  // byte_at reads. It also sets the cursor, so the buffer is changed even when the letter differs.
  if (first_trans(f, buf, state) == nullptr || byte_at(f, state) != letter) return nullptr;
  return buf;
}

fso_trans_buf* next_trans_let(FSOBJECT*, fso_trans_buf*, uint32_t, uint32_t) { return nullptr; }

uint32_t label_x(FSOBJECT* f, fso_trans_buf* buf, uint32_t) {
  return byte_at(f, *static_cast<uint32_t*>(buf));
}

uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* buf) {
  out[0] = label_x(f, buf, 0);
  return 1;
}

// The cursor holds the state being left, so arrival is one more: the transition on byte 0 leads to
// state 1.
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* buf) { return *static_cast<uint32_t*>(buf) + 1; }

// The argument is not used: the result is always the automaton of the empty text, with one state
// and no transition.
FSOBJECT* init_new(FSOBJECT*) {
  single_word_fso* w = new_single_word_fso();
  if (w == nullptr) return nullptr;
  FSOBJECT* f = wrap_single_word_fso(w);
  if (f == nullptr) free_single_word_fso(w, 0);
  return f;
}

void release(FSOBJECT* f, int32_t owner) {
  if (owner != f->owner) return;
  // While other holders remain, the call ends here and the object stays intact. At the last
  // release the record's reference goes first, then the pointer is cleared, then the surface is
  // freed.
  if (!ref_release_owned(f->refcount, f->owner, owner)) return;
  if (word(f) != nullptr) free_single_word_fso(word(f), owner);
  f->underlying = nullptr;
  free_fso_surface_default(f);
}

// Labels are bare bytes: no alphabet.
alph_o* no_alph(FSOBJECT*, uint32_t) { return nullptr; }

fso_props* props(FSOBJECT* f) { return word(f) != nullptr ? word(f)->props : nullptr; }

// The generic walkers (path enumeration, lookups, intersection) need a
// dimension, the cursor size and the (absent) alphabet besides the
// transition slots.
constexpr fso_slots kSlots = {
    .spaceDim = fso_slot_one,
    .stateType = state_type,
    .sizeTransX = size_trans,
    .getTransX = get_trans,
    .freeTransX = free_trans,
    .firstTransX = first_trans,
    .nextTransX = next_trans,
    .firstTransLetX = first_trans_let,
    .nextTransLetX = next_trans_let,
    .labelsX = labels_x,
    .labelX = label_x,
    .arrStateX = arr_state_x,
    .init_new_fso = init_new,
    .getAlph = no_alph,
    .release = release,
    .props = props,
};

}  // namespace

single_word_fso* new_single_word_fso() {
  auto* w = static_cast<single_word_fso*>(mem_calloc(sizeof(single_word_fso)));
  if (w == nullptr) return nullptr;
  w->text = new_d_string(300);
  w->props = new_fso_props(1);
  if (w->text == nullptr || w->props == nullptr) {
    // The zeroed record has count 0 and owner 0, so a release with owner 0 is already the final
    // one and frees whatever was allocated.
    free_single_word_fso(w, 0);
    return nullptr;
  }
  return w;
}

int set_text_single_word_fso(single_word_fso* w, const char* text) {
  if (copy_d_string(w->text, text) == nullptr) return 0;
  // The length is updated only after a successful copy. The walking slots read it from the record
  // at each call, but the counts of an object wrapped earlier do not follow.
  w->length = static_cast<uint32_t>(length_d_string(w->text));
  return 1;
}

FSOBJECT* wrap_single_word_fso(single_word_fso* w) {
  FSOBJECT* f = new_fsobject_with_slots(nullptr, SINGLE_WORD_FSO_TAG, kSlots);
  if (f == nullptr) return nullptr;
  f->underlying = w;
  f->nb_states = w->length + 1;
  f->nb_transitions = w->length;
  // Taken last, so a failed object allocation leaves the record's count as it was. Each wrapped
  // object adds a reference of its own.
  ref_take_unowned(w->refcount, w->owner);
  return f;
}

FSOBJECT* new_empty_single_word_fso() {
  return new_fsobject_with_slots(nullptr, SINGLE_WORD_FSO_TAG, kSlots);
}

void free_single_word_fso(single_word_fso* w, int32_t owner) {
  if (w == nullptr || !ref_release_owned(w->refcount, w->owner, owner)) return;
  free_d_string(w->text);
  free_fso_props(w->props);
  mem_free(w);
}
