// Memory image of a MUL_DIR_4 (kind 2039843).
//
// Kind image, offsets from its record: the 96-byte record; the array of band
// alphabet addresses followed by the image of every present alphabet (a tag
// word padded to 8, then the implementation's image); the properties image;
// the array of cell-array addresses followed by every band's cells; the
// widths; the largest labels; the targets. Each part starts at a multiple
// of 8.
#include <cstring>
#include <memory>

#include "mvdt/alph_o.h"
#include "mvfs/band_alph.h"
#include "mvfs/fso_image.h"
#include "mvfs/fso_props.h"
#include "mvfs/fsobject.h"
#include "mvfs/mul_dir_4.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"

namespace {

// With no pool the block comes from the heap and the caller must free it. With a pool it belongs
// to the pool, which is why the failure paths below free memory only when pool is null.
void* image_alloc(uint64_t size, plmr* pool) {
  if (pool == nullptr) return mem_alloc(size);
  return plmr_alloc(pool, static_cast<uint32_t>(size));
}

// A width is the number of bytes of one label cell. It later serves as both element size and
// alignment when the cell arrays are rebased, so 0 or 3 has to be refused first.
bool valid_width(uint32_t w) { return w == 1 || w == 2 || w == 4; }

// A fresh band alphabet (owner -1, on the heap) from the alphabet part at
// `stored`; null after the refusal.
alph_o* relocate_alph(const image_reloc* r, uint64_t stored) {
  // Only the 8 bytes of the tag word are checked here; the rest of the alphabet's image is left to
  // offset_pointers_alph_o.
  const void* at = nullptr;
  if (!image_rebase(r, stored, 1, 8, 8, &at) || at == nullptr) {
    image_refuse();
    return nullptr;
  }
  return offset_pointers_alph_o(at, r);
}

// The size is widened before the product: 2147483648 cells of 4 bytes make 8589934592 bytes, which
// 32 bits cannot hold.
uint64_t cell_bytes(const MUL_DIR_4* m, uint32_t band) {
  return uint64_t{m->size} * m->widths[band];
}

uint64_t target_bytes(const MUL_DIR_4* m) {
  return m->targets == nullptr ? 0 : uint64_t{m->size} * m->target_width;
}

// Frees what a heap relocation made so far.
void drop_partial(alph_o** alphs, uint32_t b, fso_props* props, void** labels, plmr* pool) {
  // The alphabets are released even when a pool is used, since relocate_alph makes them on the
  // heap. The loop visits all b entries, so the array must have been zero-filled before the first
  // alphabet was stored.
  if (alphs != nullptr)
    for (uint32_t i = 0; i < b; ++i)
      if (alphs[i] != nullptr) release_alph_o(alphs[i], -1);
  if (pool != nullptr) return;
  mem_free(alphs);
  mem_free(props);
  mem_free(labels);
}

}  // namespace

// Adds up the same parts in the same order as serialize_mul_dir_4 writes them, so a change to one
// must be made in the other. One band without alphabet, 10 cells, label width 1 and target width 2
// give 96 + 8 + 8 + 16 + 16 + 24 = 168 bytes plus the properties.
uint64_t serialized_size_mul_dir_4(const MUL_DIR_4* m) {
  uint32_t b = m->nb_bands;
  uint64_t size = align8(sizeof(MUL_DIR_4)) + align8(uint64_t{b} * 8);
  for (uint32_t i = 0; i < b; ++i) {
    if (m->alphs[i] == nullptr) continue;
    uint64_t n = serialized_size_alph_o(m->alphs[i]);
    // A single alphabet without an image form makes the whole record unserializable, and 0 tells
    // the caller so.
    if (n == 0) return 0;
    size += n;
  }
  size += serialized_size_fso_props(m->props);
  size += align8(uint64_t{b} * 8);
  for (uint32_t i = 0; i < b; ++i)
    if (m->labels[i] != nullptr) size += align8(cell_bytes(m, i));
  // The widths and the largest labels are padded separately: 3 bands take 2 * 16 = 32 bytes, not
  // the 24 that the two arrays would fill side by side.
  size += 2 * align8(uint64_t{b} * 4);
  size += align8(target_bytes(m));
  return size;
}

