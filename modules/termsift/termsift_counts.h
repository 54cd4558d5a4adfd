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

#include <cstdint>
#include <string_view>
#include <vector>

#include "termsift_store.h"

struct termsift_counts {
  static constexpr uint32_t kNone = UINT32_MAX;

  struct term {
    uint32_t key_offset;
    uint32_t key_length;
    uint32_t doc_stamp;  // the document whose row doc_row is
    uint32_t doc_row;
    term_entry entry;
  };
  std::vector<char> keys;
  std::vector<term> terms;
  // Open addressing: the key's hash in the high half, its term index + 1 in
  // the low half; 0 empty.
  std::vector<uint64_t> table;
  uint32_t stamp = 1;

  // The rows of the document being counted (when no positions are wanted).
  std::vector<doc_term_entry> rows;
  std::vector<uint32_t> row_terms;   // the term of each row
  std::vector<uint32_t> order;       // rows in key order
  std::vector<int32_t> row_numbers;  // term numbers of the rows in key order

  // Term numbers of the OUT= rows written, and per document its number and
  // the end of its rows in out_terms.
  std::vector<int32_t> out_terms;
  std::vector<std::pair<int32_t, uint32_t>> out_documents;
  bool documents_ascending = true;

  std::string_view key(uint32_t index) const {
    const term& t = terms[index];
    return {keys.data() + t.key_offset, t.key_length};
  }
  static uint32_t hash_of(const char* key, uint32_t length);
  // The index of the key's term, or kNone.
  uint32_t find(const char* key, uint32_t length, uint32_t hash) const;
  // Adds a term (the key is not there yet); returns its index.
  uint32_t add(const char* key, uint32_t length, uint32_t hash, const term_entry& e);
  // Starts the rows of the next document.
  void next_document() {
    ++stamp;
    rows.clear();
    row_terms.clear();
  }
  // Sorts the document's rows into key order (order).
  void sort_rows();
  // Records the term numbers of rows written to OUT= for document
  // `document`. 0, or 0x80000803 without memory.
  uint32_t record_rows(int32_t document, const int32_t* numbers, size_t count);

  // The entries of the term tree (an earlier term table) into the table.
  uint32_t load(qel::btree_object* tree);
  // The entries into the term tree: new keys inserted, loaded ones updated.
  uint32_t store(qel::btree_object* tree) const;
};
