/*
 * Runs a parsed query over the index and turns its matches into a filled, ordered result.
 * evaluate_query_vix picks a walk direction from the sort method; run_ranked prepares the walk,
 * and run_walk goes through the OR terms one after another, merging each term's postings into a
 * bounded candidate list while estimating the total number of matching documents. Forward
 * unconstrained walks may also record occurrence positions in a hit table, from which
 * combine_relevance_vix blends proximity, position, density and freshness into the relevance.
 * sort_ranked_candidates then orders the candidates and fill_ranked_result copies the wanted ones
 * into the result's columns. Candidate lists are reused through a pool per thread, and candidates
 * stay in walk order until the final sort, which the merging depends on.
 */
#include "mvix/search/ranked_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "mvix/search/bool_display.h"
#include "mvix/search/bsearch_query.h"
#include "mvix/search/concordance_lines.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/query_correction.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/search/vterm_word.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vterm.h"
#include "mvstd/base.h"
#include "mvstd/p_catch.h"

namespace {

// Raised by sort_ranked_candidates for the distance methods 21 and 26 when the index or the filter
// has no coordinates.
constexpr const char* kNoLocation =
    "ERROR CODE 43897560: this sort method is not supported for the index";

int64_t system_clock_now() { return static_cast<int64_t>(std::time(nullptr)); }
// Null until set_clock_vix_ranked_search stores a clock; the system clock is used while it is
// null.
std::atomic<vix_clock_fn> clock_hook{nullptr};

}  // namespace

namespace {

// Gives l the state of a new list of capacity entries over groups (its
// columns keep their storage where it is large enough).
// Gives the list's first rows a new list's values.
void reset_rows(vix_candidates* l, uint32_t rows) {
  // The columns must already hold at least this many rows. A flag is the character '0' or '1', not
  // a zero byte, and the flag column is addressed with the list's current group count, so the
  // reset has to come before that count changes.
  std::fill_n(l->documents.begin(), rows, 0u);
  std::fill_n(l->relevances.begin(), rows, 0.0f);
  std::fill_n(l->counts.begin(), rows, 0);
  std::fill_n(l->cosines.begin(), rows, 0.0f);
  std::fill_n(l->proximities.begin(), rows, 0.0f);
  std::fill_n(l->hits.begin(), rows, MV_NONE);
  std::fill_n(l->flags.begin(), static_cast<size_t>(rows) * l->groups, '0');
}

// Rows at or past `written` always hold a new list's values: only adds and
// copies write, each to a row below the count it raises, and a clear resets
// the rows it drops. So a list of the same shape becomes a new one by
// resetting its written rows, not its whole columns.
void shape_vix_candidates(vix_candidates* l, uint32_t capacity, uint32_t groups) {
  const size_t flag_bytes = static_cast<size_t>(capacity) * groups;
  // The short path needs both the recorded shape and the real size of each column to agree, and
  // written within capacity, since reset_rows trusts written as its bound. When one of these
  // differs, the columns are rebuilt in full.
  if (l->capacity == capacity && l->groups == groups && l->documents.size() == capacity &&
      l->relevances.size() == capacity && l->counts.size() == capacity &&
      l->cosines.size() == capacity && l->proximities.size() == capacity &&
      l->hits.size() == capacity && l->flags.size() == flag_bytes && l->written <= capacity) {
    reset_rows(l, l->written);
  } else {
    l->documents.assign(capacity, 0);
    l->relevances.assign(capacity, 0);
    l->counts.assign(capacity, 0);
    l->cosines.assign(capacity, 0);
    l->proximities.assign(capacity, 0);
    l->hits.assign(capacity, MV_NONE);
    l->flags.assign(flag_bytes, '0');
  }
  l->capacity = capacity;
  l->groups = groups;
  l->admitted = 0;
  l->written = 0;
}

}  // namespace

vix_candidates* new_vix_candidates(uint32_t capacity, uint32_t groups) {
  // The zero capacity of the value-initialised list differs from a non-zero one asked for, so
  // shaping it takes the path that allocates and fills the columns.
  auto* l = new vix_candidates{};
  shape_vix_candidates(l, capacity, groups);
  return l;
}

void free_vix_candidates(vix_candidates* list) { delete list; }

void clear_vix_candidates(vix_candidates* list) {
  // The shape is kept. Dropped rows are reset here because copy_vix_candidates writes just the
  // flags both lists share and relies on the others being '0'.
  reset_rows(list, std::min(list->written, list->capacity));
  list->admitted = 0;
  list->written = 0;
}

// Returns 1 when a new row was made, and 0 when the posting was merged into the last row or the
// list is full. Only the last row is tested for the document, so a document's postings must arrive
// one after another. Adding document 7 with relevance 0.5, count 1 and group 0, then 7 again with
// 0.25, count 0 and group 1, leaves one row with relevance 0.75, count 1 and flags "11".
int add_vix_candidates(vix_candidates* l, uint32_t document, float relevance, int32_t count,
                       uint32_t group, const char* flags) {
  if (l->written > 0 && l->documents[l->written - 1] == document) {
    const uint32_t at = l->written - 1;
    l->relevances[at] += relevance;
    l->counts[at] += count;
    if (group < l->groups) l->flags[static_cast<size_t>(at) * l->groups + group] = '1';
    return 0;
  }
  // Tested after the merge, so a full list still takes further postings of its last document.
  if (l->written >= l->capacity) return 0;
  const uint32_t at = l->written++;
  l->documents[at] = document;
  l->relevances[at] = relevance;
  l->counts[at] = count;
  l->cosines[at] = 0;
  l->proximities[at] = 0;
  l->hits[at] = MV_NONE;
  char* row = l->flags.data() + static_cast<size_t>(at) * l->groups;
  // Null flags give a row of '0'; the term's own group is then set on top. A group at or past the
  // group count sets no flag.
  for (uint32_t g = 0; g < l->groups; ++g) row[g] = flags != nullptr && flags[g] == '1' ? '1' : '0';
  if (group < l->groups) row[group] = '1';
  return 1;
}

// Appends rows without merging, unlike add_vix_candidates, and stops quietly at the end of the
// source or when the target is full. The target's admitted count is left alone, since copied
// documents were admitted by an earlier term.
void copy_vix_candidates(vix_candidates* to, const vix_candidates* from, uint32_t first,
                         uint32_t count) {
  for (uint32_t i = first; i < first + count && i < from->written && to->written < to->capacity;
       ++i) {
    const uint32_t at = to->written++;
    to->documents[at] = from->documents[i];
    to->relevances[at] = from->relevances[i];
    to->counts[at] = from->counts[i];
    to->cosines[at] = from->cosines[i];
    to->proximities[at] = from->proximities[i];
    to->hits[at] = from->hits[i];
    const uint32_t g = std::min(to->groups, from->groups);
    std::copy_n(from->flags.data() + static_cast<size_t>(i) * from->groups, g,
                to->flags.data() + static_cast<size_t>(at) * to->groups);
  }
}

