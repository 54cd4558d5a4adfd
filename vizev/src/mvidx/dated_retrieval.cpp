// Dated retrieval of a ranked request: parts, date tiers, per-part scans
// with match marks and statistics, the group collapse, the combination of
// the parts and the exclusion term.
#include <algorithm>
#include <cmath>
#include <utility>

#include "mvidx/dated_search.h"
#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_postings.h"
#include "mvidx/score_heap.h"
#include "mvidx/search_detail.h"
#include "mvstd/base.h"

using namespace mvidx_detail;

// ---- search records ----

ranked_request* new_ranked_request() { return new ranked_request; }
void free_ranked_request(ranked_request* request) { delete request; }

uint32_t add_ranked_request_part(ranked_request* r, const std::vector<uint32_t>& terms,
                                 const std::vector<uint32_t>& required, const std::string& types,
                                 float weight) {
  auto put = [&](std::vector<uint32_t>* start, std::vector<uint32_t>* count, auto begin, auto end) {
    start->push_back(static_cast<uint32_t>(r->values.size()));
    for (auto it = begin; it != end; ++it) r->values.push_back(static_cast<uint32_t>(*it));
    count->push_back(static_cast<uint32_t>(r->values.size()) - start->back());
  };
  put(&r->term_start, &r->term_count, terms.begin(), terms.end());
  put(&r->required_start, &r->required_count, required.begin(), required.end());
  const std::vector<uint8_t> bytes(types.begin(), types.end());
  put(&r->type_start, &r->type_count, bytes.begin(), bytes.end());
  r->weights.push_back(weight);
  return r->nb_parts++;
}

void free_request_parts(request_parts* parts) { delete parts; }

uint32_t part_term_count(const index_search* request, uint32_t i) {
  if (!request->parts || i >= request->parts->parts.size()) return 0;
  const index_search* p = request->parts->parts[i].get();
  return p->groups.empty() ? 0 : static_cast<uint32_t>(p->groups[0].size());
}

uint32_t part_term(const index_search* request, uint32_t i, uint32_t k) {
  if (k >= part_term_count(request, i)) return MV_NONE;
  return request->parts->parts[i]->groups[0][k];
}

namespace {

// values[start, start + count) of the request, cut to the array.
std::vector<uint32_t> slice(const std::vector<uint32_t>& values, const std::vector<uint32_t>& start,
                            const std::vector<uint32_t>& count, uint32_t i) {
  if (i >= start.size() || i >= count.size() || start[i] >= values.size()) return {};
  const size_t end = std::min<size_t>(values.size(), size_t{start[i]} + count[i]);
  return std::vector<uint32_t>(values.begin() + start[i],
                               values.begin() + static_cast<std::ptrdiff_t>(end));
}

uint32_t group_of(const mv_index* index, uint32_t d) {
  const idocs* t = index->docs;
  return t && d < t->doc_groups.size() ? t->doc_groups[d] : 0;
}

uint32_t ft_in(const mv_index* index, uint32_t term) {
  return has_postings(index, term) ? index->ft[term] : 0;
}

uint32_t add_clamped(uint32_t a, uint64_t b) {
  return static_cast<uint32_t>(std::min<uint64_t>(UINT32_MAX, a + b));
}

// The document filters of a part scan: allowed types, then the constraint
// groups, the excluded categories and the part's required values, all
// answered from the document's boolean term list in the table.
struct part_filter {
  const mv_index* index;
  const index_search* part;
  const term_groups* groups;
  uint32_t nb_groups;
  const std::vector<uint32_t>* excluded;

  bool in_list(uint32_t d, const std::vector<uint32_t>& values) const {
    const idocs* t = index->docs;
    if (t == nullptr || values.empty()) return false;
    const uint32_t b = d < t->bol_doc.size() ? t->bol_doc[d] : d;
    if (b >= t->list_starts.size()) return false;
    for (size_t k = t->list_starts[b]; k < t->doc_terms.size() && t->doc_terms[k] != MV_NONE; ++k)
      if (std::find(values.begin(), values.end(), t->doc_terms[k]) != values.end()) return true;
    return false;
  }

