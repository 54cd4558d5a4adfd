// The term counts of a TERMSIFT run in memory.
#include "termsift_counts.h"

#include <algorithm>
#include <cstring>
#include <new>

uint32_t termsift_counts::hash_of(const char* key, uint32_t length) {
  // FNV-1a over the key bytes, folded to 32 bits.
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < length; ++i) {
    h ^= static_cast<unsigned char>(key[i]);
    h *= 1099511628211ull;
  }
  return static_cast<uint32_t>(h ^ (h >> 32));
}

uint32_t termsift_counts::find(const char* key, uint32_t length, uint32_t hash) const {
  if (table.empty()) return kNone;
  const size_t mask = table.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = table[i];
    if (slot == 0) return kNone;
    if (static_cast<uint32_t>(slot >> 32) != hash) continue;
    const uint32_t index = static_cast<uint32_t>(slot) - 1;
    const term& t = terms[index];
    if (t.key_length == length && memcmp(keys.data() + t.key_offset, key, length) == 0)
      return index;
  }
}

uint32_t termsift_counts::add(const char* key, uint32_t length, uint32_t hash,
                              const term_entry& e) {
  if ((terms.size() + 1) * 2 > table.size()) {
    // Grow to keep the table at most half full.
    std::vector<uint64_t> bigger(table.empty() ? 1024 : table.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    for (const uint64_t slot : table) {
      if (slot == 0) continue;
      size_t i = (slot >> 32) & mask;
      while (bigger[i] != 0) i = (i + 1) & mask;
      bigger[i] = slot;
    }
    table.swap(bigger);
  }
  const uint32_t index = static_cast<uint32_t>(terms.size());
  term t{};
  t.key_offset = static_cast<uint32_t>(keys.size());
  t.key_length = length;
  t.doc_row = kNone;
  t.entry = e;
  keys.insert(keys.end(), key, key + length);
  terms.push_back(t);
  const size_t mask = table.size() - 1;
  size_t i = hash & mask;
  while (table[i] != 0) i = (i + 1) & mask;
  table[i] = (static_cast<uint64_t>(hash) << 32) | (index + 1);
  return index;
}

void termsift_counts::sort_rows() {
  order.resize(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Byte order, a shorter key before the keys it starts: the trees' order.
  std::sort(order.begin(), order.end(),
            [this](uint32_t a, uint32_t b) { return key(row_terms[a]) < key(row_terms[b]); });
}

uint32_t termsift_counts::record_rows(int32_t document, const int32_t* numbers, size_t count) {
  if (count == 0) return 0;
  if (!out_documents.empty() && document < out_documents.back().first) documents_ascending = false;
  try {
    out_terms.insert(out_terms.end(), numbers, numbers + count);
    out_documents.emplace_back(document, static_cast<uint32_t>(out_terms.size()));
  } catch (const std::bad_alloc&) {
    return kRcNoMemory;
  }
  return 0;
}

uint32_t termsift_counts::load(qel::btree_object* tree) {
  if (!tree || tree->key_count == 0) return 0;
  void* cur = tree_cursor(tree);
  if (!cur) return kRcNoMemory;
  uint32_t rc = 0;
  try {
    for (;;) {
      qel::btree_request r{};
      if (cursor_next(cur, &r) != 0) break;
      if (!r.out_value || r.out_length < sizeof(term_entry)) continue;
      const char* k = static_cast<const char*>(r.out_key);
      const uint32_t h = hash_of(k, r.out_key_length);
      if (find(k, r.out_key_length, h) != kNone) continue;
      add(k, r.out_key_length, h, *static_cast<const term_entry*>(r.out_value));
    }
  } catch (const std::bad_alloc&) {
    rc = kRcNoMemory;
  }
  cursor_close(cur);
  return rc;
}

uint32_t termsift_counts::store(qel::btree_object* tree) const {
  for (uint32_t k = 0; k < terms.size(); ++k) {
    const term& t = terms[k];
    qel::btree_request r =
        tree_request(keys.data() + t.key_offset, t.key_length, &t.entry, sizeof t.entry, 4);
    uint32_t rc = tree_insert(tree, &r);
    if (rc == qel::kRcKeyExists && r.out_value) {
      memcpy(r.out_value, &t.entry, sizeof t.entry);
    } else if (rc != 0) {
      return rc;
    }
  }
  return 0;
}
