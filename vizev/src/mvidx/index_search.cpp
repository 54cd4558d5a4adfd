// Query readers, constraint tests and ranked retrieval over a term index.
#include "mvidx/index_search.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>

#include "mvcl/clmatcher.h"
#include "mvdt/alph_o.h"
#include "mvdt/g_hash_long.h"
#include "mvdt/hash_long.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_io.h"
#include "mvidx/mv_patch.h"
#include "mvidx/mv_postings.h"
#include "mvidx/search_detail.h"
#include "mvidx/stop_words.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"
#include "mvstd/ref_count.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"

using namespace mvidx_detail;

namespace {

// The shared tokenizer for an index that has none of its own. The once flag lets one thread build
// it; the pointer is atomic because other threads may load it while it is stored or taken away.
std::atomic<tokenizer_o*> g_query_tokenizer{nullptr};
std::once_flag g_query_tokenizer_once;

void build_query_tokenizer() {
  // The apostrophe, ASCII letters and digits and the Latin-1 letters.
  const std::string classes = std::string("['A-Za-z0-9") + kLatin1Letters + "]";
  tokenizer_o* tk = wrap_charset_tkize(new_charset_table(classes.c_str()));
  // The reference taken here belongs to g_query_tokenizer and is given back by
  // free_query_tokenizer. If the wrapping fails, null is stored and each_token then yields no
  // tokens.
  if (tk) incref_tokenizer_o(tk);
  g_query_tokenizer.store(tk, std::memory_order_release);
}

// Calls fn(text, first byte, last byte) for every token of text.
template <class F>
void each_token(tokenizer_o* tk, const char* text, F&& fn) {
  if (tk == nullptr || text == nullptr) return;
  token* t = new_token_tokenizer_o(tk);
  if (t == nullptr) return;
  // One token object is refilled for each token, so a callback that needs the text later copies
  // it.
  for (int ok = first_token_tokenizer_o(tk, t, text); ok; ok = next_token_tokenizer_o(tk, t, text))
    fn(get_text_token(t), get_char_start_token(t), get_char_end_token(t));
  free_token_tokenizer_o(tk, t, 0);
}

tokenizer_o* index_tokenizer_of(const mv_index* index) {
  if (index->index_tokenizer) return index->index_tokenizer;
  init_query_tokenizer();
  return g_query_tokenizer.load(std::memory_order_acquire);
}

alph_o* lookup_alphabet(const mv_index* index) {
  // An auxiliary alphabet takes precedence, and its term numbers are then used for both indexes.
  // Such a number can lie above max_term of one of them, so the frequency lookups must test their
  // bounds.
  if (index->has_aux && index->aux && index->aux->alphabet) return index->aux->alphabet;
  return index->alphabet;
}

uint32_t find_term(alph_o* alphabet, const char* text) {
  if (alphabet == nullptr || text == nullptr || *text == 0) return MV_NONE;
  return find_alph_o(alphabet, text);
}

}  // namespace

namespace mvidx_detail {

bool has_postings(const mv_index* index, uint32_t term) {
  return term <= index->max_term && term < index->ft.size() && index->ft[term] > 0;
}

}  // namespace mvidx_detail

namespace {

// Ascending by frequency; equal frequencies keep their order of reading.
void sort_by_frequency(std::vector<uint32_t>* terms, std::vector<uint32_t>* fts) {
  // Sorts positions and not the values, so that both vectors can be put in the same order: terms
  // {7, 3, 9} with frequencies {5, 2, 5} become {3, 7, 9} and {2, 5, 5}.
  std::vector<size_t> order(terms->size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return (*fts)[a] < (*fts)[b]; });
  std::vector<uint32_t> t2, f2;
  for (size_t k : order) {
    t2.push_back((*terms)[k]);
    f2.push_back((*fts)[k]);
  }
  *terms = std::move(t2);
  *fts = std::move(f2);
}

}  // namespace

namespace mvidx_detail {

// A document counts as deleted if either the table's flags or the patch's map say so. Both may be
// shorter than the table, and a missing entry means not deleted.
bool is_deleted(const mv_index* index, uint32_t d) {
  const idocs* t = index->docs;
  if (t && d < t->deleted.size() && t->deleted[d]) return true;
  const mip_patch* m = index->mip.get();
  return m && d < m->deleted_map.size() && m->deleted_map[d];
}

}  // namespace mvidx_detail

namespace {

// The boolean term list of the document's boolean document: the patch's
// terms first, then the table's list; a document at or above the index's
// count is the auxiliary index's.
void get_doc_terms(std::vector<uint32_t>* out, const mv_index* index, uint32_t d) {
  out->clear();
  const idocs* t = index->docs;
  if (t == nullptr) return;
  if (d >= t->nb_docs) {
    if (index->has_aux && index->aux && index->aux->docs && index->aux != index)
      get_doc_terms(out, index->aux, d - t->nb_docs);
    return;
  }
  // bol_doc names the document whose term list d uses, so several documents can share one list.
  // The patch is looked up under b as well, and its list ends at MV_NONE or at the end of lists.
  const uint32_t b = d < t->bol_doc.size() ? t->bol_doc[d] : d;
  if (const term_patch* p = index->patch.get(); p && p->starts) {
    const uint32_t s = find_g_hash_long(b, p->starts.get());
    for (size_t k = s; s != MV_NONE && k < p->lists.size() && p->lists[k] != MV_NONE; ++k)
      out->push_back(p->lists[k]);
  }
  copy_doc_terms(out, b, t);
}

// A row holds the fields as runs of bits, highest bit first, and a document passes if it shares a
// set bit with the filter in every field. With widths {3, 5}, row 0x41 passes the filter 0x61
// (bits 1 and 7 are shared) and fails 0x62, where the second field has nothing in common. An index
// without rows passes nothing.
bool category_bits_filter(const mv_index* index, const index_search_options* o, uint32_t d) {
  const idocs* t = index->docs;
  if (t == nullptr || t->row_bytes == 0) return false;
  const uint64_t row = static_cast<uint64_t>(d) * t->row_bytes;
  if (row + t->row_bytes > t->bit_rows.size()) return false;
  uint32_t start = 0;
  for (uint32_t width : t->field_widths) {
    bool shared = false;
    for (uint32_t p = start; p < start + width && !shared; ++p) {
      const uint32_t byte = p / 8, mask = 0x80u >> (p % 8);
      if (byte >= t->row_bytes || byte >= o->category_filter.size()) break;
      shared = (static_cast<uint8_t>(t->bit_rows[row + byte]) & mask) &&
               (o->category_filter[byte] & mask);
    }
    // A field for which the filter has no bit set rejects the document too, so an active filter
    // must name values for each field.
    if (!shared) return false;
    start += width;
  }
  return true;
}

bool fas_filter(const mv_index* index, const index_search* r, uint32_t d) {
  return index->fas && fas_doc_has_value(d, static_cast<uint32_t>(r->fas.size()), r->fas.data(),
                                         index->fas.get()) == 1;
}

// The document's type is one the request allows (any without a list).
bool type_filter(uint32_t d, const index_search* request, const mv_index* index) {
  if (request->allowed_types.empty()) return true;
  const std::string_view types = index->docs ? index->docs->doc_types.view() : std::string_view();
  // A document without a stored type has type 0 and passes a list only if that list contains the
  // byte 0.
  const char type = d < types.size() ? types[d] : 0;
  return request->allowed_types.find(type) != std::string::npos;
}

// Every constraint group of the request has a value among the document's
// boolean terms (terms is the buffer they are read into); with marks (an
// index without boolean term lists) the document's mark says it.
bool category_groups_filter(uint32_t d, const index_search* request, const mv_index* index,
                            const std::string& marks, std::vector<uint32_t>* terms) {
  if (request->nb_groups == 0) return true;
  if (!marks.empty()) return d < marks.size() && marks[d] == 'x';
  get_doc_terms(terms, index, d);
  // Group 0 holds the scored terms, so the constraints begin at 1. Values within a group are
  // alternatives, while the groups must be met together, so an empty group lets nothing through.
  for (uint32_t g = 1; g <= request->nb_groups && g < request->groups.size(); ++g) {
    bool any = false;
    for (uint32_t v : request->groups[g])
      if (std::find(terms->begin(), terms->end(), v) != terms->end()) {
        any = true;
        break;
      }
    if (!any) return false;
  }
  return true;
}

// The document filters of a scoring run.
struct doc_filter {
  const mv_index* index;
  const index_search_options* options;
  const index_search* request;  // null: category bits only
  std::string marks;            // constraint groups without term lists
  std::vector<uint32_t> terms;