  bool passes(uint32_t d) const {
    if (!part->allowed_types.empty()) {
      const mv_array<char>* types = index->docs ? &index->docs->doc_types : nullptr;
      const char type = types && d < types->size() ? (*types)[d] : 0;
      if (part->allowed_types.find(type) == std::string::npos) return false;
    }
    for (uint32_t g = 0; g < nb_groups; ++g)
      if (!in_list(d, groups->values[g])) return false;
    if (!excluded->empty() && in_list(d, *excluded)) return false;
    if (part->nb_groups > 0 && part->groups.size() > 1 && !in_list(d, part->groups[1]))
      return false;
    return true;
  }
};

// Candidate entries with term-match rows of list->row_width bytes.
void start_rows(candidate_list* l, uint32_t width) {
  l->docs.clear();
  l->scores.clear();
  l->term_match.clear();
  l->matched.clear();
  l->representative.clear();
  l->row_width = width;
  l->count = 0;
}

void push_copy(candidate_list* out, const candidate_list* from, uint32_t i, double score) {
  out->docs.push_back(from->docs[i]);
  out->scores.push_back(score);
  const size_t w = from->row_width;
  out->term_match.insert(out->term_match.end(),
                         from->term_match.begin() + static_cast<std::ptrdiff_t>(i * w),
                         from->term_match.begin() + static_cast<std::ptrdiff_t>((i + 1) * w));
  ++out->count;
}

void push_new(candidate_list* out, uint32_t d, double score) {
  out->docs.push_back(d);
  out->scores.push_back(score);
  out->term_match.resize(out->term_match.size() + out->row_width, 0);
  ++out->count;
}

void mark_last(candidate_list* out, uint32_t term_index) {
  out->term_match[(out->count - 1u) * size_t{out->row_width} + term_index] = 1;
}

// The statistics of a part scan that do not depend on its terms.
void start_statistics(hit_statistics* s, const mv_index* index, const request_parts& rp,
                      uint32_t nb_groups, uint32_t cap, uint32_t from, uint32_t to) {
  const uint32_t n = nb_docs_mv_index(index);
  s->date_from = from;
  s->date_to = to;
  s->last_date = n ? doc_date(index, n - 1) : 0;
  s->first_date = n ? doc_date(index, 0) : 0;
  s->capacity = cap;
  s->constrained = nb_groups > 0 || !rp.excluded.empty();
  s->nb_docs = n;
  uint64_t smallest = 0;
  for (uint32_t g = 0; g < nb_groups; ++g) {
    uint64_t sum = 0;
    for (uint32_t v : rp.groups->values[g]) sum += ft_in(index, v);
    smallest = g == 0 ? sum : std::min(smallest, sum);
  }
  uint64_t excluded = 0;
  for (uint32_t v : rp.excluded) excluded += ft_in(index, v);
  s->constraint_ft = static_cast<uint32_t>(std::min<uint64_t>(smallest, n));
  s->excluded_ft = static_cast<uint32_t>(std::min<uint64_t>(excluded, n));
}

// One scan of a part's terms over the candidate lists: each term's postings
// in the date range and passing the filter add to the candidates.
struct part_scan {
  mv_index* index;
  mv_index* other;
  const part_filter& filter;
  hit_statistics& s;
  uint32_t cap, width, from, to, n_all;
  bool raw, newest_first;
  candidate_list* cur = nullptr;
  candidate_list* next = nullptr;

  // The counts of one term's scan; i and k are the cursors in cur and in
  // the term's postings.
  struct term_scan {
    uint32_t ti, total;
    double w;
    uint32_t matches = 0, groups = 0, first = MV_NONE, in_range = 0, passing = 0;
    uint32_t prev_group = 0;
    uint32_t i = 0, k = 0;
    bool ended = false;
  };

