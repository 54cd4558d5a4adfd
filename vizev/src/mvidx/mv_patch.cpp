// Readers of the term patch, the document patch and the document value
// table, and the document patch's check against its index.
#include "mvidx/mv_patch.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mvdt/hash_long.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_io.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"

namespace {

using mvidx_io::in;

// A generic hash from the stream; the reader raises its own message.
bool read_hash(in* r, g_hash_long_own* out) {
  // Does nothing once an earlier read has failed, and a refused hash clears r->ok too, so one
  // failure stops the reads chained after it.
  if (!r->ok) return false;
  g_hash_long* h = read_g_hash_long(r->f);
  if (h == nullptr) return r->ok = false;
  out->reset(h);
  return true;
}

// A count, then that many words.
bool counted(in* r, std::vector<uint32_t>* v) {
  // The count comes straight from the file; it reaches the word reader only if it was itself read
  // in full.
  const uint32_t n = r->u32();
  return r->ok && r->words(v, n);
}

bool all_below(const std::vector<uint32_t>& v, uint32_t bound) {
  for (uint32_t x : v)
    if (x >= bound) return false;
  return true;
}

}  // namespace

term_patch* new_term_patch() { return new term_patch(); }
void free_term_patch(term_patch* patch) { delete patch; }

int read_term_patch(term_patch* patch, FILE* stream) {
  in r{stream};
  // Everything is read into a local record and moved into the caller's only after the last field
  // succeeds, so a refused file leaves *patch unchanged.
  term_patch t;
  t.patch_max_term = r.u32();
  // The order of the operands is the order of the fields in the file, and && stops at the first
  // failure. Reordering them would read one field's bytes as another's.
  const bool ok = r.ok && read_hash(&r, &t.terms) && counted(&r, &t.term_list) &&
                  read_hash(&r, &t.types) && counted(&r, &t.typed_docs) &&
                  read_hash(&r, &t.starts) && counted(&r, &t.doc_list) && counted(&r, &t.lists);
  if (!ok) {
    P_THROWF(MV_ERROR, "Invalid term patch\n");
    return 0;
  }
  *patch = std::move(t);
  return 1;
}

mip_patch* new_mip_patch() {
  mip_patch* m = new mip_patch();
  m->names.assign(1, '\0');  // offset 0 means no name
  return m;
}
void free_mip_patch(mip_patch* mip) { delete mip; }

int read_mip_patch(mip_patch* mip, FILE* stream) {
  in r{stream};
  mip_patch m;
  m.max_new_term = r.u32();
  bool ok = r.ok && counted(&r, &m.name_offsets);
  // This read runs even when ok is already false; that is harmless because ok is only ever
  // narrowed below. Zero is refused because offset 0 must exist as the "no name" byte.
  const uint32_t used = r.u32();
  // The name area holds 4 bytes per used byte; the names are the first ones.
  ok = ok && r.ok && used > 0 && r.bytes(&m.names, uint64_t{used} * 4);
  // Drops the padding: with used = 10, 40 bytes are read and the first 10 kept. The stream has
  // still moved past all 40, which is where the changed hash begins.
  if (ok) m.names.resize(used);
  ok = ok && read_hash(&r, &m.changed) && counted(&r, &m.changed_docs) && counted(&r, &m.lists) &&
       read_hash(&r, &m.deleted_set) && counted(&r, &m.deleted_docs);
  m.nb_index_docs = r.u32();
  // Offsets and document numbers are checked here so that later code can index with them;
  // load_mip_mv_index relies on this when it fills its map.
  ok = ok && r.ok && all_below(m.name_offsets, used) &&
       all_below(m.changed_docs, m.nb_index_docs) && all_below(m.deleted_docs, m.nb_index_docs);
  if (!ok) {
    P_THROWF(MV_ERROR, "Invalid mip patch\n");
    return 0;
  }
  *mip = std::move(m);
  return 1;
}

fas_table* new_fas_table() {
  fas_table* t = new fas_table();
  // The table owns this raw pointer and has no destructor for it, so a table must be released
  // through free_fas_table, not plain delete.
  t->fas_first = new_hash_long(1000);
  if (t->fas_first == nullptr) {
    delete t;
    return nullptr;
  }
  return t;
}

void free_fas_table(fas_table* table) {
  if (table == nullptr) return;
  free_hash_long(table->fas_first);
  delete table;
}

