// Memory images of the Japanese conversion tables: see jp_maptb_image.h.
#include "mvdt/japanese_encoding/jp_maptb_image.h"

#include <cstring>
#include <memory>
#include <new>

#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

namespace {

// With a pool the record lives until the pool is freed; without one it comes from the heap and has
// to be released with mem_free. The pool takes a 32-bit size, which suits the small fixed records
// allocated here.
void* alloc_in(plmr* pool, uint64_t n) {
  return pool ? plmr_alloc(pool, static_cast<uint32_t>(n)) : mem_alloc(n);
}

uint64_t stream_pos(FILE* f) {
  long p = std::ftell(f);
  // A failed ftell becomes the largest value, so the callers' comparison with INT32_MAX catches it
  // along with positions that are too high.
  return p < 0 ? UINT64_MAX : static_cast<uint64_t>(p);
}

// Writes a record whose pointer fields are patched afterwards.
bool write_record(FILE* f, const void* rec, size_t n, uint64_t* start) {
  *start = stream_pos(f);
  // The start must be a multiple of 8, because the wrapping functions demand that alignment of a
  // record, and must fit the 32-bit position passed to write_u64_at.
  if (*start == UINT64_MAX || *start % 8 != 0 || *start > INT32_MAX) return false;
  if (std::fwrite(rec, n, 1, f) != 1) return false;
  pad_file_align8(f);
  return true;
}

// Reads the image_base field, the first 8 bytes of a jp_maptb image. Moving that field in the
// struct would break this.
uint64_t read_base(const void* view, uint64_t len) {
  if (len < 8) return 0;
  uint64_t b;
  std::memcpy(&b, view, 8);
  return b;
}

}  // namespace

uint64_t size_maptable_image(const maptable* t) {
  uint64_t n = sizeof(maptable);
  // Only present rows take space, 512 bytes each. A full table needs 2048 + 256 * 512 = 133,120
  // bytes.
  for (const uint16_t* row : t->rows)
    if (row) n += 512;
  return n;
}

// Packs the present rows behind the record in ascending order and returns the size that
// size_maptable_image computes, which callers use to allocate the target. With only rows 0 and
// 0x82 present, they land at 2048 and 2560 and the result is 3072.
uint64_t copy_maptable_image(void* target, const maptable* t) {
  char* b = static_cast<char*>(target);
  maptable rec{};
  uint64_t off = sizeof(maptable);
  for (int r = 0; r < 256; r++) {
    if (!t->rows[r]) continue;
    std::memcpy(b + off, t->rows[r], 512);
    // The stored pointer is an address inside the target buffer, not an offset; a reader of a
    // moved image has to rebase it.
    rec.rows[r] = reinterpret_cast<uint16_t*>(b + off);
    off += 512;
  }
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

uint64_t write_maptable_image_direct(FILE* f, const maptable* t) {
  maptable rec{};
  uint64_t start;
  // The record goes out with null rows first to reserve its place, and each pointer is filled in
  // once the position of its row is known. Rows that are absent stay null.
  if (!write_record(f, &rec, sizeof rec, &start)) return 0;
  for (int r = 0; r < 256; r++) {
    if (!t->rows[r]) continue;
    uint64_t pos = stream_pos(f);
    if (pos > INT32_MAX || std::fwrite(t->rows[r], 512, 1, f) != 1) return 0;
    // The value stored is a position in the file, not relative to this record. The patch must
    // leave the stream at its end, since the next row is written wherever the stream stands.
    write_u64_at(f, static_cast<uint32_t>(start + 8 * static_cast<uint64_t>(r)), pos);
  }
  uint64_t end = stream_pos(f);
  if (std::ferror(f) || end > INT32_MAX) return 0;
  return end - start;
}

maptable* offset_pointers_maptable_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(maptable), 8)) return image_refuse(), nullptr;
  maptable rec;
  std::memcpy(&rec, image, sizeof rec);
  // All 256 rows are checked and rebased into a local copy before anything is allocated, so a
  // refused image leaves nothing to free.
  maptable out;
  for (int i = 0; i < 256; i++) {
    const void* row;
    if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.rows[i]), 256, 2, 2, &row))
      return image_refuse(), nullptr;
    // The row still points into the image, so the values are not copied and the image must outlive
    // the table. Such a table must not go to free_maptable, which would free rows[0] as a heap
    // block.
    out.rows[i] = const_cast<uint16_t*>(static_cast<const uint16_t*>(row));
  }
  auto* t = static_cast<maptable*>(alloc_in(pool, sizeof(maptable)));
  if (t) *t = out;
  return t;
}

maptable* offset_pointers_maptable(const void* image, const image_reloc* r) {
  return offset_pointers_maptable_with_plmr(image, r, nullptr);
}

uint64_t size_jp_maptb_image(const jp_maptb* t) {
  // A contype 2 map with two full tables takes 48 + 2 * 133,120 = 266,288 bytes.
  uint64_t n = align8(sizeof(jp_maptb));
  if (t->table1) n += size_maptable_image(t->table1);
  if (t->table2) n += size_maptable_image(t->table2);
  return n;
}

