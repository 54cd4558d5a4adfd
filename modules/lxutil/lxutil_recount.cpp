// Collection recount: gathering one term's documents, Update All, the
// per-document scratch array and the numbering of chain members.
#include <cstring>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

// The touched list: one document pointer per document, from a pool that
// lives with the context. Grows when the document table has grown.
uint32_t ensure_touched(lxutil_terms* terms) {
  // One entry per document is enough, since a document is entered only while its scratch count is
  // still 0.
  if (terms->touched && terms->touched_capacity >= terms->doc_count) return 0;
  if (!terms->touched_pool) {
    terms->touched_pool = lx_new_pool(static_cast<uint64_t>(terms->doc_count) * 8, 1024, 0x8000);
    if (!terms->touched_pool) {
      return fail_with(msg::memory_exhausted);
    }
  }
  // The old entries are not copied, as each gathering starts the list anew. Pointer and capacity
  // are cleared first, so a failed allocation leaves no stale list behind.
  lx_free(terms->touched_pool, terms->touched);
  terms->touched = nullptr;
  terms->touched_capacity = 0;
  int32_t n = terms->doc_count > 0 ? terms->doc_count : 1;
  terms->touched =
      static_cast<lxutil_doc**>(lx_alloc(terms->touched_pool, static_cast<uint64_t>(n) * 8, 8194));
  if (!terms->touched) {
    return fail_with(msg::memory_exhausted);
  }
  terms->touched_capacity = n;
  return 0;
}

// The range is tested before the filter, so a cell with a document number outside the table is
// skipped and never used as an index.
inline bool included(const lxutil_terms* terms, int32_t d) {
  return d >= 0 && d < terms->doc_count && terms->docs[d].filter == 0;
}

}  // namespace

uint32_t lxutil_scratch_ints(lxutil_terms* terms, int32_t** array, uint64_t bytes) {
  // An array that is large enough is reused and cleared over its whole recorded size: a request
  // for 3200 bytes on an array of 4000 clears all 4000.
  if (terms->scratch_pool && *array && terms->scratch_bytes >= bytes) {
    memset(*array, 0, terms->scratch_bytes);
    return 0;
  }
  if (!terms->scratch_pool) {
    terms->scratch_pool = lx_new_pool(bytes, 1024, 0x8000);
    if (!terms->scratch_pool) {
      return fail_with(msg::memory_exhausted);
    }
  }
  // The document table grew since the array was made: a larger one.
  lx_free(terms->scratch_pool, *array);
  *array = static_cast<int32_t*>(lx_alloc(terms->scratch_pool, bytes ? bytes : 4, 0x2002));
  // The recorded size is 0 after a failed allocation, so it never claims memory that is not there.
  terms->scratch_bytes = *array ? bytes : 0;
  if (!*array) {
    return fail_with(msg::memory_exhausted);
  }
  return 0;
}

// The scratch array must be all zero on entry. On return it holds the family's count for each
// touched document, and the caller has to clear it before the next term.
uint32_t lxutil_collect_term_cells(lxutil_terms* terms, lxutil_term* t) {
  terms->touched_count = 0;
  uint64_t bytes = static_cast<uint64_t>(terms->doc_count) * 4;
  if (!terms->scratch || terms->scratch_bytes < bytes) {
    if (lxutil_scratch_ints(terms, &terms->scratch, bytes) != 0) return 800;
  }
  if (ensure_touched(terms) != 0) return 800;
  int32_t* scratch = terms->scratch;
  // A removed term or a chain member gathers nothing itself: the cells of a member are counted
  // when its root is gathered.
  if (t->key < 0 || t->parent) {
    if (t->keep == 0) t->weight = 0;
    if (t->key >= 0)
      for (lxutil_term* m = t->next; m; m = m->next) m->column = -1;
  } else {
    // A root with counts 2 in document 3 and 1 in document 5, and a child with 4 in document 3,
    // gives freq 3, numdocs 2, family_freq 7 and family_numdocs 2; the child gets freq 4 and
    // numdocs 1.
    t->freq = t->numdocs = t->family_numdocs = t->family_freq = 0;
    if (t->filter == 0) {
      for (lxutil_cell* c = t->cells; c; c = c->next_cell) {
        int32_t d = c->doc;
        if (!included(terms, d) || c->count <= 0) continue;
        if (scratch[d] == 0) {
          terms->touched[terms->touched_count++] = &terms->docs[d];
          ++t->numdocs;
        }
        scratch[d] += c->count;
        t->freq += c->count;
        t->family_freq += c->count;
      }
      for (lxutil_term* m = t->next; m; m = m->next) {
        m->freq = m->numdocs = m->family_freq = m->family_numdocs = 0;
        m->column = -1;
        if (m->filter != 0) continue;
        for (lxutil_cell* c = m->cells; c; c = c->next_cell) {
          int32_t d = c->doc;
          if (!included(terms, d) || c->count <= 0) continue;
          if (scratch[d] == 0) terms->touched[terms->touched_count++] = &terms->docs[d];
          scratch[d] += c->count;
          t->family_freq += c->count;
          m->freq += c->count;
          ++m->numdocs;
        }
      }
    }
  }
  t->family_numdocs = terms->touched_count;
  if (t->family_numdocs == 0) t->weight = 0;
  return 0;
}

