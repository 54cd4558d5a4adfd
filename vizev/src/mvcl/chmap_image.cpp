// Memory-mapped images of byte maps and chmaps: see chmap_image.h.
#include "mvcl/chmap_image.h"

#include <cstring>
#include <memory>
#include <new>

#include "mvcl/chmap.h"
#include "mvdt/japanese_encoding/jp_maptb_image.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// Upper limit for the ISO count read from an image. It is tested before the count sizes an
// allocation.
constexpr uint32_t kMaxIsoCount = 256;

// Takes memory from the pool when there is one, else from the heap. The narrowing to 32 bits loses
// nothing, as the callers ask for one record or for at most 256 pointers (2048 bytes).
void* alloc_in(plmr* pool, uint64_t n) {
  return pool ? plmr_alloc(pool, static_cast<uint32_t>(n)) : mem_alloc(n);
}

uint64_t stream_pos(FILE* f) {
  long p = std::ftell(f);
  // A failed ftell becomes the largest value, so the callers' tests against INT32_MAX catch it
  // too.
  return p < 0 ? UINT64_MAX : static_cast<uint64_t>(p);
}

// The jp_maptb slots in the chmap's declared order.
jp_maptb* chmap::*const kJpSlots[12] = {&chmap::euc_to_uni, &chmap::jis_to_uni, &chmap::sjs_to_uni,
                                        &chmap::uni_to_euc, &chmap::uni_to_jis, &chmap::uni_to_sjs,
                                        &chmap::euc_to_sjs, &chmap::euc_to_jis, &chmap::jis_to_euc,
                                        &chmap::jis_to_sjs, &chmap::sjs_to_euc, &chmap::sjs_to_jis};

// The 42 byte-map slots after the ISO array: cp_maps, spare_map, koi8r_map.
template <class C, class F>
void each_tail_map(C* m, F f) {
  // Size, copy and both write passes go through this one order, so the slots of two chmaps can be
  // paired by counting calls.
  for (auto& b : m->cp_maps) f(b);
  f(m->spare_map);
  f(m->koi8r_map);
}

// ---- byte-map blocks ----

uint64_t block_size(const byte_map* m) {
  // Must add up exactly what block_copy lays down, since the buffer is allocated from this figure.
  // The 512 bytes of to_unicode are already a multiple of 8; a span of 224 stays 224, and 225
  // becomes 232.
  uint64_t n = align8(sizeof(byte_map));
  if (m->to_unicode) n += 512;
  if (m->from_unicode) n += align8(m->span);
  return n;
}

