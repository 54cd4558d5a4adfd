// Memory images of class matchers.
#include "mvcl/clmatcher.h"

#include <cstring>

#include "mvcl/classifier.h"
#include "mvcl/classifier_image.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvtkzo/case.h"
#include "mvtkzo/case_semantic_image.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Image sizes of the present parts, in layout order; false when a present
// part cannot be imaged.
bool part_sizes(const clmatcher* m, uint64_t sizes[3]) {
  sizes[0] = m->classes ? size_classifier_image(m->classes) : 0;
  sizes[1] = m->tokenizer ? size_image_tokenizer_o(m->tokenizer) : 0;
  sizes[2] = m->semantic ? size_case_semantic_image(m->semantic) : 0;
  // Size 0 has two meanings: for an absent part it is correct, for a present one it says that the
  // part cannot be imaged, and then the whole matcher cannot be either.
  return (m->classes == nullptr || sizes[0] > 0) && (m->tokenizer == nullptr || sizes[1] > 0) &&
         (m->semantic == nullptr || sizes[2] > 0);
}

uint64_t total(const uint64_t sizes[3]) {
  // Absent parts add nothing. Part sizes 96, 0 and 24 give 40 + 96 + 0 + 24 = 160 bytes.
  return align8(sizeof(clmatcher)) + align8(sizes[0]) + align8(sizes[1]) + align8(sizes[2]);
}

// The record as the image holds it, the part words set to base + the part's
// offset from the record.
clmatcher image_record(const clmatcher* m, const uint64_t sizes[3], uint64_t base) {
  clmatcher rec = *m;
  uint64_t at = base + align8(sizeof(clmatcher));
  // Each call hands out the next free place, so the calls below must follow the layout order. With
  // base 1000 and sizes 96, 0 (absent) and 24, the words become 1040, 0 and 1136.
  auto next = [&at](bool present, uint64_t size) -> uint64_t {
    if (!present) return 0;
    const uint64_t here = at;
    at += align8(size);
    return here;
  };
  rec.classes = reinterpret_cast<classifier*>(next(m->classes != nullptr, sizes[0]));
  rec.tokenizer = reinterpret_cast<tokenizer_o*>(next(m->tokenizer != nullptr, sizes[1]));
  rec.semantic = reinterpret_cast<case_semantic*>(next(m->semantic != nullptr, sizes[2]));
  return rec;
}

}  // namespace

uint64_t size_clmatcher_image(const clmatcher* m) {
  uint64_t sizes[3];
  return part_sizes(m, sizes) ? total(sizes) : 0;
}

uint64_t copy_clmatcher_image(void* buffer, const clmatcher* m) {
  uint64_t sizes[3];
  if (!part_sizes(m, sizes)) return 0;
  char* out = static_cast<char*>(buffer);
  // The base is the buffer's own address, so the pointer words are real addresses as long as the
  // image stays there.
  const clmatcher rec = image_record(m, sizes, reinterpret_cast<uintptr_t>(buffer));
  std::memcpy(out, &rec, sizeof rec);
  uint64_t at = align8(sizeof(clmatcher));
  const uint64_t used[3] = {
      m->classes ? copy_classifier_image(out + at, m->classes) : 0,
      m->tokenizer ? copy_image_tokenizer_o(out + at + align8(sizes[0]), m->tokenizer) : 0,
      m->semantic
          ? copy_case_semantic_image(out + at + align8(sizes[0]) + align8(sizes[1]), m->semantic)
          : 0};
  // The offsets in the record were computed from the sizes, so a part that used a different number
  // of bytes would make them wrong. The buffer has already been written by then; the 0 tells the
  // caller to discard it.
  for (int i = 0; i < 3; ++i)
    if (used[i] != sizes[i]) return 0;
  return total(sizes);
}