// The span is the last position less the first, so three adjacent terms have span 2 and weigh 1.
// For three terms, other spans up to 23 weigh 0.75, up to 203 weigh 0.25, and wider ones 0. A span
// of 1 for three terms, where two share a position, also gives 0.75. The sums are made in 64 bits
// so that a very large span or term count does not wrap.
float vix_proximity_weight(uint32_t span, uint32_t terms) {
  if (static_cast<uint64_t>(terms) == static_cast<uint64_t>(span) + 1) return 1.0f;
  if (span <= static_cast<uint64_t>(terms) + 20) return 0.75f;
  if (span <= static_cast<uint64_t>(terms) + 200) return 0.25f;
  return 0.0f;
}

float vix_position_weight(uint32_t first_positions, uint32_t terms) {
  if (terms == 0) return 0.0f;
  const float avg = static_cast<float>(first_positions) / static_cast<float>(terms);
  // The mean of the positions 0 to terms - 1, which is the lowest average that terms at distinct
  // positions can have. Three terms first seen at 0, 1 and 2 average 1, equal to the base, and
  // weigh 1; an average of 11 weighs 0.75 and one of 101 weighs 0.5.
  const float base = (static_cast<float>(terms) - 1.0f) / 2.0f;
  if (avg <= base) return 1.0f;
  if (avg <= base + 10) return 0.75f;
  if (avg <= base + 100) return 0.5f;
  if (avg > base + 1000) return 0.0f;
  return 0.25f;
}

float vix_density_weight(uint32_t occurrences, uint32_t length) {
  const float m = static_cast<float>(occurrences);
  // A length of 0 means that the document's term count is not known; the weight then grows towards
  // 1 with the occurrences, 3 of them giving 0.75.
  return length != 0 ? m / static_cast<float>(length) : m / (m + 1.0f);
}

float vix_freshness_weight(uint32_t date, int64_t now) {
  // The date is a decimal year, month and day: 20240315 becomes year 124, month 2, day 15, taken
  // as local midnight. The -1 lets mktime work out daylight saving time itself.
  std::tm day{};
  day.tm_year = static_cast<int>(date / 10000) - 1900;
  day.tm_mon = static_cast<int>(date / 100 % 100) - 1;
  day.tm_mday = static_cast<int>(date % 100);
  day.tm_isdst = -1;
  const int64_t at = static_cast<int64_t>(std::mktime(&day));
  const int64_t age = now - at;
  // The steps lie at 1, 4, 9 and 14 days. A date in the future gives a negative age and weighs 1.
  if (age < 86400) return 1.0f;
  if (age < 345600) return 0.75f;
  if (age < 777600) return 0.5f;
  if (age >= 1209600) return 0.0f;
  return 0.25f;
}

void set_clock_vix_ranked_search(vix_clock_fn clock) { clock_hook.store(clock); }

int64_t now_vix_ranked_search() {
  // Loaded once, so that a clock changed by another thread cannot become null between the test and
  // the call.
  const vix_clock_fn f = clock_hook.load();
  return f != nullptr ? f() : system_clock_now();
}

namespace {

// The candidate lists of this thread's finished walks, kept for its next
// walks: a list of VIX_CANDIDATES entries is seven columns to allocate and
// fill, which costs a short walk more than its postings do.
constexpr size_t kSpareLists = 4;
std::vector<std::unique_ptr<vix_candidates, void (*)(vix_candidates*)>>& spare_lists() {
  // One pool per thread, so no lock is needed. The stored deleter is the plain
  // free_vix_candidates: with candidates_deleter, destroying the pool when the thread ends would
  // try to hand its lists back to it.
  thread_local std::vector<std::unique_ptr<vix_candidates, void (*)(vix_candidates*)>> lists;
  return lists;
}

// Room for every kept list, so that giving one back makes no allocation.
bool spare_room() {
  auto& spare = spare_lists();
  if (spare.capacity() >= kSpareLists) return true;
  try {
    spare.reserve(kSpareLists);
  } catch (const std::bad_alloc&) {
    // Reported as no room rather than thrown, because the caller is a deleter, which runs inside a
    // destructor; the list is then freed instead of kept.
    return false;
  }
  return true;
}

// A list as new_vix_candidates makes it: a kept one cleared, else a new one.
vix_candidates* take_vix_candidates(uint32_t capacity, uint32_t groups) {
  auto& spare = spare_lists();
  if (spare.empty()) return new_vix_candidates(capacity, groups);
  vix_candidates* l = spare.back().release();
  spare.pop_back();
  // The kept list may come from a walk with another group count, so it has to be shaped for this
  // one before use.
  shape_vix_candidates(l, capacity, groups);
  return l;
}

// Gives a finished walk's list back to the pool of the thread that destroys it, or frees it once
// four are held. spare_room runs before the insertion so that emplace_back has its storage already
// and cannot throw.
struct candidates_deleter {
  void operator()(vix_candidates* l) const {
    auto& spare = spare_lists();
    if (l != nullptr && spare.size() < kSpareLists && spare_room())
      spare.emplace_back(l, free_vix_candidates);
    else
      free_vix_candidates(l);
  }
};
using candidates_ptr = std::unique_ptr<vix_candidates, candidates_deleter>;

// One OR term of the walk.
struct walk_term {
  VTERM* node;
  // Also the row in which the term's positions are kept inside a hit record, so it must survive
  // the sorting of the terms by count.
  uint32_t index;  // among the OR terms
  // Decides the order in which the terms are walked, and feeds the estimate of the total.
  uint32_t vdocs;  // vdoc count
  uint32_t group;
  uint32_t global_ft;
};

// The state shared by the walks of one query's terms, with the direction and the filtering folded
// into a few calls so that run_walk is written once for both directions.
struct walk {
  vix_search_query* q;
  const vix* index;
  const vix_docs* docs;
  vterm_collection view;
  // Points at view in the same object, so a walk must not be copied or moved once run_ranked has
  // set it up. Its failed mark is how an error while reading postings reaches run_walk and
  // run_ranked.
  vterm_context run;
  int backward;
  int constrained;
  int bounded;  // date-bounded
  // The index's counts of vdocs and documents. V is at least 1 here, since run_ranked returns
  // early for an empty index, so V - 1 does not wrap.
  uint32_t V, D;

