// The sort methods of the boolean search and of the merge of part results.
#include "mvix/search/sort_methods.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "mvdt/bounded_heap.h"
#include "mvix/search/bool_display.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/concordance_lines.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vterm.h"
#include "mvix/vix/vterm_bool.h"
#include "mvstd/base.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"

namespace {

// Runs the boolean search over one index and merges the results of several parts, both in the
// order named by the request's sort method number. run_bsearch_one_vix walks the matching
// documents, lets the method's extractor fill a recycled sort item and pushes it on a bounded
// heap, whose pops then fill the result columns from last to first. merge_parts_vix_result ranks
// entries that point into the part results, by a key table of its own. The tables share one
// numbering, so a method has to sit at the same index in each. The heaps, the free items and the
// merge entries come from the search context.
constexpr const char* kNoLocation =
    "ERROR CODE 43897560: this sort method is not supported for the index";

}  // namespace

// ---- sort items ----

sort_item_list* new_sort_item_list() {
  // Null when the allocation fails, because of the nothrow form; take_sort_item, by contrast,
  // allocates its items with the throwing form.
  auto* l = new (std::nothrow) sort_item_list{};
  if (l != nullptr) l->free_items.reserve(128);
  return l;
}

// Deletes just the items that are on the free list, so items still taken or held by a heap have to
// be given back first or they leak. Null is accepted.
void free_sort_item_list(sort_item_list* l) {
  if (l == nullptr) return;
  for (sort_item* i : l->free_items) delete i;
  delete l;
}

// Reuses the item given back last, or makes a new one when the list is empty. The fields are reset
// because most extractors set only some of them, and a value left by an earlier match would
// otherwise reach a comparison or the result columns.
sort_item* take_sort_item(sort_item_list* l) {
  sort_item* i = nullptr;
  if (!l->free_items.empty()) {
    i = l->free_items.back();
    l->free_items.pop_back();
  } else {
    i = new sort_item{};
    i->text.reserve(1024);
  }
  i->document = MV_NONE;
  i->value = 0;
  i->date = 0;
  i->integer = 0;
  // Clearing keeps the string's capacity, so a recycled item can take the next field text without
  // a new allocation.
  i->text.clear();
  return i;
}

void give_back_sort_item(sort_item_list* l, sort_item* i) { l->free_items.push_back(i); }

