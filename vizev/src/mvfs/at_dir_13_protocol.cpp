// The slots of kind 486949: an AT_DIR_13 used through the finite-state
// object. States are bases; a transition buffer holds (base, label).

#include "mvdt/alph_o.h"
#include "mvfs/at_dir_13.h"
#include "mvfs/at_l13.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_kind_slots.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

namespace {

// Position of a transition in the table; the arrival is not stored but read from the cell on
// demand. The record must fit the buffers handed out by the sizeTransX and getTransX slots.
struct cursor {
  uint32_t base;
  uint32_t label;
};

AT_DIR_13* dir(FSOBJECT* f) { return static_cast<AT_DIR_13*>(f->underlying); }
cursor* cur(fso_trans_buf* b) { return static_cast<cursor*>(b); }

// The marker bytes must be excluded explicitly: an unused cell at base + filler holds the filler
// byte, so the comparison alone would report a transition that does not exist. The same goes for
// the end cell of a final state.
bool label_checks(const AT_DIR_13* d, uint32_t base, uint32_t x) {
  return x != d->filler && x != d->end && base <= d->size - 256 && d->check[base + x] == x;
}

// Gives 0 for a state that is not final, where the lookups give MV_NONE.
uint32_t state_type(FSOBJECT* f, uint32_t base) {
  const AT_DIR_13* d = dir(f);
  if (base > d->size - 256) return 0;
  uint32_t e = base + d->end;
  return d->check[e] == d->end ? value_at_dir_13(d, e) : 0;
}
// A state has no list of its transitions, so they are found by trying each label upwards. They
// come out in ascending order, and one step may test up to 256 cells.
fso_trans_buf* scan_from(FSOBJECT* f, fso_trans_buf* b, uint32_t base, uint32_t from) {
  const AT_DIR_13* d = dir(f);
  for (uint32_t x = from; x < 256; ++x)
    if (label_checks(d, base, x)) {
      cur(b)->base = base;
      cur(b)->label = x;
      return b;
    }
  return nullptr;
}
fso_trans_buf* first_trans_x(FSOBJECT* f, fso_trans_buf* b, uint32_t base) {
  return scan_from(f, b, base, 0);
}
fso_trans_buf* next_trans_x(FSOBJECT* f, fso_trans_buf* b) {
  // Resumes just after the current label; after label 255 the scan starts at 256 and ends at once.
  return scan_from(f, b, cur(b)->base, cur(b)->label + 1);
}
fso_trans_buf* first_trans_let_x(FSOBJECT* f, fso_trans_buf* b, uint32_t base, uint32_t label,
                                 uint32_t) {
  // The range test must come first: label_checks bounds the base only, so a label of 256 or more
  // could index past the table.
  if (label >= 256 || !label_checks(dir(f), base, label)) return nullptr;
  cur(b)->base = base;
  cur(b)->label = label;
  return b;
}
// A base and a label address a single cell, so a second transition with the same label cannot
// exist.
fso_trans_buf* next_trans_let_x(FSOBJECT*, fso_trans_buf*, uint32_t, uint32_t) { return nullptr; }
uint32_t labels_x(FSOBJECT*, uint32_t* out, fso_trans_buf* b) {
  out[0] = cur(b)->label;
  return out[0];
}
uint32_t label_x(FSOBJECT*, fso_trans_buf* b, uint32_t) { return cur(b)->label; }
// Valid only after a first or next call has returned the buffer, since the cell is not checked
// again.
uint32_t arr_state_x(FSOBJECT* f, fso_trans_buf* b) {
  return value_at_dir_13(dir(f), cur(b)->base + cur(b)->label);
}
FSOBJECT* init_new(FSOBJECT*) {
  AT_DIR_13* d = new_at_dir_13();
  if (d == nullptr) return nullptr;
  FSOBJECT* f = at_dir_13_fso_wrap(d);
  // Without a wrapper nothing else holds the record, so it is released here.
  if (f == nullptr) free_at_dir_13(d, 0);
  return f;
}
alph_o* get_alph(FSOBJECT* f, uint32_t) { return fso_cached_ascii_alph(f, '0'); }

// In the container the tag is followed by the record's counts, which the
// read slot takes as the object's.
constexpr char kBadBody[] = "Incorrect AT_DIR_13 body\n";
constexpr fso_file_form kFile = {
    .tag = AT_DIR_13_TAG, .counts = fso_counts::from_head, .bad_head = kBadBody};

// States are not dense: they are bases with gaps between them, so a caller must not count from 0
// to the number of states to visit them.
constexpr fso_slots kSlots = {
    .spaceDim = fso_slot_one,
    .stateType = state_type,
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
    .init_new_fso = init_new,
    .getAlph = get_alph,
    .write = fso_write_of<AT_DIR_13, write_at_dir_13, kFile>,
    .read = fso_read_of<AT_DIR_13, read_at_dir_13, kFile>,
    .destroy = destroy_fso_releasing<AT_DIR_13, free_at_dir_13>,
    .release = release_fso_of<AT_DIR_13, free_at_dir_13>,
    .props = fso_props_of<AT_DIR_13>,
    .hasProp = fso_has_prop_band0,
    .denseStates = fso_slot_zero,
    .serializedSize = fso_serialized_size_of<AT_DIR_13, serialized_size_at_dir_13>,
    .serialize = fso_serialize_of<AT_DIR_13, serialize_at_dir_13>,
};

using kind = fso_kind_objects<AT_DIR_13, AT_DIR_13_TAG, kSlots>;

}  // namespace

FSOBJECT* new_at_dir_13_fso_in_plmr(plmr* pool) { return kind::make(pool); }

FSOBJECT* new_at_dir_13_fso() { return kind::make(nullptr); }

FSOBJECT* at_dir_13_fso_wrap(AT_DIR_13* d) { return kind::wrap(d); }

// The result is a separate object; the source is neither changed nor consumed. No bases are
// reported, and the value width is left to the table size.
FSOBJECT* fso_at_l13_to_at_dir_13(FSOBJECT* fso) {
  if (fso->type != AT_L13_TAG) return nullptr;
  AT_DIR_13* d = at_l13_to_at_dir_13(static_cast<AT_L13*>(fso->underlying), nullptr, 0);
  if (d == nullptr) return nullptr;
  FSOBJECT* f = at_dir_13_fso_wrap(d);
  if (f == nullptr) free_at_dir_13(d, 0);
  return f;
}
