// Filters: the filter stack, term and document filters from data sets and
// lists, the filter reductions, and UNDO/UNDOALL of FILTER and SEARCH.
#include <cstring>

#include "lx_host.h"
#include "lxutil.h"

namespace lxutil {
namespace {

// A null scratch area is allowed and simply skipped, so callers need no check of their own.
void clear_scratch(lxutil_terms* terms) {
  if (terms->scratch) memset(terms->scratch, 0, terms->scratch_bytes);
}

// Puts the level on every live term that no level hides yet. Terms hidden by an earlier level keep
// that smaller number, so undoing this level later cannot release them.
void lxutil_filter_all_terms(lxutil_terms* terms, int32_t level) {
  for (int32_t i = 0; i < terms->term_count; ++i)
    if (terms->terms[i].key >= 0 && terms->terms[i].filter == 0) terms->terms[i].filter = level;
}

// Swaps shown and hidden terms of one level. At level 2 a term with filter 0 gets 2, one with 2
// goes back to 0, and one with 1 stays at 1 because an earlier level hid it. Must run after the
// last inclusion, or terms included later would not be swapped.
void lxutil_complement_terms(lxutil_terms* terms, const filter_options* f, int32_t level) {
  if (!f->complement || f->in_docs) return;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (t.key < 0) continue;
    if (t.filter == 0)
      t.filter = level;
    else if (t.filter == level)
      t.filter = 0;
  }
}

// The document counterpart for INDOCS. The two functions test in_docs in opposite ways, so for one
// filter at most one of them changes anything.
void lxutil_complement_docs(lxutil_terms* terms, const filter_options* f, int32_t level) {
  if (!f->complement || !f->in_docs) return;
  for (int32_t d = 0; d < terms->doc_count; ++d) {
    lxutil_doc& doc = terms->docs[d];
    if (doc.index < 0) continue;
    if (doc.filter == 0)
      doc.filter = level;
    else if (doc.filter == level)
      doc.filter = 0;
  }
}

// Includes term number n again (term filters, after all were put at the level).
void include_term_number(lxutil_terms* terms, const filter_options* f, int32_t n, int32_t level) {
  // With INDOCS the term number selects documents: each document holding the term is shown again,
  // while the filter marks of terms stay untouched.
  if (f->in_docs) {
    if (n < 1 || n > terms->term_count) {
      issue(msg::term_number_out_of_range, n);
      return;
    }
    const lxutil_term& t = terms->terms[n - 1];
    if (t.key < 0) return;
    // Walks the cells of this one term. Only documents marked at the current level are reopened,
    // so a document hidden by an earlier level stays hidden even though it holds the term.
    for (const lxutil_cell* c = t.cells; c; c = c->next_cell)
      if (c->doc >= 0 && c->doc < terms->doc_count && terms->docs[c->doc].filter == level)
        terms->docs[c->doc].filter = 0;
    return;
  }
  // Without INDOCS a number out of range is dropped without a message. The callers rely on this
  // when they pass -1 for values that do not fit an int32_t.
  if (n < 1 || n > terms->term_count) return;
  lxutil_term& t = terms->terms[n - 1];
  // Children are not included by their own number; they follow their root through the chain below.
  // A number listed twice finds filter 0 the second time and stops here.
  if (t.key < 0 || t.parent || t.filter != level) return;
  for (lxutil_term* m = &t; m; m = m->next) m->filter = 0;
}

// Starts from everything hidden at the level, so that the numbers read afterwards only need to
// reopen what they name. An empty list therefore hides all that was still shown, unless COMP swaps
// it back.
void begin_term_filter(lxutil_terms* terms, const filter_options* f, int32_t level) {
  if (f->in_docs)
    lxutil_filter_all_docs(terms, level);
  else
    lxutil_filter_all_terms(terms, level);
  clear_scratch(terms);
}

// Closes what begin_term_filter opened and needs the same level, since the complement recognizes
// this filter's marks by that number. The flags request new counts and weights because the set of
// shown terms or documents has changed.
void end_term_filter(lxutil_terms* terms, const filter_options* f, int32_t level) {
  lxutil_complement_docs(terms, f, level);
  lxutil_complement_terms(terms, f, level);
  clear_scratch(terms);
  terms->update_needed = terms->weights_needed = 1;
}

// Takes a 1-based number. Numbers out of range and documents hidden by another level are passed
// over silently.
void include_doc_number(lxutil_terms* terms, int32_t n, int32_t level) {
  if (n >= 1 && n <= terms->doc_count && terms->docs[n - 1].filter == level)
    terms->docs[n - 1].filter = 0;
}

// Unlike the inclusion, this reports numbers it cannot use. A number listed twice also draws the
// message, because the first pass has already set a positive filter.
void exclude_doc_number(lxutil_terms* terms, int32_t n, int32_t level) {
  if (n < 1 || n > terms->doc_count) {
    issue(msg::document_not_excluded, n);
    return;
  }
  if (terms->docs[n - 1].filter <= 0)
    terms->docs[n - 1].filter = level;
  else
    issue(msg::document_not_excluded, n);
}

// Excludes a root term and every member of its chain at the level.
void exclude_chain(lxutil_term* t, int32_t level) {
  // Members that already carry a mark keep it, so an undo of this level gives back just the
  // members it took.
  for (lxutil_term* m = t; m; m = m->next)
    if (m->filter == 0) m->filter = level;
}

// Works by equality with the level, which is why each filter must write its own level number and
// must never overwrite an older one.
void include_level(lxutil_terms* terms, int32_t level, bool with_terms) {
  if (with_terms)
    for (int32_t i = 0; i < terms->term_count; ++i)
      if (terms->terms[i].key >= 0 && terms->terms[i].filter == level) terms->terms[i].filter = 0;
  for (int32_t d = 0; d < terms->doc_count; ++d)
    if (terms->docs[d].filter == level) terms->docs[d].filter = 0;
}

// Resets document marks whatever their value, negative ones included, whereas terms with a
// negative key are left as they are.
void include_all(lxutil_terms* terms, bool with_terms) {
  if (with_terms)
    for (int32_t i = 0; i < terms->term_count; ++i)
      if (terms->terms[i].key >= 0) terms->terms[i].filter = 0;
  for (int32_t d = 0; d < terms->doc_count; ++d) terms->docs[d].filter = 0;
}

// Entry l describes level l + 1, and only the first depth entries count; anything above is left
// over from levels already undone.
bool any_level_of_kind(const filter_stack* s, int32_t kind) {
  for (int32_t l = 0; l < s->depth && l < kMaxFilterLevels; ++l)
    if (s->level_kind[l] == kind) return true;
  return false;
}

// The number variable of a filter data set, bound as a number; 0 when none.
int32_t filter_number_var(qel::ds_handle* ds, const char* const* names) {
  // Type 1 is the numeric one. A character variable of a matching name gives 0, just as if no name
  // matched, so callers can test a single value.
  int32_t v = lx_find_first(ds, names, nullptr);
  uint32_t type = 0, width = 0;
  if (!v || !lx_var_info(ds, v, &type, &width) || type != 1) return 0;
  return v;
}

}  // namespace