  void count_group(term_scan& x, uint32_t d) const {
    const uint32_t g = group_of(index, d);
    if (x.matches == 0 || g != x.prev_group) ++x.groups;
    x.prev_group = g;
    ++x.matches;
  }
  void add_term(uint32_t ti, uint32_t t, td_cursor* c);
  void admit_postings(term_scan& x, td_cursor* c);
  void add_to_listed(term_scan& x, td_cursor* c);
};

// Term t (the ti-th) over the candidates, then its statistics; the lists
// swap and the first time they hold cap documents the statistics say so.
void part_scan::add_term(uint32_t ti, uint32_t t, td_cursor* c) {
  term_scan x{ti, c->nb_postings, term_weight(n_all, index->ft[t] + other_ft(other, t))};
  start_rows(next, width);
  admit_postings(x, c);
  add_to_listed(x, c);
  const uint32_t z =
      index->has_group_counts && t < index->group_counts.size() ? index->group_counts[t] : 0;
  add_term_hit_statistics(&s, index->ft[t], x.matches, std::min(x.k, x.total), x.groups, z, x.first,
                          x.in_range, x.passing);
  std::swap(cur, next);
  if (!s.full && cur->count >= cap) {
    s.full = 1;
    s.full_at = s.nb_terms - 1;
  }
}

// New documents may enter while the list holds fewer than cap; a dated
// scan ends at the first posting past the range in the index's date order.
void part_scan::admit_postings(term_scan& x, td_cursor* c) {
  while (x.k < x.total && next->count + (cur->count - x.i) < cap) {
    const uint32_t pd = doc_td_cursor(c, x.k);
    while (x.i < cur->count && cur->docs[x.i] < pd) {
      push_copy(next, cur, x.i, cur->scores[x.i]);
      ++x.i;
    }
    if (is_deleted(index, pd)) {
      ++x.k;
      continue;
    }
    const uint32_t date = doc_date(index, pd);
    if (from != MV_NONE && (date < from || date > to)) {
      if (date != 0 && (newest_first ? date < from : date > to)) {
        x.ended = true;
        return;
      }
      ++x.k;
      continue;
    }
    ++x.in_range;
    if (!filter.passes(pd)) {
      ++x.k;
      continue;
    }
    ++x.passing;
    if (x.first == MV_NONE) x.first = x.k;
    count_group(x, pd);
    const double add = raw ? 1.0 : count_td_cursor(c, x.k) * x.w;
    if (x.i < cur->count && cur->docs[x.i] == pd) {
      push_copy(next, cur, x.i, cur->scores[x.i] + add);
      ++x.i;
    } else {
      push_new(next, pd, add);
    }
    mark_last(next, x.ti);
    ++x.k;
  }
}

// The list is full (or the scan ended): the term only adds to listed
// documents.
void part_scan::add_to_listed(term_scan& x, td_cursor* c) {
  for (; x.i < cur->count; ++x.i) {
    const uint32_t cd = cur->docs[x.i];
    double score = cur->scores[x.i];
    bool hit = false;
    if (!x.ended && x.k < x.total) {
      const uint32_t at = seek_td_cursor(c, x.k, cd);
      x.k = at == MV_NONE ? x.total : at;
      if (x.k < x.total && doc_td_cursor(c, x.k) == cd) {
        score += raw ? 1.0 : count_td_cursor(c, x.k) * x.w;
        count_group(x, cd);
        hit = true;
      }
    }
    push_copy(next, cur, x.i, score);
    if (hit) mark_last(next, x.ti);
  }
}

// One entry per run of one document group: the group value as key, the
// first document as representative, scores added (raw: the larger), rows
// joined.
void merge_groups(candidate_list* list, const candidate_list* cur, const mv_index* index,
                  uint32_t width, bool raw) {
  start_rows(list, width);
  for (uint32_t e = 0; e < cur->count; ++e) {
    const uint32_t g = group_of(index, cur->docs[e]);
    if (list->count > 0 && list->docs.back() == g) {
      double& sc = list->scores.back();
      sc = raw ? std::max(sc, cur->scores[e]) : sc + cur->scores[e];
      uint8_t* row = &list->term_match[(list->count - 1u) * size_t{width}];
      for (uint32_t b = 0; b < width; ++b) row[b] |= cur->term_match[e * size_t{width} + b];
      continue;
    }
    push_copy(list, cur, e, cur->scores[e]);
    list->docs.back() = g;
    list->representative.push_back(cur->docs[e]);
  }
}

// The entries kept (with all_terms, those that match every term) with their
// match counts; returns how many.
uint32_t keep_matching(candidate_list* list, bool all_terms, uint32_t width, size_t nb_terms) {
  uint32_t kept = 0;
  for (uint32_t e = 0; e < list->count; ++e) {
    const uint8_t* row = &list->term_match[e * size_t{width}];
    const uint32_t m = static_cast<uint32_t>(std::count(row, row + width, uint8_t{1}));
    if (all_terms && m != nb_terms) continue;
    list->docs[kept] = list->docs[e];
    list->scores[kept] = list->scores[e];
    list->representative[kept] = list->representative[e];
    std::copy(row, row + width,
              list->term_match.begin() + static_cast<std::ptrdiff_t>(kept * width));
    list->matched.push_back(m);
    ++kept;
  }
  list->docs.resize(kept);
  list->scores.resize(kept);
  list->representative.resize(kept);
  list->term_match.resize(size_t{kept} * width);
  list->count = kept;
  list->capacity = std::max(list->capacity, kept);
  return kept;
}

uint32_t score_part(candidate_list* list, const index_search* holder, mv_index* index,
                    const index_search_options* o, uint32_t part, index_query* q, mv_index* other,
                    uint32_t from, uint32_t to, uint32_t* estimate_sum, uint32_t* full,
                    bool honour_raw) {
  start_rows(list, 1);
  if (full) *full = 0;
  if (!holder->parts || part >= holder->parts->parts.size()) return 0;
  const request_parts& rp = *holder->parts;
  const index_search* pr = rp.parts[part].get();
  const std::vector<uint32_t> terms = pr->groups.empty() ? std::vector<uint32_t>() : pr->groups[0];
  const uint32_t width = std::max<uint32_t>(1, static_cast<uint32_t>(terms.size()));
  const uint32_t cap = o->max_candidates;
  const bool raw = honour_raw && o->raw_scores;
  const uint32_t nb_groups =
      rp.groups ? std::min<uint32_t>(rp.groups->nb_groups,
                                     static_cast<uint32_t>(rp.groups->values.size()))
                : 0;
  const part_filter filter{index, pr, rp.groups, nb_groups, &rp.excluded};

  hit_statistics s;
  start_statistics(&s, index, rp, nb_groups, cap, from, to);
  const bool newest_first = s.last_date < s.first_date;
  const uint32_t n_all = nb_docs_mv_index(index) + (other ? nb_docs_mv_index(other) : 0) + 1;

  part_scan scan{index, other, filter, s, cap, width, from, to, n_all, raw, newest_first};
  fresh_candidate_pair(q, cap, &scan.cur, &scan.next);
  start_rows(scan.cur, width);
  td_cursor_own cursor(new_td_cursor(20000, std::max<uint32_t>(index->td_values, 2)));
  for (uint32_t ti = 0; ti < terms.size(); ++ti) {
    const uint32_t t = terms[ti];
    if (!has_postings(index, t) || open_td_cursor(cursor.get(), t, index) == 0) continue;
    scan.add_term(ti, t, cursor.get());
  }
  merge_groups(list, scan.cur, index, width, raw);
  release_candidate_lists(q);
  const uint32_t kept = keep_matching(list, holder->all_terms != 0, width, terms.size());
  s.final_count = kept;
  if (estimate_sum)
    *estimate_sum = add_clamped(
        *estimate_sum, estimate_hits(&s, holder->all_terms != 0, holder->estimate_mode != 0));
  if (full) *full = s.full;
  return kept;
}

// Drops the entries whose group holds a posting of the exclusion term at or
// after their representative. Returns the number dropped; kept entries'
// indexes go to kept.
uint32_t apply_exclusion(std::vector<uint32_t>* kept, const candidate_list* list, uint32_t count,
                         const mv_index* index, const index_search_options* o) {
  count = std::min(count, static_cast<uint32_t>(list->docs.size()));
  kept->clear();
  const uint32_t term = o->exclusion_term;
  td_cursor_own cursor;
  uint32_t total = 0, k = 0;
  if (term != 0 && term != MV_NONE && has_postings(index, term)) {
    cursor.reset(new_td_cursor(20000, std::max<uint32_t>(index->td_values, 2)));
    if (open_td_cursor(cursor.get(), term, index)) total = cursor->nb_postings;
  }
  uint32_t dropped = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t rep = i < list->representative.size() ? list->representative[i] : list->docs[i];
    if (k < total) {
      const uint32_t at = seek_td_cursor(cursor.get(), k, rep);
      k = at == MV_NONE ? total : at;
      if (k < total && group_of(index, doc_td_cursor(cursor.get(), k)) == group_of(index, rep)) {
        ++dropped;
        continue;
      }
    }
    kept->push_back(i);
  }
  return dropped;
}

