// Memory images of TR_D143: the 64-byte record, its properties image, the
// check bytes, the outputs and the present target array, each part at the
// next multiple of 8. Relocation checks every pointer, length, alignment and
// target before handing out a record whose arrays lie in the image.
#include <cstring>

#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/tr_d143.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"

namespace {

// Copies n bytes to dst + *at and sets *field to their address (null stays
// null), then moves *at to the next multiple of 8.
template <typename T>
void put_part(char* dst, uint64_t* at, const T* src, uint64_t n, T** field) {
  if (src == nullptr) {
    *field = nullptr;
    return;
  }
  if (n > 0) std::memcpy(dst + *at, src, n);
  *field = reinterpret_cast<T*>(dst + *at);
  *at = align8(*at + n);
}

void* record_alloc(uint64_t size, plmr* pool) {
  if (pool == nullptr) return mem_alloc(size);
  return plmr_alloc(pool, static_cast<uint32_t>(size));
}

uint64_t target_bytes(const TR_D143* t) {
  if (t->target32 != nullptr) return uint64_t{t->size} * 4;
  return t->target16 != nullptr ? uint64_t{t->size} * 2 : 0;
}

}  // namespace

uint64_t serialized_size_tr_d143(const TR_D143* t) {
  uint64_t size = align8(sizeof(TR_D143)) + serialized_size_fso_props(t->props);
  if (t->check != nullptr) size += align8(t->size);
  if (t->output != nullptr) size += align8(uint64_t{t->size} * 4);
  return size + align8(target_bytes(t));
}

uint64_t serialize_tr_d143(void* dst, const TR_D143* t) {
  char* out = static_cast<char*>(dst);
  auto* rec = reinterpret_cast<TR_D143*>(out);
  std::memcpy(rec, t, sizeof(TR_D143));
  uint64_t at = align8(sizeof(TR_D143));
  rec->props = reinterpret_cast<fso_props*>(out + at);
  at += serialize_fso_props(out + at, t->props);
  put_part(out, &at, t->check, t->size, &rec->check);
  put_part(out, &at, t->output, uint64_t{t->size} * 4, &rec->output);
  put_part(out, &at, t->target32, uint64_t{t->size} * 4, &rec->target32);
  put_part(out, &at, t->target16, uint64_t{t->size} * 2, &rec->target16);
  return at;
}

TR_D143* offset_pointers_tr_d143_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(TR_D143), 8)) {
    image_refuse();
    return nullptr;
  }
  TR_D143 src;
  std::memcpy(&src, image, sizeof src);
  const void* props_image = nullptr;
  const void *check = nullptr, *output = nullptr, *t32 = nullptr, *t16 = nullptr;
  const uint64_t n = src.size;
  bool ok = image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_image) &&
            props_image != nullptr && image_rebase(r, image_word_of(src.check), n, 1, 1, &check) &&
            image_rebase(r, image_word_of(src.output), n, 4, 4, &output) &&
            image_rebase(r, image_word_of(src.target32), n, 4, 4, &t32) &&
            image_rebase(r, image_word_of(src.target16), n, 2, 2, &t16);
  if (ok && n == 0)
    ok = check == nullptr && output == nullptr && t16 == nullptr;  // the empty table
  else if (ok)
    ok = n >= 256 && check != nullptr && output != nullptr && (t32 == nullptr) != (t16 == nullptr);
  if (ok) {
    // Every cell a lookup may follow must lead to a base inside the table.
    TR_D143 view = src;
    view.check = const_cast<uint8_t*>(static_cast<const uint8_t*>(check));
    view.target32 = const_cast<uint32_t*>(static_cast<const uint32_t*>(t32));
    view.target16 = const_cast<uint16_t*>(static_cast<const uint16_t*>(t16));
    for (uint32_t i = 0; ok && i < src.size; ++i) {
      uint8_t c = view.check[i];
      ok = c == src.empty_marker || c == src.final_marker || target_tr_d143(&view, i) <= n - 256;
    }
  }
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  fso_props* props = offset_pointers_fso_props_with_plmr(props_image, r, pool);
  if (props == nullptr) return nullptr;
  if (props->nb_bands != 2) {
    if (pool == nullptr) mem_free(props);
    image_refuse();
    return nullptr;
  }
  auto* t = static_cast<TR_D143*>(record_alloc(sizeof(TR_D143), pool));
  if (t == nullptr) {
    if (pool == nullptr) mem_free(props);
    return nullptr;
  }
  *t = src;
  t->refcount = 0;
  t->owner = -1;
  t->props = props;
  t->check = const_cast<uint8_t*>(static_cast<const uint8_t*>(check));
  t->output = const_cast<int32_t*>(static_cast<const int32_t*>(output));
  t->target32 = const_cast<uint32_t*>(static_cast<const uint32_t*>(t32));
  t->target16 = const_cast<uint16_t*>(static_cast<const uint16_t*>(t16));
  return t;
}

TR_D143* offset_pointers_tr_d143(const void* image, const image_reloc* r) {
  return offset_pointers_tr_d143_with_plmr(image, r, nullptr);
}