uint32_t lxutil_update_all(lxutil_terms* terms, lxutil_run* run) {
  if (uint32_t rc = ensure_touched(terms)) return rc;
  terms->touched_count = terms->kept_terms = terms->cell_count = 0;
  for (int32_t d = 0; d < terms->doc_count; ++d) {
    terms->docs[d].distinct_terms = 0;
    terms->docs[d].row = -1;
  }
  terms->doc_cell_count = 0;
  int32_t c = 0;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term* t = &terms->terms[i];
    if (t->key < 0) continue;
    if (uint32_t rc = lxutil_collect_term_cells(terms, t)) return rc;
    int32_t n = terms->touched_count;
    if (n > 0) {
      terms->cell_count += n;
      t->family_numdocs = n;
    }
    // Only kept roots with at least one included document get a column, numbered from 0 without
    // gaps in table order.
    if (n > 0 && t->keep == 'Y' && !t->parent) {
      t->column = c++;
      ++terms->kept_terms;
    } else {
      t->column = -1;
    }
    if (t->filter == 0)
      for (lxutil_term* m = t->next; m; m = m->next) m->column = -1;
    for (int32_t k = 0; k < n; ++k) {
      lxutil_doc* doc = terms->touched[k];
      if (t->keep == 'Y') ++doc->distinct_terms;
      // Only the touched entries are reset, which restores the all-zero scratch array for the next
      // term without clearing it for every document.
      terms->scratch[doc - terms->docs] = 0;
    }
    terms->touched_count = 0;
  }
  terms->included_docs = terms->nonempty_docs = 0;
  lxutil_doc_record* dr = run ? &run->inputs.doc : nullptr;
  if (dr && dr->categories)
    for (int32_t k = 0; k < dr->category_count; ++k) dr->categories[k].doc_count = 0;
  int32_t r = 0;
  for (int32_t d = 0; d < terms->doc_count; ++d) {
    lxutil_doc& doc = terms->docs[d];
    // Rows are also numbered without gaps, and a document in which no kept term occurs keeps row
    // -1.
    if (doc.distinct_terms > 0) {
      doc.row = r++;
      terms->doc_cell_count += doc.distinct_terms;
    }
    if (doc.filter == 0 && doc.row >= 0) {
      ++terms->included_docs;
      if (doc.distinct_terms > 0) ++terms->nonempty_docs;
      if (dr && dr->categories && doc.category >= 0 && doc.category < dr->category_count)
        ++dr->categories[doc.category].doc_count;
    }
  }
  terms->update_needed = 0;
  return 0;
}

// Call this after lxutil_update_all. Children are numbered on from the kept roots: with 10 kept
// terms in columns 0 to 9, the first child gets 10.
uint32_t lxutil_number_children(lxutil_terms* terms) {
  int32_t c = terms->kept_terms;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term* t = &terms->terms[i];
    if (t->key < 0 || t->column != -1 || t->keep != 'Y' || t->filter != 0 || !t->parent ||
        t->parent->column < 0)
      continue;
    t->column = c++;
    // The rest of the chain is numbered at once, so its members get consecutive columns; the outer
    // loop then skips them, as their column is no longer -1.
    for (lxutil_term* m = t->next; m; m = m->next)
      if (m->column == -1 && m->keep == 'Y' && m->filter == 0) m->column = c++;
  }
  return 0;
}

}  // namespace lxutil
