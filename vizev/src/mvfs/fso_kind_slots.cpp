/*
 * These functions are the untyped half of the stored-form slots: the templates in the header call
 * them for the head words and the image, and add the typed body work around them.
 */
#include "mvfs/fso_kind_slots.h"

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/p_catch.h"

int write_fso_head(FILE* fp, const FSOBJECT* fso, const fso_file_form& form) {
  uint8_t head[12];
  store_u32(head, form.tag);
  if (form.counts == fso_counts::none) return write_all(fp, head, 4);
  store_u32(head + 4, fso->nb_states);
  store_u32(head + 8, fso->nb_transitions);
  return write_all(fp, head, sizeof head);
}

int read_fso_head(FILE* fp, const fso_file_form& form, uint32_t head[2]) {
  if (form.counts == fso_counts::none) return 1;
  stream_reader r = make_stream_reader(fp);
  if (sr_read_u32(&r, &head[0]) && sr_read_u32(&r, &head[1])) return 1;
  return refuse_fso_head(form);
}

int refuse_fso_head(const fso_file_form& form) {
  if (form.bad_head != nullptr) P_THROWF(MV_ERROR, "%s", form.bad_head);
  return 0;
}

uint64_t serialize_fso_kind(FSOBJECT* fso, void* image,
                            uint64_t (*kind_image)(void* dst, const void* kind)) {
  char* out = static_cast<char*>(image);
  // The kind's image goes past the record's rounded size, leaving the front free. Doing it first
  // lets a 0 return before any word of the record is written. The pointers cleared below belong to
  // the copy, so fso keeps its own.
  const uint64_t n = kind_image(out + align8(FSO_IMAGE_RECORD), fso->underlying);
  if (n == 0) return 0;
  const uint64_t at = serialize_fso_record(fso, image);
  auto* rec = static_cast<FSOBJECT*>(image);
  rec->name_buffer = nullptr;
  rec->alph_cache[0] = rec->alph_cache[1] = nullptr;
  return at + n;
}
