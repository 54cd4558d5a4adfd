// A hand-built LXUTIL collection whose term and document arrays live in the
// caller (tests and benchmarks of the collection model). Needs a live host
// vector: the cell, touched and scratch pools come from the host.
#pragma once

#include <vector>

#include "lx_host.h"
#include "lxutil.h"

namespace lxtest {

struct collection {
  std::vector<lxutil::lxutil_term> term_records;
  std::vector<lxutil::lxutil_doc> doc_records;
  lxutil::lxutil_terms t{};
  // Terms 1..terms all kept, documents 1..docs all included, room for
  // `cells` cells.
  collection(int terms, int docs, int64_t cells) : term_records(terms), doc_records(docs) {
    for (int i = 0; i < terms; ++i) {
      lxutil::lxutil_term& r = term_records[i];
      r = lxutil::lxutil_term{};
      r.key = i + 1;
      r.column = -1;
      r.keep = 'Y';
      r.weight = 1;
    }
    for (int d = 0; d < docs; ++d)
      doc_records[d] = lxutil::lxutil_doc{0, lxutil::kNoCategory, 0, -1, d};
    t.terms = term_records.data();
    t.term_count = terms;
    t.docs = doc_records.data();
    t.doc_count = docs;
    t.cell_capacity = cells;
    t.update_needed = 1;
  }
  ~collection() {
    for (qel::pool* p : {t.cell_pool, t.touched_pool, t.scratch_pool}) lxutil::release_work_pool(p);
  }
  collection(const collection&) = delete;
  collection& operator=(const collection&) = delete;
  lxutil::lxutil_term& term(int number) { return term_records[number - 1]; }
  // The chain of a root as term numbers, the root first.
  std::vector<int> chain(int root) {
    std::vector<int> out;
    for (lxutil::lxutil_term* m = &term(root); m; m = m->next)
      out.push_back(static_cast<int>(m - t.terms) + 1);
    return out;
  }
};

}  // namespace lxtest