// Skips blanks, takes one optional sign and stops at the first character that is no digit: "
// 42abc" gives 42, "-5" gives -5, and an empty text gives 0.
int32_t read_int_field_value(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  // Summed as unsigned so that long numbers wrap modulo 2^32 instead of overflowing a signed type:
  // "4294967297" gives 1.
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<uint32_t>(*p - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

namespace {

// ---- key extraction of the boolean search ----

const vix_docs* docs_of(const sort_key_source* s) { return s->index->docs; }

// A document past the end of the date table has date 0, so it comes last in the descending orders
// and first in the ascending ones.
uint32_t date_of(const sort_key_source* s) {
  const vix_docs* t = docs_of(s);
  return s->document < t->dates.size() ? t->dates[s->document] : 0;
}

double relevance_of(const sort_key_source* s) { return score_vterm(s->root, s->vdoc, s->run); }

// Reads the value of the request's STFD field for the document into the item's text.
void field_text(sort_item* item, const sort_key_source* s) {
  get_info_value_vix_docs(item->text, docs_of(s), s->document, s->query->stfd.c_str());
}

void key_relevance_date(sort_item* i, const sort_key_source* s) {
  i->value = relevance_of(s);
  i->date = date_of(s);
}
void key_relevance(sort_item* i, const sort_key_source* s) { i->value = relevance_of(s); }
// The text is kept in the item as the buffer for the number; the orders that use this extractor
// compare the integer and not the text.
void key_int_field(sort_item* i, const sort_key_source* s) {
  i->value = relevance_of(s);
  field_text(i, s);
  i->integer = read_int_field_value(i->text.c_str());
}
void key_text_field(sort_item* i, const sort_key_source* s) {
  i->value = relevance_of(s);
  field_text(i, s);
}
void key_int_field_date(sort_item* i, const sort_key_source* s) {
  key_int_field(i, s);
  i->date = date_of(s);
}
// For method 24, which orders by document number alone: the item keeps the zeros of
// take_sort_item, no score is computed, and the relevance column reads 0.
void key_nothing(sort_item*, const sort_key_source*) {}

// Leaves of the root present at the vdoc: 1 for a word or phrase, the sum
// over the children for an operator.
uint32_t presence(VTERM* root, uint32_t vdoc) {
  uint32_t n = 0;
  // The thread's walk stack keeps its capacity from one match to the next.
  thread_local std::vector<VTERM*> stack;
  // Replaces whatever an interrupted earlier walk may have left on the stack with the root.
  stack.assign(1, root);
  while (!stack.empty()) {
    VTERM* t = stack.back();
    stack.pop_back();
    // Operators are never counted themselves. For a OR (b OR c) with a and c at the vdoc the walk
    // gives 2. A node marked single stands for its wrapped node, so that one is followed instead
    // of the children.
    if (vterm_bool* b = vterm_bool_of(t)) {
      if (b->single)
        stack.push_back(b->wrapped);
      else
        for (VTERM* k : b->children) stack.push_back(k);
    } else if (is_at_VTERM(t, vdoc) != 0) {
      ++n;
    }
  }
  return n;
}
void key_presence(sort_item* i, const sort_key_source* s) {
  i->value = relevance_of(s);
  i->integer = static_cast<int32_t>(presence(s->root, s->vdoc));
}
// Puts the distance where other methods keep the relevance, so the relevance column of the result
// holds distances and the merge can order by it. The coordinates are read without a bounds check;
// run_bsearch_one_vix checks both tables and the filter's location before the first match.
void key_plane(sort_item* i, const sort_key_source* s) {
  const vix_docs* t = docs_of(s);
  const doc_filter* f = s->query->filter;
  i->value = plane_distance_doc_filter(t->x[s->document], t->y[s->document], f->x, f->y);
}
void key_sphere(sort_item* i, const sort_key_source* s) {
  const vix_docs* t = docs_of(s);
  const doc_filter* f = s->query->filter;
  i->value = sphere_distance_doc_filter(t->x[s->document], t->y[s->document], f->x, f->y);
}

// ---- comparisons of the boolean search ----

template <typename T>
int desc(T a, T b) {
  // A positive result means that a ranks before b. Comparing instead of subtracting keeps the sign
  // right for unsigned values, where 5 - 7 would wrap to a large positive number.
  return a > b ? 1 : (a < b ? -1 : 0);
}

const sort_item* item(const void* p) { return static_cast<const sort_item*>(p); }

// The last tie-break of the boolean orders: the higher document number ranks first. Each document
// is pushed once in a search, so no two of its items compare equal.
int by_document(const sort_item* a, const sort_item* b) { return desc(a->document, b->document); }
// Byte order as strcmp sees it, brought to 1, 0 or -1.
int text_desc(const sort_item* a, const sort_item* b) {
  const int c = std::strcmp(a->text.c_str(), b->text.c_str());
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int cmp_date_desc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(a->date, b->date)) return c;
  return by_document(a, b);
}
// Ascending orders swap the operands of the key only. The tie-break stays as it is, so among equal
// dates the higher document number still comes first.
int cmp_date_asc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(b->date, a->date)) return c;
  return by_document(a, b);
}
int cmp_value_desc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(a->value, b->value)) return c;
  return by_document(a, b);
}
int cmp_value_asc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(b->value, a->value)) return c;
  return by_document(a, b);
}
int cmp_document(const void* x, const void* y, void*) { return by_document(item(x), item(y)); }
// Field values are compared as unsigned: -5 counts as 4294967291 and ranks above 10 here. The
// merge casts the same way, so parts and merged result agree on the order.
int cmp_int_desc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(static_cast<uint32_t>(a->integer), static_cast<uint32_t>(b->integer))) return c;
  return by_document(a, b);
}
int cmp_int_asc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(static_cast<uint32_t>(b->integer), static_cast<uint32_t>(a->integer))) return c;
  return by_document(a, b);
}
int cmp_text_desc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = text_desc(a, b)) return c;
  return by_document(a, b);
}
int cmp_text_asc(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = text_desc(b, a)) return c;
  return by_document(a, b);
}
int cmp_int_date(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(static_cast<uint32_t>(a->integer), static_cast<uint32_t>(b->integer))) return c;
  if (int c = desc(a->date, b->date)) return c;
  return by_document(a, b);
}
// Serves methods 23 and 25: the integer is a field value in the first and the number of leaves
// present in the second, and relevance decides among equals.
int cmp_int_value(const void* x, const void* y, void*) {
  const sort_item *a = item(x), *b = item(y);
  if (int c = desc(static_cast<uint32_t>(a->integer), static_cast<uint32_t>(b->integer))) return c;
  if (int c = desc(a->value, b->value)) return c;
  return by_document(a, b);
}

}  // namespace

