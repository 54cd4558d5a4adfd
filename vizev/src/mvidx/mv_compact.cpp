/*
 * Removal runs in two stages: the remove functions turn lines of a list into document numbers and
 * set a deletion flag for each, and compaction later drops the flagged documents for good.
 * Compaction and reversal share one scheme, a pair of arrays in which `order` gives the old number
 * at each new position and `map` the new number of each old one. The postings go through `map`
 * first and the document table through `order` after them, so both arrays must describe the same
 * renumbering. Only the index's own table is reordered; marks set in an auxiliary index stay
 * there.
 */
#include "mvidx/mv_compact.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mvdt/g_hash_long.h"
#include "mvidx/collection_context.h"
#include "mvidx/doc_reader.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_maintenance.h"
#include "mvidx/mv_postings.h"
#include "mvidx/mv_rewrite.h"
#include "mvltk/xml_filter.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvzp/hf_ascii.h"

namespace {

// Index documents per collection document. A count of zero or less becomes 1, since callers
// multiply by it and loop up to it, and 0 would make them delete nothing.
uint32_t fields_of(const collection_context* cc) {
  const int32_t k = cc ? get_nb_stds_collection_context(cc) : 0;
  return k > 0 ? static_cast<uint32_t>(k) : 1;
}

template <class F>
void each_line(const char* path, F&& fn) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (f == nullptr) return;
  std::string line;
  for (int c;;) {
    c = std::fgetc(f);
    if (c == '\n' || c == EOF) {
      while (!line.empty() && line.back() == '\r') line.pop_back();
      // A last line without a newline still counts, but the end of the file right after a newline
      // adds no extra empty line. The buffer is reused, so fn must copy what it wants to keep.
      if (c != EOF || !line.empty()) fn(line);
      line.clear();
      if (c == EOF) break;
    } else {
      line += static_cast<char>(c);
    }
  }
  fclose_file(f);
}

// Per-document vector of `per` entries each, in the new order.
template <class V>
void reorder(V* v, const std::vector<uint32_t>& order, size_t per) {
  // An empty array means the table lacks this value, and it must stay empty instead of becoming a
  // row of zeros.
  if (v->empty() || per == 0) return;
  std::vector<typename V::value_type> out(order.size() * per);
  for (size_t i = 0; i < order.size(); ++i)
    for (size_t k = 0; k < per; ++k) {
      // With per 2 and order {2, 0}, new document 0 takes old entries 4 and 5 and new document 1
      // takes 0 and 1. Entries beyond a short array stay zero.
      const size_t from = static_cast<size_t>(order[i]) * per + k;
      if (from < v->size()) out[i * per + k] = (*v)[from];
    }
  v->assign(out.begin(), out.end());
}

// NUL-ended texts at per-document offsets, in the new order.
void reorder_texts(std::string* texts, std::vector<uint32_t>* pos,
                   const std::vector<uint32_t>& order, bool end_entry) {
  std::string out;
  std::vector<uint32_t> out_pos;
  for (uint32_t d : order) {
    out_pos.push_back(static_cast<uint32_t>(out.size()));
    // A document without an offset gets the end of the texts, which the next test turns into an
    // empty text.
    const size_t p = d < pos->size() ? (*pos)[d] : texts->size();
    if (p < texts->size()) out += texts->c_str() + p;
    out += '\0';
  }
  if (end_entry) out_pos.push_back(static_cast<uint32_t>(out.size()));
  *texts = std::move(out);
  *pos = std::move(out_pos);
}

