// Attribute table: the attributes of all nodes of one named tree, under a
// 32-bit node key. Named attributes keep per node a list of their names,
// newest first (a removed attribute leaves its name in the list); integer
// and text attributes under integer keys are kept apart and made on first
// use. The named tree uses the node's id as its key, so keys stay distinct
// until the tree is cleared, which clears the table too.
//
// Reference counted (0 and owner 0 at creation). Thread safety: none.
#ifndef MVDT_ATTRIBUTE_TABLE_H
#define MVDT_ATTRIBUTE_TABLE_H

#include <cstdint>

struct d_int;
struct d_string;
struct d_strings;
struct hash_string;
struct int_multimap;
struct pair_lset;

struct attribute_table {
  int32_t refcount;
  int32_t owner;
  uint32_t attribute_count;  // pairs (node, name) seen so far
  d_strings* names;          // by pair number
  d_strings* values;         // by pair number
  hash_string* pairs;        // (node key, name) -> pair number
  hash_string* node_slots;   // node key (4 bytes) -> node slot
  uint32_t slot_count;
  int_multimap* name_lists;  // node slot -> names, newest first
  pair_lset* int_pairs;      // (node key, integer key) -> number; made on first use
  d_int* int_keys;
  d_int* int_values;
  pair_lset* text_pairs;  // (node key, integer key) -> number; made on first use
  d_int* text_keys;
  d_strings* text_values;
};

// Null after the memory handler returned. Release with
// release_attribute_table(t, owner).
attribute_table* new_attribute_table();
// Nothing unless owner matches; reference count 2 or more is decremented;
// else everything is freed.
void release_attribute_table(attribute_table* t, int32_t owner);
// Empties everything; the attribute count becomes 0.
void clear_attribute_table(attribute_table* t);
// Names in the node's list (removed ones included).
uint32_t count_values_attribute_table(const attribute_table* t, uint32_t node_key);
// Copies the i-th name of the node's list (newest first) into out; returns
// 1 when it is non-empty, else 0.
int get_name_attribute_table(d_string* out, const attribute_table* t, uint32_t node_key,
                             uint32_t i);
// Stores the value; a name new for the node is appended to its list.
// 1, or 0 when memory was short.
int set_attribute_table(attribute_table* t, uint32_t node_key, const char* name, const char* value);
// 1 and the value copied into out; 0 when absent.
int get_value_attribute_table(d_string* out, const attribute_table* t, uint32_t node_key,
                              const char* name);
// 1 when it existed; it is dropped from lookups (the name stays listed).
int remove_attribute_table(attribute_table* t, uint32_t node_key, const char* name);
// Integer attributes: set returns 1 (0 when memory was short); get gives
// 100000000 when absent.
int set_int_attribute_table(attribute_table* t, uint32_t node_key, uint32_t key, int32_t value);
int32_t get_int_attribute_table(const attribute_table* t, uint32_t node_key, uint32_t key);
// Text attributes under integer keys: get returns 1 and copies, 0 when
// absent.
int set_text_attribute_table(attribute_table* t, uint32_t node_key, uint32_t key, const char* text);
int get_text_attribute_table(d_string* out, const attribute_table* t, uint32_t node_key,
                             uint32_t key);

#endif  // MVDT_ATTRIBUTE_TABLE_H
