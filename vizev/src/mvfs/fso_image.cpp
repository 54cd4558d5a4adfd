/*
 * Lays automaton records and their arrays out as one relocatable block, and turns such a block,
 * usually a mapped file, back into usable objects. Writing copies a record first and then replaces
 * its pointers as each part is placed. Reading goes from get_mmap_fsobject through the kind tag to
 * the kind's relocation: a record is copied out, its pointers are rebased and checked, and only
 * then is a new record allocated. With a null pool the new records are heap blocks that failure
 * paths must free; with a pool they are left to it.
 */
#include "mvfs/fso_image.h"

#include <sys/stat.h>

#include <cstring>

#include "mvfs/at_dir_13.h"
#include "mvfs/at_lt14.h"
#include "mvfs/at_lt44.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_hf.h"
#include "mvfs/tr_d143.h"
#include "mvfs/tr_lt113.h"
#include "mvfs/tr_lt114.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// The pool takes a 32-bit size; callers here pass only the sizes of fixed records, so the
// narrowing loses nothing.
void* image_alloc(uint64_t size, plmr* pool) {
  if (pool == nullptr) return mem_alloc(size);
  return plmr_alloc(pool, static_cast<uint32_t>(size));
}

}  // namespace

uint64_t lay_fso_props(image_layout& l, const fso_props* p) {
  uint64_t stored = 0;
  auto* rec = static_cast<fso_props*>(l.reserve(sizeof(fso_props), &stored));
  // The whole record is copied first to carry its plain fields; the puts below then replace the
  // four pointers, which still hold the source's addresses. With 3 bands the parts take 3, 12, 12
  // and 12 bytes before padding.
  std::memcpy(rec, p, sizeof(fso_props));
  const uint64_t n = p->nb_bands;
  l.put(&rec->subsequential, p->subsequential, n);
  l.put(&rec->band_p, p->band_p, n * 4);
  l.put(&rec->epsilon, p->epsilon, n * 4);
  l.put(&rec->defaults, p->defaults, n * 4);
  return stored;
}

uint64_t serialize_fso_props(void* dst, const fso_props* p) {
  return serialize_laid_out<fso_props, lay_fso_props>(dst, p);
}

uint64_t serialize_to_file_fso_props(FILE* stream, const fso_props* p) {
  return serialize_to_file_laid_out<fso_props, lay_fso_props, serialized_size_fso_props>(stream, p);
}

fso_props* offset_pointers_fso_props_with_plmr(const void* image, const image_reloc* r,
                                               plmr* pool) {
  if (!image_check(r, image, sizeof(fso_props), 8)) {
    image_refuse();
    return nullptr;
  }
  fso_props src;
  // Works on a local copy because the image may be mapped read-only and the pointers have to
  // change.
  std::memcpy(&src, image, sizeof src);
  const void* parts[4];
  uint64_t n = src.nb_bands;
  // The band count comes from the image itself, so each array is checked for its full length at
  // that count. A null pointer is refused separately, since all four arrays are required.
  if (!image_rebase(r, image_word_of(src.subsequential), n, 1, 1, &parts[0]) ||
      !image_rebase(r, image_word_of(src.band_p), n, 4, 4, &parts[1]) ||
      !image_rebase(r, image_word_of(src.epsilon), n, 4, 4, &parts[2]) ||
      !image_rebase(r, image_word_of(src.defaults), n, 4, 4, &parts[3]) || parts[0] == nullptr ||
      parts[1] == nullptr || parts[2] == nullptr || parts[3] == nullptr) {
    image_refuse();
    return nullptr;
  }
  // Allocated after the last check, so no refusal above has anything to free.
  auto* p = static_cast<fso_props*>(image_alloc(sizeof(fso_props), pool));
  if (p == nullptr) return nullptr;
  *p = src;
  // The casts only fit the field types: these arrays still lie in the image, and writing through
  // them would fault in a read-only mapping.
  p->subsequential = const_cast<uint8_t*>(static_cast<const uint8_t*>(parts[0]));
  p->band_p = const_cast<uint32_t*>(static_cast<const uint32_t*>(parts[1]));
  p->epsilon = const_cast<uint32_t*>(static_cast<const uint32_t*>(parts[2]));
  p->defaults = const_cast<uint32_t*>(static_cast<const uint32_t*>(parts[3]));
  return p;
}

fso_props* offset_pointers_fso_props(const void* image, const image_reloc* r) {
  return offset_pointers_fso_props_with_plmr(image, r, nullptr);
}

