// Memory image of an AT_LT44.
//
// Kind image, offsets from its record: the 72-byte record; the alphabet
// part (tag word padded to 8, then the implementation's image); the
// properties image; the state table; the pair array; the type table. Each
// part starts at a multiple of 8 and pointer fields hold the addresses the
// parts had when the image was built.
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/at_lt44.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

// Copies n bytes to dst + *at (zero-padded to 8), sets *field to their
// address and advances *at.
void put_words(char* dst, uint64_t* at, const uint32_t* src, uint64_t n, uint32_t** field) {
  uint64_t bytes = n * 4;
  if (bytes != 0) std::memcpy(dst + *at, src, bytes);
  std::memset(dst + *at + bytes, 0, align8(bytes) - bytes);
  *field = reinterpret_cast<uint32_t*>(dst + *at);
  *at += align8(bytes);
}

}  // namespace

// ---- AT_LT44 ----

uint64_t serialized_size_at_lt44(const AT_LT44* a) {
  uint64_t size = align8(sizeof(AT_LT44));
  if (a->alph != nullptr) {
    uint64_t n = serialized_size_alph_o(a->alph);
    if (n == 0) return 0;
    size += n;
  }
  size += serialized_size_fso_props(a->props);
  size += 2 * align8(uint64_t{a->nb_states} * 4);
  size += align8((uint64_t{a->last} + 1) * 4);
  return size;
}

uint64_t serialize_at_lt44(void* dst, const AT_LT44* a) {
  char* out = static_cast<char*>(dst);
  uint64_t at = align8(sizeof(AT_LT44));
  alph_o* alph_image = nullptr;
  if (a->alph != nullptr) {
    uint64_t n = serialize_alph_o(out + at, a->alph);
    if (n == 0) return 0;
    alph_image = reinterpret_cast<alph_o*>(out + at);
    at += n;
  }
  auto* rec = reinterpret_cast<AT_LT44*>(out);
  std::memcpy(rec, a, sizeof(AT_LT44));
  rec->alph = alph_image;
  rec->props = reinterpret_cast<fso_props*>(out + at);
  at += serialize_fso_props(out + at, a->props);
  put_words(out, &at, a->state, a->nb_states, &rec->state);
  put_words(out, &at, a->pairs, uint64_t{a->last} + 1, &rec->pairs);
  put_words(out, &at, a->types, a->nb_states, &rec->types);
  return at;
}

AT_LT44* offset_pointers_at_lt44(const void* image, const image_reloc* r) {
  if (!image_check(r, image, sizeof(AT_LT44), 8)) {
    image_refuse();
    return nullptr;
  }
  AT_LT44 src;
  std::memcpy(&src, image, sizeof src);
  const uint64_t n = src.nb_states, words = uint64_t{src.last} + 1;
  const void *props_image = nullptr, *alph_image = nullptr;
  const void *state = nullptr, *pairs = nullptr, *types = nullptr;
  bool ok = image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_image) &&
            props_image != nullptr &&
            image_rebase(r, image_word_of(src.alph), 1, 8, 8, &alph_image) &&
            image_rebase(r, image_word_of(src.state), n, 4, 4, &state) && state != nullptr &&
            image_rebase(r, image_word_of(src.pairs), words, 4, 4, &pairs) && pairs != nullptr &&
            image_rebase(r, image_word_of(src.types), n, 4, 4, &types) && types != nullptr;
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  // The lists must be walkable inside the image before anyone walks them.
  AT_LT44 view = src;
  view.state = const_cast<uint32_t*>(static_cast<const uint32_t*>(state));
  view.pairs = const_cast<uint32_t*>(static_cast<const uint32_t*>(pairs));
  view.types = const_cast<uint32_t*>(static_cast<const uint32_t*>(types));
  view.state_capacity = src.nb_states;
  view.pair_capacity = src.last + 1;
  if (words > UINT32_MAX || verify_at_lt44(&view) != nullptr) {
    image_refuse();
    return nullptr;
  }
  fso_props* props = offset_pointers_fso_props(props_image, r);
  if (props == nullptr) return nullptr;
  if (props->nb_bands != 1) {
    mem_free(props);
    image_refuse();
    return nullptr;
  }
  alph_o* alph = nullptr;
  if (alph_image != nullptr) {
    alph = offset_pointers_alph_o(alph_image, r);
    if (alph == nullptr) {
      mem_free(props);
      return nullptr;
    }
  }
  auto* a = static_cast<AT_LT44*>(mem_alloc(sizeof(AT_LT44)));
  if (a == nullptr) {
    if (alph != nullptr) release_alph_o(alph, -1);
    mem_free(props);
    return nullptr;
  }
  *a = view;
  a->refcount = 0;
  a->owner = -1;
  a->alph = alph;
  a->props = props;
  return a;
}

FSOBJECT* relocate_at_lt44_fso(const void* image, const image_reloc* r) {
  uint64_t stored;
  std::memcpy(&stored, static_cast<const char*>(image) + FSO_IMAGE_KIND_AT, 8);
  const void* kind = nullptr;
  if (!image_rebase(r, stored, 1, sizeof(AT_LT44), 8, &kind) || kind == nullptr) {
    image_refuse();
    return nullptr;
  }
  AT_LT44* a = offset_pointers_at_lt44(kind, r);
  if (a == nullptr) return nullptr;
  FSOBJECT* f = at_lt44_fso_wrap(a);
  if (f == nullptr) free_at_lt44_builder(a, -1);
  return f;
}
