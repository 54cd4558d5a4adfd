// Flat 256-way byte trie.
#include "mvdt/byte_trie.h"

#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace {

constexpr uint32_t kNone = 100000000u;

inline uint32_t child(const byte_trie* t, uint32_t node, uint8_t b) {
  return static_cast<uint32_t>(get_d_int(t->cells, node * 256 + b));
}

// Follows or creates the child; 0 when memory was short.
uint32_t child_or_new(byte_trie* t, uint32_t node, uint8_t b) {
  uint32_t c = child(t, node, b);
  if (c) return c;
  uint64_t cover = (static_cast<uint64_t>(t->node_count) + 2) * 256;
  if (cover > INT32_MAX) return mem_throw(MV_MEMORY, "Unable to allocate a trie node"), 0;
  if (!set_d_int(t->cells, static_cast<uint32_t>(cover), 0)) return 0;
  c = t->node_count + 1;
  if (!set_d_int(t->cells, node * 256 + b, static_cast<int32_t>(c))) return 0;
  t->node_count++;
  return c;
}

uint32_t insert_bytes(byte_trie* t, const uint8_t* p, uint64_t n) {
  uint32_t node = 0;
  for (uint64_t k = 0; k < n; k++)
    if (!(node = child_or_new(t, node, p[k]))) return 0;
  if (!set_d_int(t->values, node, static_cast<int32_t>(t->key_count + 1))) return 0;
  return ++t->key_count;
}

uint32_t find_bytes(const byte_trie* t, const uint8_t* p, uint64_t n) {
  uint32_t node = 0;
  for (uint64_t k = 0; k < n; k++)
    if (!(node = child(t, node, p[k]))) return kNone;
  return static_cast<uint32_t>(get_d_int(t->values, node));
}

uint32_t segment(d_int* starts, d_int* ends, d_int* values, const byte_trie* t,
                 const uint32_t* items, uint32_t n) {
  uint32_t k = 0, node = 0;
  bool pending = false;
  set_d_int(starts, 0, 0);
  for (uint32_t i = 0; i < n;) {
    uint32_t next = node;
    bool found = true;
    for (int b = 0; b < 4; b++) {
      next = child(t, next, static_cast<uint8_t>(items[i] >> (8 * b)));
      if (!next) {
        found = false;
        break;
      }
    }
    if (found) {
      node = next;
      if (uint32_t v = static_cast<uint32_t>(get_d_int(t->values, node))) {
        set_d_int(ends, k, static_cast<int32_t>(i));
        if (values) set_d_int(values, k, static_cast<int32_t>(v));
        pending = true;
      }
      i++;
      continue;
    }
    node = 0;
    if (pending) {
      k++;
      pending = false;
      set_d_int(starts, k, static_cast<int32_t>(i));  // item i again from the root
    } else {
      set_d_int(starts, k, static_cast<int32_t>(i + 1));
      i++;
    }
  }
  if (pending) k++;
  return k;
}

}  // namespace

byte_trie* new_byte_trie(uint32_t n) {
  byte_trie* t = static_cast<byte_trie*>(mem_calloc(sizeof(byte_trie)));
  if (!t) return nullptr;
  uint64_t cells = (static_cast<uint64_t>(n) + 1) * 256;
  t->cells = cells <= INT32_MAX ? new_d_int(static_cast<uint32_t>(cells)) : nullptr;
  t->values = t->cells ? new_d_int(n ? n : 1) : nullptr;
  if (!t->values) {
    if (t->cells) free_d_int(t->cells);
    mem_free(t);
    return nullptr;
  }
  return t;
}

uint32_t insert_byte_trie(byte_trie* t, const char* bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  uint64_t n = 0;
  while (p[n]) n++;
  return insert_bytes(t, p, n);
}

uint32_t find_byte_trie(const byte_trie* t, const char* bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  uint64_t n = 0;
  while (p[n]) n++;
  return find_bytes(t, p, n);
}

uint32_t find_prefix_byte_trie(const byte_trie* t, const char* bytes) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  uint32_t node = 0;
  for (;; p++) {
    if (uint32_t v = static_cast<uint32_t>(get_d_int(t->values, node))) return v;
    if (!*p) return 0;
    if (!(node = child(t, node, *p))) return 0;
  }
}

uint32_t insert_items_byte_trie(byte_trie* t, const uint32_t* items, uint32_t n) {
  uint32_t node = 0;
  for (uint32_t i = 0; i < n; i++)
    for (int b = 0; b < 4; b++)
      if (!(node = child_or_new(t, node, static_cast<uint8_t>(items[i] >> (8 * b))))) return 0;
  if (!set_d_int(t->values, node, static_cast<int32_t>(t->key_count + 1))) return 0;
  return ++t->key_count;
}

uint32_t find_items_byte_trie(const byte_trie* t, const uint32_t* items, uint32_t n) {
  uint32_t node = 0;
  for (uint32_t i = 0; i < n; i++)
    for (int b = 0; b < 4; b++)
      if (!(node = child(t, node, static_cast<uint8_t>(items[i] >> (8 * b))))) return kNone;
  return static_cast<uint32_t>(get_d_int(t->values, node));
}

uint32_t match_items_byte_trie(uint32_t* start, uint32_t* end, const byte_trie* t,
                               const uint32_t* items, uint32_t n) {
  uint32_t s = 0, e = 0, value = 0, node = 0;
  bool pending = false;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t next = node;
    bool found = true;
    for (int b = 0; b < 4; b++) {
      next = child(t, next, static_cast<uint8_t>(items[i] >> (8 * b)));
      if (!next) {
        found = false;
        break;
      }
    }
    if (found) {
      node = next;
      if (uint32_t v = static_cast<uint32_t>(get_d_int(t->values, node))) {
        e = i;
        value = v;
        pending = true;
      }
      continue;
    }
    if (pending) break;
    s = i + 1;
    node = 0;
  }
  if (!pending) return kNone;
  *start = s;
  *end = e;
  return value;
}

uint32_t segment_items_byte_trie(d_int* starts, d_int* ends, const byte_trie* t,
                                 const uint32_t* items, uint32_t n) {
  return segment(starts, ends, nullptr, t, items, n);
}

uint32_t segment_items_values_byte_trie(d_int* starts, d_int* ends, d_int* values,
                                        const byte_trie* t, const uint32_t* items, uint32_t n) {
  return segment(starts, ends, values, t, items, n);
}

void clear_byte_trie(byte_trie* t) {
  zero_d_int(t->cells);
  zero_d_int(t->values);
  t->node_count = 0;
  t->key_count = 0;
}

void free_byte_trie(byte_trie* t) {
  if (!t) return;
  free_d_int(t->cells);
  free_d_int(t->values);
  mem_free(t);
}