fas_table* read_fas_table(FILE* stream) {
  in r{stream};
  const uint32_t n = r.u32();
  fas_table_own t(new_fas_table());
  if (!t) return nullptr;
  // An entry takes 8 bytes, 4 for the document and 4 for the value, so n = 3 needs 24 bytes left.
  // All the documents come first, then all the values, and index i pairs the two arrays.
  if (!r.ok || !r.fits(n, 8) || !r.words(&t->fas_docs, n) || !r.words(&t->fas_values, n)) {
    P_THROWF(MV_ERROR, "Invalid document value table\n");
    return nullptr;
  }
  // The first entry of every run; a later run of the same document wins.
  for (uint32_t i = 0; i < n; ++i)
    if (i == 0 || t->fas_docs[i] != t->fas_docs[i - 1]) {
      // For documents 5, 5, 9 this files 5 -> 0 and 9 -> 2. When an insertion fails, the owner t
      // frees the half-built table.
      if (add_hash_long(t->fas_first, t->fas_docs[i], i) == MV_NONE) return nullptr;
    }
  return t.release();
}

fas_table* load_fas_table(const char* path) {
  file_own f(fopen(path, "rb"));
  if (!f) return nullptr;
  return read_fas_table(f.get());
}

int write_fas_table(FILE* stream, const fas_table* table) {
  const uint32_t n = static_cast<uint32_t>(table->fas_docs.size());
  // Arrays of unequal length are refused before a byte is written, since the file holds a single
  // count for both.
  if (table->fas_values.size() != n) return 0;
  write_u32(stream, n);
  mvidx_io::put_words(stream, table->fas_docs);
  mvidx_io::put_words(stream, table->fas_values);
  // Buffered output may fail only when flushed, so the flush comes before the error flag is
  // tested.
  return std::fflush(stream) == 0 && !std::ferror(stream) ? 1 : 0;
}

void remap_fas_table(mv_index* index) {
  fas_table* t = index->fas.get();
  if (t == nullptr) return;
  // The new map is built beside the old one; if it can't be allocated, the table keeps its
  // external ids and its old map.
  hash_long* first = new_hash_long(1000);
  if (first == nullptr) return;
  for (size_t i = 0; i < t->fas_docs.size(); ++i) {
    const uint32_t id = t->fas_docs[i];
    // Runs are found by comparing external ids, so fas_docs must not be rewritten in this loop. If
    // 70 became document 3 in place, the next 70 would be compared with 3 and wrongly start a new
    // run.
    if (i == 0 || id != t->fas_docs[i - 1]) {
      // The run's first entry, under the document the id names.
      const uint32_t d = find_extern_doc_global(id, index);
      if (d != MV_NONE) add_hash_long(first, d, static_cast<uint32_t>(i));
    }
  }
  // Entries with an unknown id stay, as MV_NONE, which keeps documents and values aligned. The ids
  // are gone afterwards: a second call would take document numbers for external ids.
  for (uint32_t& d : t->fas_docs) d = find_extern_doc_global(d, index);
  free_hash_long(t->fas_first);
  t->fas_first = first;
}

uint32_t fas_values_of_doc(std::vector<uint32_t>* out, uint32_t document, const fas_table* t) {
  out->clear();
  if (t == nullptr || t->fas_first == nullptr) return 0;
  // The map gives only the start of the run; the loop ends at the first entry of another document,
  // so entries of one document must be adjacent.
  const uint32_t first = find_hash_long(document, t->fas_first);
  for (size_t k = first; first != MV_NONE && k < t->fas_docs.size() && k < t->fas_values.size() &&
                         t->fas_docs[k] == document;
       ++k)
    out->push_back(t->fas_values[k]);
  return static_cast<uint32_t>(out->size());
}

int fas_doc_has_value(uint32_t document, uint32_t count, const uint32_t* values,
                      const fas_table* table) {
  // An empty list of values means no restriction, so it matches even without a table; this test
  // has to come before the null check.
  if (count == 0) return 1;
  if (table == nullptr) return 0;
  std::vector<uint32_t> own;
  fas_values_of_doc(&own, document, table);
  for (uint32_t v : own)
    if (std::find(values, values + count, v) != values + count) return 1;
  return 0;
}