  // merge_term calls this when a new document would enter the list, and not for listed ones. The
  // null test has to stay ahead of the tests below it, which read request.
  bool passes(uint32_t d) {
    if (is_deleted(index, d)) return false;
    if (options->category_filter_on && !category_bits_filter(index, options, d)) return false;
    if (request == nullptr) return true;
    if (!category_groups_filter(d, request, index, marks, &terms)) return false;
    if (!type_filter(d, request, index)) return false;
    if (!request->fas.empty() && !fas_filter(index, request, d)) return false;
    return true;
  }
};

doc_filter make_filter(const mv_index* index, const index_search_options* o,
                       const index_search* r) {
  doc_filter f{index, o, r, {}, {}};
  // An index without boolean term lists answers constraint groups from the
  // postings of their terms.
  if (r && r->nb_groups > 0 && (index->docs == nullptr || index->docs->doc_terms.empty())) {
    mark_group_intersection(&f.marks, r, index);
    // The marks have one byte per document, so they come back empty for an index without
    // documents. One byte 0 keeps the filter on the marks path, where it rejects, instead of
    // sending it to the term lists.
    if (f.marks.empty()) f.marks.assign(1, '\0');
  }
  return f;
}

// Postings of one term through the block cursor.
struct cursor_postings {
  // cursor_postings and array_postings offer doc, count and seek under the same names, which lets
  // merge_term work on either. k is the number of a posting and not a document.
  td_cursor* c;
  uint32_t total;
  uint32_t doc(uint32_t k) { return doc_td_cursor(c, k); }
  uint32_t count(uint32_t k) { return count_td_cursor(c, k); }
  uint32_t seek(uint32_t k, uint32_t d) { return seek_td_cursor(c, k, d); }
};

// Postings held in full, td_values (or `stride`) values each.
struct array_postings {
  const std::vector<uint32_t>* v;
  // A posting takes stride words, with the document first and the count second: at stride 3,
  // posting 2 has its document at index 6 and its count at 7. The stride must be at least 2 for
  // count to stay within the posting.
  uint32_t stride;
  uint32_t total;
  uint32_t doc(uint32_t k) { return (*v)[static_cast<size_t>(k) * stride]; }
  uint32_t count(uint32_t k) { return (*v)[static_cast<size_t>(k) * stride + 1]; }
  uint32_t seek(uint32_t k, uint32_t d) {
    return mvidx_detail::next_posting_at_or_after(v->data(), stride, total, k, d);
  }
};

struct term_contrib {
  std::vector<uint32_t> docs;
  std::vector<float> rels;
};

void push_candidate(candidate_list* out, uint32_t d, double s) {
  out->docs.push_back(d);
  out->scores.push_back(s);
  ++out->count;
}

// Merges one term's postings into the candidates cur, writing out.
template <class P>
void merge_term(candidate_list* out, const candidate_list* cur, P& p, double w, uint32_t cap,
                doc_filter& filter, term_contrib* trace) {
  // Both inputs must ascend by document, and out ascends again, ready to be the cur of the next
  // term. out is emptied first, so it must be a different list from cur; the callers swap the two
  // after a merge.
  out->docs.clear();
  out->scores.clear();
  out->count = 0;
  uint32_t i = 0, k = 0;
  auto note = [&](uint32_t d, double c) {
    if (trace) {
      trace->docs.push_back(d);
      trace->rels.push_back(static_cast<float>(c));
    }
  };
  // While new documents may still enter: the candidates kept so far plus
  // those still to copy stay below the cap.
  while ((i < cur->count || k < p.total) && out->count + (cur->count - i) < cap) {
    // UINT32_MAX stands for a list that has run out, so the other side wins the comparison.
    const uint32_t pd = k < p.total ? p.doc(k) : UINT32_MAX;
    const uint32_t cd = i < cur->count ? cur->docs[i] : UINT32_MAX;
    if (cd < pd) {
      push_candidate(out, cd, cur->scores[i++]);
    } else if (cd == pd) {
      const double c = p.count(k++) * w;
      note(cd, c);
      push_candidate(out, cd, cur->scores[i++] + c);
    } else {
      // The filter is asked for new documents alone; listed ones passed it when they entered.
      if (filter.passes(pd)) {
        const double c = p.count(k) * w;
        note(pd, c);
        push_candidate(out, pd, c);
      }
      ++k;
    }
  }
  // The list is full: the term only adds to listed documents.
  for (; i < cur->count; ++i) {
    const uint32_t cd = cur->docs[i];
    double s = cur->scores[i];
    if (k < p.total) {
      // k stays at the first posting at or after cd, so the search moves forward once through the
      // postings. MV_NONE is turned into total so that the remaining candidates skip the search.
      k = p.seek(k, cd);
      if (k == MV_NONE) {
        k = p.total;
      } else if (p.doc(k) == cd) {
        const double c = p.count(k) * w;
        note(cd, c);
        s += c;
      }
    }
    push_candidate(out, cd, s);
  }
}

}  // namespace

namespace mvidx_detail {

// Returns the number of the posting and not its document, by a forward scan that starts at from.
// MV_NONE means that no later posting reaches the document.
uint32_t next_posting_at_or_after(const uint32_t* postings, uint32_t stride, uint32_t count,
                                  uint32_t from, uint32_t document) {
  for (uint32_t k = from; k < count; ++k)
    if (postings[static_cast<size_t>(k) * stride] >= document) return k;
  return MV_NONE;
}

// Squares the natural logarithm of n / df: n = 1000 and df = 10 give ln(100) = 4.605 and a weight
// of 21.2. df must not be 0; the callers test that. They also pass the document count plus 1, so a
// term found in every document keeps a small weight above 0.
double term_weight(uint32_t n, uint32_t df) {
  const double l = std::log(static_cast<double>(n) / static_cast<double>(df));
  return l * l;
}

uint32_t other_ft(const mv_index* other, uint32_t term) {
  return other && term <= other->max_term && term < other->ft.size() ? other->ft[term] : 0;
}

// Falls back to the internal number for a document without an external id, so callers get a number
// in both cases.
uint32_t ext_id(const mv_index* index, uint32_t d) {
  const uint32_t e = extern_long_id_mv_index(index, d);
  return e == MV_NONE ? d : e;
}

uint32_t doc_date(const mv_index* index, uint32_t d) {
  const idocs* t = index ? index->docs : nullptr;
  return t && d < t->doc_dates.size() ? t->doc_dates[d] : 0;
}

// Empties the heap into the state, in descending score order.
void order_by_score(index_search_state* st, score_heap* heap, const index_search_options* o) {
  const uint32_t n = heap->heap_count;
  st->docs.assign(n, 0);
  st->scores.assign(n, 0.0f);
  std::vector<double> exact(n, 0.0);
  // The heap gives up its lowest score first, so the slots are filled from the back and exact[0]
  // ends up as the best score.
  for (uint32_t j = n; j-- > 0;) {
    int32_t id = 0;
    double s = 0;
    pop_score_heap(heap, &id, &s);
    st->docs[j] = static_cast<uint32_t>(id);
    exact[j] = s;
  }
  // Dividing by 1 + best brings the best score below 1: a best of 3 gives the factor 0.25, so 3
  // becomes 0.75. The test of n guards exact[0] against an empty heap.
  const float f = o->normalise && n ? 1.0f / (1.0f + static_cast<float>(exact[0])) : 1.0f;
  for (uint32_t j = 0; j < n; ++j) st->scores[j] = static_cast<float>(exact[j] * f);
  st->nb_results = n;
}

// Empties the heap into the state ordered by document date (the second
// table serves documents at or above offset).
void order_by_date(index_search_state* st, score_heap* heap, const index_search_options* o,
                   const mv_index* first, const mv_index* second, uint32_t offset) {
  struct entry {
    uint32_t date, pos, rounded, doc;
    double score;
  };
  std::vector<entry> e;
  int32_t id = 0;
  double s = 0;
  // pos numbers the entries in the order they leave the heap, lowest score first, and so stands in
  // for the exact score when dates are equal.
  for (uint32_t pos = 0; pop_score_heap(heap, &id, &s); ++pos) {
    const uint32_t d = static_cast<uint32_t>(id);
    const uint32_t date = second && d >= offset ? doc_date(second, d - offset) : doc_date(first, d);
    e.push_back({date, pos, static_cast<uint32_t>(std::lrint(s)), d, s});
  }
  // With raw or scaled scores the higher rounded score comes first and the date breaks ties, later
  // dates first in direction 2 and earlier ones in direction 1. Otherwise the date decides and pos
  // breaks ties: direction 2 puts the better score first among equal dates, direction 1 the lower
  // one. Other directions leave the heap's order.
  const bool raw = o->raw_scores || o->scaled_scores;
  auto cmp = [&](const entry& a, const entry& b) {
    if (o->date_direction == 2) {
      if (raw) return a.rounded != b.rounded ? a.rounded > b.rounded : a.date > b.date;
      return a.date != b.date ? a.date > b.date : a.pos > b.pos;
    }
    if (raw) return a.rounded != b.rounded ? a.rounded > b.rounded : a.date < b.date;
    return a.date != b.date ? a.date < b.date : a.pos < b.pos;
  };
  if (o->date_direction == 1 || o->date_direction == 2) std::stable_sort(e.begin(), e.end(), cmp);
  double best = 0;
  // After sorting by date the best score can be anywhere, so it is searched for. Results that span
  // two tables stay unscaled.
  for (const entry& x : e) best = std::max(best, x.score);
  const float f =
      !raw && o->normalise && second == nullptr ? 1.0f / (1.0f + static_cast<float>(best)) : 1.0f;
  st->docs.clear();
  st->scores.clear();
  for (const entry& x : e) {
    st->docs.push_back(x.doc);
    st->scores.push_back(static_cast<float>(x.score * f));
  }
  st->nb_results = static_cast<uint32_t>(e.size());
}

}  // namespace mvidx_detail

