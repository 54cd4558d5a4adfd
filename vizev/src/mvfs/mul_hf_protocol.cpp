// The slots of kind 28343: a MUL_HF used through the finite-state object.
// Transitions are decoded from the state stream into the caller's cursor
// (source, target, next position, end of the state, one label per band).
#include <atomic>
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/fsobject_huf.h"
#include "mvfs/mul_hf.h"
#include "mvfs/mul_hf_internal.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvzp/code_o.h"

using namespace mul_hf_detail;

namespace {

cursor* cur(fso_trans_buf* b) { return static_cast<cursor*>(b); }
surface* surf(FSOBJECT* f) { return reinterpret_cast<surface*>(f); }

// Decodes the transition at the cursor's next position, or null at the end
// of the state.
fso_trans_buf* step(const MUL_HF* m, cursor* c) {
  if (c->next >= c->end) return nullptr;
  c->next = static_cast<uint32_t>(decode_trans(m, c->source, c->next, c->labels, &c->target));
  return c;
}

uint32_t space_dim(FSOBJECT* f) { return rec(f)->nb_bands; }
uint32_t state_type(FSOBJECT* f, uint32_t s) {
  const MUL_HF* m = rec(f);
  if (s >= m->nb_states) return 0;
  uint32_t len;
  return decode_type(m, s, &len);
}
uint32_t size_trans_x(FSOBJECT* f) { return CURSOR_HEAD + 4 * rec(f)->nb_bands; }
fso_trans_buf* get_trans_x(FSOBJECT* f) { return mem_calloc(size_trans_x(f)); }
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  const MUL_HF* m = rec(f);
  if (s >= m->nb_states) return nullptr;
  cursor* c = cur(b);
  const uint32_t start = value_reg_mapping(s, m->positions);
  uint32_t len;
  m->type_code->decode(m->type_code, m->stream, start, &len);  // skipped
  c->source = s;
  c->next = start + len;
  c->end = value_reg_mapping(s + 1, m->positions);
  return step(m, c);
}
fso_trans_buf* next_trans_x(FSOBJECT* f, fso_trans_buf* b) { return step(rec(f), cur(b)); }
// From the cursor's transition on, the first whose label on band is label.
fso_trans_buf* seek(FSOBJECT* f, cursor* c, uint32_t label, uint32_t band) {
  const MUL_HF* m = rec(f);
  while (c->labels[band] != label)
    if (step(m, c) == nullptr) return nullptr;
  return c;
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t band) {
  if (band >= rec(f)->nb_bands || first_trans_x(f, b, s) == nullptr) return nullptr;
  return seek(f, cur(b), label, band);
}
fso_trans_buf* next_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t label, uint32_t band) {
  if (band >= rec(f)->nb_bands || step(rec(f), cur(b)) == nullptr) return nullptr;
  return seek(f, cur(b), label, band);
}
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  std::memcpy(out, cur(b)->labels, 4 * rec(f)->nb_bands);
  return out[0];
}
uint32_t label_x(FSOBJECT* f, fso_trans_buf* b, uint32_t band) {
  return band < rec(f)->nb_bands ? cur(b)->labels[band] : MV_NONE;
}
uint32_t arr_state_x(FSOBJECT*, fso_trans_buf* b) { return cur(b)->target; }

FSOBJECT* init_new(FSOBJECT* f) {
  MUL_HF* m = new_mul_hf(f->spaceDim(f));
  if (m == nullptr) return nullptr;
  FSOBJECT* g = mul_hf_fso_wrap(m);
  if (g == nullptr) destroy_mul_hf(m);
  return g;
}

// The stored alphabet, else one from the wrapper's cache, made for every
// band at the first call: CHAR (epsilon '0') for a band with an HF_ASCII
// label code, INT of mode 1 for the others. Readers of a shared object may
// get here together: the complete cache is published atomically and a
// reader that lost the race drops the one it made.
alph_o* get_alph(FSOBJECT* f, uint32_t band) {
  const MUL_HF* m = rec(f);
  if (band >= m->nb_bands) return nullptr;
  if (m->alphs[band] != nullptr) return m->alphs[band];
  surface* s = surf(f);
  std::atomic_ref<alph_o**> slot(s->cache);
  alph_o** cache = slot.load(std::memory_order_acquire);
  if (cache == nullptr) {
    alph_o** made = static_cast<alph_o**>(mem_calloc(sizeof(alph_o*) * m->nb_bands));
    if (made == nullptr) return nullptr;
    for (uint32_t j = 0; j < m->nb_bands; ++j) {
      const bool bytes =
          m->label_codes[j] != nullptr && m->label_codes[j]->tag == HF_ASCII_CODE_TAG;
      alph_o* a = bytes ? new_alp_ascii_alph_o('0') : init_alph_o_from_type(ALPH_TAG_INT);
      if (a != nullptr) ref_take_unowned(a->refcount, a->owner);
      made[j] = a;
    }
    if (slot.compare_exchange_strong(cache, made, std::memory_order_acq_rel)) {
      cache = made;
    } else {
      for (uint32_t j = 0; j < m->nb_bands; ++j)
        if (made[j] != nullptr) release_alph_o(made[j], made[j]->owner);
      mem_free(made);
    }
  }
  return cache[band];
}

