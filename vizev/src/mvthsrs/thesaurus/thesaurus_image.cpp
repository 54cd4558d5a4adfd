// thesaurus: memory images.
#include <cstring>

#include "mvcl/classifier.h"
#include "mvcl/classifier_image.h"
#include "mvdt/hash_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvthsrs/itext_o/itext_o.h"
#include "mvthsrs/thesaurus/thesaurus.h"
#include "mvtkzo/case.h"
#include "mvtkzo/case_semantic_image.h"

namespace {

// Marks a record that lives in an arena (freed with it).
constexpr uint8_t kInArena = 1;

// The numbers 0 to 4 are the order of the members in the image. present, kMemberOffset and the
// switches in the functions below use the same numbering, so a change to one must be made in all;
// default stands for 4, the classifier.
uint64_t member_size(const thesaurus* t, int i) {
  switch (i) {
    case 0:
      return t->extended != nullptr ? size_hash_string_image(t->extended) : 0;
    case 1:
      return t->excluded != nullptr ? size_hash_string_image(t->excluded) : 0;
    case 2:
      return t->kept != nullptr ? size_hash_string_image(t->kept) : 0;
    case 3:
      return t->cs != nullptr ? size_case_semantic_image(t->cs) : 0;
    default:
      return t->cl != nullptr ? size_classifier_image(t->cl) : 0;
  }
}

// Tells a missing member from one that is there, so a missing one gets a null field and takes no
// room in the image.
bool present(const thesaurus* t, int i) {
  switch (i) {
    case 0:
      return t->extended != nullptr;
    case 1:
      return t->excluded != nullptr;
    case 2:
      return t->kept != nullptr;
    case 3:
      return t->cs != nullptr;
    default:
      return t->cl != nullptr;
  }
}

constexpr size_t kMemberOffset[5] = {offsetof(thesaurus, extended), offsetof(thesaurus, excluded),
                                     offsetof(thesaurus, kept), offsetof(thesaurus, cs),
                                     offsetof(thesaurus, cl)};

}  // namespace

uint64_t size_thesaurus_serialized(const thesaurus* t) {
  uint64_t n = align8(sizeof(thesaurus));
  // Each member is rounded up on its own, as when it is laid out, and a missing one adds 0. One
  // member of 13 bytes gives 72 + 16 = 88.
  for (int i = 0; i < 5; ++i) n += align8(member_size(t, i));
  return n;
}

uint64_t relocate_thesaurus_serialized(void* destination, const thesaurus* t) {
  char* base = static_cast<char*>(destination);
  thesaurus* copy = reinterpret_cast<thesaurus*>(base);
  // Carries over the plain values such as max_length and the separators. The count, the marker and
  // the pointers belong to the source record and are replaced below.
  std::memcpy(copy, t, sizeof(thesaurus));
  copy->refcount = 0;
  copy->image_marker = 0;
  copy->pad[0] = 0;
  copy->text = nullptr;  // no image form
  // at is the offset of the next free byte and stays a multiple of 8. The first member present
  // lands at 72; if it uses 13 bytes, the next one starts at 88.
  uint64_t at = align8(sizeof(thesaurus));
  for (int i = 0; i < 5; ++i) {
    void* field_value = nullptr;
    if (present(t, i)) {
      char* dst = base + at;
      uint64_t used = 0;
      switch (i) {
        case 0:
          used = copy_hash_string_image(dst, t->extended);
          break;
        case 1:
          used = copy_hash_string_image(dst, t->excluded);
          break;
        case 2:
          used = copy_hash_string_image(dst, t->kept);
          break;
        case 3:
          used = copy_case_semantic_image(dst, t->cs);
          break;
        default:
          used = copy_classifier_image(dst, t->cl);
          break;
      }
      field_value = dst;
      at += align8(used);
    }
    // Written for missing members too, so that the source's pointer does not stay in the image.
    std::memcpy(base + kMemberOffset[i], &field_value, sizeof field_value);
  }
  return at;
}