uint32_t representative_at(const candidate_list* list, uint32_t i) {
  return i < list->representative.size() ? list->representative[i] : list->docs[i];
}

// max(kept, kept x estimate / (dropped + kept)), 0 when nothing is kept.
uint32_t scaled_estimate(uint32_t estimate, uint32_t kept, uint32_t dropped) {
  if (kept == 0) return 0;
  const uint64_t e = uint64_t{kept} * estimate / (uint64_t{dropped} + kept);
  return static_cast<uint32_t>(std::max<uint64_t>(kept, std::min<uint64_t>(e, UINT32_MAX)));
}

bool has_concordance(const mv_index* index) {
  return index && !index->conc_pos.empty() && index->conc_file != nullptr;
}

}  // namespace

// ---- dated retrieval ----

uint32_t score_dated_part(candidate_list* list, const index_search* holder, mv_index* index,
                          const index_search_options* options, uint32_t part,
                          index_query* workspace, mv_index* other, uint32_t date_from,
                          uint32_t date_to, uint32_t* estimate_sum, uint32_t* full) {
  return score_part(list, holder, index, options, part, workspace, other, date_from, date_to,
                    estimate_sum, full, false);
}

uint32_t score_dated_part_raw(candidate_list* list, const index_search* holder, mv_index* index,
                              const index_search_options* options, uint32_t part,
                              index_query* workspace, mv_index* other, uint32_t date_from,
                              uint32_t date_to, uint32_t* estimate_sum, uint32_t* full) {
  return score_part(list, holder, index, options, part, workspace, other, date_from, date_to,
                    estimate_sum, full, true);
}