// Indexed by sort method. Methods 10 to 20 have no extractor, and the comparison table has its
// nulls at the same places; bsearch_supports_sort_method looks only at the comparisons, so an
// entry added there needs its extractor here.
const sort_key_extractor sort_key_extractors[VIX_SORT_METHODS] = {
    key_relevance_date,
    key_relevance_date,
    key_relevance,
    key_relevance_date,
    key_relevance_date,
    key_relevance,
    key_int_field,
    key_int_field,
    key_text_field,
    key_text_field,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    key_plane,
    key_int_field_date,
    key_int_field,
    key_nothing,
    key_presence,
    key_sphere,
};

const sort_item_comparison sort_item_comparisons[VIX_SORT_METHODS] = {
    cmp_date_desc, cmp_date_asc,  cmp_value_desc, cmp_date_desc, cmp_date_asc, cmp_document,
    cmp_int_desc,  cmp_int_asc,   cmp_text_desc,  cmp_text_asc,  nullptr,      nullptr,
    nullptr,       nullptr,       nullptr,        nullptr,       nullptr,      nullptr,
    nullptr,       nullptr,       nullptr,        cmp_value_asc, cmp_int_date, cmp_int_value,
    cmp_document,  cmp_int_value, cmp_value_asc,
};

// The range test comes first, since the method is the number from the request and may lie past the
// table.
int bsearch_supports_sort_method(uint32_t method) {
  return method < VIX_SORT_METHODS && sort_item_comparisons[method] != nullptr ? 1 : 0;
}

namespace {

// Drop callback of the owning heap: an item the heap lets go returns to the free list instead of
// being deleted.
void drop_item(void* i, void* list) {
  give_back_sort_item(static_cast<sort_item_list*>(list), static_cast<sort_item*>(i));
}

// The dump file of one request: under the context's folder with a new
// unique name; removed again unless the dump was completed.
struct dump_file {
  std::string path;
  file_own file;
  bool done = false;
  dump_file() = default;
  dump_file(const dump_file&) = delete;
  dump_file& operator=(const dump_file&) = delete;
  ~dump_file() {
    // Closes the stream before the name is removed; after finish the file is already released and
    // this does nothing.
    file.reset();
    if (!done && !path.empty()) unlink(path.c_str());
  }
  // False after raising code 0 when the file cannot be made; true with no
  // file when dumps are off.
  bool open(const std::string& folder) {
    if (folder.empty()) return true;
    path = folder + "/vix_dump.XXXXXX";
    // mkstemp replaces the six X in place, so path then holds the real name that the destructor
    // needs for removal.
    const int fd = mkstemp(path.data());
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
      if (fd >= 0) close(fd);
      // No file was made, so the destructor must not unlink the name. When only fdopen failed the
      // path stays, and the destructor removes the empty file.
      if (fd < 0) path.clear();
      p_throw(MV_ERROR, "sdl;afjkwoeirjdkslk32");
      return false;
    }
    file.reset(f);
    return true;
  }
  // True when every line reached the file.
  bool finish() {
    // The stream is released first so that the destructor cannot close it a second time. If the
    // checked close fails, done stays false and the incomplete dump is removed.
    done = close_checked_file(file.release()) == 1;
    if (!done) p_throw(MV_ERROR, "sdl;afjkwoeirjdkslk32");
    return done;
  }
};

// A taken sort item that goes back to the free list unless the heap took it.
struct taken_item {
  sort_item_list* list;
  sort_item* item;
  // Covers an extractor that leaves by an exception: the item returns to the list. After release
  // the pointer is null and nothing happens here.
  ~taken_item() {
    if (item != nullptr) give_back_sort_item(list, item);
  }
  sort_item* release() {
    sort_item* i = item;
    item = nullptr;
    return i;
  }
};

}  // namespace

