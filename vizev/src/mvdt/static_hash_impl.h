// Steps shared by the two compact read-only tables, static_hash_long and
// static_hash_string (internal to their sources and their holders).
//
// Both keep per bucket the start of its list in `pairs` (MV_NONE for an
// empty bucket) and, for every non-empty bucket in index order, its pairs as
// key word, value word, ..., ended by MV_END. The key word is the key itself
// (static_hash_long) or the offset of the key's text (static_hash_string).
// Their memory images are the record followed by their arrays, each block
// 8-aligned (mvstd/mmap_image.h image_layout).
#ifndef MVDT_STATIC_HASH_IMPL_H
#define MVDT_STATIC_HASH_IMPL_H

#include <cstdint>
#include <cstdio>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/mmap_image.h"
#include "mvstd/p_catch.h"
#include "mvstd/typed_file.h"

namespace static_hash {

// Calls f(key, value, p) for each pair of the list starting at `head`, in
// order, p being the pair's position in pairs; stops when f returns true.
// Never reads outside the len words of pairs, and reads nothing for an empty
// bucket (head MV_NONE).
template <class F>
void walk_list(const uint32_t* pairs, uint32_t len, uint32_t head, F f) {
  if (head == MV_NONE) return;
  for (uint64_t p = head; p + 1 < len && pairs[p] != MV_END; p += 2)
    if (f(pairs[p], pairs[p + 1], p)) return;
}

// True when another pair follows the pair at position p in its list.
inline bool pair_follows(const uint32_t* pairs, uint32_t len, uint64_t p) {
  return p + 2 < len && pairs[p + 2] != MV_END;
}

// Checks the lists of a compact table: the len words of pairs are lists and
// nothing else (each list is pairs ended by MV_END, the last one ended too);
// every head is MV_NONE or the start of a list that no other head names;
// key_ok(key, bucket) holds for every pair of a bucket's list; and the pairs
// number `count`. The work is bounded by nb_buckets + len.
template <class KeyOk>
bool check_lists(const uint32_t* heads, uint32_t nb_buckets, const uint32_t* pairs, uint32_t len,
                 uint64_t count, KeyOk key_ok) {
  if (nb_buckets && !heads) return false;
  if (len && !pairs) return false;
  // 1 where a list starts, 2 once a head has named it.
  std::vector<uint8_t> start(len, 0);
  uint64_t npairs = 0;
  bool at_start = true;
  for (uint32_t i = 0; i < len;) {
    if (at_start) start[i] = 1;
    if (pairs[i] == MV_END) {
      ++i;
      at_start = true;
      continue;
    }
    if (len - i < 2) return false;
    ++npairs;
    i += 2;
    at_start = false;
  }
  if (!at_start || npairs != count) return false;
  for (uint32_t b = 0; b < nb_buckets; ++b) {
    const uint32_t h = heads[b];
    if (h == MV_NONE) continue;
    if (h >= len || start[h] != 1) return false;
    start[h] = 2;
    bool ok = true;
    walk_list(pairs, len, h, [&](uint32_t key, uint32_t, uint64_t) {
      ok = key_ok(key, b);
      return !ok;
    });
    if (!ok) return false;
  }
  return true;
}

// ---- file forms ----
// Both begin with their type and version words, then count, nb_buckets,
// the heads, pairs_len and the pairs (u32 little-endian words).

template <class S>
void write_lists(FILE* f, uint32_t type, uint32_t version, const S* s) {
  write_u32(f, type);
  write_u32(f, version);
  write_u32(f, s->count);
  write_u32(f, s->nb_buckets);
  if (s->nb_buckets) write_u32_array(f, s->heads, s->nb_buckets);
  write_u32(f, s->pairs_len);
  if (s->pairs_len) write_u32_array(f, s->pairs, s->pairs_len);
}

// Reads n words into a new array *out (null for n = 0 unless keep_empty)
// once the stream is known to hold them. 1 when read, 0 when the data is
// short, -1 when memory is short.
inline int read_words(stream_reader* r, uint32_t n, bool keep_empty, uint32_t** out) {
  *out = nullptr;
  if (n == 0 && !keep_empty) return 1;
  if (!sr_check_count(r, n, 4)) return 0;
  *out = static_cast<uint32_t*>(mem_alloc(n ? uint64_t{n} * 4 : 4));
  if (!*out) return -1;
  // Words are kept in memory order: the platforms served are little-endian.
  return n == 0 || sr_read_bytes(r, *out, uint64_t{n} * 4) ? 1 : 0;
}

// Reads count, nb_buckets, the heads, pairs_len and the pairs into s (whose
// arrays the caller frees in every case). As read_words.
template <class S>
int read_lists(stream_reader* r, S* s, bool keep_empty) {
  if (!sr_read_u32(r, &s->count) || !sr_read_u32(r, &s->nb_buckets)) return 0;
  const int rc = read_words(r, s->nb_buckets, keep_empty, &s->heads);
  if (rc <= 0) return rc;
  if (!sr_read_u32(r, &s->pairs_len)) return 0;
  return read_words(r, s->pairs_len, keep_empty, &s->pairs);
}

// A wrapper record for an image: a copy of w from the pool, or from the heap
// when pool is null. Null when memory is short.
template <class S>
S* new_wrapper(const S& w, plmr* pool) {
  auto* s = static_cast<S*>(new_image_record(pool, sizeof(S)));
  if (s) *s = w;
  return s;
}

// copy and write of an image laid out by lay(layout, table, stored_base):
// in memory at target (whose address is the stored base), or at the stream's
// position (pointer words holding file positions, stored base 0).
template <class S, void (*lay)(image_layout&, const S*, uint64_t)>
uint64_t copy_image(void* target, const S* s) {
  const uint64_t at = reinterpret_cast<uintptr_t>(target);
  image_layout l{static_cast<char*>(target), at, 0};
  lay(l, s, at);
  return l.at;
}
template <class S, void (*lay)(image_layout&, const S*, uint64_t), uint64_t (*size)(const S*)>
uint64_t write_image(FILE* f, const S* s) {
  return write_laid_out_image(
      f, size(s),
      [](char* buf, uint64_t base, const void* o) {
        image_layout l{buf, base, 0};
        lay(l, static_cast<const S*>(o), 0);
        return l.at;
      },
      s);
}

// Opens path (binary), requires the second of its first two words to be
// `type` and calls read(f), which reads the type word again at its start.
// The file is closed in every case. Null after raising code 0 "Unable to
// open %s." or "Unknown version in %s." with the path, or read's message.
template <class S>
S* load_file(const char* path, uint32_t type, S* (*read)(FILE*)) {
  if (!path) {
    P_THROWF(MV_ERROR, "Unable to open %s.", "(null)");
    return nullptr;
  }
  file_own f = open_typed_file(path, type, "Unable to open %s.", "Unknown version in %s.");
  if (!f) return nullptr;
  return read(f.get());
}

}  // namespace static_hash

#endif  // MVDT_STATIC_HASH_IMPL_H
