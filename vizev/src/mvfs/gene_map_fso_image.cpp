// Memory images, release and self-check of gene_map_fso.
#include "mvfs/gene_map_fso_image.h"

#include <cstddef>
#include <cstring>

#include "mvfs/fso_display.h"
#include "mvfs/fso_image.h"
#include "mvfs/fsobject.h"
#include "mvfs/gene_map_fso.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"

// An image holds this record as raw bytes, so the field offsets are part of the image layout.
// Moving a field would make existing images read wrongly; these checks turn that into a build
// error.
static_assert(sizeof(gene_map_fso) == 56);
static_assert(offsetof(gene_map_fso, automaton) == 16 &&
              offsetof(gene_map_fso, class_values) == 32 &&
              offsetof(gene_map_fso, class_count) == 40 &&
              offsetof(gene_map_fso, start_targets) == 48);

namespace {

constexpr uint32_t kMaxClasses = 256;

// The two reserved words serve as reference count and owner id. While both are 0,
// release_gene_map_fso frees the record at once, class values included.
int32_t& count_of(gene_map_fso* g) { return g->reserved[0]; }
int32_t& owner_of(gene_map_fso* g) { return g->reserved[1]; }

uint64_t automaton_size(const gene_map_fso* g) {
  FSOBJECT* a = g->automaton;
  if (a == nullptr) return 0;
  // A result of 0 marks an automaton whose kind lacks one of the two slots. Both are tested here
  // because lay_out calls serialize without looking.
  return a->serializedSize != nullptr && a->serialize != nullptr ? a->serializedSize(a) : 0;
}

uint64_t values_size(const gene_map_fso* g) {
  // Five classes take 20 bytes, padded to 24.
  return g->class_values != nullptr ? align8(uint64_t{g->class_count} * 4) : 0;
}

}  // namespace

uint64_t serialized_size_gene_map_fso(const gene_map_fso* g) {
  uint64_t a = automaton_size(g);
  // Without an automaton the size is 0 too, but that is no error: the total is then at least the
  // 56-byte record, so a returned 0 can only mean failure.
  if (g->automaton != nullptr && a == 0) {
    p_throw(0, "This gene_map_fso automaton has no memory image.\n");
    return 0;
  }
  return align8(sizeof(gene_map_fso)) + align8(a) + values_size(g);
}

namespace {

// Lays the image out in buf; stored pointers are base + offset. The
// automaton's object image is laid out by its own serialize slot (at its
// true address, so only for images built in memory: base == buf).
uint64_t lay_out(char* buf, uint64_t base, const gene_map_fso* g) {
  // The pointers are rewritten in a copy, so g stays usable as it is.
  gene_map_fso image = *g;
  image.cursor = nullptr;
  image.start_targets = nullptr;
  uint64_t at = align8(sizeof image);
  std::memset(buf, 0, at);
  if (g->automaton != nullptr) {
    uint64_t n = g->automaton->serialize(g->automaton, buf + at);
    image.automaton = reinterpret_cast<FSOBJECT*>(base + at);
    // The gap up to the next multiple of 8 is zeroed so that no leftover buffer bytes enter the
    // image: 20 bytes used are followed by 4 zeros.
    std::memset(buf + at + n, 0, align8(n) - n);
    at += align8(n);
  }
  if (g->class_values != nullptr) {
    uint64_t n = uint64_t{g->class_count} * 4;
    if (n > 0) std::memcpy(buf + at, g->class_values, n);
    std::memset(buf + at + n, 0, align8(n) - n);
    image.class_values = reinterpret_cast<int32_t*>(base + at);
    at += align8(n);
  }
  // The record goes in last, because its pointers are known only once the parts have their
  // offsets.
  std::memcpy(buf, &image, sizeof image);
  return at;
}

}  // namespace

uint64_t serialize_gene_map_fso(void* dst, const gene_map_fso* g) {
  // Asking for the size first stops an automaton without an image form before dst is touched.
  if (serialized_size_gene_map_fso(g) == 0) return 0;
  return lay_out(static_cast<char*>(dst), reinterpret_cast<uint64_t>(dst), g);
}

uint64_t serialize_to_file_gene_map_fso(FILE* f, const gene_map_fso* g) {
  // An automaton must not reach lay_out from here: its slot is given only the buffer address,
  // while a file image needs pointers relative to the file.
  if (g->automaton != nullptr)
    return static_cast<uint64_t>(serialize_to_file_fsobject(f, g->automaton));
  return write_laid_out_image(
      f, serialized_size_gene_map_fso(g),
      [](char* buf, uint64_t base, const void* o) {
        return lay_out(buf, base, static_cast<const gene_map_fso*>(o));
      },
      g);
}

gene_map_fso* offset_pointers_gene_map_fso_with_plmr(const void* image, const image_reloc* r,
                                                     plmr* pool) {
  if (!image_check(r, image, sizeof(gene_map_fso), 8)) {
    image_refuse();
    return nullptr;
  }
  // The pointers in src are still the stored ones and must be rebased before anything follows
  // them.
  gene_map_fso src;
  std::memcpy(&src, image, sizeof src);
  // The bound is tested before the class values are looked up, which limits them to 1024 bytes.
  bool ok = src.class_count <= kMaxClasses;
  const uint32_t* values =
      ok ? image_rebase_words(r, src.class_values, src.class_count, &ok) : nullptr;
  const void* automaton_image = nullptr;
  if (ok && !image_rebase(r, reinterpret_cast<uint64_t>(src.automaton), 1, FSO_IMAGE_RECORD, 8,
                          &automaton_image))
    ok = false;
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  FSOBJECT* automaton = nullptr;
  if (automaton_image != nullptr) {
    automaton = offset_pointers_fsobject_with_plmr(automaton_image, r, pool);
    if (automaton == nullptr) return nullptr;
  }
  auto* g = static_cast<gene_map_fso*>(new_image_record(pool, sizeof(gene_map_fso)));
  if (g == nullptr) {
    // Without a pool the automaton belongs to this call and would leak if the record cannot be
    // made.
    if (pool == nullptr) free_fso(automaton);
    return nullptr;
  }
  *g = src;
  // The stored count and owner describe the record that was serialized. Owner -1 keeps
  // release_gene_map_fso from freeing class values that lie inside the image.
  count_of(g) = 0;
  owner_of(g) = -1;
  g->automaton = automaton;
  g->cursor = nullptr;
  g->start_targets = nullptr;
  g->class_values = const_cast<int32_t*>(reinterpret_cast<const int32_t*>(values));
  return g;
}

gene_map_fso* offset_pointers_gene_map_fso(const void* image, const image_reloc* r) {
  return offset_pointers_gene_map_fso_with_plmr(image, r, nullptr);
}

void release_gene_map_fso(gene_map_fso* g, int32_t owner) {
  if (g == nullptr) return;
  if (count_of(g) > 1) {
    // A caller with another owner id changes nothing while the record is shared.
    if (owner == owner_of(g)) --count_of(g);
    return;
  }
  FSOBJECT* a = g->automaton;
  // The cursor goes first, since only the automaton's own slot can free it.
  if (a != nullptr && g->cursor != nullptr && a->freeTransX != nullptr)
    a->freeTransX(a, static_cast<fso_trans_buf*>(g->cursor));
  if (a != nullptr) free_fso(a);
  if (owner_of(g) != -1) {
    mem_free(g->class_values);
    mem_free(g->start_targets);
  }
  mem_free(g);
}

int check_gene_map_fso(gene_map_fso* g) {
  if (g != nullptr && g->automaton != nullptr) assert_struct_fsobject(g->automaton);
  return 1;
}