void build_request_parts(index_search* holder, const ranked_request& r, const mv_index*,
                         index_search_options* o) {
  holder->parts.reset(new request_parts);
  for (uint32_t i = 0; i < r.nb_parts; ++i) {
    index_search_own p(new_index_search());
    p->groups.assign(1, slice(r.values, r.term_start, r.term_count, i));
    std::vector<uint32_t> required = slice(r.values, r.required_start, r.required_count, i);
    if (!required.empty()) {
      p->groups.push_back(std::move(required));
      p->nb_groups = 1;
    }
    for (uint32_t v : slice(r.values, r.type_start, r.type_count, i))
      p->allowed_types.push_back(static_cast<char>(v));
    holder->parts->parts.push_back(std::move(p));
  }
  o->max_results = 200;
  o->raw_scores = 0;
  o->scaled_scores = 0;
  o->date_from = r.date_from > 0 ? r.date_from : 0;
  if (r.date_to > 0) o->date_to = r.date_to;
  if ((r.sort_kind == 1 || r.sort_kind == 3 || r.sort_kind == 5) && (r.mode == 0 || r.mode == 1))
    o->raw_scores = 1;
  if (r.sort_kind == 2) o->scaled_scores = 1;
  holder->parts->groups = &r.groups;
  holder->parts->excluded = r.excluded;
  holder->all_terms = r.match_mode > 1 ? 1 : 0;
  if (r.mode == 2 || r.mode == 5)
    o->max_candidates = 15000;
  else
    o->max_candidates = r.max_results > 1000 ? r.max_results : 1000;
  holder->estimate_mode = r.estimate_mode;
  set_index_search_text(holder, r.query_text.c_str());
}

uint32_t retrieve_request_parts(index_search_state* st, index_search* holder, mv_index* index,
                                const index_search_options* o, index_query* q, mv_index* other,
                                const ranked_request& r) {
  st->estimate = 0;
  bool exact = true;
  candidate_list* part_list = &q->date_lists[0];
  candidate_list* tier[3] = {&q->date_lists[1], &q->date_lists[2], &q->date_lists[3]};
  candidate_list* later = &q->date_lists[4];
  candidate_list* comb = &q->date_lists[5];
  candidate_list* spare = &q->date_lists[6];
  start_rows(comb, 1);
  const uint32_t nb_parts = holder->parts ? static_cast<uint32_t>(holder->parts->parts.size()) : 0;
  const uint32_t cap = o->max_candidates;
  const uint32_t n = nb_docs_mv_index(index);
  auto score = [&](candidate_list* into, uint32_t part, uint32_t from, uint32_t to) {
    uint32_t full = 0;
    const uint32_t got = score_dated_part_raw(into, holder, index, o, part, q, other, from, to,
                                              &st->estimate, &full);
    if (full) exact = false;
    return got;
  };
  // a then b by representative document, or a copy of the one that is not
  // empty.
  auto join = [](candidate_list* into, candidate_list* a, uint32_t na, candidate_list* b,
                 uint32_t nb) {
    if (na && nb) return merge_candidate_lists(into, a, na, b, nb);
    copy_candidate_list(into, na ? a : b, na ? na : nb);
    return into->count;
  };
  for (uint32_t i = 0; i < nb_parts; ++i) {
    uint32_t got = 0;
    if (r.mode != 1 && r.mode != 4) {
      got = score(part_list, i, o->date_from, o->date_to);
      const double weight = i < r.weights.size() ? r.weights[i] : 1.0;
      scale_candidate_scores(part_list, got, weight);
    } else {
      date_tier t[3];
      date_tiers(t, n ? doc_date(index, 0) : 0, n ? doc_date(index, n - 1) : 0, o->date_from,
                 o->date_to);
      const uint32_t e = score(tier[0], i, t[0].from, t[0].to);
      uint32_t m = 0, later_count = 0;
      if (e < cap || r.match_mode >= 2) m = score(tier[1], i, t[1].from, t[1].to);
      if (uint64_t{e} + m < cap || r.match_mode >= 2)
        later_count = score(tier[2], i, t[2].from, t[2].to);
      const uint32_t l = join(later, tier[1], m, tier[2], later_count);
      got = join(part_list, tier[0], e, later, l);
    }
    if (i == 0) {
      copy_candidate_list(comb, part_list, got);
    } else {
      join(spare, comb, comb->count, part_list, got);
      std::swap(comb, spare);
    }
  }
  finish_dated_results(st, comb, comb->count, index, o);
  if (exact && st->nb_results < o->max_results) st->estimate = st->nb_results;
  return st->nb_results;
}