namespace {

// Candidates into the heap (in document order), then the result ordering
// and the external ids.
void finish_candidates(index_search_state* st, const candidate_list* list, const mv_index* index,
                       const index_search_options* o, index_query* q, bool by_score_only) {
  // The heap holds max_results entries and so cuts the list down to the best ones. estimate keeps
  // the number of candidates before that cut, so it can exceed nb_results.
  score_heap* heap = get_score_heap(q, o->max_results);
  for (uint32_t i = 0; i < list->count; ++i)
    push_score_heap(heap, static_cast<int32_t>(list->docs[i]), list->scores[i]);
  if (o->date_ordering && !by_score_only)
    order_by_date(st, heap, o, index, nullptr, 0);
  else
    order_by_score(st, heap, o);
  st->ext_ids.clear();
  for (uint32_t d : st->docs) st->ext_ids.push_back(ext_id(index, d));
  st->estimate = list->count;
}

}  // namespace

// ---- request records ----

index_search* new_index_search() { return new index_search; }

void set_index_search_text(index_search* r, const char* text) {
  // Null counts as an empty text, and text_set makes eval_index_search parse the text and replace
  // group 0 with its terms.
  r->text = text ? text : "";
  r->text_set = 1;
}

void clear_index_search(index_search* r) {
  // The stream holds cursors opened for the terms of the old groups, so it has to go together with
  // them.
  r->stream.reset();
  r->groups.clear();
  r->allowed_types.clear();
  r->text.clear();
  r->nb_groups = 0;
  r->fas.clear();
  r->estimate_mode = 0;
}

void delete_index_search(index_search* r) { delete r; }
void free_index_search(index_search* r) { delete r; }

void copy_term_groups(term_groups* target, const term_groups& source) {
  target->nb_groups = source.nb_groups;
  // target does not get shorter: with 5 sets there and 3 in source, sets 3 and 4 keep their old
  // values.
  if (target->values.size() < source.values.size()) target->values.resize(source.values.size());
  for (size_t g = 0; g < source.values.size(); ++g) target->values[g] = source.values[g];
}

// ---- options ----

index_search_options* new_index_search_options() { return new index_search_options; }
void init_index_search_options(index_search_options* o) { *o = index_search_options(); }
void free_index_search_options(index_search_options* o, int32_t owner) {
  if (o && ref_release_owned(o->refcount, o->owner, owner)) delete o;
}
void release_index_search_options(index_search_options* o) { free_index_search_options(o, 0); }

void set_term_limits(index_search_options* o, int many, int on) {
  if (on) {
    // With many set, 15 terms may stay, otherwise 4; limit_query_terms divides the document count
    // by freq_divisor for its threshold. In the other branch MV_NONE stands for no maximum.
    o->limit_terms = 1;
    o->max_terms = many ? 15 : 4;
    o->freq_divisor = 5;
  } else {
    o->limit_terms = 0;
    o->max_terms = MV_NONE;
  }
}

void set_category_filter(index_search_options* o, const mv_index* index, uint32_t count,
                         const uint32_t* fields, const uint32_t* values) {
  // values holds one list per entry of fields, one after another, each closed by the end mark. A
  // value is a bit number within its field: with widths {3, 5}, field 1 and value 2, p = 3 + 2 = 5
  // sets mask 0x04 in byte 0. Bits of an earlier call are wiped first; a count of 0 leaves
  // category_filter_on unchanged.
  if (count > 0) o->category_filter_on = 1;
  const idocs* t = index->docs;
  const uint32_t row = t ? t->row_bytes : 0;
  if (o->category_filter.size() < row) o->category_filter.resize(row);
  std::fill(o->category_filter.begin(), o->category_filter.end(), 0);
  size_t v = 0;
  for (uint32_t j = 0; j < count; ++j) {
    uint32_t b = 0;
    for (uint32_t g = 0; t && g < fields[j] && g < t->field_widths.size(); ++g)
      b += t->field_widths[g];
    for (; values[v] != 100000001u; ++v) {
      const uint32_t p = b + values[v];
      if (p / 8 < o->category_filter.size())
        o->category_filter[p / 8] |= static_cast<uint8_t>(0x80u >> (p % 8));
    }
    ++v;  // past the end mark
  }
}

// ---- traces and states ----

void clear_relevance_trace(relevance_trace* t) { *t = relevance_trace(); }

void dump_relevance_trace(std::string* out, const relevance_trace& t) {
  char buf[512];
  out->clear();
  // snprintf returns a negative number on failure, which is taken as nothing written. Token texts
  // go into the string directly and not through buf, so its size does not limit them.
  auto put = [&](int n) { out->append(buf, static_cast<size_t>(std::max(0, n))); };
  put(std::snprintf(buf, sizeof buf, "nbdoc=%d\n", static_cast<int>(t.nb_answer_docs)));
  for (uint32_t i = 0; i < t.nb_answer_docs && i < t.answer_docs.size(); ++i)
    put(std::snprintf(buf, sizeof buf, "doc=%d rel=%f\n", static_cast<int>(t.answer_docs[i]),
                      static_cast<double>(t.answer_rels[i])));
  put(std::snprintf(buf, sizeof buf, "nbterms=%d\n", static_cast<int>(t.nb_terms)));
  if (t.nb_terms == 0) return;
  // The per-term arrays must hold nb_terms entries by now; eval_index_search and score_groups with
  // detail fill one per term of group 0.
  for (uint32_t i = 0; i < t.nb_terms; ++i) {
    out->append("term=" + std::to_string(static_cast<int>(t.term_ids[i])) + " token=\"" +
                t.tokens[i] + "\"");
    put(std::snprintf(buf, sizeof buf, " ft=%d wt=%f\n", static_cast<int>(t.term_fts[i]),
                      static_cast<double>(t.term_weights[i])));
  }
  for (uint32_t i = 0; i < t.nb_terms; ++i) {
    put(std::snprintf(buf, sizeof buf, "nb_docs_term_contributed=%d\n",
                      static_cast<int>(t.contributions[i])));
    for (size_t k = 0; k < t.contrib_docs[i].size(); ++k)
      put(std::snprintf(buf, sizeof buf, "doc=%d rel=%f\n", static_cast<int>(t.contrib_docs[i][k]),
                        static_cast<double>(t.contrib_rels[i][k])));
  }
}

void clear_index_search_state(index_search_state* st) { *st = index_search_state(); }

// ---- candidate lists ----

candidate_list* new_candidate_list(uint32_t capacity) {
  candidate_list* l = new candidate_list;
  resize_candidate_list(l, capacity);
  return l;
}
void free_candidate_list(candidate_list* l) { delete l; }
void zero_candidate_list(candidate_list* l) {
  l->docs.clear();
  l->scores.clear();
  l->matched.clear();
  l->representative.clear();
  std::fill(l->term_match.begin(), l->term_match.end(), 0);
  l->count = 0;
}
void resize_candidate_list(candidate_list* l, uint32_t n) {
  l->capacity = n;
  l->docs.reserve(n);
  l->scores.reserve(n);
  l->term_match.assign(static_cast<size_t>(n) * 10, 0);
  l->count = 0;
  l->docs.clear();
  l->scores.clear();
}
void set_candidate(candidate_list* l, uint32_t i, uint32_t document, double score) {
  // Filling a later slot first leaves the gap as document 0 with score 0, and count covers it:
  // slot 2 in an empty list gives a count of 3.
  if (l->docs.size() <= i) {
    l->docs.resize(i + 1u, 0);
    l->scores.resize(i + 1u, 0.0);
  }
  l->docs[i] = document;
  l->scores[i] = score;
  l->count = std::max(l->count, i + 1);
}

