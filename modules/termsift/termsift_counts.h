// The term counts of a TERMSIFT run in memory.
//
// Every counted token looks its key up once in a hash table of the run's
// terms (key -> term_entry); the table also points at the token's row of
// the document being counted, so a term seen again in the same document
// adds to its row without a second look-up. The document's rows go to OUT=
// in key order (the order of the host's trees). After the last document the
// entries move to the term tree, which the parents and the term table read.
//
// For the "+" rows of parents the run keeps the term numbers of the OUT=
// rows it wrote, document by document, so that the distinct documents of a
// parent and its children are counted from memory after the loop.
//
// Thread-safety: one run at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mvstd/prefetch.h"
#include "termsift_store.h"

// A hash table of byte keys, each with a header H: the records (key
// length, header, key bytes) lie one after the other in one block, so that
// a look-up touches the slot and then one record. Records are numbered by
// their place in the block (in 8-byte units); numbers stay valid as the
// table grows.
template <typename H>
class key_table {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  static uint32_t hash_of(const char* key, uint32_t length) {
    // Eight bytes at a time, multiplied and folded; the last bytes read as
    // a word that may overlap the one before (every byte is read, and the
    // length is part of the seed).
    const auto load = [key](uint32_t at, uint32_t bytes) {
      uint64_t w = 0;
      memcpy(&w, key + at, bytes);
      return w;
    };
    constexpr uint64_t kMul = 0x9e3779b97f4a7c15ull;
    uint64_t h = kMul ^ length;
    if (length >= 8) {
      uint32_t i = 0;
      for (; i + 8 <= length; i += 8) {
        h = (h ^ load(i, 8)) * kMul;
        h ^= h >> 29;
      }
      if (i < length) h = (h ^ load(length - 8, 8)) * kMul;
    } else if (length >= 4) {
      h = (h ^ (load(0, 4) | load(length - 4, 4) << 32)) * kMul;
    } else if (length > 0) {
      const auto b = [key](uint32_t at) { return uint64_t{static_cast<unsigned char>(key[at])}; };
      h = (h ^ (b(0) | b(length / 2) << 8 | b(length - 1) << 16)) * kMul;
    }
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  // Whether the n bytes at a and b are the same: words that may overlap,
  // every byte read once at least and none past the n (terms are short,
  // and a call of memcmp costs more than the comparison).
  static bool same_bytes(const char* a, const char* b, uint32_t n) {
    const auto word = [](const char* p) {
      uint64_t w;
      memcpy(&w, p, 8);
      return w;
    };
    const auto half = [](const char* p) {
      uint32_t w;
      memcpy(&w, p, 4);
      return w;
    };
    if (n >= 8) {
      uint32_t i = 0;
      for (; i + 8 <= n; i += 8)
        if (word(a + i) != word(b + i)) return false;
      return i == n || word(a + n - 8) == word(b + n - 8);
    }
    if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
  }
  // The record of the key, or kNone.
  uint32_t find(const char* key, uint32_t length, uint32_t hash) const {
    if (table_.empty()) return kNone;
    const size_t mask = table_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = table_[i];
      if (slot == 0) return kNone;
      if (static_cast<uint32_t>(slot >> 32) != hash) continue;
      const uint32_t r = static_cast<uint32_t>(slot) - 1;
      const record* x = at(r);
      if (x->length == length && same_bytes(reinterpret_cast<const char*>(x + 1), key, length))
        return r;
    }
  }
  // Adds a key that is not there; returns its record. May throw bad_alloc.
  uint32_t add(const char* key, uint32_t length, uint32_t hash, const H& head) {
    if ((count_ + 1) * 2 > table_.size()) grow();
    const size_t size = (sizeof(record) + length + 7) / 8;
    // A first block of 16 MB of address space: pages are only touched as
    // records fill them, and the block rarely moves.
    if (block_.capacity() == 0) block_.reserve(size_t{1} << 21);
    const uint32_t r = static_cast<uint32_t>(block_.size());
    block_.resize(block_.size() + size);
    record* x = new (at(r)) record{length, head};
    memcpy(x + 1, key, length);
    const size_t mask = table_.size() - 1;
    size_t i = hash & mask;
    while (table_[i] != 0) i = (i + 1) & mask;
    table_[i] = (static_cast<uint64_t>(hash) << 32) | (r + 1);
    ++count_;
    return r;
  }
  // Brings the key's first slot, or the record it names, into the cache.
  void prefetch_slot(uint32_t hash) const {
    if (!table_.empty()) prefetch_line(&table_[hash & (table_.size() - 1)]);
  }
  // A record's header and the first key bytes after it may span two
  // cache lines: both are fetched.
  void prefetch_record(uint32_t hash) const {
    if (table_.empty()) return;
    const uint64_t slot = table_[hash & (table_.size() - 1)];
    if (slot == 0) return;
    const char* x =
        reinterpret_cast<const char*>(block_.data() + (static_cast<uint32_t>(slot) - 1));
    prefetch_line(x);
    prefetch_line(x + sizeof(record) + 7);
  }
  // Brings record r's header and first key bytes into the cache.
  void prefetch_record_at(uint32_t r) const {
    const char* x = reinterpret_cast<const char*>(at(r));
    prefetch_line(x);
    prefetch_line(x + sizeof(record) + 7);
  }
  H& head(uint32_t r) { return at(r)->head; }
  const H& head(uint32_t r) const { return at(r)->head; }
  std::string_view key(uint32_t r) const {
    const record* x = at(r);
    return {reinterpret_cast<const char*>(x + 1), x->length};
  }
  // The first eight bytes of record r's key as one number, high byte
  // first, zero bytes past its end (numbers that differ order the keys as
  // their bytes do): one read, as a key starts on 8 bytes and its record is
  // padded to 8.
  uint64_t key_prefix(uint32_t r) const {
    const record* x = at(r);
    if (x->length == 0) return 0;
    uint64_t w;
    memcpy(&w, x + 1, 8);
    if (x->length < 8) w &= (uint64_t{1} << (8 * x->length)) - 1;
    return __builtin_bswap64(w);
  }
  size_t size() const { return count_; }
  // Calls f(record) for every record, in the order they were added.
  template <typename F>
  void each(F f) const {
    for (size_t r = 0; r < block_.size();) {
      const uint32_t length = at(static_cast<uint32_t>(r))->length;
      f(static_cast<uint32_t>(r));
      r += (sizeof(record) + length + 7) / 8;
    }
  }
  void release() {
    table_ = std::vector<uint64_t>();
    block_ = std::vector<uint64_t>();
    count_ = 0;
  }

