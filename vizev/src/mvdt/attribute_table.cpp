// Attributes of the nodes of one tree.
#include "mvdt/attribute_table.h"

#include <cstring>

#include "mvdt/hash_string.h"
#include "mvdt/int_multimap.h"
#include "mvdt/pair_lset.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/ref_count.h"

namespace {

// Attributes are stored in two steps: a lookup turns a node key and an attribute key into a small
// number, and that number indexes plain arrays holding the values. Named, integer and text
// attributes each have their own numbering, so one node can use the same integer key for a number
// and a text. Named attributes also give the node a slot, under which its names are listed. The
// integer and text stores appear at the first set, so readers test for them first, and kNone marks
// a failed lookup throughout.
constexpr uint32_t kNone = 100000000u;

// The key is hashed as its 4 raw bytes, so entries must be added with the same length. A node that
// has only integer or text attributes has no slot.
uint32_t slot_of(const attribute_table* t, uint32_t key) {
  return find_len_hash_string(&key, 4, t->node_slots);
}

int copy_text(d_string* out, const char* text) { return copy_d_string(out, text) ? 1 : 0; }

}  // namespace

attribute_table* new_attribute_table() {
  attribute_table* t = static_cast<attribute_table*>(mem_calloc(sizeof(attribute_table)));
  if (!t) return nullptr;
  t->names = new_d_strings(10);
  t->values = new_d_strings(10);
  t->pairs = new_hash_string(2777, 0);
  t->node_slots = new_hash_string(2777, 0);
  t->name_lists = new_int_multimap(0);
  // The zeroed record lets the ordinary release clean up a half-built table: the owner matches
  // itself, the count is 0, and members not yet made are null.
  if (!t->names || !t->values || !t->pairs || !t->node_slots || !t->name_lists) {
    t->refcount = 0;
    release_attribute_table(t, t->owner);
    return nullptr;
  }
  return t;
}

// A wrong owner changes nothing, even at count 0. A new table goes at its first release; one with
// count 2 drops to 1 and goes at the next.
void release_attribute_table(attribute_table* t, int32_t owner) {
  if (!t || owner != t->owner) return;
  if (t->refcount >= 2) {
    ref_drop(t->refcount);
    return;
  }
  if (t->names) free_d_strings(t->names, 0);
  if (t->values) free_d_strings(t->values, 0);
  if (t->pairs) free_hash_string(t->pairs);
  if (t->node_slots) free_hash_string(t->node_slots);
  free_int_multimap(t->name_lists);
  if (t->int_pairs) free_pair_lset(t->int_pairs);
  if (t->int_keys) free_d_int(t->int_keys);
  if (t->int_values) free_d_int(t->int_values);
  if (t->text_pairs) free_pair_lset(t->text_pairs);
  if (t->text_keys) free_d_int(t->text_keys);
  if (t->text_values) free_d_strings(t->text_values, 0);
  mem_free(t);
}

// The lookups and both counters must be reset together, since the numbers restart at 0 and index
// the same arrays again. Stores made on first use stay allocated, and the count and owner of the
// table itself are kept.
void clear_attribute_table(attribute_table* t) {
  clear_hash_string(t->pairs);
  clear_hash_string(t->node_slots);
  if (t->int_pairs) clear_pair_lset(t->int_pairs);
  if (t->text_pairs) clear_pair_lset(t->text_pairs);
  clear_int_multimap(t->name_lists);
  clear_d_strings(t->names);
  clear_d_strings(t->values);
  if (t->text_values) clear_d_strings(t->text_values);
  if (t->int_keys) zero_d_int(t->int_keys);
  if (t->int_values) zero_d_int(t->int_values);
  if (t->text_keys) zero_d_int(t->text_keys);
  t->attribute_count = 0;
  t->slot_count = 0;
}

uint32_t count_values_attribute_table(const attribute_table* t, uint32_t node_key) {
  uint32_t slot = slot_of(t, node_key);
  return slot == kNone ? 0 : count_int_multimap(slot, t->name_lists);
}

int get_name_attribute_table(d_string* out, const attribute_table* t, uint32_t node_key,
                             uint32_t i) {
  // Emptied first, so a node without a slot leaves out empty and not with old text.
  clear_d_string(out);
  uint32_t slot = slot_of(t, node_key);
  if (slot == kNone) return 0;
  // The length includes the zero: "size" gives 5 and an empty name 1, hence the test for more than
  // 1.
  uint32_t len = get_int_multimap(out, slot, i, t->name_lists);
  // Names are stored with their terminating zero.
  return len > 1 && out->buf[0] != 0 ? 1 : 0;
}