namespace {

// The first vdoc of the document after `document`, which holds vdoc v: v + 1
// when each document has its one vdoc. When the table's vdocs follow their
// documents this is the first of the next few
// vdocs that doc_of_vdoc gives to another document: entries beside the one
// the filter has just read, instead of a scattered read of first_vdoc.
uint32_t next_document_start(const vix_docs* docs, const vterm_collection* view, uint32_t v,
                             uint32_t document) {
  // With one vdoc per document and equal numbers no table is read: document 7 at vdoc 7 gives 8.
  if (docs->one_vdoc_each != 0 && v == document) return v + 1;
  if (docs->vdocs_in_order != 0 && v < docs->nb_vdocs &&
      doc_of_vdoc_vix_docs(docs, v) == document) {
    // Looks at eight following vdocs at most in the loop, plus the one it stops on. If vdocs 10 to
    // 12 belong to document 4 and 13 to document 5, v = 10 gives 13.
    const uint32_t end = std::min(docs->nb_vdocs, v + 9);
    uint32_t s = v + 1;
    while (s < end && doc_of_vdoc_vix_docs(docs, s) == document) ++s;
    // The end of the table is tested first, which keeps the lookup in range. A document that still
    // holds the vdoc reached here falls through to the collection's own lookup.
    if (s == docs->nb_vdocs || doc_of_vdoc_vix_docs(docs, s) != document) return s;
  }
  return first_context_vterm(view, document + 1);
}

}  // namespace

