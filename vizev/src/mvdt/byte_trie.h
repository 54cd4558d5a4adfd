// byte_trie: 256-way trie over byte strings stored as one flat integer array,
// numbering the keys inserted into it (1, 2, ... in order of insertion) and
// matching keys, prefixes and runs of 32-bit items. Node k owns the cells
// k x 256 .. k x 256 + 255, each the number of a child node or 0; node 0 is
// the root. Keys of items are stored byte by byte, each item's four bytes
// least significant first. The index, search and question-answering code
// keep one per context and clear it before every use.
//
// Thread safety: none.
#ifndef MVDT_BYTE_TRIE_H
#define MVDT_BYTE_TRIE_H

#include <cstdint>

struct d_int;

struct byte_trie {
  d_int* cells;         // 256 per node
  uint32_t node_count;  // nodes besides the root
  d_int* values;        // per node, the number of the key ending there, or 0
  uint32_t key_count;
};

// Cells for n + 1 nodes, values for n. Null after the memory handler
// returned. Free with free_byte_trie.
byte_trie* new_byte_trie(uint32_t n);
// Inserts the NUL-terminated key (the empty key ends at the root); the key
// count grows by 1 and becomes the key's number, also when it was inserted
// before. Returns the number, or 0 when memory was short.
uint32_t insert_byte_trie(byte_trie* t, const char* bytes);
// The key's number; 0 when the path exists but no key ends there; 100000000
// when the path leaves the trie.
uint32_t find_byte_trie(const byte_trie* t, const char* bytes);
// The number of the shortest inserted key that is a prefix of bytes (bytes
// included); 0 when there is none.
uint32_t find_prefix_byte_trie(const byte_trie* t, const char* bytes);
// The same for keys of n 32-bit items.
uint32_t insert_items_byte_trie(byte_trie* t, const uint32_t* items, uint32_t n);
uint32_t find_items_byte_trie(const byte_trie* t, const uint32_t* items, uint32_t n);
// The first match of a left-to-right scan over the items (the longest key
// from the scan's start): its number, with its first and last item positions
// through start and end; 100000000 when there is none.
uint32_t match_items_byte_trie(uint32_t* start, uint32_t* end, const byte_trie* t,
                               const uint32_t* items, uint32_t n);
// The matches of a left-to-right scan: starts[k] and ends[k] for each; an
// item that ends a match attempt without one is skipped, and the item after a
// closed match is tried again from the root. Returns the number of matches.
uint32_t segment_items_byte_trie(d_int* starts, d_int* ends, const byte_trie* t,
                                 const uint32_t* items, uint32_t n);
// The same, also storing each match's key number in values[k].
uint32_t segment_items_values_byte_trie(d_int* starts, d_int* ends, d_int* values,
                                        const byte_trie* t, const uint32_t* items, uint32_t n);
// Zero-fills cells and values; node and key counts 0 (numbers restart at 1).
void clear_byte_trie(byte_trie* t);
void free_byte_trie(byte_trie* t);

#endif  // MVDT_BYTE_TRIE_H