// Places the record, then to_unicode, then from_unicode at b and returns the bytes used. b must be
// 8-aligned and have room for block_size(m) bytes.
uint64_t block_copy(char* b, const byte_map* m) {
  byte_map rec = *m;
  // Inside a chmap image this is the block's own address, not the start of the buffer. The loader
  // relocates with the outer record's base, which works because all pointers are addresses in the
  // same buffer.
  rec.image_base = reinterpret_cast<uintptr_t>(b);
  uint64_t off = align8(sizeof rec);
  if (m->to_unicode) {
    std::memcpy(b + off, m->to_unicode, 512);
    rec.to_unicode = reinterpret_cast<uint16_t*>(b + off);
    off += 512;
  }
  if (m->from_unicode) {
    std::memcpy(b + off, m->from_unicode, m->span);
    rec.from_unicode = reinterpret_cast<uint8_t*>(b + off);
    off += align8(m->span);
  }
  // The record goes in last, once its pointers are known; its place at the front was left free by
  // the starting offset.
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

// Writes in pieces of at most 64 bytes: 200 bytes go out as 64, 64, 64 and 8.
bool write_zeros(FILE* f, uint64_t n) {
  static const char zeros[64] = {};
  while (n > 0) {
    size_t k = n > sizeof zeros ? sizeof zeros : static_cast<size_t>(n);
    if (std::fwrite(zeros, 1, k, f) != k) return false;
    n -= k;
  }
  return true;
}

// Writes the record with null pointers, then the arrays, and finally goes back to fill in their
// file offsets. Returns the bytes written, padding included, or 0.
uint64_t block_write(FILE* f, const byte_map* m) {
  uint64_t start = stream_pos(f);
  // Padding aligns to the file's own offsets, so a start off an 8-byte boundary would misplace the
  // block. The upper limit keeps the patch positions below within 32 bits.
  if (start == UINT64_MAX || start % 8 != 0 || start > INT32_MAX) return 0;
  byte_map rec = *m;
  rec.image_base = 0;
  rec.to_unicode = nullptr;
  rec.from_unicode = nullptr;
  if (std::fwrite(&rec, sizeof rec, 1, f) != 1) return 0;
  pad_file_align8(f);
  uint64_t tu = 0, fu = 0;
  if (m->to_unicode) {
    tu = stream_pos(f);
    if (std::fwrite(m->to_unicode, 512, 1, f) != 1) return 0;
  }
  if (m->from_unicode) {
    fu = stream_pos(f);
    // A span of 0 skips the write, yet from_unicode still gets an offset.
    if (m->span && std::fwrite(m->from_unicode, 1, m->span, f) != m->span) return 0;
    pad_file_align8(f);
  }
  uint64_t end = stream_pos(f);
  if (end > INT32_MAX) return 0;
  // 40 and 64 are the places of to_unicode and from_unicode in the record, so a change to
  // byte_map's layout must be followed here. An array that wasn't written leaves 0, which reads
  // back as null.
  write_u64_at(f, static_cast<uint32_t>(start + 40), tu);
  write_u64_at(f, static_cast<uint32_t>(start + 64), fu);
  return std::ferror(f) ? 0 : end - start;
}

// Builds a usable record from a block in an image. The record is copied and corrected, while both
// arrays stay in the image, so the image must outlive the result.
byte_map* block_wrap(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(byte_map), 8)) return image_refuse(), nullptr;
  byte_map rec;
  std::memcpy(&rec, image, sizeof rec);
  // Lookups index from_unicode by value minus min_code, so the three numbers must agree: 0x20 to
  // 0x7E needs a span of 95. With span 0 the limits aren't examined.
  bool ok = rec.span == 0 || (rec.min_code <= rec.max_code && rec.max_code <= 0xFFFF &&
                              rec.span == rec.max_code - rec.min_code + 1);
  const void* tu = nullptr;
  const void* fu = nullptr;
  // Each array is checked at its full length, 256 units of two bytes and span bytes, before any
  // pointer is handed out.
  ok = ok && image_rebase(r, reinterpret_cast<uintptr_t>(rec.to_unicode), 256, 2, 2, &tu) &&
       image_rebase(r, reinterpret_cast<uintptr_t>(rec.from_unicode), rec.span, 1, 1, &fu);
  if (!ok) return image_refuse(), nullptr;
  auto* m = static_cast<byte_map*>(alloc_in(pool, sizeof(byte_map)));
  if (!m) return nullptr;
  *m = rec;
  m->owner = -1;
  // The stored values belonged to the object that was written. get_mmap_byte_map and its pool
  // variant fill these fields in after a successful wrap.
  m->image_region = nullptr;
  m->image_length = 0;
  m->image_pool = nullptr;
  m->to_unicode = const_cast<uint16_t*>(static_cast<const uint16_t*>(tu));
  m->from_unicode = const_cast<uint8_t*>(static_cast<const uint8_t*>(fu));
  // Keeps span and pointer in step, so code that tests only the span never reaches a null array.
  if (!m->from_unicode) m->span = 0;
  return m;
}

// ---- whole chmap ----