// Puts the documents of the table in `order` (old numbers); map gives each
// old number its new one (MV_NONE: dropped).
void reorder_documents(mv_index* x, const std::vector<uint32_t>& order,
                       const std::vector<uint32_t>& map) {
  idocs* t = x->docs;
  // The old count; nb_docs changes only at the very end, because the steps between still read the
  // table by old numbers.
  const uint32_t n = t->nb_docs;
  // Strings (decoded when coded).
  {
    std::string texts;
    std::vector<uint32_t> pos;
    std::string s;
    // The new texts are gathered aside, as get_doc_string needs the old strings, offsets and coder
    // until the last document is read.
    for (uint32_t d : order) {
      pos.push_back(static_cast<uint32_t>(texts.size()));
      get_doc_string(&s, x, d);
      texts += s;
      texts += '\0';
    }
    // The closing offset makes one entry more than there are documents: texts "ab" and "c" give 0,
    // 3 and 5.
    pos.push_back(static_cast<uint32_t>(texts.size()));
    t->doc_strings.assign(texts.begin(), texts.end());
    t->doc_strings_used = static_cast<uint32_t>(t->doc_strings.size());
    t->doc_string_pos = std::move(pos);
    // The flag, the bits and the coder must go together, or readers would try to decode texts that
    // are now plain.
    t->doc_strings_compressed = 0;
    t->doc_string_bits.clear();
    t->doc_string_nbits = 0;
    free_hf_ascii(t->doc_string_coder);
    t->doc_string_coder = nullptr;
  }
  if (!t->string_id_pos.empty()) reorder_texts(&t->string_ids, &t->string_id_pos, order, false);
  reorder(&t->norms, order, 1);
  reorder(&t->doc_tokens, order, 1);
  reorder(&t->doc_dates, order, 1);
  reorder(&t->extern_long_id, order, 1);
  reorder(&t->bit_rows, order, t->row_bytes);
  reorder(&t->doc_types, order, 1);
  reorder(&t->doc_groups, order, 1);
  // The number of values per document is derived from the old count: 12 values for 4 documents are
  // 3 each. Testing n first avoids a division by zero.
  if (n && t->has_extra_values && t->extra_values.size() % n == 0)
    reorder(&t->extra_values, order, t->extra_values.size() / n);
  // Boolean documents are document numbers themselves.
  if (!t->bol_doc.empty()) {
    std::vector<uint32_t> b;
    for (size_t i = 0; i < order.size(); ++i) {
      // Position and value are both document numbers, so both change. With order {0, 2}, old
      // document 2 naming 0 becomes entry 1 naming 0; had it named the dropped document 1, it
      // would name itself, 1.
      const uint32_t old = order[i] < t->bol_doc.size() ? t->bol_doc[order[i]] : order[i];
      b.push_back(old < map.size() && map[old] != MV_NONE ? map[old] : static_cast<uint32_t>(i));
    }
    t->bol_doc = std::move(b);
  }
  if (!t->list_starts.empty()) {
    std::vector<uint32_t> starts, terms;
    for (uint32_t d : order) {
      starts.push_back(static_cast<uint32_t>(terms.size()));
      copy_doc_terms(&terms, d, t);
      // The end mark follows even an empty list, otherwise copy_doc_terms would run on into the
      // next document's terms.
      terms.push_back(MV_NONE);
    }
    t->list_starts = std::move(starts);
    t->doc_terms = std::move(terms);
  }
  if (!t->deleted.empty()) {
    std::vector<char> del(order.size(), '\0');
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] < t->deleted.size()) del[i] = t->deleted[order[i]];
    t->deleted = std::move(del);
  }
  // The hash table leads from external id to document number, so its entries are stale now. It is
  // rebuilt from extern_long_id, which is already in the new order.
  if (t->has_extern_ids && !t->extern_long_id.empty()) {
    if (t->id_table) free_g_hash_long(t->id_table, 0);
    t->id_table = new_g_hash_long(static_cast<uint32_t>(order.size()) + 1);
    for (uint32_t i = 0; t->id_table && i < order.size(); ++i)
      add_g_hash_long(t->id_table, t->extern_long_id[i], i);
  }
  t->nb_docs = static_cast<uint32_t>(order.size());
}