// In an empty table, node 7 with "color" gets pair 0 and slot 0, node 7 with "size" gets pair 1 in
// the same slot, and node 9 with "color" gets pair 2 and slot 1. A known pair skips all this and
// only has its value replaced.
int set_attribute_table(attribute_table* t, uint32_t node_key, const char* name,
                        const char* value) {
  uint32_t pair = find_int_key_hash_string(static_cast<int32_t>(node_key), name, t->pairs);
  if (pair == kNone) {
    // Numbers come from a counter that removal never lowers, so a new pair cannot take the number
    // of a live one. The counter moves only after the lookup entry exists; if an earlier step
    // fails, the number is used again.
    pair = t->attribute_count;
    if (!set_d_strings(t->names, pair, name)) return 0;
    if (add_int_key_hash_string(t->pairs, static_cast<int32_t>(node_key), name, pair) < 0) return 0;
    t->attribute_count++;
    uint32_t slot = slot_of(t, node_key);
    if (slot == kNone) {
      slot = t->slot_count;
      if (add_len_hash_string(t->node_slots, &node_key, 4, slot) < 0) return 0;
      t->slot_count++;
    }
    if (!add_int_multimap(t->name_lists, slot, static_cast<uint32_t>(std::strlen(name) + 1), name))
      return 0;
  }
  return set_d_strings(t->values, pair, value) ? 1 : 0;
}

// When the attribute is absent, out keeps its old text, unlike in get_name_attribute_table.
int get_value_attribute_table(d_string* out, const attribute_table* t, uint32_t node_key,
                              const char* name) {
  uint32_t pair = find_int_key_hash_string(static_cast<int32_t>(node_key), name, t->pairs);
  if (pair == kNone) return 0;
  return copy_text(out, get_d_strings(nullptr, t->values, pair));
}

// Only the lookup entry goes; the stored name and value stay in their arrays. Setting the name
// again takes a fresh pair number and adds it to the node's list once more.
int remove_attribute_table(attribute_table* t, uint32_t node_key, const char* name) {
  if (find_int_key_hash_string(static_cast<int32_t>(node_key), name, t->pairs) == kNone) return 0;
  remove_int_key_hash_string(t->pairs, static_cast<int32_t>(node_key), name);
  return 1;
}

int set_int_attribute_table(attribute_table* t, uint32_t node_key, uint32_t key, int32_t value) {
  if (!t->int_pairs) {
    t->int_pairs = new_pair_lset(2777);
    if (!t->int_keys) t->int_keys = new_d_int(100);
    if (!t->int_values) t->int_values = new_d_int(100);
    if (!t->int_pairs || !t->int_keys || !t->int_values) return 0;
  }
  // n is the shared index of the key and value arrays, so both must be written at the same n.
  uint32_t n = find_or_add_pair_lset(t->int_pairs, node_key, key);
  if (n == kNone) return 0;
  return set_d_int(t->int_keys, n, static_cast<int32_t>(key)) && set_d_int(t->int_values, n, value)
             ? 1
             : 0;
}

// 100000000 is the answer for absent, so an attribute stored with that value reads the same as a
// missing one.
int32_t get_int_attribute_table(const attribute_table* t, uint32_t node_key, uint32_t key) {
  if (!t->int_pairs) return static_cast<int32_t>(kNone);
  uint32_t n = find_pair_lset(t->int_pairs, node_key, key);
  return n == kNone ? static_cast<int32_t>(kNone) : get_d_int(t->int_values, n);
}

int set_text_attribute_table(attribute_table* t, uint32_t node_key, uint32_t key,
                             const char* text) {
  if (!t->text_pairs) {
    t->text_pairs = new_pair_lset(2777);
    if (!t->text_keys) t->text_keys = new_d_int(100);
    if (!t->text_values) t->text_values = new_d_strings(100);
    if (!t->text_pairs || !t->text_keys || !t->text_values) return 0;
  }
  uint32_t n = find_or_add_pair_lset(t->text_pairs, node_key, key);
  if (n == kNone) return 0;
  return set_d_int(t->text_keys, n, static_cast<int32_t>(key)) &&
                 set_d_strings(t->text_values, n, text)
             ? 1
             : 0;
}

// Returns 0 without touching out when the node has no such text or no text was ever set.
int get_text_attribute_table(d_string* out, const attribute_table* t, uint32_t node_key,
                             uint32_t key) {
  if (!t->text_pairs) return 0;
  uint32_t n = find_pair_lset(t->text_pairs, node_key, key);
  if (n == kNone) return 0;
  return copy_text(out, get_d_strings(nullptr, t->text_values, n));
}