uint64_t chmap_size(const chmap* m) {
  // Has to count the same parts, with the same rounding, as chmap_copy writes.
  uint64_t n = align8(sizeof(chmap));
  for (auto slot : kJpSlots)
    if (m->*slot) n += align8(size_jp_maptb_image(m->*slot));
  if (m->big5) n += align8(size_big5_tab_image(m->big5));
  if (m->gb) n += align8(size_gb_tab_image(m->gb));
  if (m->ksc) n += align8(size_ksc_tab_image(m->ksc));
  if (m->iso_maps) {
    // The pointer array comes first and holds null entries too: 16 ISO slots take 128 bytes even
    // if only one map exists.
    n += align8(8 * static_cast<uint64_t>(m->iso_count));
    for (uint32_t i = 0; i < m->iso_count; i++)
      if (m->iso_maps[i]) n += block_size(m->iso_maps[i]);
  }
  each_tail_map(m, [&](const byte_map* b) {
    if (b) n += block_size(b);
  });
  return n;
}

// Starts from a copy of the record and redirects each non-null pointer to the place where that
// part is copied. Stored addresses are those of this buffer: for a buffer at 0x1000, a part at
// 0x1060 mapped at 0x7000 becomes 0x7060 after relocation.
uint64_t chmap_copy(char* b, const chmap* m) {
  chmap rec = *m;
  rec.image_base = reinterpret_cast<uintptr_t>(b);
  uint64_t off = align8(sizeof rec);
  for (auto slot : kJpSlots)
    if (m->*slot) {
      rec.*slot = reinterpret_cast<jp_maptb*>(b + off);
      advance_align8(&off, copy_jp_maptb_image(b + off, m->*slot));
    }
  if (m->big5) {
    rec.big5 = reinterpret_cast<big5_tab*>(b + off);
    advance_align8(&off, copy_big5_tab_image(b + off, m->big5));
  }
  if (m->gb) {
    rec.gb = reinterpret_cast<gb_tab*>(b + off);
    advance_align8(&off, copy_gb_tab_image(b + off, m->gb));
  }
  if (m->ksc) {
    rec.ksc = reinterpret_cast<ksc_tab*>(b + off);
    advance_align8(&off, copy_ksc_tab_image(b + off, m->ksc));
  }
  if (m->iso_maps) {
    auto* arr = reinterpret_cast<byte_map**>(b + off);
    rec.iso_maps = arr;
    // Part numbers without a map are skipped by the loop, so their entries must be null
    // beforehand.
    std::memset(arr, 0, 8 * static_cast<uint64_t>(m->iso_count));
    advance_align8(&off, 8 * static_cast<uint64_t>(m->iso_count));
    for (uint32_t i = 0; i < m->iso_count; i++)
      if (m->iso_maps[i]) {
        arr[i] = reinterpret_cast<byte_map*>(b + off);
        off += block_copy(b + off, m->iso_maps[i]);
      }
  } else {
    // A count without an array would have readers walk a null pointer.
    rec.iso_count = 0;
  }
  // The tail slots of the copy are rewritten in the same order.
  byte_map** tail_dst[CHMAP_CP_COUNT + 2];
  int k = 0;
  // Collects the addresses of the slots in rec, so that the second pass over m can set the
  // matching one by number.
  each_tail_map(&rec, [&](byte_map*& slot) { tail_dst[k++] = &slot; });
  k = 0;
  each_tail_map(m, [&](const byte_map* src) {
    byte_map** dst = tail_dst[k++];
    // The slot in rec was copied from m and is already null.
    if (!src) return;
    *dst = reinterpret_cast<byte_map*>(b + off);
    off += block_copy(b + off, src);
  });
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

// Writes straight to the stream without building the whole image in memory. The record goes first
// with null pointers, and each pointer is patched after its part is written. The patch must leave
// the stream at the end of the data, because the next part is written at the current position.
uint64_t chmap_write_direct(FILE* f, const chmap* m) {
  uint64_t start = stream_pos(f);
  if (start == UINT64_MAX || start % 8 != 0 || start > INT32_MAX) return 0;
  chmap rec = *m;
  // With base 0 the stored file offsets relocate by simply adding the mapped address.
  rec.image_base = 0;
  for (auto slot : kJpSlots) rec.*slot = nullptr;
  rec.big5 = nullptr;
  rec.gb = nullptr;
  rec.ksc = nullptr;
  rec.iso_maps = nullptr;
  // Otherwise the count is kept, as the ISO array is written in full below.
  if (!m->iso_maps) rec.iso_count = 0;
  each_tail_map(&rec, [](byte_map*& s) { s = nullptr; });
  if (std::fwrite(&rec, sizeof rec, 1, f) != 1) return 0;
  pad_file_align8(f);
  auto patch = [&](uint64_t field_offset, uint64_t pos) {
    write_u64_at(f, static_cast<uint32_t>(start + field_offset), pos);
  };
  auto check_pos = [&](uint64_t* pos) {
    *pos = stream_pos(f);
    // Also false after a failed ftell. Testing before each part keeps the recorded offsets within
    // the range that patch can handle.
    return *pos <= INT32_MAX;
  };
  uint64_t pos;
  for (int i = 0; i < 12; i++)  // the slots are consecutive words from euc_to_uni on
    if (const jp_maptb* t = m->*kJpSlots[i]) {
      if (!check_pos(&pos) || !write_jp_maptb_image_direct(f, t)) return 0;
      patch(offsetof(chmap, euc_to_uni) + 8 * static_cast<uint64_t>(i), pos);
    }
  // Pairs a table with its field in the chmap. The offset also tells the loop which writer to
  // call, since the pointer is held as the common base type.
  struct tab_field {
    const cjk_code_tab* t;
    uint64_t offset;
  } tabs[] = {{m->big5, offsetof(chmap, big5)},
              {m->gb, offsetof(chmap, gb)},
              {m->ksc, offsetof(chmap, ksc)}};
  for (const tab_field& t : tabs)
    if (t.t) {
      if (!check_pos(&pos)) return 0;
      uint64_t n = t.offset == offsetof(chmap, big5)
                       ? write_big5_tab_image_direct(f, static_cast<const big5_tab*>(t.t))
                   : t.offset == offsetof(chmap, gb)
                       ? write_gb_tab_image_direct(f, static_cast<const gb_tab*>(t.t))
                       : write_ksc_tab_image_direct(f, static_cast<const ksc_tab*>(t.t));
      if (!n) return 0;
      patch(t.offset, pos);
    }
  if (m->iso_maps) {
    uint64_t arr;
    // The array is written as zeros first and its entries are filled in as each map gets its
    // position, so absent parts remain null.
    if (!check_pos(&arr) || !write_zeros(f, 8 * static_cast<uint64_t>(m->iso_count))) return 0;
    pad_file_align8(f);
    patch(offsetof(chmap, iso_maps), arr);
    for (uint32_t i = 0; i < m->iso_count; i++)
      if (m->iso_maps[i]) {
        if (!check_pos(&pos) || !block_write(f, m->iso_maps[i])) return 0;
        // Entry i lies 8 * i bytes into the array: part 15 is patched at arr + 120.
        write_u64_at(f, static_cast<uint32_t>(arr + 8 * static_cast<uint64_t>(i)), pos);
      }
  }
  uint64_t field = offsetof(chmap, cp_maps);
  // The callback can't end each_tail_map early, so after a failure this flag makes the remaining
  // calls write nothing.
  bool ok = true;
  each_tail_map(m, [&](const byte_map* b) {
    if (ok && b) {
      if (!check_pos(&pos) || !block_write(f, b))
        ok = false;
      else
        patch(field, pos);
    }
    // Moves on for empty slots as well, or every later map would be patched into the wrong field.
    field += 8;
  });
  uint64_t end = stream_pos(f);
  if (!ok || end > INT32_MAX || std::ferror(f)) return 0;
  return end - start;
}

// Frees the records of a chmap wrapped on the heap, but not the arrays, which belong to the image.
// It also serves chmaps whose wrapping stopped halfway, and must not be used on records taken from
// a pool.
void free_wrapped(chmap* m) {
  if (!m) return;
  for (auto slot : kJpSlots) free_wrapped_jp_maptb(m->*slot);
  for (cjk_code_tab* t : {static_cast<cjk_code_tab*>(m->big5), static_cast<cjk_code_tab*>(m->gb),
                          static_cast<cjk_code_tab*>(m->ksc)})
    mem_free(t);
  if (m->iso_maps) {
    for (uint32_t i = 0; i < m->iso_count; i++) mem_free(m->iso_maps[i]);
    mem_free(m->iso_maps);
  }
  each_tail_map(m, [](byte_map* b) { mem_free(b); });
  mem_free(m);
}

// Rebuilds the chmap and the records below it, checking each pointer against the image before
// following it. The result refers to the image's arrays throughout, so the mapping has to stay
// until the last use.
chmap* chmap_wrap(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(chmap), 8)) return image_refuse(), nullptr;
  chmap rec;
  std::memcpy(&rec, image, sizeof rec);
  auto* m = static_cast<chmap*>(alloc_in(pool, sizeof(chmap)));
  if (!m) return nullptr;
  // All slots start null, so that free_wrapped sees only finished records if a later step fails.
  std::memset(m, 0, sizeof *m);
  m->refcount = rec.refcount;
  m->owner = -1;
  m->image_base = rec.image_base;
  // Pass true where nothing has been raised yet, and false after a nested wrapper or an allocation
  // has failed, so that a refusal isn't reported twice. Pool memory is left for the pool's owner
  // to release.
  auto fail = [&](bool raise) -> chmap* {
    if (!pool) free_wrapped(m);
    if (raise) image_refuse();
    return nullptr;
  };
  const void* at;
  for (auto slot : kJpSlots) {
    if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.*slot), 1, sizeof(jp_maptb), 8, &at))
      return fail(true);
    // A null slot in the image gives a null address and is simply left null.
    if (at && !(m->*slot = offset_pointers_jp_maptb_with_plmr(at, r, pool))) return fail(false);
  }
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.big5), 1, sizeof(cjk_code_tab), 8, &at))
    return fail(true);
  if (at && !(m->big5 = offset_pointers_big5_tab_with_plmr(at, r, pool))) return fail(false);
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.gb), 1, sizeof(cjk_code_tab), 8, &at))
    return fail(true);
  if (at && !(m->gb = offset_pointers_gb_tab_with_plmr(at, r, pool))) return fail(false);
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.ksc), 1, sizeof(cjk_code_tab), 8, &at))
    return fail(true);
  if (at && !(m->ksc = offset_pointers_ksc_tab_with_plmr(at, r, pool))) return fail(false);
  if (rec.iso_count > kMaxIsoCount) return fail(true);
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.iso_maps), rec.iso_count, 8, 8, &at))
    return fail(true);
  if (at && rec.iso_count > 0) {
    m->iso_maps = static_cast<byte_map**>(alloc_in(pool, 8 * static_cast<uint64_t>(rec.iso_count)));
    if (!m->iso_maps) return fail(false);
    std::memset(m->iso_maps, 0, 8 * static_cast<uint64_t>(rec.iso_count));
    // Set only after the array has been zeroed, because free_wrapped walks this many entries when
    // a map below is refused.
    m->iso_count = rec.iso_count;
    // The entries are image addresses or offsets, so each is relocated on its own; the usable
    // pointers go into the new array and the image is not written to.
    const auto* words = static_cast<const uint64_t*>(at);
    for (uint32_t i = 0; i < rec.iso_count; i++) {
      const void* bm;
      if (!image_rebase(r, words[i], 1, sizeof(byte_map), 8, &bm)) return fail(true);
      if (bm && !(m->iso_maps[i] = block_wrap(bm, r, pool))) return fail(false);
    }
  }
  byte_map* const* src_tail = rec.cp_maps;  // cp_maps, spare_map, koi8r_map are contiguous
  byte_map** dst_tail = m->cp_maps;
  // The walk below treats these slots as one run of pointers, so a member placed between them must
  // stop the build.
  static_assert(offsetof(chmap, koi8r_map) - offsetof(chmap, cp_maps) == 8 * (CHMAP_CP_COUNT + 1));
  for (int i = 0; i < CHMAP_CP_COUNT + 2; i++) {
    const void* bm;
    if (!image_rebase(r, reinterpret_cast<uintptr_t>(src_tail[i]), 1, sizeof(byte_map), 8, &bm))
      return fail(true);
    if (bm && !(dst_tail[i] = block_wrap(bm, r, pool))) return fail(false);
  }
  return m;
}

