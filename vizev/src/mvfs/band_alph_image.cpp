// The alphabet parts of memory images, shared by the images of every kind
// that stores band alphabets.
#include <cstring>

#include "mvdt/alph_o.h"
#include "mvdt/static_hash_string.h"
#include "mvfs/alp_dic_d143.h"
#include "mvfs/band_alph.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

namespace {

// The alphabet whose image stands for a: a itself, or for a STRING
// dictionary a temporary static hash of its strings with their ids
// (released with the holder); null when a has no image form.
struct imaged_alphabet {
  explicit imaged_alphabet(alph_o* a) {
    if (a->tag == ALPH_TAG_STRING_DIC) {
      static_hash_string* s = static_hash_of_alp_dic_d143(static_cast<ALP_DIC_D143*>(a->impl));
      // A null hash leaves both pointers null, so a failed conversion looks to the callers just
      // like an alphabet without an image form.
      if (s == nullptr) return;
      alph = temporary = new_alph_o_of_static_hash_string(s);
      // On success the hash is left to the wrapper, which the destructor releases; without a
      // wrapper it must be freed here.
      if (temporary == nullptr) free_static_hash_string(s, 0);
    } else if (a->serialized_size != nullptr && a->serialize != nullptr) {
      alph = a;
    }
  }
  ~imaged_alphabet() {
    if (temporary != nullptr) release_alph_o(temporary, 0);
  }
  // Copying is barred because two holders would release the same temporary twice.
  imaged_alphabet(const imaged_alphabet&) = delete;
  imaged_alphabet& operator=(const imaged_alphabet&) = delete;
  alph_o* alph = nullptr;
  alph_o* temporary = nullptr;
};

}  // namespace

// ---- alphabet parts ----

uint64_t serialized_size_alph_o(alph_o* a) {
  imaged_alphabet image(a);
  alph_o* x = image.alph;
  if (x == nullptr) return 0;
  // An 8-byte header, then the body rounded up to a multiple of 8: a 13-byte body gives 8 + 16 =
  // 24. This has to agree with what serialize_alph_o returns, or a buffer sized from it would not
  // fit.
  return 8 + align8(x->serialized_size(x));
}

uint64_t serialize_alph_o(void* dst, alph_o* a) {
  imaged_alphabet image(a);
  alph_o* x = image.alph;
  if (x == nullptr) {
    P_THROWF(MV_ERROR, "Alphabets of type %u have no memory image\n", a->tag);
    return 0;
  }
  char* out = static_cast<char*>(dst);
  // The tag fills four of the header's eight bytes; clearing all eight first keeps leftover memory
  // out of the image.
  std::memset(out, 0, 8);
  std::memcpy(out, &x->tag, 4);
  uint64_t n = x->serialize(x, out + 8);
  // Zeroes the padding as well: for n = 13 these are the three bytes at offsets 21 to 23.
  std::memset(out + 8 + n, 0, align8(n) - n);
  return 8 + align8(n);
}

alph_o* offset_pointers_alph_o_with_plmr(const void* image, const image_reloc* r, plmr*) {
  if (!image_check(r, image, 8, 8)) {
    image_refuse();
    return nullptr;
  }
  uint32_t tag;
  std::memcpy(&tag, image, 4);
  const char* body = static_cast<const char*>(image) + 8;
  switch (tag) {
    case ALPH_TAG_CHAR: {
      if (!image_check(r, body, sizeof(alp_ascii), 8)) {
        image_refuse();
        return nullptr;
      }
      // The record is copied to the heap because its count and owner are set anew, and the image
      // itself must stay unchanged.
      auto* rec = static_cast<alp_ascii*>(mem_alloc(sizeof(alp_ascii)));
      if (rec == nullptr) return nullptr;
      std::memcpy(rec, body, sizeof(alp_ascii));
      rec->refcount = 0;
      rec->owner = -1;
      alph_o* a = alp_ascii_as_alph_o(rec);
      if (a == nullptr) {
        mem_free(rec);
        return nullptr;
      }
      a->owner = -1;
      return a;
    }
    case ALPH_TAG_STATIC_HASH_STRING: {
      static_hash_string* s = offset_pointers_static_hash_string(body, r);
      if (s == nullptr) return nullptr;
      alph_o* a = new_alph_o_of_static_hash_string(s);
      if (a == nullptr) {
        // The hash still belongs to this function when no wrapper could be made; it is freed with
        // owner -1, the owner that relocated objects carry here.
        free_static_hash_string(s, -1);
        return nullptr;
      }
      a->owner = -1;
      return a;
    }
    case ALPH_TAG_STRING_DIC:
      // serialize_alph_o writes a string dictionary as a static hash, so its images never carry
      // this tag.
      P_THROWF(MV_ERROR, "There should be a STATIC_HASH_STRING here.\n");
      return nullptr;
    default:
      P_THROWF(MV_ERROR, "Unknown ALPH_O inner object type (%u)\n", tag);
      return nullptr;
  }
}

alph_o* offset_pointers_alph_o(const void* image, const image_reloc* r) {
  return offset_pointers_alph_o_with_plmr(image, r, nullptr);
}
