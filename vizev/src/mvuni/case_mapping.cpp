// Case mapping: see case_mapping.h and doc/formats/case_mapping.md.
#include "mvuni/case_mapping.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"
#include "mvstd/typed_file.h"
#include "mvuni/hex_field.h"
#include "mvuni/utf8_utf16.h"

namespace {

// Lookups index the tables by any 16-bit unit.
constexpr uint32_t kMinTableSize = 65536;

using case_mapping_own = std::unique_ptr<case_mapping, release_as_owner_fn<free_case_mapping>>;

// Replaces out with the mapped text. Each character is decoded to a 16-bit unit that indexes the
// table; an entry of 0 means no mapping. With t[0x61] = 0x41, "a1" becomes "A1" when the entry for
// "1" is 0.
int map_through(d_string* out, const char* text, const d_int* table) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  uint64_t n = std::strlen(text);
  // A mapped character needs at most twice the bytes of its input form.
  if (out->capacity < 2 * n + 1 && !resize_d_string(out, 2 * n + 1)) return 0;
  uint8_t* o = reinterpret_cast<uint8_t*>(out->buf);
  const int32_t* t = table->data;
  uint64_t i = 0, k = 0;
  while (i < n) {
    uint32_t len;
    uint16_t u = utf8_char_to_ucs2(&len, reinterpret_cast<const char*>(p + i));
    uint16_t m = static_cast<uint16_t>(t[u]);
    if (m != 0) {
      k += static_cast<uint64_t>(ucs2_to_utf8_char(reinterpret_cast<char*>(o + k), m));
    } else {
      // Copying the input bytes, rather than encoding u again, leaves an unmapped character
      // exactly as it was.
      for (uint32_t j = 0; j < len; j++) o[k++] = p[i + j];
    }
    i += len;
  }
  o[k] = 0;
  out->length = k;
  return 1;
}

// The lookup in map_through has no bounds check, so a table must have room for index 65535 before
// it may be used. Tables from files and images are tested with this.
bool table_ok(const d_int* t) {
  return t != nullptr && t->data != nullptr && t->capacity >= kMinTableSize;
}

}  // namespace

case_mapping* new_case_mapping() {
  // The record is zeroed, so its owner is 0 and the free_case_mapping call below, with owner 0,
  // takes effect.
  auto* m = static_cast<case_mapping*>(mem_calloc(sizeof(case_mapping)));
  if (!m) return nullptr;
  m->lower = new_d_int(CASE_MAPPING_TABLE_SIZE);
  m->title = new_d_int(CASE_MAPPING_TABLE_SIZE);
  if (!m->lower || !m->title) {
    free_case_mapping(m, 0);
    return nullptr;
  }
  return m;
}

// Builds the tables from lines of semicolon-separated fields: field 0 is the character in hex,
// field 13 its lower case, field 14 its title case. A line with "0041" in field 0, "0061" in field
// 13 and an empty field 14 sets lower[0x41] to 0x61 and leaves the title entry as it was.
case_mapping* load_from_txt_case_mapping(const char* path) {
  file_own f(std::fopen(path, "r"));
  if (!f) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return nullptr;
  }
  case_mapping_own m(new_case_mapping());
  if (!m) return nullptr;
  char* line = nullptr;
  size_t cap = 0;
  ssize_t got;
  struct line_free {  // getline's buffer, also when the first call fails
    char** p;
    ~line_free() { std::free(*p); }
  } line_guard{&line};
  while ((got = getline(&line, &cap, f.get())) >= 0) {
    size_t n = static_cast<size_t>(got);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n == 0) continue;
    // Field starts: field i begins after the i-th semicolon.
    const char* start[16];
    size_t len[16];
    int fields = 0;
    const char* p = line;
    // Fields are kept as pointer and length, so the line is not modified and empty fields keep
    // their place in the count. What follows the sixteenth field is ignored.
    while (fields < 16) {
      const char* semi = std::strchr(p, ';');
      start[fields] = p;
      len[fields] = semi ? static_cast<size_t>(semi - p) : std::strlen(p);
      fields++;
      if (!semi) break;
      p = semi + 1;
    }
    if (fields < 2) continue;  // no semicolon
    // Only four-digit codes fit tables indexed by a 16-bit unit; a line for "10400" is skipped.
    if (len[0] != 4) continue;
    uint32_t c = hex4_field(start[0], len[0]);
    // The field count is tested first because start and len are unset beyond it.
    if (fields > 13 && len[13] > 0)
      m->lower->data[c] = static_cast<int32_t>(hex4_field(start[13], len[13]));
    if (fields > 14 && len[14] > 0)
      m->title->data[c] = static_cast<int32_t>(hex4_field(start[14], len[14]));
  }
  return m.release();
}