// image_base sits in bytes 8 to 15 of the record and is needed before the record can be checked.
// For a file under 16 bytes the 0 doesn't matter, as image_check then refuses the image for its
// length.
uint64_t read_base(const void* view, uint64_t len) {
  if (len < 16) return 0;
  uint64_t b;
  std::memcpy(&b, static_cast<const char*>(view) + 8, 8);
  return b;
}

template <class T, class Size, class Copy>
int build_buffer(const T* obj, Size size_fn, Copy copy_fn, std::unique_ptr<uint64_t[]>* buf,
                 uint64_t* size) {
  *size = size_fn(obj);
  // Words of 64 bits give the 8-byte alignment that the copy functions need. Zeroing them gives
  // the padding between parts a fixed content.
  buf->reset(new (std::nothrow) uint64_t[*size / 8 + 1]());
  if (!*buf) return 0;
  copy_fn(buf->get(), obj);
  return 1;
}

}  // namespace

// ---- byte maps ----

uint64_t size_byte_map_image(const byte_map* m) { return block_size(m); }
uint64_t copy_byte_map_image(void* buffer, const byte_map* m) {
  return block_copy(static_cast<char*>(buffer), m);
}

int write_byte_map_image(const byte_map* m, FILE* f, uint64_t* size_out) {
  std::unique_ptr<uint64_t[]> buf;
  uint64_t size;
  if (!build_buffer(m, size_byte_map_image, copy_byte_map_image, &buf, &size)) return 0;
  if (size_out) *size_out = size;
  return fwrite_big(buf.get(), 1, size, f) == size;
}