uint64_t copy_jp_maptb_image(void* buffer, const jp_maptb* t) {
  char* b = static_cast<char*>(buffer);
  jp_maptb rec = *t;
  // Records the address the pointers were made for. With table1 stored as base + 48, a reader that
  // maps the file elsewhere finds it 48 bytes into its own view.
  rec.image_base = reinterpret_cast<uintptr_t>(b);
  uint64_t off = align8(sizeof rec);
  if (t->table1) {
    rec.table1 = reinterpret_cast<maptable*>(b + off);
    advance_align8(&off, copy_maptable_image(b + off, t->table1));
  }
  if (t->table2) {
    rec.table2 = reinterpret_cast<maptable*>(b + off);
    advance_align8(&off, copy_maptable_image(b + off, t->table2));
  }
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

uint64_t write_jp_maptb_image_direct(FILE* f, const jp_maptb* t) {
  jp_maptb rec = *t;
  // Base 0 goes with pointers that are plain file positions, as opposed to the buffer addresses of
  // copy_jp_maptb_image.
  rec.image_base = 0;
  rec.table1 = rec.table2 = nullptr;
  uint64_t start;
  if (!write_record(f, &rec, sizeof rec, &start)) return 0;
  uint64_t p1 = 0, p2 = 0;
  if (t->table1) {
    p1 = stream_pos(f);
    if (!write_maptable_image_direct(f, t->table1)) return 0;
  }
  if (t->table2) {
    p2 = stream_pos(f);
    if (!write_maptable_image_direct(f, t->table2)) return 0;
  }
  uint64_t end = stream_pos(f);
  if (end > INT32_MAX) return 0;
  // 32 and 40 are the offsets of table1 and table2, which the static_assert in jp_maptb.h pins
  // down. A missing table leaves its position at 0, which reads as a null pointer.
  write_u64_at(f, static_cast<uint32_t>(start + 32), p1);
  write_u64_at(f, static_cast<uint32_t>(start + 40), p2);
  return std::ferror(f) ? 0 : end - start;
}

jp_maptb* offset_pointers_jp_maptb_with_plmr(const void* image, const image_reloc* r, plmr* pool) {
  if (!image_check(r, image, sizeof(jp_maptb), 8)) return image_refuse(), nullptr;
  jp_maptb rec;
  std::memcpy(&rec, image, sizeof rec);
  const void* t1;
  const void* t2;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.table1), 1, sizeof(maptable), 8, &t1) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.table2), 1, sizeof(maptable), 8, &t2) || !t1)
    return image_refuse(), nullptr;  // every converter needs the primary table
  auto* t = static_cast<jp_maptb*>(alloc_in(pool, sizeof(jp_maptb)));
  if (!t) return nullptr;
  *t = rec;
  // The view, its length and the pool in the image are values copied from the record that was
  // saved and mean nothing in this process. They are cleared here, and get_mmap_jp_maptb_with_plmr
  // sets the view afterwards.
  t->view = nullptr;
  t->view_length = 0;
  t->pool = nullptr;
  t->table1 = offset_pointers_maptable_with_plmr(t1, r, pool);
  t->table2 = t2 ? offset_pointers_maptable_with_plmr(t2, r, pool) : nullptr;
  if (!t->table1 || (t2 && !t->table2)) {
    // Only heap records are freed here. Records taken from a pool stay in it until its owner frees
    // it.
    if (!pool) free_wrapped_jp_maptb(t);
    return nullptr;
  }
  return t;
}

jp_maptb* offset_pointers_jp_maptb(const void* image, const image_reloc* r) {
  return offset_pointers_jp_maptb_with_plmr(image, r, nullptr);
}

// Frees the three records but not the rows, which belong to the image. For records wrapped without
// a pool only.
void free_wrapped_jp_maptb(jp_maptb* t) {
  if (!t) return;
  mem_free(t->table1);
  mem_free(t->table2);
  mem_free(t);
}

int create_mmapfile_jp_maptb(const jp_maptb* t, const char* path, uint64_t* size_out) {
  uint64_t size = size_jp_maptb_image(t);
  if (size_out) *size_out = size;
  // An array of uint64_t gives the buffer the 8-byte alignment that the records need. The division
  // is exact, as the size is 48 plus multiples of 512.
  std::unique_ptr<uint64_t[]> buf(new (std::nothrow) uint64_t[size / 8]());
  if (!buf) return 0;
  return save_image_buffer(path, buf.get(), copy_jp_maptb_image(buf.get(), t));
}

int create_mmapfile_direct_jp_maptb(const jp_maptb* t, const char* path) {
  FILE* f = std::fopen(path, "w+b");
  if (!f) {
    P_THROWF(MV_ERROR, "%s: cannot open file for writing\n", path);
    return 0;
  }
  uint64_t n = write_jp_maptb_image_direct(f, t);
  // Closing flushes buffered data and can fail even after every write seemed to succeed, so its
  // result decides too.
  if (fclose_file(f) != 0) n = 0;
  return n != 0;
}

