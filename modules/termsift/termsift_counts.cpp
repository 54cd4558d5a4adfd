// The term counts of a TERMSIFT run in memory.
#include "termsift_counts.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Sorts items into byte order of their keys (a shorter key before the keys
// it starts: the trees' order); key(item) gives an item's key and
// prefix(item) its first eight bytes as a number (key_table::key_prefix).
// The prefixes are read once, and most comparisons end there.
template <typename Key, typename Prefix>
void sort_by_key(std::vector<uint32_t>& items, std::vector<std::pair<uint64_t, uint32_t>>& work,
                 Key key, Prefix prefix) {
  work.resize(items.size());
  for (size_t i = 0; i < items.size(); ++i) work[i] = {prefix(items[i]), items[i]};
  std::sort(work.begin(), work.end(), [&key](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return key(a.second) < key(b.second);
  });
  for (size_t i = 0; i < items.size(); ++i) items[i] = work[i].second;
}

}  // namespace

void termsift_counts::sort_rows() {
  order.resize(rows.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  sort_by_key(
      order, sort_work, [this](uint32_t row) { return terms.key(row_terms[row]); },
      [this](uint32_t row) { return row_prefixes[row]; });
}

uint32_t termsift_counts::record_rows(int32_t document, const int32_t* numbers, size_t count) {
  if (count == 0 || !keep_rows) return 0;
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
      const uint32_t h = terms.hash_of(k, r.out_key_length);
      if (terms.find(k, r.out_key_length, h) != kNone) continue;
      term_entry e;
      memcpy(&e, r.out_value, sizeof e);
      add_term(k, r.out_key_length, h, e);
    }
  } catch (const std::bad_alloc&) {
    rc = kRcNoMemory;
  }
  cursor_close(cur);
  return rc;
}

std::vector<uint32_t> termsift_counts::in_key_order() const {
  std::vector<uint32_t> all;
  all.reserve(terms.size());
  terms.each([&](uint32_t r) { all.push_back(r); });
  std::vector<std::pair<uint64_t, uint32_t>> work;
  sort_by_key(
      all, work, [this](uint32_t r) { return terms.key(r); },
      [this](uint32_t r) { return terms.key_prefix(r); });
  return all;
}

uint32_t termsift_counts::store(qel::btree_object* tree) const {
  // In key order: each insert then lands beside the one before.
  std::vector<uint32_t> all;
  try {
    all = in_key_order();
  } catch (const std::bad_alloc&) {
    return kRcNoMemory;
  }
  // The records are read in key order, which is no order in memory: each
  // record is asked for some entries ahead, and its rest (named by the
  // record, fetched by then) a few entries later.
  constexpr size_t kRecordAhead = 16, kRestAhead = 8;
  for (size_t i = 0; i < all.size(); ++i) {
    if (i + kRecordAhead < all.size()) terms.prefetch_record_at(all[i + kRecordAhead]);
    if (i + kRestAhead < all.size()) prefetch_line(&rests[terms.head(all[i + kRestAhead]).rest]);
    const uint32_t k = all[i];
    const std::string_view key = terms.key(k);
    const term_entry e = entry(k);
    qel::btree_request r =
        tree_request(key.data(), static_cast<uint32_t>(key.size()), &e, sizeof e, 4);
    uint32_t rc = tree_insert(tree, &r);
    if (rc == qel::kRcKeyExists && r.out_value) {
      memcpy(r.out_value, &e, sizeof e);
    } else if (rc != 0) {
      return rc;
    }
  }
  return 0;
}