  // The first vdoc of the walk for node (MV_NONE: none).
  uint32_t first(VTERM* n, uint32_t* d) {
    // The date bound that matters is the one the walk meets first: to_date going backward,
    // from_date going forward.
    const doc_filter* f = q->filter;
    if (backward) {
      if (bounded)
        return constrained ? prev_match_from_date_vterm(d, n, &run, f->to_date)
                           : prev_vdoc_from_date_VTERM(d, n, &run, f->to_date);
      return constrained ? prev_match_vterm(d, n, &run, V - 1) : prev_vdoc_VTERM(d, n, &run, V - 1);
    }
    if (bounded)
      return constrained ? next_match_from_date_vterm(d, n, &run, f->from_date)
                         : next_vdoc_from_date_VTERM(d, n, &run, f->from_date);
    return constrained ? next_match_vterm(d, n, &run, 0) : next_vdoc_VTERM(d, n, &run, 0);
  }
  // The next vdoc of the walk from target (inclusive).
  uint32_t step(VTERM* n, uint32_t* d, uint32_t target) {
    if (backward)
      return constrained ? prev_match_vterm(d, n, &run, target)
                         : prev_vdoc_VTERM(d, n, &run, target);
    return constrained ? next_match_vterm(d, n, &run, target) : next_vdoc_VTERM(d, n, &run, target);
  }
  uint32_t after(VTERM* n, uint32_t* d, uint32_t v) {
    // The two ends are tested before moving: going below vdoc 0 would wrap to a huge number, and
    // vdoc V does not exist.
    if (backward) return v == 0 ? MV_NONE : step(n, d, v - 1);
    return v + 1 >= V ? MV_NONE : step(n, d, v + 1);
  }
  // The vdoc a jump to candidate document x lands on.
  uint32_t jump_target(uint32_t x) const {
    // Lands on the first of the document's vdocs in walk order. If document x has vdocs 10 to 14,
    // a forward jump goes to 10 and a backward one to 14, which is one less than the first vdoc of
    // x + 1. The last document has no successor, so its end is V - 1.
    if (!backward) return first_vdoc_vix_docs(docs, x);
    return x + 1 < D ? first_vdoc_vix_docs(docs, x + 1) - 1 : V - 1;
  }
  // 1 when document a comes before b in walk order.
  bool before(uint32_t a, uint32_t b) const { return backward ? a > b : a < b; }

  float score(const walk_term& t, uint32_t vdoc) {
    // Scored even when the field weight turns out to be 0, because scoring also loads the
    // occurrences that record_hits_vix reads afterwards.
    double s = score_vterm(t.node, vdoc, &run);
    if (q->has_field_weights) {
      const uint32_t f = vdoc < docs->nb_vdocs ? field_of_vdoc_vix_docs(docs, vdoc) : MV_NONE;
      // A vdoc whose field has no weight given counts 0, not 1.
      s *= f < q->field_weights.size() ? q->field_weights[f] : 0.0f;
    }
    return static_cast<float>(s);
  }
};

// The posting offsets of a term: where the walk started, where its postings
// end in walk order, and where the walk stands. Only word and phrase
// leaves read postings directly; other nodes give an empty range, and
// their counts are then taken as read.
struct offsets {
  VTERM* node = nullptr;  // a word or phrase leaf, else null
  // Going backward p0 is the larger of the two, hence the absolute values in total and read.
  float p0 = 0, p_end = 0;
  float taken = 0;  // forward: the end of the last record taken
  float at() const {
    return node != nullptr ? static_cast<float>(current_offset_VTERM(node)) : 0.0f;
  }
  float total() const { return std::fabs(p_end - p0); }
  // The bytes of the records taken: a backward cursor stands just past the
  // record it reached, that is at the start of the last record taken; a
  // forward one past the record it reached, so the end of the last one
  // taken is kept as it is taken.
  float read(int backward) const { return std::fabs((backward ? at() : taken) - p0); }
};

offsets term_offsets(VTERM* n, int backward) {
  offsets o;
  vterm_leaf* l = vterm_leaf_of(n);
  if (l == nullptr || l->cursors.empty() || l->empty) return o;
  o.node = n;
  // The first cursor stands for the whole leaf, so a phrase is measured by the postings of its
  // first word. The bounds are those of the whole range, not of the place where the walk's first
  // step has already put the cursor.
  const vix_posting_cursor& first = l->cursors[0];
  o.p0 = static_cast<float>(backward ? first.end : first.start);
  o.p_end = static_cast<float>(backward ? first.start : first.end);
  return o;
}

uint32_t rejected(VTERM* n) {
  // A running count. The walk takes its difference around a step to learn how many vdocs the
  // filter turned down on the way; a node without a filter gives 0.
  const doc_filter* f = get_filter_VTERM(n);
  return f != nullptr ? f->rejections : 0;
}

// Under the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes
// 4.
float rintf_even(float x) { return std::nearbyint(x); }

using hit_table = vix_hit_table;

// The smallest window holding one occurrence of every term of rows (rows
// with no occurrence end the sweep after the first window).
uint32_t smallest_window(const std::vector<const std::vector<uint32_t>*>& rows, bool complete) {
  // One index per row, swept together; the rows must be ascending and not empty. Each round
  // measures the window over the current positions and then advances the lowest, as moving another
  // could not narrow it. For {3, 40} and {10, 42} the windows are 7, 30 and 2, so the result is 2.
  std::vector<size_t> at(rows.size(), 0);
  uint32_t best = MV_NONE;
  for (;;) {
    size_t low = 0;
    uint32_t lo = MV_NONE, hi = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const uint32_t p = (*rows[i])[at[i]];
      if (p < lo) lo = p, low = i;
      hi = std::max(hi, p);
    }
    // With no rows at all nothing lowers lo, and the caller gets MV_NONE for no window.
    if (lo == MV_NONE) return best;
    best = std::min(best, hi - lo);
    // Once the lowest term has no later occurrence, no further window can hold all the terms.
    if (!complete || ++at[low] >= rows[low]->size()) return best;
  }
}