jp_maptb* get_mmap_jp_maptb_with_plmr(const char* path, plmr* pool) {
  if (!pool) return get_mmap_jp_maptb(path);  // heap records would outlive the release
  uint64_t len;
  void* view = map_image_file(path, &len);
  if (!view) return nullptr;
  image_reloc r = make_image_reloc(view, len, read_base(view, len));
  jp_maptb* t = offset_pointers_jp_maptb_with_plmr(view, &r, pool);
  if (!t) {
    munmap_file(view, len);
    return nullptr;
  }
  // Set only after wrapping, which clears both fields.
  t->view = view;
  t->view_length = len;
  // The pool belongs to the caller here, so free_mmap_jp_maptb will only unmap the view.
  // get_mmap_jp_maptb overwrites this field with the pool it made itself.
  t->pool = nullptr;
  return t;
}

jp_maptb* get_mmap_jp_maptb(const char* path) {
  plmr* pool = new_plmr(65536);
  if (!pool) return nullptr;
  jp_maptb* t = get_mmap_jp_maptb_with_plmr(path, pool);
  if (!t) {
    free_plmr(pool);
    return nullptr;
  }
  t->pool = pool;
  return t;
}

void free_mmap_jp_maptb(jp_maptb* t) {
  if (!t) return;
  // The record itself may live in this pool, so the pointer is fetched first and the pool is freed
  // last, after view and view_length have been used.
  plmr* pool = t->pool;
  if (t->view) unmap_image(t->view, t->view_length);
  if (pool) free_plmr(pool);
}

uint64_t size_jp_maptb3_image(const jp_maptb3* r) {
  uint64_t n = align8(sizeof(jp_maptb3));
  for (const maptable* t : {r->table1, r->table2, r->table3})
    if (t) n += size_maptable_image(t);
  return n;
}

uint64_t copy_jp_maptb3_image(void* target, const jp_maptb3* r) {
  char* b = static_cast<char*>(target);
  jp_maptb3 rec = *r;
  uint64_t off = align8(sizeof rec);
  maptable** fields[3] = {&rec.table1, &rec.table2, &rec.table3};
  for (maptable** field : fields) {
    if (!*field) continue;
    // The field still holds the source table at this point; it must be saved before the next line
    // replaces it with the address in the target.
    const maptable* src = *field;
    *field = reinterpret_cast<maptable*>(b + off);
    advance_align8(&off, copy_maptable_image(b + off, src));
  }
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

// Returns 0 on success and -1 on failure, unlike write_jp_maptb_image_direct, where 0 is the
// failure.
int write_jp_maptb3_image(FILE* f, const jp_maptb3* r) {
  jp_maptb3 rec{};
  uint64_t start;
  if (!write_record(f, &rec, sizeof rec, &start)) return -1;
  const maptable* tables[3] = {r->table1, r->table2, r->table3};
  for (int i = 0; i < 3; i++) {
    if (!tables[i]) continue;
    uint64_t pos = stream_pos(f);
    if (!write_maptable_image_direct(f, tables[i]) || pos > INT32_MAX) return -1;
    // Counts on the three table pointers being the first fields of jp_maptb3, at offsets 0, 8 and
    // 16.
    write_u64_at(f, static_cast<uint32_t>(start + 8 * static_cast<uint64_t>(i)), pos);
  }
  return std::ferror(f) ? -1 : 0;
}

jp_maptb3* offset_pointers_jp_maptb3_with_plmr(const void* image, const image_reloc* r,
                                               plmr* pool) {
  if (!image_check(r, image, sizeof(jp_maptb3), 8)) return image_refuse(), nullptr;
  jp_maptb3 rec;
  std::memcpy(&rec, image, sizeof rec);
  maptable* fields[3] = {rec.table1, rec.table2, rec.table3};
  const void* at[3];
  // Unlike in a jp_maptb, each of the three tables may be absent, and a null one is accepted.
  for (int i = 0; i < 3; i++)
    if (!image_rebase(r, reinterpret_cast<uintptr_t>(fields[i]), 1, sizeof(maptable), 8, &at[i]))
      return image_refuse(), nullptr;
  auto* out = static_cast<jp_maptb3*>(alloc_in(pool, sizeof(jp_maptb3)));
  if (!out) return nullptr;
  *out = jp_maptb3{};
  maptable** dst[3] = {&out->table1, &out->table2, &out->table3};
  for (int i = 0; i < 3; i++) {
    if (!at[i]) continue;
    *dst[i] = offset_pointers_maptable_with_plmr(at[i], r, pool);
    if (!*dst[i]) {
      // The record was zeroed before the loop, so the fields not reached yet are null and only the
      // tables already wrapped are released.
      if (!pool) {
        mem_free(out->table1);
        mem_free(out->table2);
        mem_free(out->table3);
        mem_free(out);
      }
      return nullptr;
    }
  }
  return out;
}

jp_maptb3* offset_pointers_jp_maptb3(const void* image, const image_reloc* r) {
  return offset_pointers_jp_maptb3_with_plmr(image, r, nullptr);
}