 private:
  struct record {
    uint32_t length;
    H head;
  };
  static_assert(sizeof(record) % 8 == 0, "a key starts on 8 bytes");
  record* at(uint32_t r) { return reinterpret_cast<record*>(block_.data() + r); }
  const record* at(uint32_t r) const { return reinterpret_cast<const record*>(block_.data() + r); }
  void grow() {
    // Kept at most half full.
    std::vector<uint64_t> bigger(table_.empty() ? 1024 : table_.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    for (const uint64_t slot : table_) {
      if (slot == 0) continue;
      size_t i = (slot >> 32) & mask;
      while (bigger[i] != 0) i = (i + 1) & mask;
      bigger[i] = slot;
    }
    table_.swap(bigger);
  }

  std::vector<uint64_t> table_;  // the key's hash high, its record + 1 low; 0 empty
  std::vector<uint64_t> block_;  // the records, 8-byte aligned
  size_t count_ = 0;
};

// Copies the n bytes of src into dst lower-cased (A to Z), when all are
// ASCII: eight bytes a step, in words that may overlap at the end (each a
// lower-cased copy of the source, so a byte written twice is the same).
// False, with dst untouched, when a byte is beyond ASCII.
inline bool termsift_lower_ascii(char* dst, const char* src, int32_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  // The high bit of each byte from 'A' up to 'Z', of a word of ASCII bytes
  // (no sum carries into the next byte).
  const auto lowered = [](uint64_t w) {
    const uint64_t upper = (w + kOnes * (0x80 - 'A')) & ~(w + kOnes * (0x80 - 'Z' - 1)) & kHigh;
    return w | upper >> 2;
  };
  const auto load = [](const char* p, uint32_t bytes) {
    uint64_t w = 0;
    memcpy(&w, p, bytes);
    return w;
  };
  const auto store = [](char* p, uint64_t w, uint32_t bytes) { memcpy(p, &w, bytes); };
  const auto length = static_cast<uint32_t>(n);
  if (n >= 8) {
    uint64_t any = 0;
    for (uint32_t i = 0; i + 8 <= length; i += 8) any |= load(src + i, 8);
    any |= load(src + length - 8, 8);
    if (any & kHigh) return false;
    for (uint32_t i = 0; i + 8 <= length; i += 8) store(dst + i, lowered(load(src + i, 8)), 8);
    store(dst + length - 8, lowered(load(src + length - 8, 8)), 8);
    return true;
  }
  if (n >= 4) {
    const uint64_t a = load(src, 4), b = load(src + length - 4, 4);
    if ((a | b) & kHigh) return false;
    store(dst, lowered(a), 4);
    store(dst + length - 4, lowered(b), 4);
    return true;
  }
  for (uint32_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(src[i]) >= 0x80) return false;
  for (uint32_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(src[i]);
    dst[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
  }
  return true;
}

// An allocator whose elements made without a value are left as they come
// (default-initialised) instead of zero-filled: a document's rows set the
// bytes they need.
template <typename T>
struct uninitialised_allocator : std::allocator<T> {
  using value_type = T;
  uninitialised_allocator() = default;
  template <typename U>
  uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};

// A term of the document keyed and waiting for its count.
struct pending_term {
  term_record* t;
  uint32_t key_offset;  // in termsift_counts::pending_keys
  uint32_t key_length;
  uint32_t hash;
  int32_t text_length, rp, role_length, parent_length;
  char attribute[8];
  bool typed;         // attribute holds the type; else it is decided when the term is new
  bool parser_types;  // the parser's types stand (termsift_parser_types_stand)
};

struct termsift_counts {
  static constexpr uint32_t kNone = UINT32_MAX;

  // A term's numbers that every token reads or sets, kept in its record
  // beside its key; the rest of its entry (term_rest) lies apart.
  struct term {
    int32_t frequency;
    int32_t documents;
    int32_t last_document;
    int32_t term_number;
    uint32_t doc_stamp;  // the document whose row doc_row is
    uint32_t doc_row;
    uint32_t rest;  // its place in rests
  };
  struct term_rest {
    int32_t text_length;
    int32_t role_length;
    char attribute[8];
    int32_t children_frequency;
    int32_t parent_documents;
    int32_t flags;
  };
  key_table<term> terms;
  std::vector<term_rest> rests;
  // Adds a key that is not there with entry e (no row in the document
  // yet); returns its record. May throw bad_alloc.
  uint32_t add_term(const char* key, uint32_t length, uint32_t hash, const term_entry& e) {
    rests.push_back(
        {e.text_length, e.role_length, {}, e.children_frequency, e.parent_documents, e.flags});
    memcpy(rests.back().attribute, e.attribute, 8);
    const term t{e.frequency,
                 e.documents,
                 e.last_document,
                 e.term_number,
                 0,
                 kNone,
                 static_cast<uint32_t>(rests.size() - 1)};
    return terms.add(key, length, hash, t);
  }
  // The whole entry of record r.
  term_entry entry(uint32_t r) const {
    const term& t = terms.head(r);
    const term_rest& x = rests[t.rest];
    term_entry e{};
    e.text_length = x.text_length;
    e.role_length = x.role_length;
    memcpy(e.attribute, x.attribute, 8);
    e.frequency = t.frequency;
    e.children_frequency = x.children_frequency;
    e.documents = t.documents;
    e.parent_documents = x.parent_documents;
    e.last_document = t.last_document;
    e.term_number = t.term_number;
    e.flags = x.flags;
    return e;
  }
  uint32_t stamp = 1;
  // Keys whose parent link the parent tree has been asked to take: asked
  // again, the tree keeps the link it has, so the key is not sent twice.
  struct no_head {};
  key_table<no_head> linked;

  // The terms of the list being counted, keyed; their keys one after the
  // other (each made in place, its room left as it comes).
  std::vector<pending_term> pending;
  std::vector<char, uninitialised_allocator<char>> pending_keys;

  // The rows of the document being counted (when no positions are wanted).
  std::vector<doc_term_entry, uninitialised_allocator<doc_term_entry>> rows;
  std::vector<uint32_t> row_terms;     // the term of each row
  std::vector<uint64_t> row_prefixes;  // its key's first eight bytes (key_prefix)
  std::vector<uint32_t> order;         // rows in key order
  std::vector<int32_t> row_numbers;    // term numbers of the rows in key order
  std::vector<double> row_values;      // their OUT= values, row after row
  // The work space of sort_rows: each row's key prefix and number.
  std::vector<std::pair<uint64_t, uint32_t>> sort_work;

  // Term numbers of the OUT= rows written, and per document its number and
  // the end of its rows in out_terms.
  std::vector<int32_t> out_terms;
  std::vector<std::pair<int32_t, uint32_t>> out_documents;
  bool documents_ascending = true;
  bool keep_rows = true;  // false when no term can be a parent

  // Starts the rows of the next document.
  void next_document() {
    ++stamp;
    rows.clear();
    row_terms.clear();
    row_prefixes.clear();
  }
  // A new row of the document for term record r, its numbers and text
  // lengths 0 (its texts are read only to their lengths); its key's first
  // bytes are kept for the sort.
  doc_term_entry& add_row(uint32_t r) {
    row_terms.push_back(r);
    row_prefixes.push_back(terms.key_prefix(r));
    doc_term_entry& d = rows.emplace_back();
    memset(&d, 0, offsetof(doc_term_entry, term));
    d.parent_length = 0;
    d.role_length = 0;
    return d;
  }
  // Sorts the document's rows into key order (order).
  void sort_rows();
  // Records the term numbers of rows written to OUT= for document
  // `document`. 0, or 0x80000803 without memory.
  uint32_t record_rows(int32_t document, const int32_t* numbers, size_t count);

  // The entries of the term tree (an earlier term table) into the table.
  uint32_t load(qel::btree_object* tree);
  // The entries into the term tree in key order: new keys inserted, loaded
  // ones updated.
  uint32_t store(qel::btree_object* tree) const;
  // The records in key order. May throw bad_alloc.
  std::vector<uint32_t> in_key_order() const;
};