// Clears the scratch area too, so document filters need no separate step for it.
void lxutil_filter_all_docs(lxutil_terms* terms, int32_t level) {
  for (int32_t d = 0; d < terms->doc_count; ++d)
    if (terms->docs[d].filter == 0) terms->docs[d].filter = level;
  clear_scratch(terms);
}

// Levels count from 1: the first push writes level_kind[0] and makes depth 1, and 1 is then the
// mark in the filter fields. The filter functions take depth as their level, so the push must come
// first; at depth 0 their marks would equal the value for "not filtered".
uint32_t lxutil_push_level(filter_stack* stack, int32_t kind) {
  if (stack->depth >= kMaxFilterLevels) {
    return fail_with(msg::filter_stack_full);
  }
  stack->level_kind[stack->depth] = kind;
  ++stack->depth;
  return 0;
}

// All checks of the data set come before begin_term_filter. When one fails with 538, no term or
// document has been marked yet.
uint32_t lxutil_filter_termdata(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  qel::ds_handle* ds = f->term_filter_ds;
  int64_t rows = 0;
  if (!lx_obs_count(ds, &rows)) {
    issue(msg::obs_count_unreadable);
    return 538;
  }
  static const char* const kNames[] = {"KEY", "INDEX", "_TERMNUM_", nullptr};
  int32_t v = filter_number_var(ds, kNames);
  lx_reader r;
  if (!v || !r.start(ds)) {
    issue(msg::variable_unreadable, "_TERMNUM_, KEY, or INDEX", "filter");
    return 538;
  }
  int32_t level = stack->depth;
  begin_term_filter(terms, f, level);
  while (r.next() == 1) {
    double x = r.number(v);
    if (lx_missing(x)) {
      issue(msg::missing_value_in_list, static_cast<int>(r.obs), "FILTER");
      continue;
    }
    // A fraction draws only a warning. A value of 3.7 is reported and then used as term 3, since
    // the cast below cuts it off.
    if (x != static_cast<double>(static_cast<int64_t>(x)))
      issue(msg::not_whole_warning, "_TERMNUM_, KEY, or INDEX", "FILTER", static_cast<int>(r.obs));
    // Values beyond int32_t become -1, a number that include_term_number refuses: with its message
    // under INDOCS, silently otherwise.
    if (x > 2147483647.0 || x < -2147483648.0) x = -1;
    include_term_number(terms, f, static_cast<int32_t>(x), level);
  }
  end_term_filter(terms, f, level);
  return 0;
}