// Must add up the same parts, with the same padding, as serialize_at_dir_13 writes. With size 300,
// the check bytes take 304 and the values 600 as 16-bit cells or 1200 as 32-bit ones.
uint64_t serialized_size_at_dir_13(const AT_DIR_13* d) {
  uint64_t size = align8(sizeof(AT_DIR_13)) + serialized_size_fso_props(d->props);
  size += align8(d->size);
  size += align8(uint64_t{d->size} * (d->values32 != nullptr ? 4 : 2));
  return size;
}

uint64_t serialize_at_dir_13(void* dst, const AT_DIR_13* d) {
  // The base is dst's own address, so the stored pointers are real addresses within the block; a
  // reader needs that base to shift them once the block lies elsewhere.
  image_layout l{static_cast<char*>(dst), image_word_of(dst), 0};
  auto* rec = static_cast<AT_DIR_13*>(l.reserve(sizeof(AT_DIR_13)));
  std::memcpy(rec, d, sizeof(AT_DIR_13));
  rec->props = reinterpret_cast<fso_props*>(lay_fso_props(l, d->props));
  l.put(&rec->check, d->check, d->size);
  // An automaton has its values in one width only, and the pointer for the other is null; the
  // relocation refuses a record with both or neither.
  l.put(&rec->values32, d->values32, uint64_t{d->size} * 4);
  l.put(&rec->values16, d->values16, uint64_t{d->size} * 2);
  return l.at;
}

AT_DIR_13* offset_pointers_at_dir_13_with_plmr(const void* image, const image_reloc* r,
                                               plmr* pool) {
  if (!image_check(r, image, sizeof(AT_DIR_13), 8)) {
    image_refuse();
    return nullptr;
  }
  AT_DIR_13 src;
  std::memcpy(&src, image, sizeof src);
  const void* props_image = nullptr;
  const void *check = nullptr, *v32 = nullptr, *v16 = nullptr;
  // The size test comes first because the cell check below subtracts 256 from the size, which
  // would wrap for a smaller table. The last test demands exactly one value array.
  bool ok = src.size >= 256 &&
            image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_image) &&
            props_image != nullptr &&
            image_rebase(r, image_word_of(src.check), src.size, 1, 1, &check) && check != nullptr &&
            image_rebase(r, image_word_of(src.values32), src.size, 4, 4, &v32) &&
            image_rebase(r, image_word_of(src.values16), src.size, 2, 2, &v16) &&
            (v32 == nullptr) != (v16 == nullptr);
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  // Every transition cell must lead inside the table.
  const auto* c = static_cast<const uint8_t*>(check);
  for (uint32_t i = 0; i < src.size; ++i) {
    // Cells marked with the filler or end byte hold no transition, so their values are not checked
    // as targets.
    if (c[i] == src.filler || c[i] == src.end) continue;
    uint32_t v = v32 ? static_cast<const uint32_t*>(v32)[i] : static_cast<const uint16_t*>(v16)[i];
    // A target needs 256 cells from its position on, one per byte value. With size 1000 the
    // largest target allowed is 744, whose last cell is 999.
    if (v > src.size - 256) {
      image_refuse();
      return nullptr;
    }
  }
  fso_props* props = offset_pointers_fso_props_with_plmr(props_image, r, pool);
  // This automaton works on a single band. Null properties were either refused already or ran out
  // of memory, so a refusal is raised here only for a wrong band count, after the heap record is
  // freed because the raise may not return.
  if (props == nullptr || props->nb_bands != 1) {
    if (props != nullptr && pool == nullptr) mem_free(props);
    if (props != nullptr) image_refuse();
    return nullptr;
  }
  auto* d = static_cast<AT_DIR_13*>(image_alloc(sizeof(AT_DIR_13), pool));
  if (d == nullptr) {
    if (pool == nullptr) mem_free(props);
    return nullptr;
  }
  *d = src;
  // The image carries the owner and count the automaton had when it was stored; neither applies to
  // the new record.
  d->owner = -1;
  d->refcount = 0;
  d->props = props;
  d->check = const_cast<uint8_t*>(c);
  d->values32 = const_cast<uint32_t*>(static_cast<const uint32_t*>(v32));
  d->values16 = const_cast<uint16_t*>(static_cast<const uint16_t*>(v16));
  return d;
}

AT_DIR_13* offset_pointers_at_dir_13(const void* image, const image_reloc* r) {
  return offset_pointers_at_dir_13_with_plmr(image, r, nullptr);
}