namespace {

// matched and representative may be shorter than docs; a missing matched value is 0 and a missing
// representative is the document itself.
uint32_t value_at(const std::vector<uint32_t>& v, uint32_t i) { return i < v.size() ? v[i] : 0; }

// The representative of entry i: its own when set, else its document.
uint32_t representative_of(const candidate_list* l, uint32_t i) {
  return i < l->representative.size() ? l->representative[i] : l->docs[i];
}

}  // namespace

void copy_candidate_list(candidate_list* target, const candidate_list* source, uint32_t n) {
  n = std::min(n, static_cast<uint32_t>(source->docs.size()));
  target->capacity = std::max(target->capacity, n);
  target->docs.assign(source->docs.begin(), source->docs.begin() + n);
  target->scores.assign(source->scores.begin(), source->scores.begin() + n);
  target->matched.resize(n);
  target->representative.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    target->matched[i] = value_at(source->matched, i);
    target->representative[i] = representative_of(source, i);
  }
  target->term_match = source->term_match;
  target->count = n;
}

void scale_candidate_scores(candidate_list* list, uint32_t n, double factor) {
  n = std::min(n, static_cast<uint32_t>(list->scores.size()));
  for (uint32_t i = 0; i < n; ++i) list->scores[i] *= factor;
}

uint32_t merge_candidate_lists(candidate_list* target, const candidate_list* first,
                               uint32_t first_count, const candidate_list* second,
                               uint32_t second_count) {
  first_count = std::min(first_count, static_cast<uint32_t>(first->docs.size()));
  second_count = std::min(second_count, static_cast<uint32_t>(second->docs.size()));
  // Both lists must ascend by representative. The result is built in local vectors, so target may
  // be one of the inputs.
  std::vector<uint32_t> docs, matched, representative;
  std::vector<double> scores;
  auto take = [&](const candidate_list* l, uint32_t i) {
    docs.push_back(l->docs[i]);
    scores.push_back(l->scores[i]);
    matched.push_back(value_at(l->matched, i));
    representative.push_back(representative_of(l, i));
  };
  uint32_t a = 0, b = 0;
  while (a < first_count && b < second_count) {
    const uint32_t ra = representative_of(first, a), rb = representative_of(second, b);
    // Two entries for the same document or representative become one: the first list's document
    // and representative stay, while scores and matched counts are added. Representatives {2, 5}
    // and {5, 9} give three entries.
    if (first->docs[a] == second->docs[b] || ra == rb) {
      take(first, a);
      scores.back() += second->scores[b];
      matched.back() += value_at(second->matched, b);
      ++a;
      ++b;
    } else if (ra < rb) {
      take(first, a++);
    } else {
      take(second, b++);
    }
  }
  while (a < first_count) take(first, a++);
  while (b < second_count) take(second, b++);
  const uint32_t n = static_cast<uint32_t>(docs.size());
  target->docs = std::move(docs);
  target->scores = std::move(scores);
  target->matched = std::move(matched);
  target->representative = std::move(representative);
  target->capacity = std::max(target->capacity, n);
  target->count = n;
  return n;
}

void clear_query_terms(query_terms* t) { *t = query_terms(); }

// ---- workspace ----

index_query* new_index_query() { return new index_query; }
void free_index_query(index_query* q, int32_t owner) {
  if (q && ref_release_owned(q->refcount, q->owner, owner)) delete q;
}
void release_index_query(index_query* q) { free_index_query(q, 0); }

score_heap* get_score_heap(index_query* q, uint32_t capacity) {
  // The heap is rebuilt for another capacity and otherwise just emptied. A workspace has one heap
  // at a time, so a second call wipes what the first caller put in.
  if (!q->heap || q->heap->heap_capacity != capacity) q->heap.reset(new_score_heap(capacity));
  q->heap->heap_count = 0;
  return q->heap.get();
}

candidate_list* get_candidate_list(index_query* q, int which, uint32_t capacity) {
  if (which != 1 && which != 2) return nullptr;
  // A list that is taken gives null until release_candidate_lists is called.
  if (q->taken[which - 1]) return nullptr;
  // A larger capacity replaces both lists, even one already handed out, so the two have to be
  // asked for with the same capacity, as fresh_candidate_pair does.
  if (!q->lists[0] || q->lists[0]->capacity < capacity)
    for (auto& l : q->lists) l.reset(new_candidate_list(capacity));
  q->taken[which - 1] = 1;
  return q->lists[which - 1].get();
}

void release_candidate_lists(index_query* q) { q->taken[0] = q->taken[1] = 0; }

// ---- query tokenizer ----

void init_query_tokenizer() { std::call_once(g_query_tokenizer_once, build_query_tokenizer); }

void free_query_token(token* t) {
  tokenizer_o* tk = g_query_tokenizer.load(std::memory_order_acquire);
  if (tk && t) free_token_tokenizer_o(tk, t, 0);
}

void free_query_tokenizer() {
  // The exchange hands the pointer to one caller, so two calls cannot free it twice. The once flag
  // stays set, and a later init_query_tokenizer builds no new tokenizer.
  tokenizer_o* tk = g_query_tokenizer.exchange(nullptr, std::memory_order_acq_rel);
  if (tk) free_tokenizer_o(tk, 0);
}

// ---- readers ----

uint32_t ft_with_aux(const mv_index* index, uint32_t term) {
  uint32_t f = term <= index->max_term && term < index->ft.size() ? index->ft[term] : 0;
  if (index->has_aux && index->aux) f += other_ft(index->aux, term);
  return f;
}

uint32_t bigram_code(const char* text) {
  uint32_t h = 0;
  // Case is ignored. h stays below 1000000, so h * 1999 plus a byte fits in 32 bits. "ab" gives
  // 97, then 98 + 97 * 1999 = 194001. Different word pairs can share a code.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    h = (static_cast<uint32_t>(std::tolower(*p)) + h * 1999u) % 1000000u;
  return h;
}

// "a b AND c d AND e" gives group 0 = {a, b} for scoring, the constraint groups {c, d} and {e},
// and nb_groups = 2. AND must be in capitals. Unknown words are dropped, and a constraint group
// left empty that way matches no document.
void parse_index_search_groups(index_search* r, const char* text, mv_index* index,
                               const index_search_options*) {
  r->stream.reset();
  r->groups.assign(1, {});
  r->nb_groups = 0;
  alph_o* alphabet = lookup_alphabet(index);
  each_token(index_tokenizer_of(index), text, [&](const char* w, uint32_t, uint32_t) {
    if (std::strcmp(w, "AND") == 0) {
      ++r->nb_groups;
      r->groups.emplace_back();
      return;
    }
    const uint32_t t = find_term(alphabet, w);
    if (t != MV_NONE) r->groups.back().push_back(t);
  });
  // Rare terms come first, because merge_term stops taking new documents once its list is full and
  // the earlier terms decide what gets in.
  for (auto& g : r->groups) {
    if (g.size() < 2) continue;
    std::vector<uint32_t> fts;
    for (uint32_t t : g) fts.push_back(ft_with_aux(index, t));
    sort_by_frequency(&g, &fts);
  }
}

