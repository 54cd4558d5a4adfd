// t_i_combo: text and index read, written and released together.
#include "mvthsrs/t_i_combo/t_i_combo.h"

#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvthsrs/index_o/index_o.h"
#include "mvthsrs/text_o/text_o.h"

// Both parts must be non-null. The combo starts with count 0 and belongs to nobody until an owner
// takes a reference, as itext_o_over_combo does.
t_i_combo* t_i_combo_from_parts(text_o* text, index_o* index) {
  ref_take(text->refcount);
  ref_take(index->refcount);
  return new t_i_combo{0, text, index};
}

t_i_combo* read_t_i_combo(FILE* stream) {
  sticky_file_reader r{stream};
  const uint32_t type = r.u32();
  // A stream too short for the word is refused with the same message as a wrong type.
  if (!r.ok || type != T_I_COMBO_TYPE) {
    P_THROWF(MV_ERROR, "Unknown type.");
    return nullptr;
  }
  const uint32_t version = r.u32();
  if (!r.ok || version != T_I_COMBO_VERSION) {
    P_THROWF(MV_ERROR, "Incorrect version.");
    return nullptr;
  }
  // On an early return the deleter runs free_t_i_combo, which releases a text already read
  // together with the record. Success hands the record over through release().
  std::unique_ptr<t_i_combo, free_fn<free_t_i_combo>> c(new t_i_combo{0, nullptr, nullptr});
  c->text = read_text_o(stream);
  if (c->text == nullptr) return nullptr;
  ref_take(c->text->refcount);
  c->index = read_index_o(stream);
  if (c->index == nullptr) return nullptr;
  ref_take(c->index->refcount);
  return c.release();
}

int write_t_i_combo(FILE* stream, const t_i_combo* c) {
  // Tested before the first word, so a text that cannot be written adds nothing to the stream
  // here.
  if (c->text->ops->write == nullptr) return 0;
  write_u32(stream, T_I_COMBO_TYPE);
  write_u32(stream, T_I_COMBO_VERSION);
  // The index is written only after the text succeeded.
  return c->text->ops->write(c->text, stream) && c->index->ops->write(c->index, stream) ? 1 : 0;
}

void free_t_i_combo(t_i_combo* c) {
  if (c == nullptr || !ref_detail::drop_or_last(c->refcount)) return;
  free_text_o(c->text);
  free_index_o(c->index);
  delete c;
}
