// The slots of kind 164: a TR_D143 used through the finite-state object.
// States are bases; a transition buffer holds (base, letter, output). The
// final-marker cell of a final state is not a transition: the walking slots
// skip both markers, and only firstTransLetX asked for the final marker
// hands it out.
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/tr_d143.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

struct cursor {
  uint32_t base;
  uint32_t letter;
  int32_t output;
};
static_assert(sizeof(cursor) == 12);

TR_D143* tr(FSOBJECT* f) { return static_cast<TR_D143*>(f->underlying); }
cursor* cur(fso_trans_buf* b) { return static_cast<cursor*>(b); }

// A base whose 256 cells lie in the table. States handed to the slots are
// bases; anything else (a final value taken for a state) names no cells.
bool valid_base(const TR_D143* t, uint32_t base) {
  return t != nullptr && t->size >= 256 && base <= t->size - 256;
}

bool is_transition(const TR_D143* t, uint32_t base, uint32_t x) {
  return x != t->empty_marker && x != t->final_marker && t->check[base + x] == x;
}

fso_trans_buf* fill(fso_trans_buf* b, const TR_D143* t, uint32_t base, uint32_t x) {
  cur(b)->base = base;
  cur(b)->letter = x;
  cur(b)->output = t->output[base + x];
  return b;
}

uint32_t space_dim(FSOBJECT*) { return 2; }
uint32_t state_type(FSOBJECT* f, uint32_t base) {
  const TR_D143* t = tr(f);
  if (!valid_base(t, base)) return 0;
  uint32_t e = base + t->final_marker;
  return t->check[e] == t->final_marker ? target_tr_d143(t, e) : 0;
}
uint32_t size_trans_x(FSOBJECT*) { return sizeof(cursor); }
fso_trans_buf* get_trans_x(FSOBJECT*) { return mem_calloc(sizeof(cursor)); }
fso_trans_buf* scan_from(FSOBJECT* f, fso_trans_buf* b, uint32_t base, uint32_t from) {
  const TR_D143* t = tr(f);
  if (!valid_base(t, base)) return nullptr;
  for (uint32_t x = from; x < 256; ++x)
    if (is_transition(t, base, x)) return fill(b, t, base, x);
  return nullptr;
}
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t base) {
  return scan_from(f, b, base, 0);
}
fso_trans_buf* next_trans_x(FSOBJECT* f, fso_trans_buf* b) {
  return scan_from(f, b, cur(b)->base, cur(b)->letter + 1);
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t base, uint32_t letter,
                                 uint32_t band) {
  const TR_D143* t = tr(f);
  if (band != 0 || letter >= 256 || !valid_base(t, base)) return nullptr;
  // The empty marker matches every unused cell: it is never a transition.
  if (letter == t->empty_marker && t->empty_marker != t->final_marker) return nullptr;
  if (t->check[base + letter] != letter) return nullptr;
  return fill(b, t, base, letter);
}
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf*, uint32_t, uint32_t) { return nullptr; }
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = cur(b)->letter;
  out[1] = static_cast<uint32_t>(cur(b)->output);
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t band) {
  if (band == 0) return cur(b)->letter;
  return band == 1 ? static_cast<uint32_t>(cur(b)->output) : 0;
}
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) {
  return target_tr_d143(tr(f), cur(b)->base + cur(b)->letter);
}
FSOBJECT* init_new(FSOBJECT*) {
  TR_D143* t = new_tr_d143();
  if (t == nullptr) return nullptr;
  FSOBJECT* f = tr_d143_fso_wrap(t);
  if (f == nullptr) free_tr_d143(t, 0);
  return f;
}
// Every band answers with the cached byte alphabet.
alph_o* get_alph(FSOBJECT* f, uint32_t) { return fso_cached_ascii_alph(f, '0'); }
// In the container the tag is followed by the record's counts; the read
// slot skips them, the counts are the body's own.
constexpr char kBadBody[] = "Incorrect TR_D143 body\n";
constexpr fso_file_form kFile = {
    .tag = TR_D143_TAG, .counts = fso_counts::ignored, .bad_head = kBadBody};
// The object made by relocation on the heap is the only holder of its
// record copy (owner -1): releasing it frees that copy and the relocated
// properties, never the arrays, which lie in the mapping.
void release_relocated_kind(void* k, int32_t) { free_tr_d143(static_cast<TR_D143*>(k), -1); }
void release_relocated(FSOBJECT* f, int32_t owner) {
  release_fso_default(f, owner, release_relocated_kind);
}
void release_relocated_record(TR_D143* t, int32_t) { free_tr_d143(t, -1); }
uint32_t has_prop(FSOBJECT*, uint32_t) { return 1; }

constexpr fso_slots kSlots = {
    .spaceDim = space_dim,
    .stateType = state_type,
    .sizeTransX = size_trans_x,
    .getTransX = get_trans_x,
    .freeTransX = fso_free_trans_x,
    .firstTransX = first_trans_x,
    .nextTransX = next_trans_x,
    .firstTransLetX = first_trans_let_x,
    .nextTransLetX = next_trans_let_x,
    .labelsX = labels_x,
    .labelX = label_x,
    .arrStateX = arr_state_x,
    .init_new_fso = init_new,
    .getAlph = get_alph,
    .write = fso_write_of<TR_D143, write_tr_d143, kFile>,
    .read = fso_read_of<TR_D143, read_tr_d143, kFile>,
    .destroy = destroy_fso_releasing<TR_D143, free_tr_d143>,
    .release = release_fso_of<TR_D143, free_tr_d143>,
    .props = fso_props_of<TR_D143>,
    .hasProp = has_prop,
    .denseStates = fso_slot_zero,
    .serializedSize = fso_serialized_size_of<TR_D143, serialized_size_tr_d143>,
    .serialize = fso_serialize_of<TR_D143, serialize_tr_d143>,
};

using kind = fso_kind_objects<TR_D143, TR_D143_TAG, kSlots>;

}  // namespace

FSOBJECT* new_tr_d143_fso_in_plmr(plmr* pool) { return kind::make(pool); }

FSOBJECT* new_tr_d143_fso() { return kind::make(nullptr); }

FSOBJECT* tr_d143_fso_wrap(TR_D143* t) { return kind::wrap(t); }

int assert_struct_tr_d143(TR_D143* t) { return kind::assert_struct(t); }

FSOBJECT* relocate_tr_d143_fso(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, FSO_IMAGE_RECORD, 8)) {
    image_refuse();
    return nullptr;
  }
  uint64_t stored;
  std::memcpy(&stored, static_cast<const char*>(image) + FSO_IMAGE_KIND_AT, 8);
  const void* kind = nullptr;
  if (!image_rebase(r, stored, 1, sizeof(TR_D143), 8, &kind) || kind == nullptr) {
    image_refuse();
    return nullptr;
  }
  TR_D143* t = offset_pointers_tr_d143_with_plmr(kind, r, pool);
  if (t == nullptr) return nullptr;
  FSOBJECT* f = new_tr_d143_fso_in_plmr(pool);
  if (f == nullptr) {
    if (pool == nullptr) free_tr_d143(t, -1);
    return nullptr;
  }
  f->underlying = t;
  f->nb_states = t->nb_states;
  f->nb_transitions = t->nb_transitions;
  if (pool == nullptr) {
    f->release = release_relocated;
    f->destroy = destroy_fso_releasing<TR_D143, release_relocated_record>;
  }
  return f;
}
