/*
 * Lower-cases text whose encoding may differ from that of the byte table by converting it, mapping
 * its bytes and converting it back, and builds, reads, writes and frees the record that holds what
 * this needs. The record keeps one reference on its case semantic and one on its map; the
 * constructor and the reader both raise these counts, and the release hands both parts back.
 * Reading and writing use the same field order, so the two have to change together.
 */
#include "mvtkzo/case_semantic_ext.h"

#include <memory>

#include "mvcl/chmap.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/accentuated_char.h"
#include "mvtkzo/case.h"

namespace {

void release_parts(case_semantic_ext* x) {
  if (x->cs != nullptr) free_case_semantic(x->cs, x->owner);
  if (x->map != nullptr) free_chmap(x->map, x->owner);
}

using ext_own = std::unique_ptr<case_semantic_ext, free_fn<[](case_semantic_ext* x) {
                                  // Zeroing the count and passing the record's own owner meets
                                  // both release conditions, so an unfinished record goes away
                                  // whatever its count was.
                                  x->refcount = 0;
                                  free_case_semantic_ext(x, x->owner);
                                }>>;

// The byte table's mapping; a semantic without letters keeps every byte.
void map_bytes_of(d_string* out, const char* text, const case_semantic* cs) {
  if (cs->accents != nullptr)
    map_case_bytes(out, text, cs->accents);
  else
    copy_d_string(out, text);
}

}  // namespace

case_semantic_ext* new_case_semantic_ext(case_semantic* cs, chmap* map, uint32_t table_encoding,
                                         uint32_t text_encoding) {
  auto* x = static_cast<case_semantic_ext*>(mem_calloc(sizeof(case_semantic_ext)));
  if (x == nullptr) return nullptr;
  x->cs = cs;
  x->map = map;
  x->table_encoding = table_encoding;
  x->text_encoding = text_encoding;
  if (cs != nullptr) ++cs->refcount;
  if (map != nullptr) ++map->refcount;
  return x;
}

void free_case_semantic_ext(case_semantic_ext* x, int32_t owner) {
  if (x == nullptr || !ref_release_owned(x->refcount, x->owner, owner)) return;
  release_parts(x);
  mem_free(x);
}

case_semantic_ext* read_case_semantic_ext(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t type = 0, version = 0;
  if (!sr_read_u32(&r, &type) || type != CASE_SEMANTIC_EXT_TYPE) {
    P_THROWF(MV_ERROR, "Incorrect file type");
    return nullptr;
  }
  if (!sr_read_u32(&r, &version) || version != CASE_SEMANTIC_EXT_VERSION) {
    P_THROWF(MV_ERROR, "Unknown version");
    return nullptr;
  }
  // Starts empty and takes each part as soon as it is read, so every early return below frees just
  // what has been attached.
  ext_own x(new_case_semantic_ext(nullptr, nullptr, 0, 0));
  if (!x) return nullptr;
  x->cs = read_case_semantic(f);
  if (x->cs == nullptr) return nullptr;
  ++x->cs->refcount;
  // The case semantic was read from the stream directly, so the words after it get a new reader.
  r = make_stream_reader(f);
  if (!sr_read_u32(&r, &x->table_encoding) || !sr_read_u32(&r, &x->text_encoding)) {
    P_THROWF(MV_ERROR, "Invalid case semantics data.");
    return nullptr;
  }
  x->map = read_chmap(f);
  if (x->map == nullptr) return nullptr;
  ++x->map->refcount;
  return x.release();
}

case_semantic_ext* load_case_semantic_ext(const char* path) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return nullptr;
  return read_case_semantic_ext(f.get());
}

int write_case_semantic_ext(FILE* f, const case_semantic_ext* x) {
  // Refused before the first byte goes out, because the reader accepts no body that lacks either
  // part.
  if (x->cs == nullptr || x->map == nullptr) return 0;
  write_u32(f, CASE_SEMANTIC_EXT_TYPE);
  write_u32(f, CASE_SEMANTIC_EXT_VERSION);
  if (!write_case_semantic(f, x->cs)) return 0;
  write_u32(f, x->table_encoding);
  write_u32(f, x->text_encoding);
  if (!write_chmap(f, x->map)) return 0;
  // The results of the plain word writes are not looked at one by one; the stream's error flag
  // keeps any failure until here.
  return std::ferror(f) ? 0 : 1;
}

void tolower_all_brute_case_semantic_ext(d_string* out, const char* text, uint32_t encoding,
                                         const case_semantic_ext* x, d_string* work) {
  if (x->table_encoding == encoding) {
    map_bytes_of(out, text, x->cs);
    return;
  }
  const auto table = static_cast<int32_t>(x->table_encoding);
  const auto source = static_cast<int32_t>(encoding);
  if (!map_map_chmap(out, text, table, source, x->map)) return;
  // out holds the converted text at this point, so the mapped bytes go to work, and out is then
  // free to take the text converted back. The two strings must be different objects.
  map_bytes_of(work, get_d_string(out), x->cs);
  if (!map_map_chmap(out, get_d_string(work), source, table, x->map))
    P_THROWF(MV_ERROR, "unable to map back");
}

void tolower_case_semantic_ext(d_string* out, const char* text, const case_semantic_ext* x,
                               d_string* work) {
  tolower_all_brute_case_semantic_ext(out, text, x->text_encoding, x, work);
}