uint64_t write_thesaurus_serialized(FILE* stream, const thesaurus* t) {
  // A compiled text has no image form, so this call decides the result before anything of the
  // record is written.
  if (t->text != nullptr) return serialize_to_file_itext_o(stream, t->text);
  const long start = std::ftell(stream);
  // Members are aligned relative to the file, so the start must be a multiple of 8. The upper
  // limit is there because the position of a pointer field is passed to write_u64_at in 32 bits.
  if (start < 0 || start % 8 != 0 || start > static_cast<long>(UINT32_MAX)) return 0;
  thesaurus copy;
  std::memcpy(&copy, t, sizeof copy);
  copy.refcount = 0;
  copy.image_marker = 0;
  copy.pad[0] = 0;
  // The record goes out with null member pointers, as the positions are not known yet. A field
  // that is not filled in later stays 0, which the clone reads as a missing member.
  copy.extended = copy.excluded = copy.kept = nullptr;
  copy.cs = nullptr;
  copy.cl = nullptr;
  if (std::fwrite(&copy, sizeof copy, 1, stream) != 1) return 0;
  pad_file_align8(stream);
  for (int i = 0; i < 5; ++i) {
    if (!present(t, i)) continue;
    // Taken before the member is written, as this position goes into its pointer field. With start
    // 16, the record fills bytes 16 to 87, the first member begins at 88, and for extended the
    // value 88 is stored at 16 + 32 = 48.
    const long at = std::ftell(stream);
    if (at < 0) return 0;
    uint64_t used = 0;
    switch (i) {
      case 0:
        used = write_hash_string_image(stream, t->extended);
        break;
      case 1:
        used = write_hash_string_image(stream, t->excluded);
        break;
      case 2:
        used = write_hash_string_image(stream, t->kept);
        break;
      case 3:
        used = write_case_semantic_image(stream, t->cs);
        break;
      default:
        used = write_classifier_image(stream, t->cl);
        break;
    }
    if (used == 0) return 0;
    pad_file_align8(stream);
    // The next member is written at the stream's current position, so this call must leave the
    // stream at the end of the image again.
    write_u64_at(stream, static_cast<uint32_t>(start + static_cast<long>(kMemberOffset[i])),
                 static_cast<uint64_t>(at));
  }
  const long end = std::ftell(stream);
  if (end < 0 || std::ferror(stream) != 0) return 0;
  // Counts from the start of the record and includes the padding after each member.
  return static_cast<uint64_t>(end - start);
}

thesaurus* alloc_thesaurus_serialized(uint64_t size, plmr* arena) {
  void* p = arena != nullptr ? plmr_alloc(arena, static_cast<uint32_t>(size)) : mem_alloc(size);
  // Cleared for both sources, so a new record has null members wherever its memory came from.
  if (p != nullptr) std::memset(p, 0, size);
  return static_cast<thesaurus*>(p);
}

thesaurus* clone_thesaurus_serialized(const void* image, const image_reloc* r, plmr* arena) {
  // The range and alignment of the record are checked before its first byte is read.
  if (!image_check(r, image, sizeof(thesaurus), 8)) {
    image_refuse();
    return nullptr;
  }
  thesaurus* t = alloc_thesaurus_serialized(sizeof(thesaurus), arena);
  if (t == nullptr) return nullptr;
  std::memcpy(t, image, sizeof(thesaurus));
  // Set before any member is attached, so that free_thesaurus treats the record as a clone even
  // when it is called from the failure path below.
  t->image_marker = -1;
  t->refcount = 0;
  // An arena record must not be passed to mem_free; this byte is what free_thesaurus tests.
  t->pad[0] = arena != nullptr ? kInArena : 0;
  t->text = nullptr;
  uint64_t stored[5];
  for (int i = 0; i < 5; ++i)
    std::memcpy(&stored[i], static_cast<const char*>(image) + kMemberOffset[i], 8);
  // The copied pointers are still values from the image. They are cleared before the loop, so a
  // failure part way releases only the wrappers made so far.
  t->extended = t->excluded = t->kept = nullptr;
  t->cs = nullptr;
  t->cl = nullptr;
  bool ok = true;
  for (int i = 0; i < 5 && ok; ++i) {
    // 0 stands for a missing member. A real member cannot have position 0, since the record comes
    // before it.
    if (stored[i] == 0) continue;
    const void* at = nullptr;
    if (!image_rebase(r, stored[i], 1, 8, 8, &at)) {
      image_refuse();
      ok = false;
      break;
    }
    switch (i) {
      case 0:
      case 1:
      case 2: {
        hash_string* h = arena != nullptr ? offset_pointers_hash_string_with_plmr(at, r, arena)
                                          : offset_pointers_hash_string(at, r);
        (i == 0 ? t->extended : i == 1 ? t->excluded : t->kept) = h;
        // A null wrapper ends the loop through ok; the members after it stay null.
        ok = h != nullptr;
        break;
      }
      case 3:
        t->cs = arena != nullptr ? offset_pointers_case_semantic_with_plmr(at, r, arena)
                                 : offset_pointers_case_semantic(at, r);
        ok = t->cs != nullptr;
        break;
      default:
        t->cl = arena != nullptr ? offset_pointers_classifier_with_plmr(at, r, arena)
                                 : offset_pointers_classifier(at, r);
        ok = t->cl != nullptr;
        break;
    }
  }
  if (!ok) {
    // The count is still 0, so this call releases the wrappers already attached, and the record
    // too unless it lives in the arena.
    free_thesaurus(t);
    return nullptr;
  }
  return t;
}

thesaurus* clone_thesaurus_serialized_heap(const void* image, const image_reloc* r) {
  return clone_thesaurus_serialized(image, r, nullptr);
}
