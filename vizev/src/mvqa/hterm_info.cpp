/*
 * Maps symbols of a shared alphabet to skip numbers, marks the symbol of NHUM, and stores this
 * table as a file. Two integer hashes hold the marks, keyed by alphabet symbol, so an answer holds
 * only for symbols of that same alphabet. The writer and the reader follow one member order: type,
 * version, alphabet, NHUM table, skip table. While reading, the record can be freed at each step,
 * so each failure after its creation takes the same exit.
 */
#include "mvqa/hterm_info.h"

#include <cstdio>

#include "mvdt/alph_o.h"
#include "mvdt/hash_long.h"
#include "mvfs/band_alph.h"
#include "mvqa/qa_marks.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"

namespace {

constexpr uint32_t kSkips = 1000;

// 1 when every key of the table is a symbol of the alphabet and every value
// at most max_value.
bool table_fits(const hash_long* t, uint32_t symbols, uint32_t max_value) {
  // A chain keeps two cells per entry, the key and then its value, so the walk steps by two. A
  // single last cell without a partner is no entry and is not tested.
  for (uint32_t b = 0; b < t->nb_buckets; ++b)
    for (const hash_long_cell* c = t->buckets[b]; c != nullptr && c->next != nullptr;
         c = c->next->next) {
      if (c->n >= symbols || c->next->n > max_value) return false;
    }
  return true;
}

hterm_info* refuse(hterm_info* info) {
  P_THROWF(MV_ERROR, "Bad term information table");
  free_hterm_info(info, 0);
  return nullptr;
}

}  // namespace

hterm_info* new_hterm_info() {
  hterm_info* info = new hterm_info();
  info->nhum = new_hash_long(kSkips);
  info->skips = new_hash_long(kSkips);
  return info;
}

void free_hterm_info(hterm_info* info, int32_t owner) {
  if (info == nullptr || !ref_release_owned(info->refcount, info->owner, owner)) return;
  if (info->alphabet != nullptr) release_alph_o(info->alphabet, owner);
  if (info->nhum != nullptr) release_hash_long(info->nhum, 0);
  if (info->skips != nullptr) release_hash_long(info->skips, 0);
  delete info;
}

hterm_info* build_hterm_info(alph_o* alphabet) {
  hterm_info* info = new_hterm_info();
  info->alphabet = alphabet;
  // The count that free_hterm_info gives back; without it the last release would take the caller's
  // reference.
  ++alphabet->refcount;
  char text[16];
  for (uint32_t n = 0; n < kSkips; ++n) {
    snprintf(text, sizeof text, "SKIP%u", n);
    add_hash_long(info->skips, find_or_add_alph_o(alphabet, text), n);
  }
  add_hash_long(info->nhum, find_or_add_alph_o(alphabet, "NHUM"), 1);
  return info;
}

uint32_t skip_number_hterm_info(uint32_t symbol, const hterm_info* info) {
  return find_hash_long(symbol, info->skips);
}

bool is_nhum_hterm_info(uint32_t symbol, const hterm_info* info) {
  return find_hash_long(symbol, info->nhum) != MV_NONE;
}

int write_hterm_info(FILE* f, const hterm_info* info) {
  if (info->alphabet == nullptr) return 0;
  write_two_u32(f, HTERM_INFO_TYPE, HTERM_INFO_VERSION);
  return write_alph_o(f, info->alphabet) && write_hash_long(f, info->nhum) &&
         write_hash_long(f, info->skips) && flush_checked_file(f);
}

hterm_info* read_hterm_info(FILE* f) {
  uint32_t type = 0, version = 0, next = 0;
  {
    stream_reader r = make_stream_reader(f);
    if (!sr_read_u32(&r, &type) || type != HTERM_INFO_TYPE) {
      P_THROWF(MV_ERROR, "Incorrect file type");
      return nullptr;
    }
    if (!sr_read_u32(&r, &version) || version != HTERM_INFO_VERSION) {
      P_THROWF(MV_ERROR, "Unknown version");
      return nullptr;
    }
    // The alphabet's envelope comes next; a thesaurus speller has its
    // thesaurus there.
    const long at = ftell(f);
    // The word is read only to test it: the seek goes back to its start because read_alph_o_fs
    // expects the whole envelope. A stream that has no position, such as a pipe, ends here.
    if (!sr_read_u32(&r, &next) || next != ALPH_O_TYPE || at < 0 || fseek(f, at, SEEK_SET) != 0) {
      P_THROWF(MV_ERROR, "Incorrect file type");
      return nullptr;
    }
  }
  hterm_info* info = new_hterm_info();
  if ((info->alphabet = read_alph_o_fs(f)) == nullptr) return refuse(info);
  ++info->alphabet->refcount;
  hash_long* nhum = read_hash_long(f);
  if (nhum == nullptr) return refuse(info);
  // The empty table goes only once its replacement is read, so refuse never meets a freed pointer.
  release_hash_long(info->nhum, 0);
  info->nhum = nhum;
  hash_long* skips = read_hash_long(f);
  if (skips == nullptr) return refuse(info);
  release_hash_long(info->skips, 0);
  info->skips = skips;
  const uint32_t symbols = info->alphabet->size(info->alphabet);
  // Needs the alphabet's size, so it comes last; skip number 999 passes and 1000 is refused.
  if (!table_fits(info->nhum, symbols, 1) || !table_fits(info->skips, symbols, kSkips - 1))
    return refuse(info);
  return info;
}