// Walks every term; the final candidate list is left in *out and the
// estimate returned.
uint32_t run_walk(walk& w, candidates_ptr& a, candidates_ptr& b, vix_candidates** out,
                  hit_table* hits) {
  vix_search_query* q = w.q;
  std::vector<walk_term> terms;
  for (uint32_t i = 0; i < q->or_count && i < q->or_terms.size(); ++i) {
    VTERM* n = get_vterm_table(q->terms, q->or_terms[i]);
    if (n == nullptr) continue;
    // The same nodes may be walked twice for one request, when evaluate_query_vix adds a backward
    // walk for the total, so each walk starts by rewinding them.
    reset_vterm(n);
    prepare_vterm(n);
    // 0 stands for no given count.
    const uint32_t ft = i < q->global_ft.size() ? q->global_ft[i] : 0;
    // A given count replaces the index's for the term's (first word's) idf.
    if (vterm_leaf* l = vterm_leaf_of(n); l != nullptr)
      set_given_counts_vterm_leaf(l, ft, q->global_nb_docs != 0 ? q->global_nb_docs : w.V);
    terms.push_back(
        {n, i, doc_count_vterm(n, &w.run), i < q->groups.size() ? q->groups[i] : 0, ft});
  }
  // Rarest term first, so that its documents get into the list before a frequent term fills it.
  // The exchange is not stable: counts 5, 5, 3 come out as 3 with the two fives swapped. Another
  // sort could order ties differently and so change which documents are admitted.
  for (size_t j = 0; j < terms.size(); ++j)
    for (size_t k = j + 1; k < terms.size(); ++k)
      if (terms[k].vdocs < terms[j].vdocs) std::swap(terms[j], terms[k]);

  vix_candidates* old_list = a.get();
  vix_candidates* new_list = b.get();
  clear_vix_candidates(old_list);
  clear_vix_candidates(new_list);
  const uint32_t cap = new_list->capacity;
  // The running estimate of distinct matching documents, to which each term adds those it brings
  // that earlier terms had not.
  float S = 0;
  const float D = static_cast<float>(w.D), V = static_cast<float>(w.V);
  for (const walk_term& t : terms) {
    // The list built for the previous term becomes the old one, and its predecessor is emptied to
    // take the merge. Both are already clear for the first term.
    std::swap(old_list, new_list);
    if (&t != &terms.front()) {
      clear_vix_candidates(new_list);
      // Clearing set this to 0. The count runs over all terms, so the old candidates still to be
      // copied have their room reserved and the merge cannot overrun the capacity.
      new_list->admitted = old_list->admitted;
    }
    const float n = static_cast<float>(t.vdocs);
    uint32_t o = 0;  // next old entry
    uint32_t d = 0;
    uint32_t v = w.first(t.node, &d);
    offsets off = term_offsets(t.node, w.backward);
    // This term's share of the estimate: an exact count while documents are admitted, extrapolated
    // from the bytes read after that.
    float u = 0;
    auto last_doc = [&]() {
      return new_list->written > 0 ? new_list->documents[new_list->written - 1] : MV_NONE;
    };
    auto record = [&](uint32_t vdoc) {
      // Occurrences under the hit id of the last entry.
      if (hits == nullptr || hits->failed) return;
      // A reference into the list's column, which keeps its size during the walk, so the id set
      // below stays with the document when later terms copy its row.
      uint32_t& id = new_list->hits[new_list->written - 1];
      const uint32_t got = record_hits_vix(hits, id, t.index, t.node, vdoc, w.index);
      if (got == MV_NONE && id == MV_NONE)
        hits->failed = true;
      else if (got != MV_NONE)
        id = got;
    };
    auto take = [&](uint32_t doc, uint32_t vdoc) {
      // Adds the posting to the list; 1 when it made a new document.
      const float s = w.score(t, vdoc);
      int made = 0;
      if (last_doc() == doc) {
        // A further vdoc of the same document adds relevance but count 0, so a row's count is the
        // number of OR terms the document matches, not of its occurrences.
        add_vix_candidates(new_list, doc, s, 0, t.group, nullptr);
      } else if (o < old_list->written && old_list->documents[o] == doc) {
        // The old row is copied first and so becomes the last one, which makes the add below merge
        // into it instead of making a second row.
        copy_vix_candidates(new_list, old_list, o++, 1);
        add_vix_candidates(new_list, doc, s, 1, t.group, nullptr);
      } else {
        add_vix_candidates(new_list, doc, s, 1, t.group, nullptr);
        made = 1;
      }
      record(vdoc);
      return made;
    };
    // Phase 1: documents are admitted.
    while (v != MV_NONE && new_list->admitted < cap) {
      // A merge of two sequences in walk order: old candidates that come before d go in first.
      // Going backward, old documents 9 and 4 and a term found in 7 and 4 give 9, 7, 4, with 4
      // merged and 7 newly admitted. Without this order the test on the last row would miss
      // repeated documents.
      if (o < old_list->written && w.before(old_list->documents[o], d) && last_doc() != d) {
        copy_vix_candidates(new_list, old_list, o++, 1);
        continue;
      }
      if (take(d, v)) {
        ++new_list->admitted;
        u += 1;
      }
      // Noted before the next step moves the cursor on, so that a forward walk knows where the
      // last record taken ended.
      off.taken = off.at();
      v = w.after(t.node, &d, v);
    }
    if (v == MV_NONE) {
      // The term ended before the list filled, so u is exact; old candidates the term did not
      // reach are kept as they are.
      copy_vix_candidates(new_list, old_list, o, old_list->written - o);
      S += u;
      if (w.run.failed) break;
      continue;
    }
    // Phase 2: the list is full; only candidate documents are visited.
    const float Z = std::min(1.0f, S / D * n / V);
    // Q counts the steps made in this phase and G those steps plus the vdocs the filter rejected
    // on the way, so Q / G is the share that passes. Z estimates how much of the term is already
    // covered by the documents counted so far: with S 500, D 1000, n 1000 and V 2000 it is 0.25.
    float Q = 0, G = 0;
    enum { kNone, kCopied, kMerged } last = kNone;
    // True when the old candidates were used up before the list filled, as for a first term. The
    // loop below then does not run, and u is scaled by the part of the postings read.
    const bool filled_after_old = o >= old_list->written;
    bool old_ran_out = filled_after_old;
    while (!old_ran_out && v != MV_NONE) {
      if (o >= old_list->written) {
        old_ran_out = true;
        break;
      }
      const uint32_t x = old_list->documents[o];
      // The posting belongs to a document already in the list, or to the next old candidate, so it
      // is scored but adds no new document to the estimate.
      if (last_doc() == d || x == d) {
        const uint32_t before_reject = rejected(t.node);
        take(d, v);
        off.taken = off.at();
        last = kMerged;
        v = w.after(t.node, &d, v);
        Q += 1;
        G += 1 + static_cast<float>(rejected(t.node) - before_reject);
      } else if (w.before(x, d)) {
        // The term passed this candidate without matching it; it moves on unchanged.
        copy_vix_candidates(new_list, old_list, o++, 1);
        last = kCopied;
      } else {
        // The posting's document is no candidate and cannot be admitted any more, so the walk
        // jumps to the next candidate. The bytes jumped over are measured to estimate the
        // documents in them.
        const float from = off.at();
        const uint32_t before_reject = rejected(t.node);
        v = w.step(t.node, &d, w.jump_target(x));
        if (v == MV_NONE) break;
        Q += 1;
        G += 1 + static_cast<float>(rejected(t.node) - before_reject);
        const float delta = std::fabs(off.at() - from);
        // The bytes skipped, as a share of the whole, become vdocs (times n), documents (times D /
        // V), those passing the filter (times Q / G) and those not yet counted (times 1 - Z).
        // Skipping 250 of 1000 bytes with n 1000, D 1000, V 2000, Q equal to G and Z 0.25 gives
        // 93.75, and u grows by 94. Without a byte range or a step there is nothing to divide by.
        if (off.total() > 0 && G > 0)
          u += rintf_even(delta / off.total() * n * D / V * Q / G * (1 - Z) + 0.5f);
      }
    }
    if (o >= old_list->written && v != MV_NONE) old_ran_out = true;
    // Keeps the candidates that remain when the term's postings end first.
    copy_vix_candidates(new_list, old_list, o, old_list->written - o);
    const float read = off.read(w.backward);
    if (v != MV_NONE && old_ran_out && off.total() > 0 && read > 0 && read < off.total()) {
      const float share = off.total() / read;
      // Postings are left unread, so u is scaled up to the whole range: 1000 new documents found
      // in a quarter of the bytes become 4000. When the loop ended on a copied candidate, the
      // overlap Z is taken off too; after a merged one u stays as it is.
      if (filled_after_old)
        u = rintf_even(u * share);
      else if (last == kCopied)
        u = rintf_even(u * share * (1 - Z));
    }
    S += u;
    if (w.run.failed) break;
  }
  *out = new_list;
  // The list handed out is whichever of the two was written last; it still belongs to a or b and
  // lives no longer than they do.
  return static_cast<uint32_t>(S);
}

