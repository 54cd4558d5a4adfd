// string_pair_table: string-to-string pairs by index over a hash_string.
#include "mvdt/string_pair_table.h"

#include <cstring>

#include "mvdt/hash_string.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"
#include "mvstd/ref_count.h"

// Keeps pairs in two parallel lists, with a hash that maps each key to its pair index. Every
// lookup goes from key to hash to index to value, while access by position bypasses the hash. The
// table is zeroed before its members are made, so a failed heap build can be released through the
// ordinary free path with owner 0. A failed build in a pool leaves its memory to the pool.
string_pair_table* new_string_pair_table_in_plmr(plmr* pool) {
  void* mem =
      pool ? plmr_alloc(pool, sizeof(string_pair_table)) : mem_alloc(sizeof(string_pair_table));
  if (mem == nullptr) return nullptr;
  auto* t = static_cast<string_pair_table*>(mem);
  std::memset(t, 0, sizeof *t);
  t->pool = pool;
  t->names = new_d_strings_in_plmr(19, pool);
  t->values = new_d_strings_in_plmr(19, pool);
  t->index = new_hash_string_in_plmr(19, 0, pool);
  if (!t->names || !t->values || !t->index) {
    if (pool == nullptr) free_string_pair_table(t, t->owner);
    return nullptr;
  }
  return t;
}

string_pair_table* new_string_pair_table() { return new_string_pair_table_in_plmr(nullptr); }

int string_pair_set(string_pair_table* t, const char* key, const char* value) {
  uint32_t i = find_hash_string(key, t->index);
  if (i == MV_NONE) {
    i = t->count;
    // The name goes in first and count moves last, so a failure here or in the hash leaves count
    // alone and the next new key reuses slot i.
    if (!set_d_strings(t->names, i, key)) return 0;
    if (add_hash_string(t->index, key, i) < 0) return 0;
    ++t->count;
  }
  return set_d_strings(t->values, i, value) ? 1 : 0;
}

int string_pair_get(d_string* out, const char* key, const string_pair_table* t) {
  uint32_t i = find_hash_string(key, t->index);
  if (i == MV_NONE) return 0;
  if (out) get_d_strings(out, t->values, i);
  return 1;
}

const char* string_pair_lookup(const char* key, const string_pair_table* t) {
  uint32_t i = find_hash_string(key, t->index);
  if (i == MV_NONE) return nullptr;
  return get_d_strings(nullptr, t->values, i);
}

int string_pair_remove(string_pair_table* t, const char* key) {
  if (key == nullptr || find_hash_string(key, t->index) == MV_NONE) return 0;
  // count and both lists stay as they are, so string_pair_at still returns the pair.
  remove_hash_string(t->index, key);
  return 1;
}

uint32_t string_pair_count(const string_pair_table* t) { return t->count; }

int string_pair_at(d_string* key_out, d_string* value_out, const string_pair_table* t, uint32_t i) {
  if (i >= t->count) return 0;
  get_d_strings(key_out, t->names, i);
  get_d_strings(value_out, t->values, i);
  return 1;
}

void clear_string_pair_table(string_pair_table* t) {
  clear_hash_string(t->index);
  t->count = 0;
}

void copy_string_pair_table(const string_pair_table* source, string_pair_table* target) {
  clear_string_pair_table(target);
  // Setting k=1, removing k and setting k=2 leaves two pairs in source; here the second overwrites
  // the first, so target ends with one pair, k=2. Source and target must differ, since the clear
  // above zeroes the count this loop reads.
  for (uint32_t i = 0; i < source->count; ++i)
    string_pair_set(target, get_d_strings(nullptr, source->names, i),
                    get_d_strings(nullptr, source->values, i));
}

void free_string_pair_table(string_pair_table* t, int32_t owner) {
  if (t == nullptr || owner != t->owner) return;
  if (t->refcount > 1) {
    ref_drop(t->refcount);
    return;
  }
  if (t->pool) return;  // goes with its pool
  free_d_strings(t->names, t->names ? t->names->owner : 0);
  free_d_strings(t->values, t->values ? t->values->owner : 0);
  free_hash_string(t->index);
  mem_free(t);
}