uint64_t write_clmatcher_image_direct(FILE* stream, const clmatcher* m) {
  uint64_t sizes[3];
  if (!part_sizes(m, sizes)) return 0;
  const long pos = std::ftell(stream);
  // ftell gives -1 on a stream without a position. An unaligned start would put the parts at
  // places that do not match the recorded words.
  if (pos < 0 || pos % 8 != 0) return 0;
  // Each part starts where its own writer will put it: right after the
  // record, then after the previous part (every size is a multiple of 8).
  const clmatcher rec = image_record(m, sizes, static_cast<uint64_t>(pos));
  if (std::fwrite(&rec, sizeof rec, 1, stream) != 1) return 0;
  // Each part must fill exactly its predicted size, or the next one would start away from its
  // recorded position. After a failure the bytes already written stay in the stream.
  if (m->classes && write_classifier_image(stream, m->classes) != sizes[0]) return 0;
  if (m->tokenizer && serialize_to_file_tokenizer_o(stream, m->tokenizer) != sizes[1]) return 0;
  if (m->semantic && write_case_semantic_image(stream, m->semantic) != sizes[2]) return 0;
  return total(sizes);
}

clmatcher* offset_pointers_clmatcher_with_plmr(const void* image, const image_reloc* r,
                                               plmr* pool) {
  // The range and alignment check comes before the record is first read.
  if (!image_check(r, image, sizeof(clmatcher), 8)) {
    image_refuse();
    return nullptr;
  }
  auto* m = static_cast<clmatcher*>(new_image_record(pool, sizeof(clmatcher)));
  if (m == nullptr) return nullptr;
  std::memcpy(m, image, sizeof(clmatcher));
  m->owner = -1;
  // The copied words are still addresses in terms of the image. They are set aside and the fields
  // cleared, so that a release after a failure meets only rebuilt parts or null.
  const void* parts[3] = {m->classes, m->tokenizer, m->semantic};
  m->classes = nullptr;
  m->tokenizer = nullptr;
  m->semantic = nullptr;
  const void* at[3] = {};
  bool ok =
      image_rebase(r, reinterpret_cast<uintptr_t>(parts[0]), 1, sizeof(classifier), 8, &at[0]) &&
      image_rebase(r, reinterpret_cast<uintptr_t>(parts[1]), 1, sizeof(tokenizer_o), 8, &at[1]) &&
      image_rebase(r, reinterpret_cast<uintptr_t>(parts[2]), 1, 8, 8, &at[2]);
  if (!ok) {
    // No part has been rebuilt yet, so freeing the record is enough. Records from a pool are left
    // to the pool.
    if (pool == nullptr) mem_free(m);
    image_refuse();
    return nullptr;
  }
  // Each part raises its own refusal.
  if (at[0] && !(m->classes = offset_pointers_classifier_with_plmr(at[0], r, pool))) ok = false;
  // The ok test keeps further parts from being built once one has failed.
  if (ok && at[1] && !(m->tokenizer = offset_pointers_tokenizer_o_with_plmr(at[1], r, pool)))
    ok = false;
  if (ok && at[2] && !(m->semantic = offset_pointers_case_semantic_with_plmr(at[2], r, pool)))
    ok = false;
  if (!ok) {
    // Parts rebuilt before the failure are released with the record; the fields of the others are
    // still null.
    if (pool == nullptr) free_clmatcher_image_copy(m);
    return nullptr;
  }
  return m;
}

clmatcher* offset_pointers_clmatcher(const void* image, const image_reloc* r) {
  return offset_pointers_clmatcher_with_plmr(image, r, nullptr);
}

void free_clmatcher_image_copy(clmatcher* m) {
  if (m == nullptr) return;
  // The parts were rebuilt along with the record, so they are released under the same owner, -1.
  // The tokenizer goes through its own free_mapped function when it has one.
  free_classifier(m->classes, -1);
  if (m->tokenizer && m->tokenizer->free_mapped) m->tokenizer->free_mapped(m->tokenizer);
  free_case_semantic(m->semantic, -1);
  mem_free(m);
}