// The file holds addresses from a buffer that is gone when this returns; the stored image_base is
// what lets a reader relocate them.
int create_mmapfile_byte_map(const byte_map* m, const char* path, uint64_t* size_out) {
  std::unique_ptr<uint64_t[]> buf;
  uint64_t size;
  if (!build_buffer(m, size_byte_map_image, copy_byte_map_image, &buf, &size)) return 0;
  if (size_out) *size_out = size;
  return save_image_buffer(path, buf.get(), size);
}

uint64_t write_byte_map_image_direct(FILE* f, const byte_map* m) { return block_write(f, m); }

// A new file starts at offset 0, which meets block_write's alignment rule.
int create_mmapfile_direct_byte_map(const byte_map* m, const char* path) {
  FILE* f = std::fopen(path, "w+b");
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  uint64_t n = block_write(f, m);
  // Closing flushes buffered data, so an error here also counts as a failed write.
  if (fclose_file(f) != 0) n = 0;
  return n != 0;
}

byte_map* offset_pointers_byte_map_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  return block_wrap(image, r, pool);
}
byte_map* offset_pointers_byte_map(const void* image, const image_reloc* r) {
  return block_wrap(image, r, nullptr);
}

byte_map* get_mmap_byte_map_with_plmr(const char* path, plmr* pool) {
  // The other function makes a pool and calls back with it, so the two call each other just once.
  if (!pool) return get_mmap_byte_map(path);
  uint64_t len;
  void* view = map_image_file(path, &len);
  if (!view) return nullptr;
  image_reloc r = make_image_reloc(view, len, read_base(view, len));
  byte_map* m = block_wrap(view, &r, pool);
  if (!m) {
    munmap_file(view, len);
    return nullptr;
  }
  // Set after wrapping, because block_wrap clears these fields. image_pool stays null here: the
  // pool is the caller's and free_mmap_byte_map must leave it alone.
  m->image_region = view;
  m->image_length = len;
  return m;
}