int merge_fas_changes(fas_table* out, const fas_table* existing, const uint32_t* documents,
                      const uint32_t* values, const uint32_t* flags, uint32_t count) {
  struct change {
    uint32_t doc, value, flag;
  };
  std::vector<change> changes;
  for (uint32_t i = 0; i < count; ++i)
    if (!(documents[i] == MV_NONE && values[i] == MV_NONE))
      changes.push_back({documents[i], values[i], flags[i]});
  // The merge below needs the order document, then value. The flag is not compared, so stability
  // is what keeps changes to the same pair in input order.
  std::stable_sort(changes.begin(), changes.end(), [](const change& a, const change& b) {
    return a.doc != b.doc ? a.doc < b.doc : a.value < b.value;
  });
  // out is emptied before existing is read, so the two must be different tables, and out needs a
  // map already, as new_fas_table gives it.
  out->fas_docs.clear();
  out->fas_values.clear();
  clear_hash_long(out->fas_first);
  bool failed = false;
  auto append = [&](uint32_t d, uint32_t v) {
    // A document is filed only when it differs from the last one appended, which gives one map
    // entry per run because the merge appends in ascending document order.
    if (out->fas_docs.empty() || out->fas_docs.back() != d)
      if (add_hash_long(out->fas_first, d, static_cast<uint32_t>(out->fas_docs.size())) == MV_NONE)
        failed = true;
    out->fas_docs.push_back(d);
    out->fas_values.push_back(v);
  };
  size_t e = 0, c = 0;
  const size_t ne = existing ? std::min(existing->fas_docs.size(), existing->fas_values.size()) : 0;
  // Existing (1,5), (2,7) with changes (1,5) flag 0 and (2,6) flag 1: the equal pair is dropped,
  // (2,6) is added since it sorts before (2,7), and the loop after this one copies (2,7). The
  // result is (2,6), (2,7).
  while (e < ne && c < changes.size()) {
    const std::pair<uint32_t, uint32_t> ev{existing->fas_docs[e], existing->fas_values[e]};
    const std::pair<uint32_t, uint32_t> cv{changes[c].doc, changes[c].value};
    if (ev < cv) {
      append(ev.first, ev.second);
      ++e;
    } else if (ev == cv) {
      if (changes[c].flag == 1) append(ev.first, ev.second);
      ++e;
      ++c;
    } else {
      if (changes[c].flag == 1) append(cv.first, cv.second);
      ++c;
    }
  }
  for (; e < ne; ++e) append(existing->fas_docs[e], existing->fas_values[e]);
  // Changes past the last existing entry can only add; a removal here has nothing left to match.
  for (; c < changes.size(); ++c)
    if (changes[c].flag == 1) append(changes[c].doc, changes[c].value);
  // A failed insertion is only noted during the merge; the partial result is discarded here so
  // that out never holds entries its map can't find.
  if (failed) {
    out->fas_docs.clear();
    out->fas_values.clear();
    clear_hash_long(out->fas_first);
    return 0;
  }
  return 1;
}

int load_companions_mv_index(mv_index* index, const char* prefix) {
  const std::string base(prefix);
  if (file_own f{fopen((base + ".patch").c_str(), "rb")}) {
    if (!index->patch) index->patch.reset(new_term_patch());
    // The two files are handled independently and in turn: a patch read here stays in the index
    // even if the ".fas" file is then refused.
    if (!read_term_patch(index->patch.get(), f.get())) return 0;
  }
  if (file_own f{fopen((base + ".fas").c_str(), "rb")}) {
    fas_table* t = read_fas_table(f.get());
    if (t == nullptr) return 0;
    index->fas.reset(t);
  }
  return 1;
}

int load_mip_mv_index(mv_index* index, const char* prefix) {
  file_own f(fopen((std::string(prefix) + ".mip").c_str(), "rb"));
  // A missing file is not an error, and the index keeps the mip it already had.
  if (!f) return 1;
  mip_patch_own m(new_mip_patch());
  if (!read_mip_patch(m.get(), f.get())) return 0;
  // A patch made for another state of the index would mark and change the
  // wrong documents: refuse it for this load only.
  if (m->nb_index_docs != nb_docs_mv_index(index)) {
    P_THROWF(MV_ERROR, "the patch and the index mismatch\n");
    return 0;
  }
  // One byte per document lets a deletion be tested by direct index. The writes below stay in
  // range because read_mip_patch refused deleted documents at or past nb_index_docs.
  m->deleted_map.assign(size_t{m->nb_index_docs} + 10, '\0');
  for (uint32_t d : m->deleted_docs) m->deleted_map[d] = 1;
  // Handing over ownership comes last, so each refusal above leaves the index's previous mip in
  // place.
  index->mip = std::move(m);
  return 1;
}