// With total_only, the walk's total is the answer: the candidates are not
// ordered and the result holds no document.
int run_ranked(vix_result* result, vix_search_query* q, const vix* index,
               vix_search_context* context, int backward, int constrained,
               bool total_only = false) {
  reset_vix_result(result);
  result->state = VIX_RESULT_FILLED;
  // An empty index is a success with no documents, not an error.
  if (index == nullptr || index->docs == nullptr || index->docs->nb_vdocs == 0) return 1;
  if (q->concept_return != MV_NONE && index->concepts != nullptr)
    mark_concept_subtree_vix_result(result, index->concepts, q->concept_return);
  walk w{};
  w.q = q;
  w.index = index;
  w.docs = index->docs;
  w.view = collection_of_vix(index);
  w.run = vterm_context{&w.view, 0};
  w.backward = backward;
  w.constrained = constrained;
  w.V = index->docs->nb_vdocs;
  w.D = index->docs->nb_docs;
  const doc_filter* f = q->filter;
  // An upper date above 20999999 counts as no bound.
  const bool ranged = f->from_date > 0 || f->to_date <= 20999999;
  // When the range covers all the index's dates, the dated start is not needed. A filter from
  // 20200101 to 20201231 over an index dated 20200301 to 20201130 is therefore walked without
  // bounds.
  const bool inside = f->from_date <= index->docs->low_date && index->docs->high_date <= f->to_date;
  w.bounded = ranged && !inside;
  // At least one group, so that each candidate has a flag even for a query that names no groups.
  const uint32_t groups = std::max<uint32_t>(q->group_count, 1);
  // Both go back to the pool when this function returns, on failure too, so list must not be kept
  // beyond it.
  candidates_ptr a(take_vix_candidates(VIX_CANDIDATES, groups));
  candidates_ptr b(take_vix_candidates(VIX_CANDIDATES, groups));
  vix_candidates* list = nullptr;
  const float* rel = q->rel;
  // Positions are recorded for the forward unconstrained walk alone, and just when one of the four
  // weights is above 0; other walks keep the plain score as the relevance.
  const bool weighted = !backward && !constrained &&
                        (rel[VIX_REL_PROXIMITY] > 0 || rel[VIX_REL_POSITION] > 0 ||
                         rel[VIX_REL_DENSITY] > 0 || rel[VIX_REL_FRESHNESS] > 0);
  // The context's hit table (made on first use); a walk without a context
  // records into a table of its own.
  std::unique_ptr<vix_hit_table, void (*)(vix_hit_table*)> own(nullptr, free_vix_hit_table);
  vix_hit_table* hits = nullptr;
  if (weighted) {
    if (context != nullptr) {
      value_pairs* pairs = vix_context_value_pairs(context);
      reset_value_pairs(pairs);
      // Guarded because or_count is unsigned and 0 - 1 would wrap.
      if (q->or_count > 0) get_value_pairs(pairs, q->or_count - 1);
    }
    hits = context != nullptr ? vix_context_hit_table(context) : nullptr;
    if (hits == nullptr) {
      own.reset(new_vix_hit_table());
      hits = own.get();
    }
    if (hits == nullptr) return 0;
    // Sets how many rows take_vix_hit_table gives a record, so it has to precede the walk, which
    // indexes them by term.
    hits->terms = q->or_count;
  }
  const uint32_t total = run_walk(w, a, b, &list, hits);
  if (w.run.failed) return 0;
  // Before the sort, which reads the blended relevances. If recording failed, the candidates keep
  // their plain scores and the search still succeeds.
  if (weighted && !hits->failed) combine_relevance_vix(list, q, index, hits);
  result->total = total;
  if (total_only) return 1;
  return sort_ranked_candidates(result, list, q, index, context);
}

}  // namespace

// Adds the positions of one term in one vdoc to a document's record and returns the record's id,
// taking a new one when id is MV_NONE. Returns MV_NONE, with no record taken, when the node has no
// occurrences loaded for this vdoc.
uint32_t record_hits_vix(vix_hit_table* table, uint32_t id, uint32_t term, VTERM* node,
                         uint32_t vdoc, const vix* index) {
  const vix_docs* docs = index->docs;
  vterm_leaf* l = vterm_leaf_of(node);
  // The score has read the vdoc's occurrences into the leaf.
  if (l == nullptr || l->occ_vdoc != vdoc || l->occ.empty()) return MV_NONE;
  if (id == MV_NONE) id = take_vix_hit_table(table);
  const uint32_t field = vdoc < docs->nb_vdocs ? field_of_vdoc_vix_docs(docs, vdoc) : 0;
  // Bound after the take above, which may grow records and would leave an earlier reference
  // dangling.
  std::vector<uint32_t>& row = table->records[id][term];
  // Spreads the fields apart: position 15 is 15 in field 0 and 20015 in field 2, so a window
  // across the two is 20000 wide and earns no proximity for two terms.
  for (const vterm_position& o : l->occ) row.push_back(field * 10000 + o.p4);
  // Sorted again after each vdoc, since smallest_window needs ascending rows and the position
  // weight takes the front as the earliest occurrence.
  std::sort(row.begin(), row.end());
  return id;
}