// The pool is recorded in the map only on success; on failure it is freed here.
byte_map* get_mmap_byte_map(const char* path) {
  plmr* pool = new_plmr(65536);
  if (!pool) return nullptr;
  byte_map* m = get_mmap_byte_map_with_plmr(path, pool);
  if (!m) {
    free_plmr(pool);
    return nullptr;
  }
  m->image_pool = pool;
  return m;
}

void free_mmap_byte_map(byte_map* m) {
  if (!m) return;
  // The record itself lives in the pool, so its fields must be read before the pool is freed, and
  // m is invalid afterwards. With a caller's pool only the view is unmapped.
  plmr* pool = m->image_pool;
  if (m->image_region) unmap_image(m->image_region, m->image_length);
  if (pool) free_plmr(pool);
}

void free_wrapped_byte_map(byte_map* m) { mem_free(m); }

// ---- chmaps ----

uint64_t size_chmap_image(const chmap* m) { return chmap_size(m); }
uint64_t copy_chmap_image(void* buffer, const chmap* m) {
  return chmap_copy(static_cast<char*>(buffer), m);
}

int write_chmap_image(const chmap* m, FILE* f, uint64_t* size_out) {
  std::unique_ptr<uint64_t[]> buf;
  uint64_t size;
  if (!build_buffer(m, size_chmap_image, copy_chmap_image, &buf, &size)) return 0;
  if (size_out) *size_out = size;
  return fwrite_big(buf.get(), 1, size, f) == size;
}