void set_alph(FSOBJECT* f, uint32_t band, alph_o* a) {
  MUL_HF* m = rec(f);
  if (band >= m->nb_bands || m->alphs[band] == nullptr) {
    P_THROWF(MV_ERROR, "Cannot change an empty alphabet.");
    return;
  }
  alph_o* old = m->alphs[band];
  if (a == old) return;
  if (a == nullptr || a->impl != old->impl) {
    P_THROWF(MV_ERROR, "Cannot modify the alphabet in a compressed file.");
    return;
  }
  if (a->owner == 0) ref_take(a->refcount);
  m->alphs[band] = a;
  release_alph_o(old, m->owner);
}

// In the container the tag is followed by the record's counts; the read
// slot refuses a body whose counts differ, as the walkers trust them.
constexpr char kBadBody[] = "Invalid MUL_HF body.\n";
constexpr fso_file_form kFile = {
    .tag = MUL_HF_TAG, .counts = fso_counts::checked, .bad_head = kBadBody};

void destroy(FSOBJECT* f) {
  MUL_HF* m = rec(f);
  free_surface_mul_hf(f);
  destroy_mul_hf(m);
}

void release(FSOBJECT* f, int32_t owner) {
  if (f->refcount < 2) {
    MUL_HF* m = rec(f);
    free_surface_mul_hf(f);
    if (m != nullptr && m->owner == -1)
      destroy_mul_hf(m);  // relocated: frees only what the relocation made
    else
      release_mul_hf(m, 0);
  } else if (owner == f->owner) {
    ref_drop(f->refcount);
  }
}

// destroy and release keep their own forms: they free the surface
// (with its alphabet cache) before the object, a relocated object by
// destroy_mul_hf.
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
    .setAlph = set_alph,
    .write = fso_write_of<MUL_HF, write_mul_hf, kFile>,
    .read = fso_read_of<MUL_HF, read_mul_hf, kFile, destroy_mul_hf>,
    .destroy = destroy,
    .release = release,
    .freeSurface = free_surface_mul_hf,
    .props = fso_props_of<MUL_HF>,
    .hasProp = fso_has_prop_none,
    .denseStates = fso_slot_one,
    .serializedSize = fso_serialized_size_of<MUL_HF, serialized_size_mul_hf>,
    .serialize = fso_serialize_of<MUL_HF, serialize_mul_hf>,
};

// The record lies at the start of a surface, which adds the alphabet cache:
// a zero-filled surface from the heap, with the kind's tag and slots.
FSOBJECT* new_surface() {
  auto* s = static_cast<surface*>(mem_calloc(sizeof(surface)));
  if (s == nullptr) return nullptr;
  s->fso.type = MUL_HF_TAG;
  set_fso_slots(&s->fso, kSlots);
  return &s->fso;
}

}  // namespace

FSOBJECT* new_mul_hf_fso() { return new_surface(); }

FSOBJECT* mul_hf_fso_wrap(MUL_HF* m) { return attach_fso_kind(new_mul_hf_fso(), m); }

void free_surface_mul_hf(FSOBJECT* f) {
  if (f == nullptr) return;
  surface* s = surf(f);
  if (s->cache != nullptr) {
    const MUL_HF* m = rec(f);
    // The cache has one entry per band of the record it was made for.
    for (uint32_t j = 0; m != nullptr && j < m->nb_bands; ++j)
      if (s->cache[j] != nullptr) release_alph_o(s->cache[j], f->owner);
    mem_free(s->cache);
  }
  free_d_string(f->name_buffer);
  mem_free(s);
}

FSOBJECT* relocate_mul_hf_fso(const void* image, const image_reloc* r) {
  uint64_t stored;
  std::memcpy(&stored, static_cast<const char*>(image) + FSO_IMAGE_KIND_AT, 8);
  const void* kind = nullptr;
  if (!image_rebase(r, stored, 1, sizeof(MUL_HF), 8, &kind) || kind == nullptr) {
    image_refuse();
    return nullptr;
  }
  MUL_HF* m = offset_pointers_mul_hf(kind, r);
  if (m == nullptr) return nullptr;
  FSOBJECT* f = new_mul_hf_fso();
  if (f == nullptr) {
    destroy_mul_hf(m);
    return nullptr;
  }
  f->owner = -1;
  f->underlying = m;
  f->nb_states = m->nb_states;
  f->nb_transitions = m->nb_transitions;
  return f;
}