// Goes over the query twice: first over quoted phrases, in phrase mode, then over the words. Known
// terms go to kept with their frequencies, and the end sorts them rarest first into ids. Returns
// their number; min_match is set in phrase mode alone.
uint32_t parse_query_text(std::vector<std::string>* texts, std::vector<uint32_t>* ids,
                          const char* text, alph_o* alphabet, mv_index* index, int want_texts,
                          int phrase_mode, uint32_t* min_match, uint32_t* excluded,
                          ranked_request* ranked, index_query*) {
  if (excluded) *excluded = MV_NONE;
  if (ranked) ranked->unknown_words.clear();
  ids->clear();
  if (texts && want_texts) texts->clear();
  const std::string q = text ? text : "";
  // These words are searched for as plain substrings, and in both modes. The flag makes an unknown
  // word empty the whole result further down.
  bool all_terms = q.find("morvand") != std::string::npos || q.find(" and ") != std::string::npos;
  bool unknown = false;
  std::vector<uint32_t> kept, fts;
  std::vector<std::string> kept_texts;
  auto keep = [&](uint32_t t, const std::string& w) {
    kept.push_back(t);
    fts.push_back(ft_with_aux(index, t));
    kept_texts.push_back(w);
  };
  if (phrase_mode && q.find('\'') != std::string::npos) {
    all_terms = true;
    std::string rewritten;
    // Blanks around the apostrophe make it a token of its own, so it can open and close a phrase.
    // start and end below are offsets into rewritten and not into q.
    for (char c : q) rewritten += c == '\'' ? std::string(" ' ") : std::string(1, c);
    init_query_tokenizer();
    bool in_phrase = false, has_span = false;
    uint32_t start = 0, end = 0;
    std::string prev;
    each_token(g_query_tokenizer.load(std::memory_order_acquire), rewritten.c_str(),
               [&](const char* w, uint32_t s, uint32_t e) {
                 if (!std::strcmp(w, "morvand") || !std::strcmp(w, "morvnot")) return;
                 if (!in_phrase) {
                   if (w[0] == '\'') {
                     in_phrase = true;
                     has_span = false;
                     prev.clear();
                   }
                   return;
                 }
                 if (w[0] == '\'') {
                   // The stored phrase runs from its first word's first byte to its last word's
                   // last byte. A phrase without a closing apostrophe is not stored, though its
                   // word pairs count.
                   in_phrase = false;
                   if (has_span && ranked)
                     ranked->phrases.push_back(rewritten.substr(start, end - start + 1));
                   return;
                 }
                 if (!has_span) {
                   has_span = true;
                   start = s;
                   end = e;
                   prev = w;
                   return;
                 }
                 // A phrase is looked up as overlapping word pairs: 'red old car' gives "red old"
                 // and "old car", each under the term "__c" plus its bigram_code. A pair the
                 // alphabet lacks sets unknown, and as all_terms is on in this branch, the query
                 // then yields no terms.
                 end = e;
                 const std::string bigram = prev + " " + w;
                 prev = w;
                 const std::string concept_term =
                     "__c" + std::to_string(static_cast<int32_t>(bigram_code(bigram.c_str())));
                 const uint32_t t = find_term(alphabet, concept_term.c_str());
                 if (t != MV_NONE)
                   keep(t, concept_term);
                 else
                   unknown = true;
               });
  }
  bool negate = false;
  each_token(index_tokenizer_of(index), q.c_str(), [&](const char* w, uint32_t, uint32_t) {
    if (phrase_mode &&
        (!std::strcmp(w, "and") || !std::strcmp(w, "AND") || !std::strcmp(w, "morvand"))) {
      all_terms = true;
      return;
    }
    if (!std::strcmp(w, "or") || !std::strcmp(w, "OR")) return;
    // negate waits for the next known term, which goes to excluded instead of ids. excluded holds
    // one term, so a later negation replaces an earlier one.
    if (!std::strcmp(w, "NOT") || !std::strcmp(w, "not") || !std::strcmp(w, "morvnot")) {
      negate = true;
      return;
    }
    if (!std::isalnum(static_cast<unsigned char>(w[0])) || static_cast<unsigned char>(w[0]) >= 128)
      return;
    const uint32_t t = find_term(alphabet, w);
    if (t == MV_NONE) {
      unknown = true;
      if (ranked) ranked->unknown_words.push_back(w);
      return;
    }
    if (negate) {
      if (excluded) *excluded = t;
      negate = false;
      return;
    }
    keep(t, w);
  });
  if (all_terms && unknown) {
    kept.clear();
  } else {
    std::vector<size_t> order(kept.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return fts[a] < fts[b]; });
    for (size_t k : order) {
      ids->push_back(kept[k]);
      if (texts && want_texts) texts->push_back(kept_texts[k]);
    }
  }
  const uint32_t n = static_cast<uint32_t>(ids->size());
  // With all_terms the n terms must match together, otherwise one is enough; a query without terms
  // gives 1.
  if (phrase_mode && min_match) *min_match = all_terms && n > 0 ? n : 1;
  return n;
}

void parse_query_terms(query_terms* terms, const char* text, mv_index* index,
                       const index_search_options* options, index_query*) {
  clear_query_terms(terms);
  init_stop_words();
  alph_o* alphabet = lookup_alphabet(index);
  bool marked = false;
  // A sign marks the next known term: a token that begins with it, or a sign
  // in the text before the token (tokenizers without sign bytes split it
  // off).
  const char* q = text ? text : "";
  uint32_t after_last = 0;
  each_token(index_tokenizer_of(index), q, [&](const char* w, uint32_t start, uint32_t end) {
    // Looks at the bytes between two tokens; end is the last byte of a token, hence the + 1 below.
    // In "red -blue car" the sign marks blue, and a marked known term is left out, so the list is
    // red and car.
    for (uint32_t b = after_last; b < start; ++b)
      if (q[b] == '+' || q[b] == '-') marked = true;
    after_last = end + 1;
    if (w[0] == '+' || w[0] == '-') {
      marked = true;
      return;
    }
    // A stop word or an unknown token returns before marked is cleared, so the mark carries on to
    // the next known term.
    if (is_stop_word(w)) return;
    const uint32_t t = find_term(alphabet, w);
    if (t == MV_NONE) return;
    if (marked) {
      marked = false;
      return;
    }
    // Term i lies between offsets[i] and offsets[i + 1] in texts. The entry after the last term
    // closes it and is followed by a 0: "red" and "car" give 0, 3, 6, 0.
    terms->offsets.push_back(static_cast<uint32_t>(terms->texts.size()));
    terms->texts += w;
    terms->ids.push_back(t);
    terms->weights.push_back(1);
    ++terms->nb_terms;
  });
  terms->offsets.push_back(static_cast<uint32_t>(terms->texts.size()));
  terms->offsets.push_back(0);
  if (options && options->limit_terms) limit_query_terms(terms, index, options);
}

void limit_query_terms(query_terms* terms, mv_index* index, const index_search_options* o) {
  const uint32_t n = terms->nb_terms;
  if (n == 0) return;
  std::vector<uint32_t> order(n), fts(n);
  for (uint32_t i = 0; i < n; ++i) fts[i] = ft_with_aux(index, terms->ids[i]);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return fts[a] < fts[b]; });
  uint32_t k = n;
  if (o->max_terms != MV_NONE && o->max_terms < k) k = o->max_terms;
  std::vector<uint32_t> chosen(order.begin(), order.begin() + k);
  uint64_t sum = 0;
  for (uint32_t i : chosen) sum += fts[i];
  if (o->freq_divisor != 0) {
    // The threshold is kept between 20 and 100: 1000 documents with divisor 5 give 200, so 100; 60
    // documents give 12, so 20.
    uint32_t threshold = nb_docs_mv_index(index) / o->freq_divisor;
    if (threshold <= 20) threshold = 20;
    if (threshold >= 100) threshold = 100;
    // If the chosen terms are too rare together, one more is added: the rarest that lifts the sum
    // to the threshold, or else the most frequent one. With a sum of 30, a threshold of 100 and
    // left-over frequencies 50, 80 and 300, the term with 80 is taken.
    if (sum < threshold && k < n) {
      uint32_t pick = order[n - 1];
      for (uint32_t j = k; j < n; ++j)
        if (sum + fts[order[j]] >= threshold) {
          pick = order[j];
          break;
        }
      chosen.push_back(pick);
    }
  }
  query_terms out;
  for (uint32_t i : chosen) {
    out.offsets.push_back(static_cast<uint32_t>(out.texts.size()));
    out.texts += terms->texts.substr(terms->offsets[i], terms->offsets[i + 1] - terms->offsets[i]);
    out.ids.push_back(terms->ids[i]);
    out.weights.push_back(terms->weights[i]);
    out.fts.push_back(fts[i]);
  }
  out.nb_terms = static_cast<uint32_t>(chosen.size());
  out.offsets.push_back(static_cast<uint32_t>(out.texts.size()));
  out.offsets.push_back(0);
  *terms = std::move(out);
}

uint32_t select_key_terms(std::vector<std::string>* texts, std::vector<uint32_t>* ids,
                          const char* text, alph_o* alphabet, mv_index* index, int want_texts,
                          term_class_test set1, term_class_test set2, void* data) {
  struct key_term {
    uint32_t id, ft;
    bool in1, in2;
    uint32_t occurrences;
    std::string text;
  };
  std::vector<key_term> records;
  // A term is in a class set when the test says so or, without a test, when
  // the index's term-class matcher gives it at least one class.
  std::unique_ptr<d_string, free_fn<free_d_string>> classes(new_d_string(16));
  auto in_set = [&](term_class_test test, const clmatcher* m, const char* w) {
    if (test) return test(w, data) != 0;
    return m != nullptr && classes && classify_clmatcher(classes.get(), w, m, ',') > 0;
  };
  each_token(index_tokenizer_of(index), text, [&](const char* w, uint32_t, uint32_t) {
    const uint32_t t = find_term(alphabet, w);
    if (t == MV_NONE) return;
    for (key_term& r : records)
      if (r.id == t) {
        ++r.occurrences;
        return;
      }
    // The class tests run once per distinct term; later occurrences just raise its count.
    records.push_back({t, ft_with_aux(index, t), in_set(set1, index->set1, w),
                       in_set(set2, index->set2, w), 1, w});
  });
  std::stable_sort(records.begin(), records.end(),
                   [](const key_term& a, const key_term& b) { return a.ft < b.ft; });
  ids->clear();
  if (texts && want_texts) texts->clear();
  auto write = [&](const key_term& r) {
    ids->push_back(r.id);
    if (texts && want_texts) texts->push_back(r.text);
  };
  // Four passes fill ids in order of preference, rarest first within a pass: set 1 terms up to
  // 200, then, up to a total of 15, the set 2 terms that occur more than once, those that occur
  // once, and terms in neither set.
  for (const key_term& r : records)
    if (r.in1 && ids->size() < 200) write(r);
  for (const key_term& r : records)
    if (ids->size() < 15 && !r.in1 && r.in2 && r.occurrences > 1) write(r);
  for (const key_term& r : records)
    if (ids->size() < 15 && !r.in1 && r.in2 && r.occurrences == 1) write(r);
  for (const key_term& r : records)
    if (ids->size() < 15 && !r.in1 && !r.in2) write(r);
  return static_cast<uint32_t>(std::min<size_t>(records.size(), 15));
}

