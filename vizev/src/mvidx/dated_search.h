// Dated retrieval support: date spans and coverage, the date tiers of a
// ranked request, the per-scan hit statistics and the estimates of the
// number of matching documents drawn from them.
//
// Estimates extrapolate from the part of the postings that was scanned;
// their products are taken in 64 bits and the result clamped to 32 bits.
//
// Thread safety: plain functions over records owned by one search.
#ifndef MVIDX_DATED_SEARCH_H
#define MVIDX_DATED_SEARCH_H
#include <cstdint>
#include <vector>

// Days of yyyymmdd b since yyyymmdd a, both counted (0 when b is earlier);
// months count 30 days, years 365.
uint32_t day_span(uint32_t a, uint32_t b);
// The part of the index's date span [last, first] (either order of
// numbering) that [from, to] covers, at most 1; 1 for an empty span.
float date_coverage(uint32_t from, uint32_t to, uint32_t last, uint32_t first);

// Up to three tiers [from, to] of a tiered search: one month from the
// index's earliest date (raised to from), up to a year, then the rest; a
// tier whose start passes its end is empty.
struct date_tier {
  uint32_t from, to;
  bool empty() const { return from > to; }
};
void date_tiers(date_tier tiers[3], uint32_t first_date, uint32_t last_date, uint32_t from,
                uint32_t to);

// What one part scan saw, per scanned term and overall.
struct hit_statistics {
  std::vector<uint32_t> ft;            // df
  std::vector<uint32_t> matches;       // passing matches L
  std::vector<uint32_t> position;      // postings position reached P
  std::vector<uint32_t> groups;        // distinct matched groups S
  std::vector<uint32_t> group_counts;  // Z
  std::vector<uint32_t> first_match;   // F (MV_NONE until one)
  std::vector<uint32_t> in_range;      // R
  std::vector<uint32_t> passing;       // Q
  uint32_t nb_terms = 0;
  uint32_t full = 0;
  uint32_t full_at = 0;
  uint32_t final_count = 0;
  uint32_t date_from = 0, date_to = 100000000;
  uint32_t last_date = 0, first_date = 0;
  uint32_t constrained = 0;
  uint32_t capacity = 1000;
  uint32_t constraint_ft = 0;
  uint32_t excluded_ft = 0;
  uint32_t nb_docs = 0;
};
// Appends a scanned term's entry.
void add_term_hit_statistics(hit_statistics* s, uint32_t ft, uint32_t matches, uint32_t position,
                             uint32_t groups, uint32_t group_count, uint32_t first_match,
                             uint32_t in_range, uint32_t passing);

// The estimators, chosen by estimate_hits: constrained and capped when the
// scan had constraints and the request's estimate mode is set, constrained
// with constraints only, plain otherwise. all_terms: the request wants every
// term of a part.
uint32_t estimate_plain(hit_statistics* s, int all_terms);
uint32_t estimate_constrained(hit_statistics* s, int all_terms);
uint32_t estimate_constrained_capped(hit_statistics* s, int all_terms);
uint32_t estimate_hits(hit_statistics* s, int all_terms, int estimate_mode);
// Without date coverage: flag 1 all terms, 0 any term, else 0.
uint32_t estimate_undated(const hit_statistics& s, uint32_t all_terms_flag);

#endif  // MVIDX_DATED_SEARCH_H