// The postings of every term through the map, in ascending new order.
int renumber_postings(mv_index* x, const char* prefix, const std::vector<uint32_t>& map) {
  return rewrite_wide_postings(x, prefix, [&](uint32_t t, std::vector<wide_posting>* out) {
    current_postings(out, x, t);
    std::vector<wide_posting> kept;
    for (wide_posting p : *out)
      if (p[0] < map.size() && map[p[0]] != MV_NONE) {
        p[0] = map[p[0]];
        kept.push_back(p);
      }
    // Reversal turns ascending postings around: in 5 documents, 0 and 3 become 4 and 1 and must be
    // sorted to 1 and 4.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const wide_posting& a, const wide_posting& b) { return a[0] < b[0]; });
    *out = std::move(kept);
  });
}

// Counts runs, not distinct groups: postings in groups 3, 3, 5, 3 give 3. Documents beyond the
// group array count as group 0. The index must have a document table.
uint32_t count_groups(const mv_index* x, uint32_t term) {
  std::vector<uint32_t> docs;
  read_doc_ids(&docs, term, x);
  const mv_array<uint32_t>& g = x->docs->doc_groups;
  uint32_t changes = 0, prev = MV_NONE;
  for (uint32_t d : docs) {
    const uint32_t v = d < g.size() ? g[d] : 0;
    if (v != prev) ++changes;
    prev = v;
  }
  return changes;
}

}  // namespace

void delete_doc_mv_index(mv_index* x, uint32_t d) {
  const uint32_t n = nb_docs_mv_index(x);
  if (d >= n) {
    // With 100 documents here, number 105 marks document 5 of the auxiliary index; without one it
    // is ignored.
    if (x->has_aux && x->aux) delete_doc_mv_index(x->aux, d - n);
    return;
  }
  idocs* t = x->docs;
  if (t->deleted.size() < n) t->deleted.resize(n, '\0');
  t->deleted.mut(d) = 1;
}

namespace {

// Deletes the index documents whose external ids are a x k .. a x k + k - 1.
void delete_collection_doc(mv_index* x, uint64_t a, uint32_t k) {
  // With k 3, number 4 covers ids 12, 13 and 14. The loop stops past UINT32_MAX because the cast
  // for the lookup would cut a larger id down to another document's.
  for (uint64_t j = a * k; j < a * k + k && j <= UINT32_MAX; ++j) {
    const idocs* t = x->docs;
    const uint32_t d =
        t && t->id_table ? find_g_hash_long(static_cast<uint32_t>(j), t->id_table) : MV_NONE;
    if (d != MV_NONE) delete_doc_mv_index(x, d);
  }
}

}  // namespace

void remove_docs_by_number_mv_index(mv_index* x, void*, const char* path,
                                    const collection_context* cc) {
  const uint32_t k = fields_of(cc);
  each_line(path, [&](const std::string& l) {
    const long a = std::atol(l.c_str());
    // A negative number would become a huge id in the unsigned cast.
    if (a >= 0) delete_collection_doc(x, static_cast<uint64_t>(a), k);
  });
}

void remove_docs_by_reader_mv_index(mv_index* x, void*, const char* path,
                                    const collection_context* cc) {
  if (cc == nullptr || cc->docnum == nullptr) return;
  const uint32_t k = fields_of(cc);
  doc_reader_own reader(new_doc_reader(x->index_tokenizer));
  reader->context = cc;
  xml_filter* own = xml_filter_new();
  if (own) xml_filter_set_mode(own, 0);
  each_line(path, [&](const std::string& l) {
    int32_t entry = -1;
    if (!find_format_collection_context(&entry, nullptr, l.c_str(), cc)) return;
    const size_t e = static_cast<size_t>(entry);
    if (e >= cc->readers.size() || cc->readers[e] == nullptr) return;
    // Formats without a filter of their own share the one made above. The filter list may be
    // shorter than the reader list, hence the range test.
    const xml_filter* filter = e < cc->filters.size() && cc->filters[e] ? cc->filters[e] : own;
    // One reader serves the whole list, so what the previous document left in it must go before
    // the next is read.
    reset_doc_reader(reader.get());
    cc->readers[e](reader.get(), l.c_str(), nullptr, filter);
    // The document number may come from the document's info text.
    make_info_text_doc_reader(reader.get(), l.c_str());
    const uint32_t b = cc->docnum(reader.get(), nullptr);
    if (b != MV_NONE) delete_collection_doc(x, b, k);
  });
  if (own) xml_filter_free(own);
}