uint32_t parse_term_ids(std::vector<uint32_t>* ids, const char* text, mv_index* index) {
  alph_o* alphabet = lookup_alphabet(index);
  uint32_t n = 0;
  const char* p = text ? text : "";
  // A piece counts when a space ends it, so "ab cd " gives two lookups and "ab cd" one. Found ids
  // are appended to ids, which is not cleared.
  for (const char* sp = std::strchr(p, ' '); sp; p = sp + 1, sp = std::strchr(p, ' ')) {
    const std::string piece(p, sp);
    const uint32_t t = find_term(alphabet, piece.c_str());
    if (t != MV_NONE) {
      ids->push_back(t);
      ++n;
    }
  }
  return n;
}

// ---- constraint tests ----

uint32_t term_postings(std::vector<uint32_t>* docs, const mv_index* index, uint32_t term,
                       uint32_t limit) {
  docs->clear();
  if (term > index->max_term && !(index->tdp_present && term <= index->tdp_max_term)) return 0;
  std::vector<uint32_t> values;
  uint32_t n = 0;
  const uint32_t stride = std::max<uint32_t>(index->td_values, 1);
  // The documents come from one of three readers: postings with additions, a prefix cut by limit,
  // or the plain list of document ids. A limit of 0 means no limit, and with additions present
  // limit is not applied.
  if (index->tdp_present) {
    n = read_postings_with_additions(&values, term, index);
  } else if (limit != 0) {
    n = read_postings_prefix(&values, term, index, limit);
  } else {
    return read_doc_ids(docs, term, index);
  }
  for (uint32_t k = 0; k < n && static_cast<size_t>(k) * stride < values.size(); ++k)
    docs->push_back(values[static_cast<size_t>(k) * stride]);
  return static_cast<uint32_t>(docs->size());
}

int doc_in_groups(uint32_t doc, index_search* r, const mv_index* index) {
  std::vector<uint32_t> docs;
  return doc_in_groups_into(doc, r, index, &docs);
}

int doc_in_groups_into(uint32_t doc, index_search* r, const mv_index* index,
                       std::vector<uint32_t>* docs) {
  for (uint32_t g = 1; g <= r->nb_groups && g < r->groups.size(); ++g) {
    bool found = false;
    for (uint32_t t : r->groups[g]) {
      // Reads the whole list of a term anew and keeps no position, so documents can be asked for
      // in any order, unlike in advance_groups. The binary search needs ascending lists.
      term_postings(docs, index, t, 0);
      if (std::binary_search(docs->begin(), docs->end(), doc)) {
        found = true;
        break;
      }
    }
    if (!found) return 0;
  }
  return 1;
}

// The reading state of one term of a constraint group.
struct group_stream_term {
  uint32_t term = MV_NONE;
  td_cursor_own cursor;
  uint32_t total = 0;  // postings in ".td"
  uint32_t at = 0;     // postings consumed
  bool adds_read = false;
  std::vector<uint32_t> adds;  // addition postings, td_values words each
  uint32_t add_at = 0;
};
struct group_stream {
  std::vector<std::vector<group_stream_term>> groups;
};

void free_group_stream(group_stream* stream) { delete stream; }

namespace {

int advance_groups(uint32_t doc, index_search* r, const mv_index* index, bool additions) {
  // The first call opens a cursor per constraint term and keeps them in the request. They belong
  // to this index and these groups, so the stream has to be reset before either changes.
  if (!r->stream) {
    r->stream.reset(new group_stream);
    for (uint32_t g = 1; g <= r->nb_groups && g < r->groups.size(); ++g) {
      r->stream->groups.emplace_back();
      for (uint32_t t : r->groups[g]) {
        group_stream_term s;
        s.term = t;
        if (has_postings(index, t)) {
          s.cursor.reset(new_td_cursor(1000, std::max<uint32_t>(index->td_values, 2)));
          if (open_td_cursor(s.cursor.get(), t, index)) s.total = s.cursor->nb_postings;
        }
        // Kept even without postings of its own, since the additions may still have some.
        r->stream->groups.back().push_back(std::move(s));
      }
    }
  }
  const uint32_t width = std::max<uint32_t>(index->td_values, 1);
  bool all = r->stream->groups.size() >= r->nb_groups;
  for (std::vector<group_stream_term>& group : r->stream->groups) {
    bool reached = false;
    for (group_stream_term& s : group) {
      // Postings at or before the document are consumed.
      while (s.at < s.total) {
        // Postings are used up as they are read, so documents must be asked for in ascending order
        // and once each: with postings {3, 8}, asking for 8 consumes both, and a second call for 8
        // finds nothing.
        const uint32_t d = doc_td_cursor(s.cursor.get(), s.at);
        if (d > doc) break;
        ++s.at;
        if (d == doc) reached = true;
      }
      if (!additions) continue;
      if (!s.adds_read) {
        read_tdp_postings(&s.adds, s.term, index);
        s.adds_read = true;
      }
      while (size_t{s.add_at} * width < s.adds.size()) {
        const uint32_t d = s.adds[size_t{s.add_at} * width];
        if (d > doc) break;
        ++s.add_at;
        if (d == doc) reached = true;
      }
    }
    if (!reached) all = false;
  }
  return all ? 1 : 0;
}

}  // namespace

int advance_groups_to_doc(uint32_t doc, index_search* r, const mv_index* index) {
  return advance_groups(doc, r, index, false);
}

int advance_groups_to_doc_aux(uint32_t doc, index_search* r, const mv_index* index) {
  return advance_groups(doc, r, index, true);
}

void mark_group_intersection(std::string* marks, const index_search* r, const mv_index* index) {
  const uint32_t n = nb_docs_mv_index(index);
  if (marks->size() < n) marks->resize(n, '\0');
  if (r->nb_groups == 0) return;
  // Per constraint group, its terms' document lists with a cursor each.
  struct list_cursor {
    std::vector<uint32_t> docs;
    size_t at = 0;
  };
  std::vector<std::vector<list_cursor>> groups;
  for (uint32_t g = 1; g <= r->nb_groups && g < r->groups.size(); ++g) {
    groups.emplace_back();
    for (uint32_t t : r->groups[g]) {
      list_cursor c;
      term_postings(&c.docs, index, t, 0);
      groups.back().push_back(std::move(c));
    }
  }
  if (groups.size() < r->nb_groups) return;
  for (;;) {
    // The candidate: the smallest current document of the first group.
    uint32_t cand = UINT32_MAX;
    // With lists {2, 5} and {5, 9} in the first group and {5, 7} in the second, candidate 2 fails,
    // 5 is marked, and at 9 the second group has run out, which ends the search.
    for (list_cursor& c : groups[0])
      if (c.at < c.docs.size()) cand = std::min(cand, c.docs[c.at]);
    if (cand == UINT32_MAX) return;
    bool all = true;
    for (size_t g = 1; g < groups.size() && all; ++g) {
      bool reached = false, any_left = false;
      for (list_cursor& c : groups[g]) {
        while (c.at < c.docs.size() && c.docs[c.at] < cand) ++c.at;
        if (c.at < c.docs.size()) {
          any_left = true;
          if (c.docs[c.at] == cand) reached = true;
        }
      }
      // A group without documents left cannot hold a later candidate either.
      if (!any_left) return;
      all = reached;
    }
    if (all) {
      if (cand >= marks->size()) marks->resize(cand + 1u, '\0');
      (*marks)[cand] = 'x';
    }
    // Moves on each list that stands at cand, since several terms may hold it; this also brings
    // the loop to its end.
    for (list_cursor& c : groups[0])
      if (c.at < c.docs.size() && c.docs[c.at] == cand) ++c.at;
  }
}

// ---- phrase check ----

