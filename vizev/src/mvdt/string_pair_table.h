// string_pair_table: a small string-to-string table over a hash_string.
//
// Each new key gets the next pair index; names and values are kept in two
// d_strings lists by index and a hash_string maps key -> index. Removing a
// key drops it from the hash only: the pair keeps its index in the lists,
// and a later set of the same key gets a new index. Used by option and
// metadata code.
//
// Ownership: reference count and owner id, freed by free_string_pair_table.
// A table made in a pool lives and dies with the pool.
//
// Thread-safety: one thread at a time.
#ifndef MVDT_STRING_PAIR_TABLE_H
#define MVDT_STRING_PAIR_TABLE_H

#include <cstdint>

struct d_string;
struct d_strings;
struct hash_string;
struct plmr;

struct string_pair_table {
  int32_t refcount;    // 0 at creation
  int32_t owner;       // 0 at creation
  uint32_t count;      // pairs ever set (also the next pair index)
  uint32_t reserved;   // zero
  d_strings* names;    // keys by pair index
  d_strings* values;   // values by pair index
  hash_string* index;  // key -> pair index
  plmr* pool;          // pool the table lives in, or null
};

// A new heap table (lists of 19 entries, an index of 37 buckets). Null when
// memory ran out. Release with free_string_pair_table(t, 0).
string_pair_table* new_string_pair_table();
// The same with every member in `pool` (heap when null).
string_pair_table* new_string_pair_table_in_plmr(plmr* pool);
// Sets key's value (a new key gets pair index count). Returns 1, or 0 when
// memory ran out. REQUIRES: key and value not null.
int string_pair_set(string_pair_table* t, const char* key, const char* value);
// 1 with out (when not null) set to the value, or 0 when key is absent.
int string_pair_get(d_string* out, const char* key, const string_pair_table* t);
// The value text inside the table (valid until the table changes), or null.
const char* string_pair_lookup(const char* key, const string_pair_table* t);
// 1 when the key was present (removed from the index only), else 0.
int string_pair_remove(string_pair_table* t, const char* key);
uint32_t string_pair_count(const string_pair_table* t);
// 1 with key_out and value_out set to pair i for i < count, else 0.
int string_pair_at(d_string* key_out, d_string* value_out, const string_pair_table* t, uint32_t i);
// Clears the index and sets count to 0.
void clear_string_pair_table(string_pair_table* t);
// Clears target, then sets every pair of source in index order (pairs whose
// key was removed included).
void copy_string_pair_table(const string_pair_table* source, string_pair_table* target);
// Nothing when owner differs from the stored owner; else frees everything
// when refcount <= 1 and otherwise decrements it.
void free_string_pair_table(string_pair_table* t, int32_t owner);

#endif  // MVDT_STRING_PAIR_TABLE_H