int run_bsearch_one_vix(vix_result* result, vix_request* request, const vix* index,
                        vix_search_context* c) {
  vix_search_query* q = request->query;
  const uint32_t method = q->sort;
  // Tested before the reset, so a method the boolean search does not know leaves the result
  // untouched.
  if (!bsearch_supports_sort_method(method)) return 0;
  reset_vix_result(result);
  result->state = VIX_RESULT_FILLED;
  if (q->time_sampling != 0) result->time_unit = q->time_sampling;
  VTERM* root = q->root != MV_NONE ? get_vterm_table(q->terms, q->root) : nullptr;
  // Without an index the request succeeds with an empty, filled result. An index without
  // documents, or a query without a root, returns 0.
  if (index == nullptr || index->docs == nullptr || root == nullptr)
    return index == nullptr ? 1 : 0;
  const vix_docs* docs = index->docs;
  // The two distance orders need a location in the query's filter and coordinates for each
  // document. Checking this once here lets key_plane and key_sphere index the tables directly.
  if (method == 21 || method == 26) {
    const doc_filter* f = q->filter;
    if (!docs->has_x || !docs->has_y || !f->has_x || !f->has_y || docs->x.size() < docs->nb_docs ||
        docs->y.size() < docs->nb_docs) {
      p_throw(MV_ERROR, kNoLocation);
      return 0;
    }
  }
  dump_file dump;
  if (!q->dump_field.empty() && !q->dump_term.empty() && !dump.open(c->dump_folder)) return 0;
  // Never more room than there are documents, whatever TO says.
  const uint32_t keep = std::min(q->to, docs->nb_docs) + 1;
  owning_heap_reset(c->item_heap, keep, sort_item_comparisons[method], drop_item, c->items);
  for (VTERM* n : q->terms->list.nodes) reset_vterm(n), prepare_vterm(n);
  const vterm_collection view = collection_of_vix(index);
  vterm_context run{&view, 0};
  sort_key_source source{index, q, root, &run, 0, 0};
  const sort_key_extractor extract = sort_key_extractors[method];
  int ok = 1;
  uint32_t total = 0, document = 0;
  // Visits each matching document once, at its first matching vdoc, because the next search starts
  // at the following document's first vdoc.
  for (uint32_t v = next_match_vterm(&document, root, &run, 0); v != MV_NONE;) {
    taken_item taken{c->items, take_sort_item(c->items)};
    sort_item* it = taken.item;
    it->document = document;
    source.document = document;
    source.vdoc = v;
    // The orders by date have extractors that set the date; no other order
    // reads it (a read of the large date table per match saved).
    extract(it, &source);
    // Ownership passes to the heap with the call: release empties the guard before the push, so
    // the item cannot be given back twice.
    owning_heap_push(c->item_heap, taken.release());
    // Samples are taken for each match, also for those the heap drops, so the time distribution
    // covers the total and not just the documents returned.
    if (q->time_sampling != 0 && document < docs->dates.size())
      add_time_sample_vix_result(result, docs->dates[document]);
    if (dump.file != nullptr) {
      const char* url = get_url_vix_docs(docs, document);
      // A document without a URL raises an error but does not end the search; it merely gets no
      // line in the dump.
      if (url == nullptr || *url == '\0') {
        p_throw(MV_ERROR, "asjd;2-390odskjf");
      } else {
        std::fprintf(dump.file.get(), "%s <== %s:%s\n", url, q->dump_field.c_str(),
                     q->dump_term.c_str());
      }
    }
    // Counts matches whether or not the heap keeps them: 500 matches with TO 10 give total 500 and
    // document_count 11.
    ++total;
    // The last document has no successor whose first vdoc could be looked up.
    if (document + 1 >= view.nb_documents) break;
    v = next_match_vterm(&document, root, &run, next_document_start(docs, &view, v, document));
  }
  // A failure during the walk does not discard what was found: the columns are still filled and
  // only the return value tells of it.
  if (run.failed) ok = 0;
  if (dump.file != nullptr && !dump.finish()) ok = 0;
  const uint32_t n = owning_heap_count(c->item_heap);
  // The query's concordance sequences, made once for the documents of this
  // answer and let go after them (its leaves hold this index's term ids).
  struct answer_trie {
    vix_search_query* q;
    bool made = false;
    ~answer_trie() {
      if (!made) return;
      free_vix_ccd_trie(q->ccd_trie);
      q->ccd_trie = nullptr;
    }
  } trie{q};
  // Loaded only if there is a document to show and no trie yet. A trie that was there before is
  // not marked as made, so the guard leaves it to its owner.
  if (n > 0 && q->ccd_trie == nullptr && wants_ccd_lines(q, index)) {
    load_concordance_trie_vix(q, index, c);
    trie.made = q->ccd_trie != nullptr;
  }
  resize_columns_vix_result(result, n);
  result->document_count = n;
  result->total = total;
  for (uint32_t i = 0; i < n; ++i) {
    sort_item* it = static_cast<sort_item*>(owning_heap_pop(c->item_heap));
    // The heap gives up its lowest-ranked item first, so filling runs backwards: with n = 3 the
    // first pop goes to position 2 and the best document ends at 0.
    const uint32_t at = n - 1 - i;
    const uint32_t d = it->document;
    result->documents[at] = d;
    result->integers[at] = it->integer;
    result->relevances[at] = static_cast<float>(it->value);
    // Read from the table and not from the item, whose date is set only by the extractors of the
    // orders that compare it.
    result->dates[at] = d < docs->dates.size() ? docs->dates[d] : 0;
    // Each boolean hit counts once, so in the merge orders that begin with the count such hits tie
    // and the next key decides.
    result->counts[at] = 1;
    result->urls[at] = get_url_vix_docs(docs, d);
    result->infos[at] = get_info_vix_docs(docs, d);
    result->displays[at].clear();
    if (q->blndisp && index->dict != nullptr &&
        !get_doc_bterms_text_vix(result->displays[at], index, d))
      ok = 0;
    if (!store_ccd_line(result->concordances[at], d, index, q)) ok = 0;
    give_back_sort_item(c->items, it);
  }
  end_ccd_lines_vix(q);
  // Runs last because it works on the result whose columns have just been filled.
  if (!q->blnrtn.empty() && !compute_bsearch_display_vix_result(result, request, index, c)) ok = 0;
  return ok;
}

// ---- merge of part results ----

