#include "mvidx/dated_search.h"

#include <algorithm>
#include <cmath>

#include "mvstd/base.h"

namespace {

uint32_t days(uint32_t d) {
  return (d / 10000) * 365 + ((d % 10000) / 100) * 30 + d % 100 - 693530;
}

uint32_t clamp32(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
}

// rint in single precision, as an unsigned count.
uint32_t rint32(float v) { return clamp32(static_cast<double>(std::rint(v))); }

// Scanned span W of term t.
uint64_t scanned(const hit_statistics& s, size_t t) {
  return s.position[t] > s.first_match[t] ? uint64_t{s.position[t]} - s.first_match[t] : 1;
}

// The coverage over the index's span from its older to its newer end date,
// whichever end of the numbering holds it.
float coverage_of(const hit_statistics& s) {
  return date_coverage(s.date_from, s.date_to, std::min(s.last_date, s.first_date),
                       std::max(s.last_date, s.first_date));
}

// The one-term estimate: max(W, rint(df x)) x S / W, lowered to rint(Z x).
uint32_t one_term(const hit_statistics& s, size_t t, float x) {
  const uint64_t w = scanned(s, t);
  const uint64_t a = rint32(static_cast<float>(s.ft[t]) * x);
  const uint64_t e = std::max(w, a) * s.groups[t] / w;
  const float z = static_cast<float>(s.group_counts[t]) * x;
  if (static_cast<float>(e) > z) return rint32(z);
  return clamp32(static_cast<double>(e));
}

// The all-terms estimate: min of the first term's and of the last term's
// rint(S x df x / W).
uint32_t all_terms_estimate(hit_statistics* s, float x) {
  const size_t last = s->nb_terms - 1;
  const uint32_t first = one_term(*s, 0, x);
  const uint32_t tail = rint32(static_cast<float>(uint64_t{s->groups[last]} * s->ft[last]) * x /
                               static_cast<float>(scanned(*s, last)));
  if (s->matches[0] < s->capacity) s->full = 0;
  return std::min(first, tail);
}

float ratio(uint32_t a, uint32_t b) {
  return b ? static_cast<float>(a) / static_cast<float>(b) : 0.0f;
}

uint32_t constrained(hit_statistics* s, int all_terms, bool capped) {
  if (s->nb_terms == 0) return 0;
  if (!s->full) return s->final_count;
  const float x = coverage_of(*s);
  uint32_t e = 0;
  if (s->nb_terms == 1) {
    e = one_term(*s, 0, x);
  } else if (all_terms) {
    if (s->full_at > 0) return s->final_count;
    e = all_terms_estimate(s, x);
  } else {
    const float g_all = ratio(s->constraint_ft, s->nb_docs);
    const float x_ex = ratio(s->excluded_ft, s->nb_docs);
    size_t start = 1;
    float est = 0;
    if (s->full_at == 0) {
      est = static_cast<float>(s->final_count);
      start = 0;
    } else if (capped) {
      const size_t k = s->full_at;
      const float w = static_cast<float>(scanned(*s, k));
      const float u = std::max(static_cast<float>(rint32(x * static_cast<float>(s->ft[k]))), w);
      float factor;
      if (s->in_range[k] > 0) {
        factor = ratio(s->passing[k], s->in_range[k]);
      } else {
        const float p = std::min(ratio(s->constraint_ft, s->ft[k]), 1.0f);
        factor = p - x_ex * p;
      }
      const float z =
          static_cast<float>(rint32(static_cast<float>(s->group_counts[k]) * x * (u - w) / u));
      est = static_cast<float>(rint32(static_cast<float>(s->final_count) + z * x * factor));
      start = k + 1;
    } else {
      const float w = static_cast<float>(scanned(*s, 0));
      const float a = std::max(w, static_cast<float>(rint32(static_cast<float>(s->ft[0]) * x)));
      est = static_cast<float>(rint32(static_cast<float>(s->groups[0]) * a / w));
      est = std::min(est, static_cast<float>(rint32(static_cast<float>(s->group_counts[0]) * x)));
    }
    for (size_t t = start; t < s->nb_terms; ++t) {
      const float g = std::min(ratio(s->matches[t], s->capacity), 1.0f) * est;
      const float z = static_cast<float>(rint32(static_cast<float>(s->group_counts[t]) * x));
      float factor;
      if (s->in_range[t] > 0) {
        factor = ratio(s->passing[t], s->in_range[t]);
      } else if (capped) {
        const float p = std::min(ratio(s->constraint_ft, s->ft[t]), 1.0f);
        factor = p - x_ex * p;
      } else {
        factor = g_all - x_ex * g_all;
      }
      est = static_cast<float>(rint32(est + (z - g) * x * factor));
    }
    e = rint32(est);
  }
  if (capped) e = std::min(e, s->constraint_ft);
  return e;
}

}  // namespace

