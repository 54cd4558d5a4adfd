// Punctuation mapping: see uni_punc_mapping.h.
#include "mvuni/uni_punc_mapping.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvuni/hex_field.h"

namespace {

using mapping_own = std::unique_ptr<uni_punc_mapping, release_as_owner_fn<free_uni_punc_mapping>>;

}  // namespace

// The record is zero-filled, so the pair count and owner start at 0. A failed table allocation
// releases the record, and the caller gets either a complete mapping or null.
uni_punc_mapping* new_uni_punc_mapping() {
  auto* m = static_cast<uni_punc_mapping*>(mem_calloc(sizeof(uni_punc_mapping)));
  if (!m) return nullptr;
  m->table = new_d_int(UNI_PUNC_MAPPING_TABLE_SIZE);
  if (!m->table) {
    mem_free(m);
    return nullptr;
  }
  return m;
}

uni_punc_mapping* load_from_txt_uni_punc_mapping(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  mapping_own m(new_uni_punc_mapping());
  if (!m) return nullptr;
  std::unique_ptr<d_string, free_fn<free_d_string>> text(new_d_string(64));
  if (!text) return nullptr;
  // Blank lines and lines without a separator are skipped without an error. The pair count goes up
  // for each accepted line, so a repeated key is counted again.
  while (fgets_d_string(text.get(), f.get())) {
    const char* line = text->buf;
    size_t n = text->length;
    if (n == 0) continue;
    size_t key_end = n;
    for (size_t i = 0; i < n; i++) {
      // The key ends at the first '=' or at the character before a '>'. In "0041=>0042" and
      // "0041->0042" alike, key_end is 4 and the value starts at 6.
      if (line[i] == '=' || (i + 1 < n && line[i + 1] == '>')) {
        key_end = i;
        break;
      }
    }
    if (key_end == n) continue;  // not a pair
    // Clamping to n keeps the value length from wrapping below zero: "0041=" has n = 5 and key_end
    // = 4, so the value is an empty field at 5.
    size_t value_start = key_end + 2 < n ? key_end + 2 : n;
    uint32_t key = hex4_field(line, key_end);
    uint32_t value = hex4_field(line + value_start, n - value_start);
    set_d_int(m->table, key, static_cast<int32_t>(value));
    m->pair_count++;
  }
  return m.release();
}

// Reads the type word itself, so the stream must stand before it. The order type, pair count,
// table has to match write_uni_punc_mapping.
uni_punc_mapping* read_uni_punc_mapping(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0;
  if (!sr_read_u32(&r, &type) || type != UNI_PUNC_MAPPING_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  auto* m = static_cast<uni_punc_mapping*>(mem_calloc(sizeof(uni_punc_mapping)));
  if (!m) return nullptr;
  // Owns the record before its fields are read, so the early returns below release it.
  mapping_own own(m);
  if (!sr_read_u32(&r, &m->pair_count)) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  m->table = read_d_int(stream);  // bounded: raises on a truncated table
  if (!m->table) return nullptr;
  return own.release();
}

uni_punc_mapping* load_uni_punc_mapping(const char* path) {
  file_own f = open_typed_file(path, UNI_PUNC_MAPPING_TYPE, "Unable to open %s.",
                               "Incorrect file type in %s.");
  if (!f) return nullptr;
  return read_uni_punc_mapping(f.get());
}

int write_uni_punc_mapping(FILE* stream, const uni_punc_mapping* m) {
  write_u32(stream, UNI_PUNC_MAPPING_TYPE);
  write_u32(stream, m->pair_count);
  int ok = write_d_int(stream, m->table);
  // The results of the two word writes are not looked at; the stream's error flag stays set after
  // a failed write and is tested here once for all of them.
  return ok && !std::ferror(stream);
}

void free_uni_punc_mapping(uni_punc_mapping* m, int32_t owner) {
  // A call with a different owner value does nothing, so a mapping is released only by the caller
  // whose value matches the record.
  if (!m || m->owner != owner) return;
  if (owner == -1) {  // heap wrapper of an image: the records only
    mem_free(m->table);
    mem_free(m);
    return;
  }
  free_d_int(m->table);
  mem_free(m);
}

uint32_t get_uni_punc_mapping(const uni_punc_mapping* m, uint32_t unit) {
  return static_cast<uint32_t>(get_d_int(m->table, unit));
}

// Must add up the same rounded parts as copy_uni_punc_mapping_image, since a buffer of this size
// has to hold all that the copy writes.
uint64_t size_uni_punc_mapping_image(const uni_punc_mapping* m) {
  uint64_t n = align8(sizeof(uni_punc_mapping));
  if (m->table) n += align8(size_d_int_image(m->table));
  return n;
}

uint64_t copy_uni_punc_mapping_image(void* buffer, const uni_punc_mapping* m) {
  char* b = static_cast<char*>(buffer);
  uni_punc_mapping rec = *m;
  uint64_t off = align8(sizeof rec);
  if (m->table) {
    rec.table = reinterpret_cast<d_int*>(b + off);
    off += align8(copy_d_int_image(b + off, m->table));
  }
  // The record is stored last, once its table pointer holds the table's address inside the buffer.
  // That address is absolute, so an image moved elsewhere needs rebasing.
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

uint64_t write_uni_punc_mapping_image(FILE* stream, const uni_punc_mapping* m) {
  long start = std::ftell(stream);
  if (start < 0 || start % 8 != 0 || start > INT32_MAX) return 0;
  uni_punc_mapping rec = *m;
  // The table's position is not known yet, so a null goes out first and is patched at byte 8 of
  // the record once the table is written. The patch is a file position, not an address.
  rec.table = nullptr;
  if (std::fwrite(&rec, sizeof rec, 1, stream) != 1) return 0;
  pad_file_align8(stream);
  uint64_t table_pos = 0;
  if (m->table) {
    table_pos = static_cast<uint64_t>(std::ftell(stream));
    if (write_d_int_image(stream, m->table) == 0) return 0;
    pad_file_align8(stream);
  }
  long end = std::ftell(stream);
  if (end < 0 || end > INT32_MAX) return 0;
  write_u64_at(stream, static_cast<uint32_t>(start) + 8, table_pos);
  if (std::ferror(stream)) return 0;
  return static_cast<uint64_t>(end - start);
}

uni_punc_mapping* offset_pointers_uni_punc_mapping_with_plmr(const void* record,
                                                             const image_reloc* r, plmr* pool) {
  // Range and alignment are checked before the record is copied, and the stored table pointer is
  // rebased before it is followed.
  if (!image_check(r, record, sizeof(uni_punc_mapping), 8)) return image_refuse(), nullptr;
  uni_punc_mapping rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* table_rec;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.table), 1, sizeof(d_int), 8, &table_rec))
    return image_refuse(), nullptr;
  auto* m = static_cast<uni_punc_mapping*>(new_image_record(pool, sizeof(uni_punc_mapping)));
  if (!m) return nullptr;
  m->owner = -1;
  m->pair_count = rec.pair_count;
  m->table = nullptr;
  // On failure the wrapper is freed only if it came from the heap; memory taken from a pool is
  // left to the pool.
  if (table_rec && !(m->table = offset_pointers_d_int_with_plmr(table_rec, r, pool))) {
    if (!pool) mem_free(m);
    return nullptr;
  }
  if (!m->table) {  // lookups need a table
    if (!pool) mem_free(m);
    return image_refuse(), nullptr;
  }
  return m;
}

uni_punc_mapping* offset_pointers_uni_punc_mapping(const void* record, const image_reloc* r) {
  return offset_pointers_uni_punc_mapping_with_plmr(record, r, nullptr);
}