void remove_docs_by_url_mv_index(mv_index* x, void*, const char* path,
                                 const collection_context* cc) {
  const uint32_t k = fields_of(cc);
  url_table urls;
  // One table serves all lines, since marking documents does not renumber them.
  build_url_table(&urls, x);
  each_line(path, [&](const std::string& l) {
    const uint32_t d = find_url(urls, l);
    // The fields of a collection document are numbered in sequence. The bound keeps the run inside
    // the main table: with 8 documents and k 3, a match at 6 marks 6 and 7.
    for (uint32_t i = 0; d != MV_NONE && i < k && d + i < nb_docs_mv_index(x); ++i)
      delete_doc_mv_index(x, d + i);
  });
}

int compact_mv_index(mv_index* x, const char* prefix) {
  idocs* t = x->docs;
  if (t == nullptr) return 0;
  const uint32_t n = t->nb_docs;
  // With document 1 of 4 deleted, order becomes {0, 2, 3} and map {0, MV_NONE, 1, 2}.
  std::vector<uint32_t> order, map(n, MV_NONE);
  for (uint32_t d = 0; d < n; ++d)
    if (!(d < t->deleted.size() && t->deleted[d])) {
      map[d] = static_cast<uint32_t>(order.size());
      order.push_back(d);
    }
  // The postings first: a failed write leaves the index as it was.
  if (!renumber_postings(x, prefix, map)) return 0;
  reorder_documents(x, order, map);
  t->deleted.assign(t->nb_docs, '\0');
  // Group counts follow the new sequence of groups; they are recomputed on
  // demand.
  x->group_counts.assign(x->group_counts.size(), 0);
  return 1;
}

int reverse_docs_mv_index(mv_index* x, const char* prefix) {
  idocs* t = x->docs;
  if (t == nullptr) return 0;
  const uint32_t n = t->nb_docs;
  if (x->group_counts.size() < x->max_term + 1u) x->group_counts.resize(x->max_term + 1u, 0);
  // Reading the groups backwards gives the same number of runs, so these counts still hold after
  // the reversal, unlike after compaction.
  for (uint32_t term = 0; term <= x->max_term && term < x->ft.size(); ++term)
    if (x->group_counts[term] == 0 && x->ft[term] != 0)
      x->group_counts.mut(term) = count_groups(x, term);
  x->has_group_counts = 1;
  std::vector<uint32_t> order(n), map(n);
  for (uint32_t i = 0; i < n; ++i) {
    // Reversal is its own inverse, so order and map are equal: of 4 documents, 0 and 3 trade
    // places.
    order[i] = n - 1 - i;
    map[i] = n - 1 - i;
  }
  if (!renumber_postings(x, prefix, map)) return 0;
  reorder_documents(x, order, map);
  return 1;
}

// Compaction and reversal store the strings plain again, so coding belongs after them. Without a
// document table the result is 0.
int compress_doc_names_mv_index(mv_index* x) {
  return x->docs ? compress_doc_strings_idocs(x->docs) : 0;
}

uint32_t group_count_mv_index(mv_index* x, uint32_t term, int compute) {
  if (term > x->max_term) return 0;
  if (x->group_counts.empty()) {
    if (!compute) return 0;
  }
  // A stored 0 means not yet counted, which is how compaction resets the counts.
  const uint32_t stored = term < x->group_counts.size() ? x->group_counts[term] : 0;
  if (stored != 0) return stored;
  if (!compute || term >= x->ft.size() || x->ft[term] == 0 || x->docs == nullptr) return 0;
  // The result is not stored, so each such call reads the postings again.
  return count_groups(x, term);
}
