// The slots of kind 2039843: a MUL_DIR_4 used through the finite-state
// object. States are bases; a transition buffer holds the base of the source
// state and one label per band.
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

MUL_DIR_4* dir(FSOBJECT* f) { return static_cast<MUL_DIR_4*>(f->underlying); }
uint32_t* cur(fso_trans_buf* b) { return static_cast<uint32_t*>(b); }

// 1 when every cell of base s lies in the table (so s may be walked).
// A record without a table (new, not yet packed) has no valid base.
bool valid_base(const MUL_DIR_4* m, uint32_t s) {
  return m->primary < m->nb_bands && m->labels[m->primary] != nullptr &&
         uint64_t{s} + m->max_labels[m->primary] < m->size;
}

// 1 when base s has a transition with row label l. REQUIRES: valid_base.
bool owns(const MUL_DIR_4* m, uint32_t s, uint32_t l) {
  return l != m->empty && l != m->type_label && cell_label_mul_dir_4(m, m->primary, s + l) == l;
}

fso_trans_buf* fill(const MUL_DIR_4* m, fso_trans_buf* b, uint32_t s, uint32_t l) {
  uint32_t* c = cur(b);
  c[0] = s;
  for (uint32_t i = 0; i < m->nb_bands; ++i) c[1 + i] = cell_label_mul_dir_4(m, i, s + l);
  return b;
}

// The first transition of base s with row label at least `from` whose label
// on `band` is `label` (any label when band is MV_NONE).
fso_trans_buf* scan(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint64_t from, uint32_t band,
                    uint32_t label) {
  const MUL_DIR_4* m = dir(f);
  if (!valid_base(m, s)) return nullptr;
  uint32_t max = m->max_labels[m->primary];
  for (uint64_t l = from; l <= max; ++l) {
    uint32_t x = static_cast<uint32_t>(l);
    if (!owns(m, s, x)) continue;
    if (band != MV_NONE && cell_label_mul_dir_4(m, band, s + x) != label) continue;
    return fill(m, b, s, x);
  }
  return nullptr;
}

uint32_t space_dim(FSOBJECT* f) { return dir(f)->nb_bands; }
uint32_t state_type(FSOBJECT* f, uint32_t s) {
  const MUL_DIR_4* m = dir(f);
  if (m->targets == nullptr || !valid_base(m, s)) return 0;
  uint32_t c = s + m->type_label;
  return cell_label_mul_dir_4(m, m->primary, c) == m->type_label ? cell_target_mul_dir_4(m, c) : 0;
}
uint32_t size_trans_x(FSOBJECT* f) { return (dir(f)->nb_bands + 1) * 4; }
fso_trans_buf* get_trans_x(FSOBJECT* f) { return mem_calloc(size_trans_x(f)); }
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s) {
  return scan(f, b, s, 0, MV_NONE, 0);
}
fso_trans_buf* next_trans_x(FSOBJECT* f, fso_trans_buf* b) {
  const MUL_DIR_4* m = dir(f);
  return scan(f, b, cur(b)[0], uint64_t{cur(b)[1 + m->primary]} + 1, MV_NONE, 0);
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t s, uint32_t label,
                                 uint32_t band) {
  const MUL_DIR_4* m = dir(f);
  if (band >= m->nb_bands) return nullptr;
  if (band != m->primary) return scan(f, b, s, 0, band, label);
  if (!valid_base(m, s) || label > m->max_labels[m->primary] || !owns(m, s, label)) return nullptr;
  return fill(m, b, s, label);
}
fso_trans_buf* next_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t label, uint32_t band) {
  const MUL_DIR_4* m = dir(f);
  if (band >= m->nb_bands || band == m->primary) return nullptr;
  return scan(f, b, cur(b)[0], uint64_t{cur(b)[1 + m->primary]} + 1, band, label);
}
uint32_t labels_x(FSOBJECT* f, uint32_t* out, fso_trans_buf* b) {
  std::memcpy(out, cur(b) + 1, dir(f)->nb_bands * 4u);
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t band) { return cur(b)[1 + band]; }
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) {
  const MUL_DIR_4* m = dir(f);
  return cell_target_mul_dir_4(m, cur(b)[0] + cur(b)[1 + m->primary]);
}
FSOBJECT* init_new(FSOBJECT* f) {
  MUL_DIR_4* m = new_mul_dir_4(f->spaceDim(f));
  if (m == nullptr) return nullptr;
  FSOBJECT* g = mul_dir_4_fso_wrap(m);
  if (g == nullptr) free_mul_dir_4(m, 0);
  return g;
}
alph_o* get_alph(FSOBJECT* f, uint32_t band) {
  return band < dir(f)->nb_bands ? dir(f)->alphs[band] : nullptr;
}
void destroy(FSOBJECT* f) {
  MUL_DIR_4* m = dir(f);
  free_fso_surface_default(f);
  free_mul_dir_4(m, 0);
}

// In the container the tag is followed by the record's counts, which the
// read slot takes as the object's. The object image is 0 when a band
// alphabet has no image form.
constexpr char kBadBody[] = "Incorrect MUL_DIR_4 body\n";
constexpr fso_file_form kFile = {
    .tag = MUL_DIR_4_TAG, .counts = fso_counts::from_head, .bad_head = kBadBody};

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
    .write = fso_write_of<MUL_DIR_4, write_mul_dir_4, kFile>,
    .read = fso_read_of<MUL_DIR_4, read_mul_dir_4, kFile>,
    .destroy = destroy,
    .release = release_fso_of<MUL_DIR_4, free_mul_dir_4>,
    .freeSurface = free_fso_surface_default,
    .props = fso_props_of<MUL_DIR_4>,
    .hasProp = fso_has_prop_band0,
    .denseStates = fso_slot_zero,
    .serializedSize = fso_serialized_size_of<MUL_DIR_4, serialized_size_mul_dir_4>,
    .serialize = fso_serialize_of<MUL_DIR_4, serialize_mul_dir_4>,
};

}  // namespace

FSOBJECT* new_mul_dir_4_fso() { return new_fsobject_with_slots(nullptr, MUL_DIR_4_TAG, kSlots); }

FSOBJECT* mul_dir_4_fso_wrap(MUL_DIR_4* m) { return attach_fso_kind(new_mul_dir_4_fso(), m); }