case_mapping* read_case_mapping(FILE* stream) {
  stream_reader r = make_stream_reader(stream);
  uint32_t type = 0;
  if (!sr_read_u32(&r, &type) || type != CASE_MAPPING_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  // A bare record is enough, since read_d_int makes the tables. From here the owning pointer frees
  // whatever was read on each early return.
  auto* m = static_cast<case_mapping*>(mem_calloc(sizeof(case_mapping)));
  if (!m) return nullptr;
  case_mapping_own own(m);
  m->lower = read_d_int(stream);
  if (!m->lower) return nullptr;
  m->title = read_d_int(stream);
  if (!m->title) return nullptr;
  if (!table_ok(m->lower) || !table_ok(m->title)) {
    P_THROWF(MV_ERROR, "Incorrect file type.");
    return nullptr;
  }
  return own.release();
}

case_mapping* load_case_mapping(const char* path) {
  file_own f =
      open_typed_file(path, CASE_MAPPING_TYPE, "Unable to open %s.", "Incorrect file type in %s.");
  if (!f) return nullptr;
  return read_case_mapping(f.get());
}

int write_case_mapping(FILE* stream, const case_mapping* m) {
  write_u32(stream, CASE_MAPPING_TYPE);
  // Both tables are written even if the first fails. The ferror test also covers the type word,
  // whose write is not checked by itself.
  int ok = write_d_int(stream, m->lower);
  ok &= write_d_int(stream, m->title);
  return ok && !std::ferror(stream);
}

int save_case_mapping(const char* path, const case_mapping* m) {
  checked_save out(path);
  if (out.stream() == nullptr) {
    P_THROWF(MV_ERROR, "Unable to open %s.", path);
    return 0;
  }
  // The type word appears twice in a saved file: in this header, and again as the first word of
  // write_case_mapping, which read_case_mapping expects to find.
  write_two_u32(out.stream(), BIN_OLD_HEADER, CASE_MAPPING_TYPE);
  const int ok = write_case_mapping(out.stream(), m);
  return out.commit() && ok ? 1 : 0;
}

void free_case_mapping(case_mapping* m, int32_t owner) {
  // A foreign owner changes nothing.
  if (!m || m->owner != owner) return;
  // The reference count is not consulted for such a wrapper; the table data stays with the image.
  if (owner == -1) {  // heap wrapper of an image: the records only
    mem_free(m->lower);
    mem_free(m->title);
    mem_free(m);
    return;
  }
  if (m->refcount > 1) {
    ref_drop(m->refcount);
    return;
  }
  free_d_int(m->lower);
  free_d_int(m->title);
  mem_free(m);
}

int map_utf8_case_mapping(d_string* out, const char* text, const case_mapping* m) {
  return map_through(out, text, m->lower);
}

int map_utf8_title_case_mapping(d_string* out, const char* text, const case_mapping* m) {
  return map_through(out, text, m->title);
}

// Must add up the same rounded parts as copy_case_mapping_image, whose buffer needs this many
// bytes.
uint64_t size_case_mapping_image(const case_mapping* m) {
  uint64_t n = align8(sizeof(case_mapping));
  if (m->lower) n += align8(size_d_int_image(m->lower));
  if (m->title) n += align8(size_d_int_image(m->title));
  return n;
}

uint64_t copy_case_mapping_image(void* buffer, const case_mapping* m) {
  char* b = static_cast<char*>(buffer);
  case_mapping rec = *m;
  uint64_t off = align8(sizeof(case_mapping));
  if (m->lower) {
    // The copied record points at addresses inside the buffer, whereas write_case_mapping_image
    // stores file positions.
    rec.lower = reinterpret_cast<d_int*>(b + off);
    off += align8(copy_d_int_image(b + off, m->lower));
  }
  if (m->title) {
    rec.title = reinterpret_cast<d_int*>(b + off);
    off += align8(copy_d_int_image(b + off, m->title));
  }
  std::memcpy(b, &rec, sizeof rec);
  return off;
}

uint64_t write_case_mapping_image(FILE* stream, const case_mapping* m) {
  long start = std::ftell(stream);
  // The start must be a multiple of 8 to keep the records aligned, and must fit the 32-bit
  // position used for the patches below.
  if (start < 0 || start % 8 != 0 || start > INT32_MAX) return 0;
  case_mapping rec = *m;
  // The table positions are not known yet, so nulls are written and patched later. A missing table
  // keeps position 0.
  rec.lower = nullptr;
  rec.title = nullptr;
  if (std::fwrite(&rec, sizeof rec, 1, stream) != 1) return 0;
  pad_file_align8(stream);
  uint64_t lower_pos = 0, title_pos = 0;
  if (m->lower) {
    lower_pos = static_cast<uint64_t>(std::ftell(stream));
    if (write_d_int_image(stream, m->lower) == 0) return 0;
    pad_file_align8(stream);
  }
  if (m->title) {
    title_pos = static_cast<uint64_t>(std::ftell(stream));
    if (write_d_int_image(stream, m->title) == 0) return 0;
    pad_file_align8(stream);
  }
  // The end is taken before the patches, so the returned size does not depend on where they leave
  // the stream.
  long end = std::ftell(stream);
  if (end < 0 || end > INT32_MAX) return 0;
  // 8 and 16 are the offsets of lower and title in the record.
  write_u64_at(stream, static_cast<uint32_t>(start) + 8, lower_pos);
  write_u64_at(stream, static_cast<uint32_t>(start) + 16, title_pos);
  if (std::ferror(stream)) return 0;
  return static_cast<uint64_t>(end - start);
}

case_mapping* offset_pointers_case_mapping_with_plmr(const void* record, const image_reloc* r,
                                                     plmr* pool) {
  if (!image_check(r, record, sizeof(case_mapping), 8)) return image_refuse(), nullptr;
  case_mapping rec;
  std::memcpy(&rec, record, sizeof rec);
  const void* lower_rec;
  const void* title_rec;
  if (!image_rebase(r, reinterpret_cast<uintptr_t>(rec.lower), 1, sizeof(d_int), 8, &lower_rec) ||
      !image_rebase(r, reinterpret_cast<uintptr_t>(rec.title), 1, sizeof(d_int), 8, &title_rec))
    return image_refuse(), nullptr;
  auto* m = static_cast<case_mapping*>(pool ? plmr_alloc(pool, sizeof(case_mapping))
                                            : mem_alloc(sizeof(case_mapping)));
  if (!m) return nullptr;
  // Owner -1 makes free_case_mapping release the wrappers only.
  m->owner = -1;
  m->refcount = rec.refcount;
  // Both start as null so that the failure path can tell which wrapper was made.
  m->lower = nullptr;
  m->title = nullptr;
  // Both tables are needed: the mapping indexes them by any 16-bit unit.
  bool ok = lower_rec && title_rec;
  if (ok) ok = (m->lower = offset_pointers_d_int_with_plmr(lower_rec, r, pool)) != nullptr;
  if (ok) ok = (m->title = offset_pointers_d_int_with_plmr(title_rec, r, pool)) != nullptr;
  if (ok && (!table_ok(m->lower) || !table_ok(m->title))) ok = false;
  if (!ok) {
    // A d_int wrapper that failed its own check has raised already; anything
    // else is refused here.
    bool raised = lower_rec && title_rec && (!m->lower || !m->title);
    // Memory from a pool is not freed piece by piece, so only a heap wrapper is released here.
    if (!pool) free_case_mapping(m, -1);
    if (!raised) image_refuse();
    return nullptr;
  }
  return m;
}

case_mapping* offset_pointers_case_mapping(const void* record, const image_reloc* r) {
  return offset_pointers_case_mapping_with_plmr(record, r, nullptr);
}
