// itext_o over a t_i_combo.
#include "mvthsrs/itext_o/itext_o.h"

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/index_o/index_o.h"
#include "mvthsrs/t_i_combo/t_i_combo.h"
#include "mvthsrs/text_o/text_o.h"

namespace {

// The kind word goes out before the combo, whose own type word has the same value, so a stream
// starts 88347428, 88347428, 1. An object without a combo writes nothing and returns 0.
int write_op(itext_o* self, FILE* stream) {
  if (self->combo == nullptr) return 0;
  write_u32(stream, ITEXT_O_KIND);
  return write_t_i_combo(stream, self->combo);
}
// Expects the kind word to be consumed already. The new combo is read in full before the old one
// is released, so a failed read leaves the object as it was.
int read_op(itext_o* self, FILE* stream) {
  t_i_combo* c = read_t_i_combo(stream);
  if (c == nullptr) return 0;
  free_t_i_combo(self->combo);
  // A combo comes from the reader with count 0; this takes the object's own reference, which
  // free_op gives back.
  ref_take(c->refcount);
  self->combo = c;
  return 1;
}
void free_op(itext_o* self) {
  if (!ref_detail::drop_or_last(self->refcount)) return;
  free_t_i_combo(self->combo);
  delete self;
}
// Needs a combo: the pointer is followed unchecked, and an object fresh from new_itext_o has none.
// The same holds for positions_op and get_text_op.
uint32_t count_op(itext_o* self, const char* key) {
  index_o* i = self->combo->index;
  return i->ops->count(i, key);
}
uint32_t positions_op(itext_o* self, d_int* result, const char* key) {
  index_o* i = self->combo->index;
  return i->ops->positions(i, result, key);
}
uint32_t get_text_op(itext_o* self, d_string* result, uint32_t position, uint32_t n) {
  text_o* t = self->combo->text;
  return t->ops->get_text(t, result, position, n);
}

// One constant table shared by every object made here. Callers must test the image entries for
// null before calling them.
constexpr itext_o_ops kOps = {
    .write = write_op,
    .read = read_op,
    .free = free_op,
    .count = count_op,
    .positions = positions_op,
    .get_text = get_text_op,
    .image_size = nullptr,
    .image_clone = nullptr,
    .image_relocate = nullptr,
};

}  // namespace

itext_o* new_itext_o() { return new itext_o{0, ITEXT_O_KIND, nullptr, &kOps}; }

itext_o* itext_o_over_combo(t_i_combo* combo) {
  itext_o* x = new_itext_o();
  ref_take(combo->refcount);
  x->combo = combo;
  return x;
}

itext_o* itext_o_from_parts(text_o* text, index_o* index) {
  return itext_o_over_combo(t_i_combo_from_parts(text, index));
}

itext_o* read_internal_itext_o(FILE* stream, uint32_t kind) {
  if (kind != ITEXT_O_KIND) {
    P_THROWF(MV_ERROR, "Unknown object type.");
    return nullptr;
  }
  itext_o* x = new_itext_o();
  // After a failed read the combo is still null and the count 0, so the free below deletes just
  // the record.
  if (!x->ops->read(x, stream)) {
    free_itext_o(x);
    return nullptr;
  }
  return x;
}

itext_o* read_itext_o(FILE* stream) {
  return read_internal_itext_o(stream, read_kind_word(stream));
}

int write_itext_o(FILE* stream, itext_o* x) { return x->ops->write(x, stream); }

void free_itext_o(itext_o* x) {
  if (x != nullptr) x->ops->free(x);
}

uint64_t serialize_to_file_itext_o(FILE*, const itext_o*) {
  P_THROWF(MV_ERROR, "NOT IMPLEMENTED");
  return 0;
}