// Same course as the data set version, with the numbers taken from the statement. Fractions are
// cut off here without a warning.
uint32_t lxutil_filter_termlist(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  int32_t level = stack->depth;
  begin_term_filter(terms, f, level);
  for (int32_t k = 0; k < f->term_filter_list.count; ++k) {
    double x = f->term_filter_list.values[k];
    include_term_number(
        terms, f, x > 2147483647.0 || x < -2147483648.0 ? -1 : static_cast<int32_t>(x), level);
  }
  end_term_filter(terms, f, level);
  return 0;
}

// Hides all shown documents, then reopens the listed ones. Missing and oversized values are
// skipped without a message, and include_doc_number drops the other numbers that name no document.
uint32_t lxutil_filter_docdata(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  qel::ds_handle* ds = f->doc_filter_ds;
  int64_t rows = 0;
  if (!lx_obs_count(ds, &rows)) {
    issue(msg::obs_count_unreadable);
    return 538;
  }
  static const char* const kNames[] = {"KEY", "_DOCUMENT_", "INDEX", nullptr};
  int32_t v = filter_number_var(ds, kNames);
  lx_reader r;
  if (!v || !r.start(ds)) {
    issue(msg::variable_unreadable, "_DOCUMENT_ , KEY or INDEX", "filter");
    return 538;
  }
  int32_t level = stack->depth;
  lxutil_filter_all_docs(terms, level);
  while (r.next() == 1) {
    double x = r.number(v);
    if (lx_missing(x) || x > 2147483647.0 || x < -2147483648.0) continue;
    include_doc_number(terms, static_cast<int32_t>(x), level);
  }
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

// The reverse of the inclusion: nothing is hidden beforehand, and each listed document is hidden
// on its own. An empty data set thus leaves every document as it was.
uint32_t lxutil_exclude_docdata(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  qel::ds_handle* ds = f->doc_filter_ds;
  int64_t rows = 0;
  if (!lx_obs_count(ds, &rows)) {
    // The step ends with 1008.
    issue(msg::obs_count_unreadable);
    lx_end_step(1008);
    return 1008;
  }
  static const char* const kNames[] = {"KEY", "_DOCUMENT_", "INDEX", nullptr};
  int32_t v = lx_find_first(ds, kNames, nullptr);
  if (!v) {
    issue(msg::variable_unreadable, "_DOCUMENT_, KEY, or INDEX", "filter");
    return static_cast<uint32_t>(-1);
  }
  lx_reader r;
  // filter_number_var searches the same names, so a different result means that the variable was
  // found but is not numeric.
  if (filter_number_var(ds, kNames) != v || !r.start(ds)) {
    issue(msg::variable_unreadable, "_DOCUMENT_ , KEY or INDEX", "filter");
    return static_cast<uint32_t>(-1);
  }
  int32_t level = stack->depth;
  while (r.next() == 1) {
    double x = r.number(v);
    if (lx_missing(x)) continue;
    // An oversized value is turned into 0, which is never a document number, so exclude_doc_number
    // answers it with its message.
    exclude_doc_number(terms, x > 2147483647.0 || x < -2147483648.0 ? 0 : static_cast<int32_t>(x),
                       level);
  }
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

// True when x of a DOCLIST= names a document; else warns, naming x as given.
static bool listed_doc_in_range(const lxutil_terms* terms, double x) {
  // Compares as double before any cast, so huge values never reach the conversion to int32_t. With
  // 10 documents, 3.5 passes and is later used as 3, while 0.5 and 10.5 are refused.
  if (x >= 1 && x <= terms->doc_count) return true;
  issue(msg::document_number_out_of_range, x, terms->doc_count);
  return false;
}

uint32_t lxutil_filter_doclist(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  int32_t level = stack->depth;
  lxutil_filter_all_docs(terms, level);
  for (int32_t k = 0; k < f->doc_filter_list.count; ++k) {
    double x = f->doc_filter_list.values[k];
    if (!listed_doc_in_range(terms, x)) continue;
    include_doc_number(terms, static_cast<int32_t>(x), level);
  }
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

uint32_t lxutil_exclude_doclist(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  int32_t level = stack->depth;
  for (int32_t k = 0; k < f->doc_filter_list.count; ++k) {
    double x = f->doc_filter_list.values[k];
    if (!listed_doc_in_range(terms, x)) continue;
    exclude_doc_number(terms, static_cast<int32_t>(x), level);
  }
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

// The limit itself is excluded: with REDUCEW=0.5 a term of weight 0.5 goes. Chain members marked
// by exclude_chain fail the filter test when the loop reaches them, so they are not judged again.
uint32_t lxutil_filter_weight(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (t.column >= 0 && t.family_numdocs > 0 && t.filter == 0 && t.weight <= f->filter_reduce_w)
      exclude_chain(&t, stack->depth);
  }
  terms->update_needed = 1;
  return 0;
}

// Here the limit itself stays: with REDUCEF=4 a family in 4 documents is kept and one in 3 is
// hidden. Only roots are tested, by the count of the whole family.
uint32_t lxutil_filter_docs(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (t.key >= 0 && !t.parent && t.filter == 0 && t.family_numdocs < f->filter_reduce_f)
      exclude_chain(&t, stack->depth);
  }
  terms->update_needed = 1;
  return 0;
}

// Hides every candidate first and then reopens the ones the heap has kept, so the losers need no
// second pass.
uint32_t lxutil_filter_top_n(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  qel::pool* pool = lx_step_pool(static_cast<uint64_t>(terms->kept_terms) * 8 + 24, 1024);
  if (!pool) {
    return fail_with(msg::memory_exhausted);
  }
  int32_t n = f->filter_reduce_n;
  top_n_heap* heap = top_n_heap_new(pool, n);
  if (!heap) {
    release_work_pool(pool);
    return 800;
  }
  int32_t level = stack->depth;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (t.column < 0 || t.filter != 0 || t.family_numdocs <= 0) continue;
    t.filter = level;
    top_n_heap_offer(pool, heap, t.weight, &t);
  }
  // Fewer candidates than n is no error: all of them are kept and the message gives both numbers.
  if (heap->count != n) issue(msg::filter_reducen_selected, n, heap->count);
  for (int32_t p = 1; p <= heap->count; ++p)
    for (lxutil_term* m = heap->nodes[p]->term; m; m = m->next) m->filter = 0;
  // The heap and its nodes come from this pool, so it may be released only after the loop above
  // has read them.
  release_work_pool(pool);
  terms->update_needed = 1;
  return 0;
}

uint32_t lxutil_filter_percent(lxutil_terms* terms, filter_stack* stack, filter_options* f) {
  // With 200 included documents and REDUCEP=25 the limit is 50: a term in 50 documents is hidden,
  // one in 49 stays.
  double limit = static_cast<double>(terms->included_docs) * f->filter_reduce_p / 100.0;
  for (int32_t i = 0; i < terms->term_count; ++i) {
    lxutil_term& t = terms->terms[i];
    if (t.column >= 0 && t.filter == 0 && t.family_numdocs > 0 &&
        static_cast<double>(t.family_numdocs) >= limit)
      exclude_chain(&t, stack->depth);
  }
  terms->update_needed = 1;
  return 0;
}

// The index is 0-based, while the message shows the 1-based number. With report 0 an unusable
// index is ignored. The update flags are left alone here.
uint32_t lxutil_filter_doc(lxutil_terms* terms, filter_stack* stack, int32_t index,
                           int32_t report) {
  if (index >= 0 && index < terms->doc_count && terms->docs[index].filter <= 0)
    terms->docs[index].filter = stack->depth;
  else if (report)
    issue(msg::document_not_excluded, index + 1);
  return 0;
}

namespace {

// UNDO (all = false) or UNDOALL of the levels of `kind` (0 filter, 1 search).
uint32_t undo_levels(lxutil_terms* terms, filter_stack* stack, int32_t kind, bool all) {
  const char* mine = kind == 0 ? "FILTER" : "SEARCH";
  const char* other = kind == 0 ? "SEARCH" : "FILTER";
  if (stack->depth < 1) {
    issue(kind == 0 ? msg::no_filter_level : msg::no_search_level);
    return 0;
  }
  // Only the top level can be undone, and only by the statement that made it. A FILTER UNDO is
  // refused while a search lies on top.
  if (!all && stack->level_kind[stack->depth - 1] != kind) {
    issue(msg::undo_level, mine, other);
    return 0;
  }
  // The kinds are 0 and 1, so 1 - kind is the other one. UNDOALL clears every mark regardless of
  // its level, hence it is refused as soon as one level belongs to the other statement.
  if (all && any_level_of_kind(stack, 1 - kind)) {
    issue(msg::undoall_levels, mine, other);
    return 0;
  }
  bool with_terms = kind == 0;
  if (all) {
    include_all(terms, with_terms);
    stack->depth = 0;
  } else {
    // The marks must be cleared before depth drops, because depth is the number they carry. For
    // searches the terms are left out and only documents are reopened.
    include_level(terms, stack->depth, with_terms);
    --stack->depth;
  }
  terms->update_needed = terms->weights_needed = 1;
  return 0;
}

}  // namespace

uint32_t lxutil_undo_filter(lxutil_terms* terms, filter_stack* stack) {
  return undo_levels(terms, stack, 0, false);
}
uint32_t lxutil_undo_all_filters(lxutil_terms* terms, filter_stack* stack) {
  return undo_levels(terms, stack, 0, true);
}
uint32_t lxutil_undo_search(lxutil_terms* terms, filter_stack* stack) {
  return undo_levels(terms, stack, 1, false);
}
uint32_t lxutil_undo_all_searches(lxutil_terms* terms, filter_stack* stack) {
  return undo_levels(terms, stack, 1, true);
}

}  // namespace lxutil