int create_mmapfile_chmap(const chmap* m, const char* path, uint64_t* size_out) {
  std::unique_ptr<uint64_t[]> buf;
  uint64_t size;
  if (!build_buffer(m, size_chmap_image, copy_chmap_image, &buf, &size)) return 0;
  if (size_out) *size_out = size;
  return save_image_buffer(path, buf.get(), size);
}

uint64_t write_chmap_image_direct(FILE* f, const chmap* m) { return chmap_write_direct(f, m); }

int create_mmapfile_direct_chmap(const chmap* m, const char* path) {
  FILE* f = std::fopen(path, "w+b");
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  uint64_t n = chmap_write_direct(f, m);
  if (fclose_file(f) != 0) n = 0;
  return n != 0;
}

chmap* offset_pointers_chmap_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  return chmap_wrap(image, r, pool);
}
chmap* offset_pointers_chmap(const void* image, const image_reloc* r) {
  return chmap_wrap(image, r, nullptr);
}

chmap* get_mmap_chmap_with_plmr(const char* path, plmr* pool) {
  if (!pool) return get_mmap_chmap(path);
  uint64_t len;
  void* view = map_image_file(path, &len);
  if (!view) return nullptr;
  // This one relocation serves the chmap and every table wrapped below it.
  image_reloc r = make_image_reloc(view, len, read_base(view, len));
  chmap* m = chmap_wrap(view, &r, pool);
  if (!m) {
    // Records already taken from the pool stay there; only the view is given back.
    munmap_file(view, len);
    return nullptr;
  }
  m->image_region = view;
  m->image_length = len;
  m->image_pool = nullptr;
  return m;
}

chmap* get_mmap_chmap(const char* path) {
  plmr* pool = new_plmr(65536);
  if (!pool) return nullptr;
  chmap* m = get_mmap_chmap_with_plmr(path, pool);
  if (!m) {
    free_plmr(pool);
    return nullptr;
  }
  // Marks the pool as owned, so that free_mmap_chmap releases it together with all the records.
  m->image_pool = pool;
  return m;
}

void free_mmap_chmap(chmap* m) {
  if (!m) return;
  plmr* pool = m->image_pool;
  // Takes away the arrays of every table in the chmap at once, so no table obtained from it may be
  // used after this.
  if (m->image_region) unmap_image(m->image_region, m->image_length);
  if (pool) free_plmr(pool);
}

void free_wrapped_chmap(chmap* m) { free_wrapped(m); }