uint32_t day_span(uint32_t a, uint32_t b) {
  const uint32_t da = days(a), db = days(b);
  return db >= da ? db - da + 1 : 0;
}

float date_coverage(uint32_t from, uint32_t to, uint32_t last, uint32_t first) {
  const uint32_t whole = day_span(last, first);
  if (whole == 0) return 1.0f;
  const float c = static_cast<float>(day_span(std::max(from, last), std::min(first, to))) /
                  static_cast<float>(whole);
  return std::min(c, 1.0f);
}

void date_tiers(date_tier tiers[3], uint32_t first_date, uint32_t last_date, uint32_t from,
                uint32_t to) {
  const uint32_t h = std::max(std::min(first_date, last_date), from);
  tiers[0] = {h, std::min(to, h + 100)};
  tiers[1] = {tiers[0].to + 1, std::min(to, h + 10000)};
  tiers[2] = {tiers[1].to + 1, to};
}

void add_term_hit_statistics(hit_statistics* s, uint32_t ft, uint32_t matches, uint32_t position,
                             uint32_t groups, uint32_t group_count, uint32_t first_match,
                             uint32_t in_range, uint32_t passing) {
  s->ft.push_back(ft);
  s->matches.push_back(matches);
  s->position.push_back(position);
  s->groups.push_back(groups);
  s->group_counts.push_back(group_count);
  s->first_match.push_back(first_match);
  s->in_range.push_back(in_range);
  s->passing.push_back(passing);
  ++s->nb_terms;
}

uint32_t estimate_plain(hit_statistics* s, int all_terms) {
  if (s->nb_terms == 0) return 0;
  if (!s->full) return s->final_count;
  const float x = coverage_of(*s);
  if (all_terms && s->nb_terms > 1) return all_terms_estimate(s, x);
  uint64_t e = one_term(*s, 0, x);
  for (size_t t = 1; t < s->nb_terms; ++t) {
    const uint64_t h = rint32(static_cast<float>(s->group_counts[t]) * x);
    float o = static_cast<float>(uint64_t{std::min(s->groups[t], s->groups[0])} * s->ft[t]) * x;
    if (s->position[t] != 0) o /= static_cast<float>(s->position[t]);
    const uint64_t ov = std::min<uint64_t>({rint32(o), h, e});
    e = e + h - ov;
  }
  return clamp32(static_cast<double>(e));
}

uint32_t estimate_constrained(hit_statistics* s, int all_terms) {
  return constrained(s, all_terms, false);
}

uint32_t estimate_constrained_capped(hit_statistics* s, int all_terms) {
  return constrained(s, all_terms, true);
}

uint32_t estimate_hits(hit_statistics* s, int all_terms, int estimate_mode) {
  if (s->constrained && estimate_mode) return estimate_constrained_capped(s, all_terms);
  if (s->constrained) return estimate_constrained(s, all_terms);
  return estimate_plain(s, all_terms);
}

uint32_t estimate_undated(const hit_statistics& s, uint32_t all_terms_flag) {
  if (s.nb_terms == 0) return 0;
  if (!s.full) return s.final_count;
  const float x = coverage_of(s);
  auto w_of = [&](size_t t) {
    return s.position[t] >= s.first_match[t] && s.position[t] != s.first_match[t]
               ? uint64_t{s.position[t]} - s.first_match[t]
               : uint64_t{1};
  };
  auto ratio_sdp = [&](size_t t) {
    const uint64_t v = uint64_t{s.groups[t]} * s.ft[t];
    return s.position[t] ? v / s.position[t] : v;
  };
  if (s.nb_terms == 1) {
    const uint64_t w = w_of(0);
    return clamp32(static_cast<double>(
        std::max<uint64_t>(w, rint32(static_cast<float>(s.ft[0]) * x)) * s.groups[0] / w));
  }
  if (all_terms_flag == 1) return clamp32(static_cast<double>(ratio_sdp(s.nb_terms - 1)));
  if (all_terms_flag != 0) return 0;
  int64_t e = static_cast<int64_t>(ratio_sdp(0));
  for (size_t t = 1; t < s.nb_terms; ++t) {
    uint64_t v = uint64_t{std::min(s.groups[0], s.groups[t])} * s.ft[t];
    if (s.position[t]) v /= s.position[t];
    e += static_cast<int64_t>(s.group_counts[t]) - static_cast<int64_t>(v);
  }
  return clamp32(static_cast<double>(e));
}