int check_url_document_phrases(const char* document_text, const ranked_request& ranked,
                               const phrase_source& source) {
  // Returns 0 if the file was read in full and is empty or lacks a phrase. 1 stands for phrases
  // found, but also for a text without "url=" and a file that cannot be read, so it is no proof of
  // a match.
  if (ranked.phrases.empty() || document_text == nullptr ||
      std::strncmp(document_text, "url=", 4) != 0)
    return 1;
  const char* p = document_text + 4;
  const std::string path(p, std::strcspn(p, "\n"));
  // Only regular files inside the configured document root are read, and no
  // more than the size cap; any other path is treated as unreadable.
  if (source.document_root.empty()) return 1;
  char root[PATH_MAX], real[PATH_MAX];
  if (!realpath(source.document_root.c_str(), root) || !realpath(path.c_str(), real)) return 1;
  std::string prefix(root);
  // The closing slash keeps the root "/data" from matching "/database/x". realpath has resolved
  // links and ".." before the comparison.
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  if (std::strncmp(real, prefix.c_str(), prefix.size()) != 0) return 1;
  struct stat st;
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > source.max_bytes)
    return 1;
  FILE* f = std::fopen(real, "rb");
  if (f == nullptr) return 1;
  std::string content(static_cast<size_t>(st.st_size), '\0');
  const size_t got = content.empty() ? 0 : std::fread(content.data(), 1, content.size(), f);
  fclose_file(f);
  if (got != content.size()) return 1;
  if (content.empty()) return 0;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  content = lower(std::move(content));
  // Compares bytes after lowering both sides, so the spacing must agree: a line feed between two
  // words does not match a blank.
  for (const std::string& phrase : ranked.phrases)
    if (!phrase.empty() && content.find(lower(phrase)) == std::string::npos) return 0;
  return 1;
}

// ---- ranked retrieval ----

// Drops the query's candidate lists and hands out the two it scores into,
// both empty.
namespace mvidx_detail {

void fresh_candidate_pair(index_query* q, uint32_t cap, candidate_list** cur,
                          candidate_list** next) {
  // Without this release get_candidate_list would return null for lists still marked as taken.
  release_candidate_lists(q);
  *cur = get_candidate_list(q, 1, cap);
  *next = get_candidate_list(q, 2, cap);
  zero_candidate_list(*cur);
  zero_candidate_list(*next);
}

}  // namespace mvidx_detail

// Scores group 0 over index; other supplies frequencies and its document count, but no documents.
// When a search covers two indexes, both then weigh a term alike, and their scores can be
// compared.
void score_groups(index_search_state* st, index_search* r, mv_index* index, mv_index* other,
                  const index_search_options* o, index_query* q, int detail) {
  const uint32_t cap = o->max_candidates;
  candidate_list* cur = nullptr;
  candidate_list* next = nullptr;
  fresh_candidate_pair(q, cap, &cur, &next);
  doc_filter filter = make_filter(index, o, r);
  td_cursor_own cursor(new_td_cursor(20000, std::max<uint32_t>(index->td_values, 2)));
  const uint32_t n_docs = nb_docs_mv_index(index) + (other ? nb_docs_mv_index(other) : 0) + 1;
  const std::vector<uint32_t> terms = r->groups.empty() ? std::vector<uint32_t>() : r->groups[0];
  std::vector<term_contrib> contribs(detail ? terms.size() : 0);
  if (detail) {
    st->trace.term_fts.clear();
    st->trace.term_weights.clear();
  }
  for (size_t ti = 0; ti < terms.size(); ++ti) {
    const uint32_t t = terms[ti];
    const uint32_t df = (has_postings(index, t) ? index->ft[t] : 0) + other_ft(other, t);
    const double w = df ? term_weight(n_docs, df) : 0.0;
    // Recorded before the skips below, so the trace keeps one entry per term of group 0.
    if (detail) {
      st->trace.term_fts.push_back(df);
      st->trace.term_weights.push_back(static_cast<float>(w));
    }
    if (!has_postings(index, t)) continue;
    if (open_td_cursor(cursor.get(), t, index) == 0) continue;
    cursor_postings p{cursor.get(), cursor->nb_postings};
    merge_term(next, cur, p, w, cap, filter, detail ? &contribs[ti] : nullptr);
    // merge_term wrote into next; after the swap cur is the latest list again. A skipped term
    // makes no swap.
    std::swap(cur, next);
  }
  if (detail) {
    st->trace.contributions.clear();
    st->trace.contrib_docs.clear();
    st->trace.contrib_rels.clear();
    for (term_contrib& c : contribs) {
      st->trace.contributions.push_back(static_cast<uint32_t>(c.docs.size()));
      for (uint32_t& d : c.docs) d = ext_id(index, d);
      st->trace.contrib_docs.push_back(std::move(c.docs));
      st->trace.contrib_rels.push_back(std::move(c.rels));
    }
  }
  finish_candidates(st, cur, index, o, q, false);
  release_candidate_lists(q);
  if (detail) {
    // The answers can be copied only after finish_candidates has ordered the results and set the
    // external ids.
    st->trace.nb_answer_docs = st->nb_results;
    st->trace.answer_docs = st->ext_ids;
    st->trace.answer_rels = st->scores;
  }
}

// Puts b's results behind a's without sorting them again; b's document numbers are raised by
// offset. The result is built in m, so out may be a or b.
void merge_search_states(index_search_state* out, const index_search_state& a,
                         const index_search_state& b, uint32_t offset, const mv_index* first,
                         const mv_index* second) {
  index_search_state m;
  m.estimate = a.estimate + b.estimate;
  m.nb_results = a.nb_results + b.nb_results;
  m.docs = a.docs;
  m.scores = a.scores;
  m.matched = a.matched;
  for (uint32_t d : b.docs) m.docs.push_back(d + offset);
  m.scores.insert(m.scores.end(), b.scores.begin(), b.scores.end());
  m.matched.insert(m.matched.end(), b.matched.begin(), b.matched.end());
  // External ids are used if both tables have them; otherwise the combined internal numbers are,
  // so that the two kinds are not mixed in one list.
  const bool both = first && second && first->docs && second->docs && first->docs->has_extern_ids &&
                    second->docs->has_extern_ids;
  for (uint32_t d : m.docs)
    m.ext_ids.push_back(!both ? d : d >= offset ? ext_id(second, d - offset) : ext_id(first, d));
  *out = std::move(m);
}

uint32_t merge_candidates_by_score(index_search_state* out, const index_search_state& a,
                                   const index_search_state& b, index_query* q, uint32_t offset,
                                   const index_search_options* o, const mv_index* first,
                                   const mv_index* second, int detail) {
  // Unlike merge_search_states, this sends both lists through one heap, which keeps the
  // max_results best of the two together.
  score_heap* heap = get_score_heap(q, o->max_results);
  for (uint32_t i = 0; i < b.nb_results && i < b.docs.size() && i < b.scores.size(); ++i)
    push_score_heap(heap, static_cast<int32_t>(b.docs[i] + offset), b.scores[i]);
  for (uint32_t i = 0; i < a.nb_results && i < a.docs.size() && i < a.scores.size(); ++i)
    push_score_heap(heap, static_cast<int32_t>(a.docs[i]), a.scores[i]);
  index_search_state m;
  order_by_date(&m, heap, o, first, second, offset);
  m.estimate = a.estimate + b.estimate;
  for (uint32_t d : m.docs)
    m.ext_ids.push_back(second && d >= offset ? ext_id(second, d - offset) : ext_id(first, d));
  if (detail) {
    // The trace starts as a copy of a's, and b adds its contributions term by term, so both must
    // come from the same term list.
    m.trace = a.trace;
    const relevance_trace& tb = b.trace;
    for (size_t t = 0; t < m.trace.contributions.size() && t < tb.contributions.size(); ++t) {
      m.trace.contributions[t] += tb.contributions[t];
      if (t < m.trace.contrib_docs.size() && t < tb.contrib_docs.size())
        m.trace.contrib_docs[t].insert(m.trace.contrib_docs[t].end(), tb.contrib_docs[t].begin(),
                                       tb.contrib_docs[t].end());
      if (t < m.trace.contrib_rels.size() && t < tb.contrib_rels.size())
        m.trace.contrib_rels[t].insert(m.trace.contrib_rels[t].end(), tb.contrib_rels[t].begin(),
                                       tb.contrib_rels[t].end());
    }
    m.trace.nb_answer_docs = m.nb_results;
    m.trace.answer_docs = m.ext_ids;
    m.trace.answer_rels = m.scores;
  }
  *out = std::move(m);
  return out->nb_results;
}