// Weighs one group of terms for every candidate and folds it into out. Group 0 overwrites the
// values and later groups combine with them, so the groups must be passed in order starting from
// 0.
void proximity_weights_vix(vix_proximity_weights* out, uint32_t group, uint32_t group_terms,
                           const vix_candidates* list, const vix_search_query* q, const vix* index,
                           const vix_hit_table* table) {
  const vix_docs* docs = index->docs;
  const uint32_t n = list->written;
  if (out->window.size() < n) {
    out->position.resize(n, 0);
    out->proximity.resize(n, 0);
    out->density.resize(n, 0);
    out->window.resize(n, MV_NONE);
  }
  const uint32_t b = group_terms;
  const float wg = group < q->weights.size() ? q->weights[group] : 1.0f;
  for (uint32_t e = 0; e < n; ++e) {
    const uint32_t id = list->hits[e];
    // Skips candidates without a record. The count covers the terms of all groups, so reaching b
    // does not prove that this group is complete; the rows gathered below decide that.
    if (id >= table->count || static_cast<uint32_t>(list->counts[e]) < b) continue;
    std::vector<const std::vector<uint32_t>*> rows;
    uint32_t first_sum = 0, least = MV_NONE;
    for (uint32_t t = 0; t < q->or_count && t < q->groups.size(); ++t) {
      if (q->groups[t] != group) continue;
      const std::vector<uint32_t>& row = table->records[id][t];
      if (row.empty()) continue;
      rows.push_back(&row);
      first_sum += row.front();
      // The rarest term's occurrences: the group cannot occur whole more often than that.
      least = std::min(least, static_cast<uint32_t>(row.size()));
    }
    if (rows.empty()) continue;
    const float pos = vix_position_weight(first_sum, b);
    const uint32_t d = list->documents[e];
    const uint32_t length =
        docs->has_term_counts && d < docs->term_counts.size() ? docs->term_counts[d] : 0;
    const float dens = vix_density_weight(least, length);
    // The full sweep is made just when each term of the group occurs; otherwise the first window
    // stands.
    const uint32_t span = smallest_window(rows, rows.size() == b);
    const float prox = vix_proximity_weight(span, b);
    if (group == 0) {
      out->position[e] = pos * wg, out->proximity[e] = prox * wg, out->density[e] = dens * wg;
      out->window[e] = span;
    } else {
      // The best group decides position, proximity and window, while the densities of the groups
      // add up.
      out->position[e] = std::max(out->position[e], pos * wg);
      out->proximity[e] = std::max(out->proximity[e], prox * wg);
      out->density[e] += dens * wg;
      out->window[e] = std::min(out->window[e], span);
    }
  }
}

// Replaces each relevance by the weighted sum of its five parts and keeps the plain score in
// cosines. It must run once per list, as a second run would take the blended value for the score.
// With weights 0.5 for cosine and proximity and 0 for the rest, a score of 0.8 and a proximity of
// 0.75 give 0.775.
void combine_relevance_vix(vix_candidates* list, const vix_search_query* q, const vix* index,
                           const vix_hit_table* table) {
  const vix_docs* docs = index->docs;
  std::vector<uint32_t> group_terms(std::max<uint32_t>(q->group_count, 1), 0);
  for (uint32_t i = 0; i < q->or_count && i < q->groups.size(); ++i)
    if (q->groups[i] < group_terms.size()) ++group_terms[q->groups[i]];
  const uint32_t n = list->written;
  vix_proximity_weights w;
  w.position.assign(n, 0);
  w.proximity.assign(n, 0);
  w.density.assign(n, 0);
  w.window.assign(n, MV_NONE);
  for (uint32_t g = 0; g < group_terms.size(); ++g)
    proximity_weights_vix(&w, g, group_terms[g], list, q, index, table);
  // Read once, so that all candidates are aged against the same moment.
  const int64_t now = now_vix_ranked_search();
  for (uint32_t e = 0; e < n; ++e) {
    const uint32_t d = list->documents[e];
    const float fresh = vix_freshness_weight(d < docs->dates.size() ? docs->dates[d] : 0, now);
    list->cosines[e] = list->relevances[e];
    list->proximities[e] = w.proximity[e];
    list->relevances[e] =
        q->rel[VIX_REL_COSINE] * list->relevances[e] + q->rel[VIX_REL_PROXIMITY] * w.proximity[e] +
        q->rel[VIX_REL_POSITION] * w.position[e] + q->rel[VIX_REL_DENSITY] * w.density[e] +
        q->rel[VIX_REL_FRESHNESS] * fresh;
  }
}

vix_hit_table* new_vix_hit_table() {
  auto* t = new (std::nothrow) vix_hit_table{};
  if (t == nullptr) {
    p_throw(MV_ERROR, "can't allocate a hit table");
    return nullptr;
  }
  t->records.reserve(VIX_CANDIDATES);
  return t;
}

void free_vix_hit_table(vix_hit_table* table) { delete table; }

// Keeps the records and their storage; take_vix_hit_table empties each one as it is handed out
// again.
void clear_vix_hit_table(vix_hit_table* table) {
  table->count = 0;
  table->failed = false;
}

uint32_t take_vix_hit_table(vix_hit_table* table) {
  if (table->count == table->records.size()) table->records.emplace_back();
  std::vector<std::vector<uint32_t>>& rows = table->records[table->count];
  // Rows are added but not removed, as a record may have served a query with more terms; the
  // clearing below covers the surplus rows too.
  if (rows.size() < table->terms) rows.resize(table->terms);
  for (std::vector<uint32_t>& row : rows) row.clear();
  return table->count++;
}

// Walks backward, so the relevance weights of the query are not applied.
int vix_search_run(vix_result* result, vix_search_query* query, const vix* index,
                   vix_search_context* context) {
  return run_ranked(result, query, index, context, 1, 0);
}
int vix_search_run_constrained(vix_result* result, vix_search_query* query, const vix* index,
                               vix_search_context* context) {
  return run_ranked(result, query, index, context, 1, 1);
}
// The one entry point whose walk can blend the relevance weights; they apply when one besides the
// cosine is above 0.
int vix_search_run_weighted(vix_result* result, vix_search_query* query, const vix* index,
                            vix_search_context* context) {
  return run_ranked(result, query, index, context, 0, 0);
}
// Walks forward, but being constrained it records no positions and keeps the plain scores.
int vix_search_run_weighted_constrained(vix_result* result, vix_search_query* query,
                                        const vix* index, vix_search_context* context) {
  return run_ranked(result, query, index, context, 0, 1);
}

namespace {

// The alerts of a ranked search: the query text rewritten by the index's
// query-mapping table ("MAPPING") and by its query speller ("SPELLING").
// They are reported only: the search ran on the query as parsed.
void add_query_alerts(vix_result* result, const vix_search_query* q, const vix* index,
                      vix_search_context* context) {
  if (q->query_text.empty()) return;
  // map_query is given a copy, so the query's own text stays as it was and the speller below works
  // on the original, not on the mapped text.
  std::string text = q->query_text, mapped;
  if (index->mapping != nullptr && map_query(&mapped, &text, index->mapping))
    add_vix_alert(result->alerts, "MAPPING", mapped.c_str());
  std::string corrected;
  if (spell_query_vix(&corrected, q->query_text.c_str(), index, context))
    add_vix_alert(result->alerts, "SPELLING", corrected.c_str());
}

}  // namespace