void finish_dated_results(index_search_state* st, const candidate_list* list, uint32_t count,
                          const mv_index* index, const index_search_options* o) {
  std::vector<uint32_t> kept;
  const uint32_t dropped = apply_exclusion(&kept, list, count, index, o);
  st->docs.clear();
  st->scores.clear();
  st->matched.clear();
  st->ext_ids.clear();
  for (uint32_t i : kept) {
    const uint32_t d = representative_at(list, i);
    st->docs.push_back(d);
    st->scores.push_back(static_cast<float>(list->scores[i]));
    st->matched.push_back(i < list->matched.size() ? list->matched[i] : 0);
    st->ext_ids.push_back(ext_id(index, d));
  }
  st->nb_results = static_cast<uint32_t>(kept.size());
  st->estimate = scaled_estimate(st->estimate, st->nb_results, dropped);
}

void finish_dated_results_ranked(index_search_state* st, const candidate_list* list, uint32_t count,
                                 const mv_index* index, const index_search_options* o,
                                 index_query* q) {
  std::vector<uint32_t> kept;
  const uint32_t dropped = apply_exclusion(&kept, list, count, index, o);
  score_heap* heap = get_score_heap(q, o->max_results);
  std::vector<std::pair<uint32_t, uint32_t>> matched;  // (document, matched terms)
  for (uint32_t i : kept) {
    double s = list->scores[i];
    if (!o->raw_scores) s = o->scaled_scores ? std::rint(50.0 - 50.0 / (s + 1.0)) : s / 1.0;
    const uint32_t d = representative_at(list, i);
    push_score_heap(heap, static_cast<int32_t>(d), s);
    matched.push_back({d, i < list->matched.size() ? list->matched[i] : 0});
  }
  std::sort(matched.begin(), matched.end());
  if (o->date_ordering)
    order_by_date(st, heap, o, index, nullptr, 0);
  else
    order_by_score(st, heap, o);
  st->matched.clear();
  st->ext_ids.clear();
  for (uint32_t d : st->docs) {
    auto it = std::lower_bound(matched.begin(), matched.end(), std::make_pair(d, 0u));
    st->matched.push_back(it != matched.end() && it->first == d ? it->second : 0);
    st->ext_ids.push_back(ext_id(index, d));
  }
  const uint32_t scaled =
      scaled_estimate(st->estimate, static_cast<uint32_t>(kept.size()), dropped);
  st->estimate = st->nb_results > 99 ? scaled : st->nb_results;
}

uint32_t search_ranked_request(index_search_state* st, const ranked_request& r, mv_index* index,
                               index_search_options* o, index_query* q) {
  index_search_own holder(new_index_search());
  build_request_parts(holder.get(), r, index, o);
  mv_index* aux = index->has_aux ? index->aux : nullptr;
  if (aux == nullptr) {
    retrieve_request_parts(st, holder.get(), index, o, q, nullptr, r);
    if (has_concordance(index)) context_results(st, holder.get(), index, nullptr, o, q);
  } else {
    clear_index_search_state(&q->states[0]);
    clear_index_search_state(&q->states[1]);
    retrieve_request_parts(&q->states[0], holder.get(), index, o, q, aux, r);
    retrieve_request_parts(&q->states[1], holder.get(), aux, o, q, index, r);
    merge_search_states(st, q->states[0], q->states[1], nb_docs_mv_index(index), index, aux);
    if (has_concordance(index) && has_concordance(aux))
      context_results(st, holder.get(), index, aux, o, q);
  }
  copy_term_groups(&st->groups, r.groups);
  return st->nb_results;
}