// Reads the kind address without a bounds check, so the caller must already have checked that the
// whole object record lies inside r, as offset_pointers_fsobject_with_plmr does.
FSOBJECT* relocate_at_dir_13_fso(const void* image, const image_reloc* r, plmr* pool) {
  uint64_t stored;
  std::memcpy(&stored, static_cast<const char*>(image) + FSO_IMAGE_KIND_AT, 8);
  const void* kind = nullptr;
  if (!image_rebase(r, stored, 1, sizeof(AT_DIR_13), 8, &kind) || kind == nullptr) {
    image_refuse();
    return nullptr;
  }
  AT_DIR_13* d = offset_pointers_at_dir_13_with_plmr(kind, r, pool);
  if (d == nullptr) return nullptr;
  FSOBJECT* f = new_at_dir_13_fso_in_plmr(pool);
  if (f == nullptr) {
    // The record has no object to own it yet, so a heap one is released here; its arrays belong to
    // the image.
    if (pool == nullptr) free_at_dir_13(d, -1);
    return nullptr;
  }
  f->underlying = d;
  // The counts are taken from the relocated kind record, not from the object record in the image.
  f->nb_states = d->nb_states;
  f->nb_transitions = d->nb_transitions;
  return f;
}

FSOBJECT* offset_pointers_fsobject_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  // Covers the tag read below and the kind address that the relocation functions read from the
  // same record.
  if (!image_check(r, image, FSO_IMAGE_RECORD, 8)) {
    image_refuse();
    return nullptr;
  }
  uint32_t tag;
  std::memcpy(&tag, static_cast<const char*>(image) + FSO_IMAGE_TAG_AT, 4);
  switch (tag) {
    case FSO_AT_DIR_13:
      return relocate_at_dir_13_fso(image, r, pool);
    case FSO_AT_LT44:
      // Gets no pool, so its records do not come from the caller's pool even when one was given.
      return relocate_at_lt44_fso(image, r);
    case FSO_TR_D143:
      return relocate_tr_d143_fso(image, r, pool);
    case FSO_TR_LT113:
      return relocate_tr_lt113_fso(image, r, pool);
    case FSO_TR_LT114:
      return relocate_tr_lt114_fso(image, r, pool);
    case FSO_AT_LT14:
      return relocate_at_lt14_fso(image, r, pool);
    case FSO_MUL_DIR_4:
      // Always on the heap: the band alphabets are heap objects.
      return relocate_mul_dir_4_fso(image, r);
    case FSO_MUL_HF:
      // Always on the heap: the code objects are heap objects.
      return relocate_mul_hf_fso(image, r);
    default:
      P_THROWF(MV_ERROR, "Unknown subobject type\n");
      return nullptr;
  }
}

FSOBJECT* offset_pointers_fsobject(const void* image, const image_reloc* r) {
  return offset_pointers_fsobject_with_plmr(image, r, nullptr);
}

FSOBJECT* get_mmap_fsobject(const char* path) {
  // One open: the stream's descriptor gives the size and the mapping, so the
  // file mapped is the file that was checked.
  file_own f(fopen(path, "rb"));
  if (f == nullptr) {
    P_THROWF(MV_ERROR, "Unable to find %s.\n", path);
    return nullptr;
  }
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0) {
    P_THROWF(MV_ERROR, "mmap error.");
    return nullptr;
  }
  // Tested before mapping, because mmap rejects a length of zero.
  if (st.st_size == 0) return nullptr;  // an empty file holds no object
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  void* view = mmap_file(nullptr, size, MMAP_PROT_READ, MMAP_SHARED_FLAG, fileno(f.get()), 0);
  f.reset();  // the mapping stays
  if (view == MMAP_FAILED_ADDRESS) {
    P_THROWF(MV_ERROR, "mmap error.");
    return nullptr;
  }
  // The base word is read straight from the view, so the file must hold at least a full object
  // record first. The view is unmapped before the refusal, which may not return.
  if (size < FSO_IMAGE_RECORD) {
    munmap_file(view, size);
    image_refuse();
    return nullptr;
  }
  uint64_t base;
  std::memcpy(&base, static_cast<const char*>(view) + FSO_IMAGE_BASE_AT, 8);
  // Stored addresses are shifted by the distance from the old base to the view. With base 0x10000
  // and the view at 0x500000, a stored 0x10220 leads to 0x500220, just behind the 544-byte record.
  image_reloc r = make_image_reloc(view, size, base);
  FSOBJECT* fso = offset_pointers_fsobject(view, &r);
  // A null result gives the caller nothing that points into the view, so it can go; a returned
  // object still reads its arrays from it.
  if (fso == nullptr) munmap_file(view, size);
  return fso;
}

int serialize_to_file_fsobject(void*, FSOBJECT*) {
  P_THROWF(MV_ERROR, "Implement me. If you dare.\n");
  return 0;
}