namespace {

enum merge_key : uint8_t { K_NONE, K_COUNT, K_DATE, K_REL, K_REL_ROUNDED, K_INT, K_TEXT, K_COLUMN };
// One step of a merge order; merge_compare multiplies the descending comparison by the direction,
// so -1 turns it round. K_NONE ends the list early.
struct key_order {
  merge_key key;
  int8_t direction;  // 1 descending, -1 ascending
};
constexpr key_order D(merge_key k) { return {k, 1}; }
constexpr key_order A(merge_key k) { return {k, -1}; }
constexpr key_order N{K_NONE, 0};

// Per method, the keys of the merge in order of comparison.
constexpr key_order kMergeKeys[VIX_SORT_METHODS][3] = {
    {D(K_COUNT), D(K_DATE), N},
    {D(K_COUNT), A(K_DATE), N},
    {D(K_REL), N, N},
    {D(K_DATE), N, N},
    {A(K_DATE), N, N},
    {N, N, N},
    {D(K_INT), N, N},
    {A(K_INT), N, N},
    {D(K_TEXT), N, N},
    {A(K_TEXT), N, N},
    {D(K_COUNT), D(K_REL), N},
    {D(K_REL_ROUNDED), D(K_COUNT), D(K_DATE)},
    {D(K_TEXT), D(K_DATE), N},
    {A(K_TEXT), D(K_DATE), N},
    {D(K_COUNT), D(K_DATE), D(K_REL)},
    {D(K_COUNT), A(K_DATE), D(K_REL)},
    {D(K_COLUMN), N, N},
    {A(K_COLUMN), N, N},
    {D(K_COUNT), D(K_DATE), D(K_COLUMN)},
    {D(K_COUNT), A(K_DATE), A(K_COLUMN)},
    {D(K_COUNT), D(K_REL), N},
    {A(K_REL), N, N},
    {D(K_INT), D(K_DATE), N},
    {D(K_INT), D(K_REL), N},
    {N, N, N},
    {D(K_COLUMN), D(K_REL), N},
    {A(K_REL), N, N},
};

// Relevances within 0.00001 of each other count as equal, so tiny rounding differences between
// parts leave the decision to the next key.
int float_desc(float a, float b) {
  if (std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 0.00001) return 0;
  return a > b ? 1 : -1;
}

int key_desc(merge_key k, const sort_merge_entry* a, const sort_merge_entry* b) {
  switch (k) {
    case K_COUNT:
      return desc(a->count, b->count);
    case K_DATE:
      return desc(a->date, b->date);
    case K_REL:
      return float_desc(a->relevance, b->relevance);
    case K_REL_ROUNDED:
      // Relevances that round to the same whole number tie: 1.6 and 2.4 both become 2, and the
      // count decides.
      return float_desc(std::nearbyint(a->relevance), std::nearbyint(b->relevance));
    case K_INT:
      return desc(a->int_field, b->int_field);
    case K_TEXT: {
      const int c = std::strcmp(a->text, b->text);
      return c > 0 ? 1 : (c < 0 ? -1 : 0);
    }
    case K_COLUMN:
      return desc(a->integer, b->integer);
    case K_NONE:
      return 0;
  }
  return 0;
}

// The heap's comparison takes just two entries and no context, so the method is a template
// parameter and each method gets its own function.
template <uint32_t M>
int merge_compare(const void* x, const void* y) {
  const auto* a = static_cast<const sort_merge_entry*>(x);
  const auto* b = static_cast<const sort_merge_entry*>(y);
  for (const key_order& k : kMergeKeys[M]) {
    if (k.key == K_NONE) break;
    if (const int c = key_desc(k.key, a, b)) return c * k.direction;
  }
  // Entries are in part order, then position order: the earlier first.
  return a < b ? 1 : (a > b ? -1 : 0);
}

// Builds the table with one merge_compare per method number, in order, at compile time.
template <uint32_t... M>
constexpr std::array<bounded_heap_compare_fn, sizeof...(M)> merge_table(
    std::integer_sequence<uint32_t, M...>) {
  return {merge_compare<M>...};
}
constexpr auto kMergeCompare =
    merge_table(std::make_integer_sequence<uint32_t, VIX_SORT_METHODS>());

// Only orders with an integer or text field key need the STFD value; for the others the merge
// skips scanning each entry's info text.
bool uses_field(uint32_t method) {
  for (const key_order& k : kMergeKeys[method])
    if (k.key == K_INT || k.key == K_TEXT) return true;
  return false;
}

// Copies one part entry into the merged columns. The document number and the integer column are
// not carried over: a merged entry reads MV_NONE and 0, and is known by its URL and info.
void copy_entry(vix_result* to, uint32_t at, const vix_result* part, uint32_t position,
                int32_t blndisp) {
  to->documents[at] = MV_NONE;
  to->integers[at] = 0;
  to->relevances[at] = part->relevances[position];
  to->dates[at] = part->dates[position];
  to->counts[at] = part->counts[position];
  to->urls[at] = part->urls[position];
  to->infos[at] = part->infos[position];
  to->concordances[at] = part->concordances[position];
  if (blndisp)
    to->displays[at] = part->displays[position];
  else
    to->displays[at].clear();
}

}  // namespace