uint64_t serialize_mul_dir_4(void* dst, const MUL_DIR_4* m) {
  if (serialized_size_mul_dir_4(m) == 0) return 0;
  char* out = static_cast<char*>(dst);
  auto* rec = reinterpret_cast<MUL_DIR_4*>(out);
  // The copy brings over the plain values. The addresses still point into m until they are
  // replaced below; a null targets is already right and stays.
  std::memcpy(rec, m, sizeof(MUL_DIR_4));
  uint32_t b = m->nb_bands;
  uint64_t at = align8(sizeof(MUL_DIR_4));
  auto* alphs = reinterpret_cast<uint64_t*>(out + at);
  rec->alphs = reinterpret_cast<alph_o**>(alphs);
  at = align8(at + uint64_t{b} * 8);
  for (uint32_t i = 0; i < b; ++i) {
    // The word 0 marks an absent alphabet, and relocation skips such a band.
    alphs[i] = 0;
    if (m->alphs[i] == nullptr) continue;
    alphs[i] = image_word_of(out + at);
    at += serialize_alph_o(out + at, m->alphs[i]);
  }
  rec->props = reinterpret_cast<fso_props*>(out + at);
  at += serialize_fso_props(out + at, m->props);
  auto* cells = reinterpret_cast<uint64_t*>(out + at);
  rec->labels = reinterpret_cast<void**>(cells);
  at = align8(at + uint64_t{b} * 8);
  for (uint32_t i = 0; i < b; ++i) {
    cells[i] = 0;
    if (m->labels[i] == nullptr) continue;
    uint64_t n = cell_bytes(m, i);
    std::memcpy(out + at, m->labels[i], n);
    // Clears the padding after the cells, so that no old bytes of dst stay there: 10 bytes of
    // cells are followed by 6 zero bytes.
    std::memset(out + at + n, 0, align8(n) - n);
    cells[i] = image_word_of(out + at);
    at += align8(n);
  }
  rec->widths = reinterpret_cast<uint32_t*>(out + at);
  std::memcpy(out + at, m->widths, uint64_t{b} * 4);
  at = align8(at + uint64_t{b} * 4);
  rec->max_labels = reinterpret_cast<uint32_t*>(out + at);
  std::memcpy(out + at, m->max_labels, uint64_t{b} * 4);
  at = align8(at + uint64_t{b} * 4);
  if (m->targets != nullptr) {
    uint64_t n = target_bytes(m);
    std::memcpy(out + at, m->targets, n);
    rec->targets = out + at;
    at = align8(at + n);
  }
  return at;
}