int evaluate_query_vix(vix_result* result, vix_request* request, const vix* index,
                       vix_search_context* context) {
  vix_search_query* q = request->query;
  if (q->type == VIX_QUERY_BSEARCH) return run_bsearch_one_vix(result, request, index, context);
  // 0 here means a query type this function does not evaluate.
  if (q->type != VIX_QUERY_FSEARCH) return 0;
  // The concordance sequences, once for every document of the answer.
  if (wants_ccd_lines(q, index) && q->ccd_trie == nullptr)
    load_concordance_trie_vix(q, index, context);
  const int constrained = q->constrained != 0;
  // Both methods can put later dates first, and the backward walk starts from the filter's upper
  // date, so a list that fills up holds candidates from that end.
  if (q->sort == 0 || q->sort == 3) {
    const int ok = constrained ? vix_search_run_constrained(result, q, index, context)
                               : vix_search_run(result, q, index, context);
    if (ok) add_query_alerts(result, q, index, context);
    return ok;
  }
  int ok = constrained ? vix_search_run_weighted_constrained(result, q, index, context)
                       : vix_search_run_weighted(result, q, index, context);
  // Totals up to 1000 are kept as they are, and other sort methods keep the forward estimate.
  if (ok && (q->sort == 1 || q->sort == 2 || q->sort == 4) && result->total >= 1001) {
    // The forward walk stops counting at its window; the backward walk's
    // estimate of the whole collection replaces its total. Only its total
    // is read, so its documents get no concordance lines.
    std::unique_ptr<vix_result, void (*)(vix_result*)> spare(
        new_vix_result(), [](vix_result* r) { free_vix_result(r, 0); });
    // The query belongs to the request and is changed just for the second walk; both values must
    // be put back before the alerts and the caller see it again.
    const uint32_t sort = q->sort;
    const auto want_ccd = q->want_ccd;
    q->sort = 0;
    q->want_ccd = 0;
    // Without boolean displays or concept counts, ordering and filling the
    // backward walk's documents can neither fail nor change its total.
    const bool total_only = q->blndisp == 0 && q->blnrtn.empty() &&
                            (q->concept_return == MV_NONE || index->concepts == nullptr);
    ok = run_ranked(spare.get(), q, index, context, 1, constrained, total_only);
    q->sort = sort;
    q->want_ccd = want_ccd;
    // A failed second walk fails the query, though the result already holds documents.
    if (ok) result->total = spare->total;
  }
  if (ok) add_query_alerts(result, q, index, context);
  return ok;
}