uint32_t filter_doc_list(std::vector<uint32_t>* docs_out, std::vector<float>* scores_out,
                         const uint32_t* docs, const float* scores, uint32_t count,
                         const uint32_t* categories, uint32_t nb_categories, const uint32_t* types,
                         uint32_t nb_types, const mv_index* index) {
  docs_out->clear();
  scores_out->clear();
  // Internal numbers of the known identifiers, with their scores.
  std::vector<std::pair<uint32_t, float>> list;
  // Unknown identifiers are dropped here. With an empty type list type_ok fails for every
  // document, so types must be given.
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t d = find_extern_doc_global(docs[i], index);
    if (d != MV_NONE) list.push_back({d, scores[i]});
  }
  const uint32_t* types_end = types + nb_types;
  auto type_ok = [&](uint32_t d) {
    return std::find(types, types_end, get_doc_type(d, index)) != types_end;
  };
  bool all_boolean = true;
  for (uint32_t c = 0; c < nb_categories; ++c)
    if (!is_bool_term(categories[c], index)) all_boolean = false;
  std::vector<std::pair<uint32_t, float>> kept;
  // One category that is not boolean sends the whole request through the postings instead of the
  // documents' term lists. That branch returns the documents in ascending internal order, the
  // other in the order of docs.
  if (!all_boolean) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<uint32_t> collected, postings;
    for (uint32_t c = 0; c < nb_categories; ++c) {
      term_postings(&postings, index, categories[c], 0);
      for (uint32_t d : postings)
        if (type_ok(d)) collected.push_back(d);
    }
    std::sort(collected.begin(), collected.end());
    for (const auto& e : list)
      if (std::binary_search(collected.begin(), collected.end(), e.first)) kept.push_back(e);
  } else {
    const uint32_t* categories_end = categories + nb_categories;
    std::vector<uint32_t> terms;
    for (const auto& e : list) {
      if (!type_ok(e.first)) continue;
      get_doc_terms(&terms, index, e.first);
      for (uint32_t t : terms)
        if (std::find(categories, categories_end, t) != categories_end) {
          kept.push_back(e);
          break;
        }
    }
  }
  const uint32_t n = nb_docs_mv_index(index);
  for (const auto& [d, s] : kept) {
    const mv_index* aux = index->has_aux ? index->aux : nullptr;
    docs_out->push_back(d >= n && aux ? extern_long_id_mv_index(aux, d - n)
                                      : extern_long_id_mv_index(index, d));
    scores_out->push_back(s);
  }
  return static_cast<uint32_t>(kept.size());
}

uint32_t eval_index_search(index_search_state* st, index_search* r, mv_index* index,
                           const index_search_options* o, index_query* q, int detail) {
  if (r->groups.empty()) r->groups.emplace_back();
  // The terms of the text replace group 0, while constraint groups set before stay.
  if (r->text_set) {
    std::vector<std::string> tokens;
    std::vector<uint32_t> ids;
    parse_query_text(&tokens, &ids, r->text.c_str(), lookup_alphabet(index), index, detail, 0,
                     nullptr, nullptr, nullptr, q);
    r->groups[0] = ids;
    if (detail) {
      st->trace.term_ids = ids;
      st->trace.tokens = tokens;
      st->trace.nb_terms = static_cast<uint32_t>(ids.size());
    }
  } else if (detail) {
    st->trace.term_ids = r->groups[0];
    st->trace.nb_terms = static_cast<uint32_t>(r->groups[0].size());
    st->trace.tokens.assign(r->groups[0].size(), std::string());
  }
  if (!(index->has_aux && index->aux)) {
    score_groups(st, r, index, nullptr, o, q, detail);
    if (index->docs && index->docs->has_strings) name_results(st, index);
    context_results(st, r, index, nullptr, o, q);
    return st->nb_results;
  }
  mv_index* aux = index->aux;
  clear_index_search_state(&q->states[0]);
  clear_index_search_state(&q->states[1]);
  // The two indexes are scored in turn with the same workspace, each with the other as partner for
  // the frequencies. The partial results wait in q->states until they are merged into st.
  score_groups(&q->states[0], r, index, aux, o, q, 0);
  score_groups(&q->states[1], r, aux, index, o, q, 0);
  // merge_search_states overwrites the whole of st, so the trace collected above is set aside and
  // put back.
  relevance_trace trace = std::move(st->trace);
  merge_search_states(st, q->states[0], q->states[1], nb_docs_mv_index(index), index, aux);
  st->trace = std::move(trace);
  if (index->docs && index->docs->has_strings && aux->docs && aux->docs->has_strings)
    name_results(st, index);
  context_results(st, r, index, aux, o, q);
  return st->nb_results;
}

uint32_t run_index_search(index_search_state* st, const char* text, mv_index* index,
                          const index_search_options* o, index_query* q) {
  index_search_own r(new_index_search());
  parse_index_search_groups(r.get(), text, index, o);
  return eval_index_search(st, r.get(), index, o, q, 0);
}

void print_index_search_state(std::string* listing, const index_search_state& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Number of documents: %d", static_cast<int>(st.nb_results));
  *listing = buf;
  for (uint32_t i = 0; i < st.nb_results; ++i) {
    std::snprintf(buf, sizeof buf, "\nDoc: %d\t%f", static_cast<int>(st.ext_ids[i]),
                  static_cast<double>(st.scores[i]));
    *listing += buf;
  }
}

uint32_t search_index(std::string* listing, const char* text, mv_index* index) {
  index_search_state st;
  index_search_options o;
  index_query_own q(new_index_query());
  const uint32_t n = run_index_search(&st, text, index, &o, q.get());
  print_index_search_state(listing, st);
  return n;
}

namespace {

// Scores the workspace's term list over index (partner: other).
void score_terms(index_search_state* st, mv_index* index, mv_index* other,
                 const index_search_options* o, index_query* q) {
  const uint32_t cap = o->max_candidates;
  candidate_list* cur = nullptr;
  candidate_list* next = nullptr;
  fresh_candidate_pair(q, cap, &cur, &next);
  doc_filter filter = make_filter(index, o, nullptr);
  const uint32_t n_docs = nb_docs_mv_index(index) + (other ? nb_docs_mv_index(other) : 0) + 1;
  std::vector<uint32_t> values;
  const uint32_t stride = std::max<uint32_t>(index->td_values, 2);
  for (uint32_t ti = 0; ti < q->terms.nb_terms; ++ti) {
    const uint32_t t = q->terms.ids[ti];
    const bool adds = index->tdp_present != 0;
    // A term without postings of its own can still have additions, so it is skipped here only if
    // the index has none.
    if (!has_postings(index, t) && !adds) continue;
    const uint32_t df = (has_postings(index, t) ? index->ft[t] : 0) + other_ft(other, t);
    // A frequency of 0 in both indexes would divide by zero in term_weight.
    if (df == 0) continue;
    // The first term meets an empty list that takes at most cap documents, so a prefix of that
    // length is read. With the category filter on, rejected postings would use up the prefix, and
    // the full list is read.
    uint32_t n = 0;
    if (adds)
      n = read_postings_with_additions(&values, t, index);
    else if (ti == 0 && !o->category_filter_on)
      n = read_postings_prefix(&values, t, index, cap);
    else
      n = read_postings(&values, t, index);
    // Holds n to the postings that values really contains, so that array_postings does not index
    // past its end.
    n = std::min<uint32_t>(n, static_cast<uint32_t>(values.size() / stride));
    array_postings p{&values, stride, n};
    merge_term(next, cur, p, term_weight(n_docs, df), cap, filter, nullptr);
    std::swap(cur, next);
  }
  index_search_options by_score = *o;
  finish_candidates(st, cur, index, &by_score, q, true);
  release_candidate_lists(q);
}

}  // namespace

// Expects the terms in q->terms, where rank_query_terms puts them. With an auxiliary index both
// are scored and merged as in eval_index_search, but no names or contexts are added.
uint32_t rank_terms_index(index_search_state* st, mv_index* index, const index_search_options* o,
                          index_query* q) {
  if (!(index->has_aux && index->aux)) {
    score_terms(st, index, nullptr, o, q);
    return st->nb_results;
  }
  clear_index_search_state(&q->states[0]);
  clear_index_search_state(&q->states[1]);
  score_terms(&q->states[0], index, index->aux, o, q);
  score_terms(&q->states[1], index->aux, index, o, q);
  merge_search_states(st, q->states[0], q->states[1], nb_docs_mv_index(index), index, index->aux);
  return st->nb_results;
}

uint32_t rank_query_terms(index_search_state* st, const char* text, mv_index* index,
                          const index_search_options* o, index_query* q) {
  parse_query_terms(&q->terms, text, index, o, q);
  return rank_terms_index(st, index, o, q);
}

uint32_t search_index_terms(std::string* listing, const char* text, mv_index* index) {
  // Runs with default options and a workspace of its own that ends with the call.
  index_search_state st;
  index_search_options o;
  index_query_own q(new_index_query());
  const uint32_t n = rank_query_terms(&st, text, index, &o, q.get());
  print_index_search_state(listing, st);
  return n;
}