// Info text holds one field per line: with "A=1\nB=2" the field B gives "2". A field that is not
// found leaves out empty, which the merge then reads as the number 0.
void get_info_value(std::string* out, const vix_result* part, uint32_t entry, const char* field) {
  out->clear();
  if (entry >= part->infos.size()) return;
  const std::string& info = part->infos[entry];
  const size_t klen = std::strlen(field);
  for (size_t line = 0; line < info.size();) {
    size_t end = info.find('\n', line);
    if (end == std::string::npos) end = info.size();
    // The length test keeps the comparison inside the line, so a name cannot match across a line
    // break.
    if (end - line >= klen && info.compare(line, klen, field) == 0) {
      size_t p = line + klen;
      if (p < end && info[p] == '=') ++p;
      out->assign(info, p, end - p);
      return;
    }
    line = end + 1;
  }
}

int merge_parts_vix_result(vix_result* result, const vix_request* request, vix_search_context* c) {
  const vix_search_query* q = request->query;
  const uint32_t method = q->sort;
  merge_alerts_vix_result(result, q->maxbln);
  int merged = 1;
  result->document_count = 0;
  resize_columns_vix_result(result, 0);
  // Method 5 has no merge key, although the boolean search supports it. The merged result then
  // stays empty and the call returns 0, but alerts and time samples are merged all the same.
  if (method >= VIX_SORT_METHODS || method == 5) {
    merged = 0;
  } else {
    uint64_t available = 0;
    for (const vix_result* p : result->parts) {
      // The total adds up all matches of the parts, not just the entries they passed on.
      result->total += p->total;
      available += p->document_count;
    }
    // The sum is made in 64 bits, so a TO of 4294967295 does not wrap to 0 before the minimum with
    // the available entries is taken.
    const uint32_t keep = static_cast<uint32_t>(std::min<uint64_t>(available, uint64_t{q->to} + 1));
    resize_columns_vix_result(result, keep);
    // Method 24 does not compare: the parts follow one another in their own order until keep
    // entries are reached. With parts of 4 and 5 entries and TO 5, the second part gives its first
    // 2.
    if (method == 24) {
      uint32_t at = 0;
      for (const vix_result* p : result->parts)
        for (uint32_t k = 0; k < p->document_count && at < keep; ++k)
          copy_entry(result, at++, p, k, q->blndisp);
      result->document_count = keep;
    } else {
      std::vector<sort_merge_entry>& entries = *c->merge_entries;
      entries.clear();
      entries.reserve(available);
      const bool field = uses_field(method);
      for (uint32_t pi = 0; pi < result->parts.size(); ++pi) {
        const vix_result* p = result->parts[pi];
        for (uint32_t k = 0; k < p->document_count; ++k) {
          sort_merge_entry e{pi,
                             k,
                             p->counts[k],
                             p->dates[k],
                             p->relevances[k],
                             static_cast<uint32_t>(p->integers[k]),
                             0,
                             nullptr,
                             {}};
          if (field) {
            get_info_value(&e.text_value, p, k, q->stfd.c_str());
            e.int_field = static_cast<uint32_t>(read_int_field_value(e.text_value.c_str()));
          }
          entries.push_back(std::move(e));
        }
      }
      // Set only after the vector is complete: moving an entry can move the characters of a short
      // string, and a pointer taken earlier would dangle. The heap too holds pointers into the
      // vector, so it must not grow from here on.
      for (sort_merge_entry& e : entries) e.text = e.text_value.c_str();
      bounded_heap* heap = c->sort_heap;
      bounded_heap_set_cmp(heap, kMergeCompare[method]);
      // The heap gets room for at least one entry even if the parts are empty; n below is then 0
      // and nothing is popped.
      if (!bounded_heap_resize(heap, std::max(keep, 1u))) return 0;
      bounded_heap_clear(heap);
      for (sort_merge_entry& e : entries) bounded_heap_push(heap, 0, &e);
      const uint32_t n = std::min(heap->count, keep);
      for (uint32_t i = 0; i < n; ++i) {
        void* popped = nullptr;
        bounded_heap_pop(nullptr, &popped, heap);
        const auto* e = static_cast<const sort_merge_entry*>(popped);
        // Pops come lowest-ranked first, as in the boolean search, so the columns are filled from
        // the end.
        copy_entry(result, n - 1 - i, result->parts[e->part], e->position, q->blndisp);
      }
      result->document_count = n;
    }
  }
  if (q->time_sampling != 0) merge_time_samples_vix_result(result);
  result->state = VIX_RESULT_MERGED;
  return merged;
}