namespace {

// The sort key of one candidate.
struct ranked_key {
  // The candidate's row in the list, which leads back from a sorted key to its values and also
  // breaks ties.
  uint32_t entry;
  uint32_t count, date, sorter;
  // Copied after the methods that replace the relevance by a group count or a distance have done
  // so.
  float relevance;
  int32_t int_field;
  std::string text;
};

// The STFD value of a document's info text: the rest of the first line that
// begins with the field name, without one "=" after it.
std::string info_value(const char* info, const std::string& field) {
  if (info == nullptr || field.empty()) return {};
  for (const char* line = info; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    const size_t len = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
    // The length test keeps the comparison within the line. For field "PRICE", the info
    // "A=1\nPRICE=12\n" gives "12"; a last line without a line feed is read too.
    if (len >= field.size() && std::strncmp(line, field.c_str(), field.size()) == 0) {
      size_t at = field.size();
      if (at < len && line[at] == '=') ++at;
      return std::string(line + at, len - at);
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return {};
}

// Three-way comparisons: negative when a ranks first.
template <typename T>
int desc(T a, T b) {
  // Compared, not subtracted, since counts and dates are unsigned and a difference could wrap. A
  // relevance that is no number comes out equal to any other.
  return a > b ? -1 : (a < b ? 1 : 0);
}
template <typename T>
int asc(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
int text_cmp(const std::string& a, const std::string& b) {
  // Compares bytes, and on a common beginning the shorter text ranks first: "ab" before "abc".
  // Callers negate the result for descending order.
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c != 0 ? c : asc(a.size(), b.size());
}

int compare_keys(uint32_t method, bool sorter, const ranked_key& a, const ranked_key& b) {
  int c = 0;
  // Keeps the first comparison that is not 0, so the order of the calls in a case is the order of
  // importance.
  auto then = [&c](int next) {
    if (c == 0) c = next;
  };
  switch (method) {
    case 0:
      then(desc(a.count, b.count)), then(desc(a.date, b.date));
      break;
    case 1:
      then(desc(a.count, b.count)), then(asc(a.date, b.date));
      break;
    case 2:
      then(desc(a.relevance, b.relevance));
      break;
    case 3:
      then(desc(a.date, b.date));
      break;
    case 4:
      then(asc(a.date, b.date));
      break;
    case 6:
      then(desc(a.int_field, b.int_field));
      break;
    case 7:
      then(asc(a.int_field, b.int_field));
      break;
    case 8:
      then(-text_cmp(a.text, b.text));
      break;
    case 9:
      then(text_cmp(a.text, b.text));
      break;
    case 10:
      then(desc(a.count, b.count)), then(desc(a.relevance, b.relevance));
      break;
    case 11:
      then(desc(a.relevance, b.relevance)), then(desc(a.count, b.count)),
          then(desc(a.date, b.date));
      break;
    case 12:
      then(-text_cmp(a.text, b.text)), then(desc(a.date, b.date));
      break;
    case 13:
      then(text_cmp(a.text, b.text)), then(desc(a.date, b.date));
      break;
    case 14:
      then(desc(a.count, b.count)), then(desc(a.date, b.date)),
          then(desc(a.relevance, b.relevance));
      break;
    case 15:
      then(desc(a.count, b.count)), then(asc(a.date, b.date)), then(desc(a.relevance, b.relevance));
      break;
    case 16:
      // Without usable sort keys the order falls back on the dates, ascending here and descending
      // for method 17.
      sorter ? then(desc(a.sorter, b.sorter)) : then(asc(a.date, b.date));
      break;
    case 17:
      sorter ? then(asc(a.sorter, b.sorter)) : then(desc(a.date, b.date));
      break;
    case 18:
      then(desc(a.count, b.count)), then(desc(a.date, b.date));
      if (sorter) then(desc(a.sorter, b.sorter));
      break;
    case 19:
      then(desc(a.count, b.count)), then(asc(a.date, b.date));
      if (sorter) then(asc(a.sorter, b.sorter));
      break;
    case 20:
      then(desc(a.count, b.count)), then(desc(a.relevance, b.relevance));
      break;
    case 21:
    case 26:
      // For these methods the relevance holds a distance, so the nearest document comes first.
      then(asc(a.relevance, b.relevance));
      break;
    case 22:
      then(desc(a.int_field, b.int_field)), then(desc(a.date, b.date));
      break;
    case 23:
      then(desc(a.int_field, b.int_field)), then(desc(a.relevance, b.relevance));
      break;
    default:
      break;
  }
  return c;
}

// True when compare_keys reads the dates under method (a date is a
// scattered read of the document table for each candidate).
bool compares_dates(uint32_t method, bool sorter) {
  // Must be kept in step with compare_keys: for a method missing here the dates are not loaded,
  // and it would compare zeros.
  switch (method) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 18:
    case 19:
    case 22:
      return true;
    case 16:
    case 17:
      return !sorter;
    default:
      return false;
  }
}

}  // namespace

// Orders the candidates by the query's method and fills the result. The list is changed on the
// way: method 10 puts group counts into counts, and methods 11, 21 and 26 replace the relevances,
// which is what the result then shows. Returns 0 when coordinates are lacking, or the display or
// the filling fails.
int sort_ranked_candidates(vix_result* result, vix_candidates* list, const vix_search_query* q,
                           const vix* index, vix_search_context* context) {
  const uint32_t method = q->sort;
  result->state = VIX_RESULT_FILLED;
  result->document_count = 0;
  // Methods without an order here give an empty result and still count as success.
  if (method == 5 || method == 24 || method == 25 || method > 26 || index == nullptr ||
      index->docs == nullptr)
    return 1;
  const vix_docs* docs = index->docs;
  if (method == 21 || method == 26) {
    const doc_filter* f = q->filter;
    if (!docs->has_x || !docs->has_y || !f->has_x || !f->has_y || docs->x.size() < docs->nb_docs ||
        docs->y.size() < docs->nb_docs) {
      p_throw(MV_ERROR, kNoLocation);
      return 0;
    }
  }
  // The display counts the candidates before they are cut.
  if ((!q->blnrtn.empty() || (q->concept_return != MV_NONE && index->concepts != nullptr)) &&
      !compute_blndisp_vix(result, list, q, index, context))
    return 0;
  const bool sorter = docs->has_sort_keys != 0 && docs->sort_keys.size() >= docs->nb_docs;
  const bool info_method =
      (method >= 6 && method <= 9) || method == 12 || method == 13 || method == 22 || method == 23;
  const bool dated = compares_dates(method, sorter);
  const bool sorted = sorter && method >= 16 && method <= 19;
  std::vector<ranked_key> keys(list->written);
  for (uint32_t i = 0; i < list->written; ++i) {
    ranked_key& k = keys[i];
    const uint32_t d = list->documents[i];
    k.entry = i;
    k.count = static_cast<uint32_t>(list->counts[i]);
    // Left at 0 for methods that do not compare dates; fill_ranked_result reads the dates of the
    // shown documents itself.
    k.date = dated && d < docs->dates.size() ? docs->dates[d] : 0;
    k.sorter = sorted && d < docs->sort_keys.size() ? docs->sort_keys[d] : 0;
    if (info_method) {
      k.text = info_value(get_info_vix_docs(docs, d), q->stfd);
      k.int_field = read_int_field_value(k.text.c_str());
    }
    if (method == 10 || method == 11) {
      const char* row = list->flags.data() + static_cast<size_t>(i) * list->groups;
      // The number of query groups the document matched: flags "101" give 2.
      const auto g = static_cast<uint32_t>(std::count(row, row + list->groups, '1'));
      if (method == 10)
        list->counts[i] = static_cast<int32_t>(g), k.count = g;
      else
        list->relevances[i] = static_cast<float>(g);
    }
    if (method == 21)
      list->relevances[i] =
          plane_distance_doc_filter(docs->x[d], docs->y[d], q->filter->x, q->filter->y);
    if (method == 26)
      list->relevances[i] = static_cast<float>(
          sphere_distance_doc_filter(docs->x[d], docs->y[d], q->filter->x, q->filter->y));
    k.relevance = list->relevances[i];
  }
  // The answer shows the first `shown` keys of the stable order by the
  // method. Ties broken by entry make that order total, so the first keys of
  // a partial sort are those of the stable sort. A relevance that is no
  // number compares equal to every other, which no partial order respects:
  // such a list keeps the whole stable sort.
  const auto held = static_cast<uint32_t>(keys.size());
  // The last wanted rank is inclusive, so 9 shows 10 documents. Comparing before adding 1 keeps
  // the largest value from wrapping to 0.
  const uint32_t shown = q->to >= held ? held : q->to + 1;
  const bool numbers = std::none_of(keys.begin(), keys.end(),
                                    [](const ranked_key& k) { return std::isnan(k.relevance); });
  // The partial sort is used when less than a quarter is shown: 10 of 1000 take it, 250 of 1000 do
  // not.
  if (numbers && shown < held / 4) {
    std::partial_sort(keys.begin(), keys.begin() + shown, keys.end(),
                      [&](const ranked_key& a, const ranked_key& b) {
                        const int c = compare_keys(method, sorter, a, b);
                        return c < 0 || (c == 0 && a.entry < b.entry);
                      });
  } else {
    std::stable_sort(keys.begin(), keys.end(), [&](const ranked_key& a, const ranked_key& b) {
      return compare_keys(method, sorter, a, b) < 0;
    });
  }
  std::vector<uint32_t> order(shown);
  for (size_t i = 0; i < shown; ++i) order[i] = keys[i].entry;
  return fill_ranked_result(result, list, order, q, index);
}

// Writes the candidates named by order, which holds rows of list, into the result's columns. A
// display or concordance line that fails makes the return value 0, but the remaining documents are
// still filled.
int fill_ranked_result(vix_result* result, const vix_candidates* list,
                       const std::vector<uint32_t>& order, const vix_search_query* q,
                       const vix* index) {
  const vix_docs* docs = index->docs;
  const bool sorter = docs->has_sort_keys != 0 && docs->sort_keys.size() >= docs->nb_docs;
  const uint32_t method = q->sort;
  const auto held = static_cast<uint32_t>(order.size());
  const uint32_t n = q->to >= held ? held : q->to + 1;
  resize_columns_vix_result(result, n);
  result->document_count = n;
  result->state = VIX_RESULT_FILLED;
  int ok = 1;
  // The document numbers are written ahead of the main loop because the prefetch below needs them
  // together.
  for (uint32_t i = 0; i < n; ++i) result->documents[i] = list->documents[order[i]];
  prefetch_ccd_lines_vix(result->documents.data(), n, index, q);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = order[i];
    const uint32_t d = list->documents[e];
    result->documents[i] = d;
    result->relevances[i] = list->relevances[e];
    result->dates[i] = d < docs->dates.size() ? docs->dates[d] : 0;
    result->counts[i] = static_cast<uint32_t>(list->counts[e]);
    result->integers[i] =
        method >= 16 && method <= 19 && sorter ? static_cast<int32_t>(docs->sort_keys[d]) : 0;
    const char* url = get_url_vix_docs(docs, d);
    const char* info = get_info_vix_docs(docs, d);
    result->urls[i] = url != nullptr ? url : "";
    result->infos[i] = info != nullptr ? info : "";
    result->displays[i].clear();
    if (q->blndisp && index->dict != nullptr &&
        !get_doc_bterms_text_vix(result->displays[i], index, d))
      ok = 0;
    if (!store_ccd_line(result->concordances[i], d, index, q)) ok = 0;
  }
  // Reached after failures as well, since the loop has no early return, so each prefetch is
  // matched by its end.
  end_ccd_lines_vix(q);
  return ok;
}