MUL_DIR_4* offset_pointers_mul_dir_4_with_plmr(const void* image, const image_reloc* r,
                                               plmr* pool) {
  if (!image_check(r, image, sizeof(MUL_DIR_4), 8)) {
    image_refuse();
    return nullptr;
  }
  MUL_DIR_4 src;
  std::memcpy(&src, image, sizeof src);
  uint32_t b = src.nb_bands;
  const void *alph_words = nullptr, *props_image = nullptr, *cell_words = nullptr;
  const void *widths = nullptr, *maxes = nullptr, *targets = nullptr;
  // The band count is tested first because it is the element count of the arrays rebased after it.
  // A null address is refused apart from a failed rebase, since these five parts are required.
  bool ok = b != 0 && image_rebase(r, image_word_of(src.alphs), b, 8, 8, &alph_words) &&
            alph_words != nullptr &&
            image_rebase(r, image_word_of(src.props), 1, sizeof(fso_props), 8, &props_image) &&
            props_image != nullptr &&
            image_rebase(r, image_word_of(src.labels), b, 8, 8, &cell_words) &&
            cell_words != nullptr && image_rebase(r, image_word_of(src.widths), b, 4, 4, &widths) &&
            widths != nullptr && image_rebase(r, image_word_of(src.max_labels), b, 4, 4, &maxes) &&
            maxes != nullptr;
  // Targets may be missing, as in a record not yet packed. When present, their cells take 2 or 4
  // bytes; a width of 1 is not valid here, unlike for labels.
  if (ok && src.targets != nullptr)
    ok = (src.target_width == 2 || src.target_width == 4) &&
         image_rebase(r, image_word_of(src.targets), src.size, src.target_width, src.target_width,
                      &targets);
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  const auto* w = static_cast<const uint32_t*>(widths);
  const auto* mx = static_cast<const uint32_t*>(maxes);
  for (uint32_t i = 0; i < b && ok; ++i) ok = valid_width(w[i]);
  // A walkable table: every band has its cells and every base the row band
  // can reach keeps its row cells, type cell included, inside the table.
  bool packed = src.primary < b;
  // With 10 cells and a largest row label of 6, the test holds and base 3 is the last one that can
  // be walked, as 3 + 6 < 10. The empty and type labels must lie within the same reach, because
  // they are added to a base like a row label.
  if (ok && packed)
    ok = uint64_t{mx[src.primary]} < src.size && src.empty <= mx[src.primary] &&
         src.type_label <= mx[src.primary];
  if (!ok) {
    image_refuse();
    return nullptr;
  }
  // The rebased cell addresses wait in a temporary array until all bands have passed, so a refusal
  // in this loop has no pool or heap block to undo.
  std::unique_ptr<const void*[]> cells(new const void*[b]);
  for (uint32_t i = 0; i < b; ++i) {
    uint64_t stored;
    std::memcpy(&stored, static_cast<const char*>(cell_words) + uint64_t{i} * 8, 8);
    if (!image_rebase(r, stored, src.size, w[i], w[i], &cells[i]) ||
        (packed && cells[i] == nullptr)) {
      image_refuse();
      return nullptr;
    }
  }
  auto* alphs = static_cast<alph_o**>(image_alloc(uint64_t{b} * 8, pool));
  auto* labels = static_cast<void**>(image_alloc(uint64_t{b} * 8, pool));
  // Running out of memory returns null without image_refuse, as the image is not at fault.
  if (alphs == nullptr || labels == nullptr) {
    if (pool == nullptr) {
      mem_free(alphs);
      mem_free(labels);
    }
    return nullptr;
  }
  // Needed by drop_partial, which may run after only some bands have their alphabet.
  std::memset(alphs, 0, uint64_t{b} * 8);
  for (uint32_t i = 0; i < b; ++i) {
    labels[i] = const_cast<void*>(cells[i]);
    uint64_t stored;
    std::memcpy(&stored, static_cast<const char*>(alph_words) + uint64_t{i} * 8, 8);
    if (stored == 0) continue;
    alphs[i] = relocate_alph(r, stored);
    if (alphs[i] == nullptr) {
      drop_partial(alphs, b, nullptr, labels, pool);
      return nullptr;
    }
  }
  fso_props* props = offset_pointers_fso_props_with_plmr(props_image, r, pool);
  // The properties must describe the same number of bands as the record. Only that mismatch is
  // refused here; a null result is just passed on after the cleanup.
  if (props == nullptr || props->nb_bands != b) {
    if (props != nullptr) image_refuse();
    drop_partial(alphs, b, props, labels, pool);
    return nullptr;
  }
  auto* m = static_cast<MUL_DIR_4*>(image_alloc(sizeof(MUL_DIR_4), pool));
  if (m == nullptr) {
    drop_partial(alphs, b, props, labels, pool);
    return nullptr;
  }
  *m = src;
  // The copied record still holds the addresses stored in the image, so each is replaced. Cells,
  // widths, largest labels and targets keep pointing into the image, which must therefore outlive
  // the record and is not to be written through it. Owner -1 marks a record made by relocation.
  m->refcount = 0;
  m->owner = -1;
  m->alphs = alphs;
  m->props = props;
  m->labels = labels;
  m->widths = const_cast<uint32_t*>(w);
  m->max_labels = const_cast<uint32_t*>(mx);
  m->targets = const_cast<void*>(targets);
  return m;
}

MUL_DIR_4* offset_pointers_mul_dir_4(const void* image, const image_reloc* r) {
  return offset_pointers_mul_dir_4_with_plmr(image, r, nullptr);
}

FSOBJECT* relocate_mul_dir_4_fso(const void* image, const image_reloc* r) {
  uint64_t stored;
  std::memcpy(&stored, static_cast<const char*>(image) + FSO_IMAGE_KIND_AT, 8);
  const void* kind = nullptr;
  if (!image_rebase(r, stored, 1, sizeof(MUL_DIR_4), 8, &kind) || kind == nullptr) {
    image_refuse();
    return nullptr;
  }
  MUL_DIR_4* m = offset_pointers_mul_dir_4(kind, r);
  if (m == nullptr) return nullptr;
  FSOBJECT* f = mul_dir_4_fso_wrap(m);
  // Without a wrapper nobody else holds the record, so it is freed here under the owner -1 that
  // relocation gave it.
  if (f == nullptr) free_mul_dir_4(m, -1);
  return f;
}
