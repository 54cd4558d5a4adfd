// Dated retrieval of ranked requests over the cataloged 50-document index
// with fixed dates, groups, types and boolean term lists, against a
// brute-force evaluation over the documents' words; the tiers, the
// estimates through real scans, the ranked finish and the context lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mvidx/dated_search.h"
#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvidx/tests/search_fixture.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"

namespace {

using namespace mvidx_testing;

// Newest first: 2010 down to 2008, one document dated 0.
constexpr uint32_t kDates[50] = {
    20101231, 20101115, 20101001, 20100815, 20100701, 20100515, 20100401, 20100215, 20100115,
    20100105, 20091231, 20091215, 20091215, 20091101, 20091015, 20091001, 20090915, 20090815,
    20090701, 20090615, 20090501, 20090415, 20090301, 20090220, 20090216, 20090215, 20090210,
    20090201, 20090115, 20090114, 0,        20081231, 20081201, 20081115, 20081020, 20081001,
    20080915, 20080901, 20080815, 20080720, 20080701, 20080701, 20080615, 20080501, 20080415,
    20080301, 20080215, 20080201, 20080115, 20080101};

// The words whose term ids make the documents' boolean term lists.
const std::vector<std::string> kCategories = {"red", "blue", "green", "stone", "river"};

// Turns the search fixture's index into a dated one by filling the per-document arrays by hand.
// The same data stays readable here (groups, deleted, counts), so the brute-force evaluation
// needn't ask the index.
struct dated_fixture {
  search_fixture f;
  std::vector<uint32_t> groups;
  std::set<uint32_t> deleted = {7, 33};

  dated_fixture() {
    idocs* t = f.index->docs;
    t->has_dates = 1;
    t->doc_dates.assign(kDates, kDates + 50);
    // Each document its own group but three pairs; the pair 24/25 spans the
    // first two tiers of the 2009 example.
    for (uint32_t d = 0; d < 50; ++d) groups.push_back(d);
    // A group carries the number of its lower document. Documents 11 and 12 share a date, as do 40
    // and 41, while 24 is dated 20090216 and 25 is dated 20090215, one day apart across a tier
    // border.
    groups[12] = 11;
    groups[25] = 24;
    groups[41] = 40;
    t->doc_groups = groups;
    t->doc_types.clear();
    // Types are the raw byte values 0, 1 and 2 in turn, not digits, so a type filter may hold a
    // zero byte.
    for (uint32_t d = 0; d < 50; ++d) t->doc_types.push_back(static_cast<char>(d % 3));
    t->list_starts.clear();
    t->doc_terms.clear();
    for (uint32_t d = 0; d < 50; ++d) {
      // The lists lie end to end in doc_terms, each start being the size before its terms are
      // added. MV_NONE closes each list, so a document without category words still has a list of
      // one entry.
      t->list_starts.push_back(static_cast<uint32_t>(t->doc_terms.size()));
      for (const std::string& w : kCategories)
        if (f.counts[d].count(w)) t->doc_terms.push_back(f.id(w.c_str()));
      t->doc_terms.push_back(MV_NONE);
    }
    t->deleted.assign(50, '\0');
    // Documents 7 and 33 keep their words and postings; only this flag keeps them out of results.
    for (uint32_t d : deleted) t->deleted.mut(d) = 1;
  }
  // Looks the word up with find, so an absent word gives 0 without adding an entry to the map.
  uint32_t count(uint32_t d, const std::string& w) const {
    auto it = f.counts[d].find(w);
    return it == f.counts[d].end() ? 0 : it->second;
  }
};

dated_fixture& dated() {
  // Built on first use and shared by the tests of this process, so a test that changes the index
  // has to put it back.
  static dated_fixture f;
  return f;
}

// An empty required list or types string means no restriction. A types string holding a zero byte
// needs an explicit length, as in the "\x00\x01" case.
struct part_spec {
  std::vector<std::string> terms, required;
  std::string types;
  float weight;
};

// A to of 0 stands for no upper date. The words in groups and excluded are category words, because
// the index checks them through the boolean term lists, which hold just those five.
struct request_case {
  const char* name;
  uint32_t mode, from, to, sort_kind, match_mode;
  std::vector<part_spec> parts;
  std::vector<std::vector<std::string>> groups;  // of category words
  std::vector<std::string> excluded;
  const char* exclusion;  // exclusion term word, or null
};

// Translates words to term ids. The exclusion word is left out on purpose: it travels in the
// search options, not in the request.
ranked_request make_request(dated_fixture& x, const request_case& c) {
  ranked_request r;
  r.mode = c.mode;
  r.date_from = c.from;
  r.date_to = c.to;
  r.sort_kind = c.sort_kind;
  r.match_mode = c.match_mode;
  auto ids = [&](const std::vector<std::string>& words) {
    std::vector<uint32_t> out;
    for (const std::string& w : words) out.push_back(x.f.id(w.c_str()));
    return out;
  };
  for (const part_spec& p : c.parts)
    add_ranked_request_part(&r, ids(p.terms), ids(p.required), p.types, p.weight);
  // The number of groups is kept beside the values, so both must be set together.
  r.groups.nb_groups = static_cast<uint32_t>(c.groups.size());
  for (const auto& g : c.groups) r.groups.values.push_back(ids(g));
  r.excluded = ids(c.excluded);
  return r;
}

// One result group: rep is the document shown for it, and matched counts query terms, added up
// over scans and parts.
struct ref_entry {
  uint32_t rep;
  double score;
  uint32_t matched;
};

// Brute force over the documents (no candidate cap binds on 50 documents):
// per scan range, every passing document's score over the part's terms,
// collapsed per group; scans of one part and the parts then summed per
// group, the representative from the first scan or part holding the group;
// last the exclusion term.
std::map<uint32_t, ref_entry> reference(dated_fixture& x, const request_case& c) {
  const uint32_t from = c.from, to = c.to ? c.to : 100000000;
  // Raw scoring needs both an odd sort kind from 1 to 5 and mode 0 or 1; in other modes the same
  // sort kind gives weighted scores.
  const bool raw =
      (c.sort_kind == 1 || c.sort_kind == 3 || c.sort_kind == 5) && (c.mode == 0 || c.mode == 1);
  const bool tiers = c.mode == 1 || c.mode == 4;
  std::vector<std::pair<uint32_t, uint32_t>> scans;
  if (tiers) {
    // The start is the older of the first and last documents' dates, raised to from. Dates are
    // decimal yyyymmdd, so adding 100 is one month and 10000 one year: from 20090115 to 20091231
    // gives 20090115-20090215, then 20090216-20091231, then an empty third range.
    const uint32_t h = std::max(std::min(kDates[0], kDates[49]), from);
    const uint32_t t1 = std::min(to, h + 100), t2 = std::min(to, h + 10000);
    // Each range begins one past the previous end, so no document is scanned twice. A range whose
    // start passes its end simply matches nothing, and a bound needn't be a real calendar day,
    // since only numbers are compared.
    scans = {{h, t1}, {t1 + 1, t2}, {t2 + 1, to}};
  } else {
    scans = {{from, to}};
  }
  auto contains = [&](uint32_t d, const std::vector<std::string>& words) {
    for (const std::string& w : words)
      if (x.count(d, w)) return true;
    return false;
  };
  std::map<uint32_t, ref_entry> all;
  for (const part_spec& p : c.parts) {
    std::map<uint32_t, ref_entry> part;
    for (auto [a, b] : scans) {
      std::map<uint32_t, ref_entry> scan;
      // Which terms each group has matched in this scan, joined over its documents, so two
      // documents with the same word count it once.
      std::map<uint32_t, std::vector<uint8_t>> rows;
      for (uint32_t d = 0; d < 50; ++d) {
        // Both date bounds are inclusive. Document 30 is dated 0, so it passes only in a scan that
        // starts at 0.
        if (x.deleted.count(d) || kDates[d] < a || kDates[d] > b) continue;
        if (!p.types.empty() && p.types.find(static_cast<char>(d % 3)) == std::string::npos)
          continue;
        bool pass = true;
        // Each constraint group needs at least one of its words, while a single excluded word is
        // enough to reject. The required list asks for any one of its words, not all.
        for (const auto& g : c.groups) pass = pass && contains(d, g);
        if (!c.excluded.empty() && contains(d, c.excluded)) pass = false;
        if (!p.required.empty() && !contains(d, p.required)) pass = false;
        if (!pass) continue;
        double s = 0;
        std::vector<uint8_t> row(p.terms.size(), 0);
        for (size_t k = 0; k < p.terms.size(); ++k) {
          const uint32_t n = x.count(d, p.terms[k]);
          if (n == 0) continue;
          // 51 is the document count plus one. A word seen twice in a document and found in 5
          // documents scores 2 x ln(51/5)^2, about 10.8; a raw score would be 1 for the same word.
          const double l = std::log(51.0 / x.f.df(p.terms[k]));
          s += raw ? 1.0 : n * l * l;
          row[k] = 1;
        }
        // Passing the filters isn't enough: a document without any of the part's terms is no
        // result.
        if (std::count(row.begin(), row.end(), 1) == 0) continue;
        const uint32_t g = x.groups[d];
        // Documents run in rising order, so the first one seen is the group's lowest passing
        // document and becomes its representative.
        if (!scan.count(g)) {
          scan[g] = {d, s, 0};
          rows[g] = row;
        } else {
          // Weighted scores of a group add up, while raw ones keep the best document: 2 and 3 give
          // 5 weighted, but raw 1 and 2 give 2.
          scan[g].score = raw ? std::max(scan[g].score, s) : scan[g].score + s;
          for (size_t k = 0; k < row.size(); ++k) rows[g][k] |= row[k];
        }
      }
      for (auto& [g, e] : scan) {
        e.matched = static_cast<uint32_t>(std::count(rows[g].begin(), rows[g].end(), 1));
        // The demand for every term is applied to each scan alone. A group whose terms are spread
        // over two tiers fails in both, even if together they would cover the part.
        if (c.match_mode > 1 && e.matched != p.terms.size()) continue;
        if (!part.count(g)) {
          part[g] = e;
        } else {
          // A later tier adds score and matches but leaves the representative alone. One term
          // found in two tiers therefore gives matched 2.
          part[g].score += e.score;
          part[g].matched += e.matched;
        }
      }
    }
    for (auto& [g, e] : part) {
      // The part weight counts only without tiers, so the weight of 3 in the "tiers, every term"
      // case changes nothing.
      if (!tiers) e.score *= p.weight;
      if (!all.count(g)) {
        all[g] = e;
      } else {
        all[g].score += e.score;
        all[g].matched += e.matched;
      }
    }
  }
  if (c.exclusion)
    for (auto it = all.begin(); it != all.end();) {
      bool drop = false;
      // Looks from the representative upwards only, and without the date, type or deletion
      // filters: a later document of the group drops it even if it could not be a result itself.
      for (uint32_t d = it->second.rep; d < 50; ++d)
        if (x.count(d, c.exclusion) && x.groups[d] == x.groups[it->second.rep]) drop = true;
      // erase returns the following entry, which keeps the walk valid after a removal.
      it = drop ? all.erase(it) : std::next(it);
    }
  return all;
}

TEST(DatedRetrieval, RequestsEqualBruteForce) {
  dated_fixture& x = dated();
  mv_index* index = x.f.index.get();
  const std::vector<request_case> cases = {
      {"plain, no dates", 0, 0, 0, 0, 0, {{{"alpha"}, {}, "", 1}}, {}, {}, nullptr},
      {"two weighted parts over 2009",
       0,
       20090101,
       20091231,
       0,
       0,
       {{{"alpha", "beta"}, {}, "", 2}, {{"stone"}, {}, "", 0.5f}},
       {},
       {},
       nullptr},
      {"tiers of the 2009 example",
       1,
       20090115,
       20091231,
       0,
       0,
       {{{"gamma", "delta", "alpha"}, {}, "", 1}},
       {},
       {},
       nullptr},
      {"tiers, every term",
       4,
       20080301,
       20100401,
       0,
       2,
       {{{"alpha", "beta", "gamma"}, {}, "", 3}},
       {},
       {},
       nullptr},
      {"raw scores", 0, 0, 0, 1, 0, {{{"alpha", "beta"}, {}, "", 1}}, {}, {}, nullptr},
      {"raw scores in tiers",
       1,
       20090101,
       20091231,
       3,
       0,
       {{{"alpha", "beta"}, {}, "", 1}},
       {},
       {},
       nullptr},
      {"constraint groups and excluded categories",
       2,
       0,
       0,
       2,
       0,
       {{{"alpha", "gamma"}, {}, "", 1}},
       {{"red", "blue"}, {"stone", "river"}},
       {"green"},
       nullptr},
      {"required values and types",
       5,
       20080101,
       20101231,
       0,
       0,
       {{{"alpha", "beta"}, {"stone"}, std::string("\x00\x01", 2), 1}, {{"delta"}, {}, "", 1}},
       {},
       {},
       nullptr},
      {"exclusion term", 0, 0, 0, 0, 0, {{{"alpha"}, {}, "", 1}}, {}, {}, "fish"},
      {"beyond the index", 1, 20200101, 20201231, 0, 0, {{{"alpha"}, {}, "", 1}}, {}, {}, nullptr},
      {"from after to", 0, 20091231, 20090101, 0, 0, {{{"alpha"}, {}, "", 1}}, {}, {}, nullptr},
      {"unknown term", 0, 0, 0, 0, 2, {{{"alpha", "nosuch"}, {}, "", 1}}, {}, {}, nullptr},
  };
  // One query object serves all the cases, so anything left over from one search would show in the
  // next.
  index_query_own q(new_index_query());
  size_t nonempty = 0;
  for (const request_case& c : cases) {
    SCOPED_TRACE(c.name);
    const ranked_request r = make_request(x, c);
    index_search_options o;
    // Set only when the case names a word, so the other cases run with the default option.
    if (c.exclusion) o.exclusion_term = x.f.id(c.exclusion);
    index_search_state st;
    search_ranked_request(&st, r, index, &o, q.get());
    const std::map<uint32_t, ref_entry> want = reference(x, c);
    ASSERT_EQ(st.nb_results, want.size());
    nonempty += want.empty() ? 0 : 1;
    EXPECT_EQ(st.estimate, st.nb_results);  // no list filled, under 200 results
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < st.nb_results; ++i) {
      const uint32_t g = x.groups[st.docs[i]];
      ASSERT_TRUE(want.count(g)) << st.docs[i];
      // A second document of the same group would make this insertion fail, so it proves that
      // groups are collapsed.
      EXPECT_TRUE(seen.insert(g).second);
      const ref_entry& e = want.at(g);
      EXPECT_EQ(st.docs[i], e.rep);
      // The tolerance is relative for scores above 1 and a fixed 1e-6 below.
      EXPECT_NEAR(st.scores[i], e.score, 1e-6 * std::max(1.0, e.score));
      EXPECT_EQ(st.matched[i], e.matched);
      EXPECT_EQ(st.ext_ids[i], st.docs[i]);
      if (i) {
        // Results come in rising document number, not by score; a ranked order needs the ranked
        // finish.
        EXPECT_LT(st.docs[i - 1], st.docs[i]);
      }
    }
    EXPECT_EQ(st.groups.nb_groups, c.groups.size());
  }
  // Twelve cases, of which the last three find nothing by design: dates beyond the index, from
  // after to, and an unknown term with every term wanted. The other nine must find something, or
  // equality would prove little.
  EXPECT_GE(nonempty, 9u);
  // The spanning pair 24/25 is one entry holding both tiers' matches.
  const request_case pair{"pair", 1,  20090115, 20091231, 0, 0, {{{"alpha"}, {}, "", 1}},
                          {},     {}, nullptr};
  const auto want = reference(x, pair);
  // Depends on the fixture's texts, so it applies only when both documents hold the word. Then
  // alpha is counted once in the tier of 25 and once in that of 24.
  if (x.count(24, "alpha") && x.count(25, "alpha")) {
    ASSERT_TRUE(want.count(24));
    EXPECT_EQ(want.at(24).matched, 2u);
  }
}

// The options a ranked request sets.
TEST(DatedRetrieval, BuildingThePartsSetsTheOptions) {
  dated_fixture& x = dated();
  struct option_case {
    uint32_t mode, sort_kind, wanted;
    uint32_t raw, scaled, cap;
  };
  // The cap depends on the wanted count and the mode: 500 is raised to 1000, 5000 stays, 20000 is
  // lowered to 15000, and 0 gives 1000 in modes 0 and 1 but 15000 in mode 2. Sort kind 2 in mode 0
  // asks for scaled scores.
  const std::vector<option_case> cases = {
      {0, 1, 0, 1, 0, 1000},      {1, 3, 0, 1, 0, 1000}, {2, 1, 0, 0, 0, 15000},
      {5, 5, 20000, 0, 0, 15000}, {0, 2, 0, 0, 1, 1000}, {4, 0, 5000, 0, 0, 5000},
      {0, 0, 500, 0, 0, 1000},
  };
  for (const option_case& c : cases) {
    ranked_request_own r(new_ranked_request());
    r->mode = c.mode;
    r->sort_kind = c.sort_kind;
    r->max_results = c.wanted;
    r->estimate_mode = 1;
    add_ranked_request_part(r.get(), {1, 2}, {3}, "ab", 2);
    index_search_options o;
    // Starts from values that none of the cases expects as a whole, so the checks below fail if
    // the build leaves old options standing.
    o.max_results = 7;
    o.raw_scores = o.scaled_scores = 1;
    index_search_own holder(new_index_search());
    build_request_parts(holder.get(), *r, x.f.index.get(), &o);
    EXPECT_EQ(o.raw_scores, c.raw) << c.mode << " " << c.sort_kind;
    EXPECT_EQ(o.scaled_scores, c.scaled);
    EXPECT_EQ(o.max_candidates, c.cap);
    // The request's own max_results shapes the candidate cap only; the result limit is 200 in each
    // case, also when 20000 were wanted.
    EXPECT_EQ(o.max_results, 200u);
    EXPECT_EQ(o.date_from, 0u);
    // The request sets no dates, and its zero upper date becomes the open end 100000000.
    EXPECT_EQ(o.date_to, 100000000u);
    EXPECT_EQ(holder->estimate_mode, 1u);
    ASSERT_EQ(holder->parts->parts.size(), 1u);
    const index_search* p = holder->parts->parts[0].get();
    // The required values are kept as a further list after the terms, yet nb_groups stays 1, so
    // code that walks the lists can't take that number as their count.
    EXPECT_EQ(p->groups, (std::vector<std::vector<uint32_t>>{{1, 2}, {3}}));
    EXPECT_EQ(p->nb_groups, 1u);
    EXPECT_EQ(p->allowed_types, "ab");
  }
}

// The tiers stop once the first fills the candidates, unless every term is
// wanted.
TEST(DatedRetrieval, TiersStopWhenTheFirstFills) {
  dated_fixture& x = dated();
  mv_index* index = x.f.index.get();
  index_query_own q(new_index_query());
  const uint32_t alpha = x.f.id("alpha");
  // Counts the live alpha documents of the first tier, 20090115 to 20090215. At least two are
  // needed, otherwise a cap of 2 would not be reached and the tiers would have no reason to stop.
  uint32_t in_first = 0;
  for (uint32_t d = 0; d < 50; ++d)
    if (kDates[d] >= 20090115 && kDates[d] <= 20090215 && x.count(d, "alpha") &&
        !x.deleted.count(d))
      ++in_first;
  ASSERT_GE(in_first, 2u);
  for (uint32_t match : {0u, 2u}) {
    SCOPED_TRACE(match);
    ranked_request r;
    r.mode = 1;
    r.date_from = 20090115;
    r.date_to = 20091231;
    r.match_mode = match;
    add_ranked_request_part(&r, {alpha}, {}, "", 1);
    index_search_own holder(new_index_search());
    index_search_options o;
    build_request_parts(holder.get(), r, index, &o);
    EXPECT_EQ(part_term_count(holder.get(), 0), 1u);
    EXPECT_EQ(part_term(holder.get(), 0, 0), alpha);
    // Asking for a term past the end gives MV_NONE, and a part that doesn't exist has 0 terms, so
    // callers can walk until either shows up.
    EXPECT_EQ(part_term(holder.get(), 0, 1), MV_NONE);
    EXPECT_EQ(part_term_count(holder.get(), 1), 0u);
    EXPECT_EQ(holder->all_terms, match >= 2 ? 1u : 0u);
    EXPECT_EQ(o.max_candidates, 1000u);
    EXPECT_EQ(o.date_from, 20090115u);
    EXPECT_EQ(o.date_to, 20091231u);
    // Must follow the build, which has just set the cap to 1000 and would overwrite an earlier
    // value.
    o.max_candidates = 2;
    index_search_state st;
    retrieve_request_parts(&st, holder.get(), index, &o, q.get(), nullptr, r);
    uint32_t first_tier = 0, later = 0;
    for (uint32_t d : st.docs) {
      EXPECT_GE(kDates[d], 20090115u);
      EXPECT_LE(kDates[d], 20091231u);
      (kDates[d] <= 20090215 ? first_tier : later) += 1;
    }
    // The first tier gives exactly the cap in both runs, whatever the later tiers add.
    EXPECT_EQ(first_tier, 2u);
    if (match == 0)
      EXPECT_EQ(later, 0u);
    else
      EXPECT_GT(later, 0u);
  }
}

// A synthetic index of 10000 documents dated alike, groups of 20, one term
// in every document: the first 1000 postings fill the list with 50 groups,
// 10000 x 50 / 1000 = 500, lowered to the term's 400 groups.
TEST(DatedRetrieval, EstimateThroughARealScan) {
  mv_index_own x(new_mv_index());
  x->docs = new_idocs(10000);
  for (uint32_t d = 0; d < 10000; ++d) add_document_idocs(x->docs, nullptr, 20090101);
  // Groups of 20 make 500 groups. The first 1000 postings cover documents 0 to 999, which is
  // groups 0 to 49.
  for (uint32_t d = 0; d < 10000; ++d) x->docs->doc_groups.mut(d) = d / 20;
  inverted inv;
  for (uint32_t d = 0; d < 10000; ++d) inv[0].push_back({d, 1, 0, 0});
  inv[1].push_back({5, 1, 0, 0});
  fill_index(x.get(), inv, 2);
  x->has_group_counts = 1;
  // The stored count of 400 is deliberately below the true 500, so the estimate shows whether the
  // term's group count was used as an upper limit.
  x->group_counts = {400, 1};
  ranked_request r;
  add_ranked_request_part(&r, {0}, {}, "", 1);
  index_search_options o;
  index_query_own q(new_index_query());
  index_search_state st;
  search_ranked_request(&st, r, x.get(), &o, q.get());
  EXPECT_EQ(st.nb_results, 50u);
  EXPECT_EQ(st.estimate, 400u);
  EXPECT_EQ(st.docs[1], 20u);  // each group's first document
  // The exclusion term's document drops its group (0) and scales the
  // estimate by the share kept: 49 x 400 / 50.
  o = index_search_options();
  // The options were made afresh just above, so nothing the first search wrote into them carries
  // over. Term 1 occurs only in document 5, which belongs to group 0.
  o.exclusion_term = 1;
  search_ranked_request(&st, r, x.get(), &o, q.get());
  EXPECT_EQ(st.nb_results, 49u);
  EXPECT_EQ(st.estimate, 392u);
  // With group 0 gone, the first result is the first document of group 1.
  EXPECT_EQ(st.docs[0], 20u);
}

// The ranked finish: scaled scores, the heap's cut and the estimate rule.
TEST(DatedRetrieval, RankedFinishScalesCutsAndEstimates) {
  dated_fixture& x = dated();
  mv_index* index = x.f.index.get();
  index_query_own q(new_index_query());
  candidate_list list;
  // Seven distinct scores over 150 entries give many ties, so the cut has to choose between
  // equals. Matched is derived from the document number, which shows later whether the columns
  // stayed together.
  for (uint32_t i = 0; i < 150; ++i) {
    list.docs.push_back(i);
    list.scores.push_back(static_cast<double>(i % 7));
    list.representative.push_back(i);
    list.matched.push_back(i % 3);
  }
  list.count = 150;
  // count is what the finish is told to use of the list, which can be less than the 150 entries it
  // holds. The last case passes 60, and there the estimate becomes the number of results; the
  // others keep the 1000 set beforehand.
  struct finish_case {
    uint32_t count, max_results, scaled, raw;
    uint32_t results, estimate;
  };
  const std::vector<finish_case> cases = {
      {150, 200, 1, 0, 150, 1000},
      {150, 100, 0, 0, 100, 1000},
      {150, 200, 1, 1, 150, 1000},
      {60, 200, 1, 0, 60, 60},
  };
  for (const finish_case& c : cases) {
    SCOPED_TRACE(c.max_results);
    index_search_options o;
    o.max_results = c.max_results;
    o.scaled_scores = c.scaled;
    o.raw_scores = c.raw;
    index_search_state st;
    st.estimate = 1000;
    finish_dated_results_ranked(&st, &list, c.count, index, &o, q.get());
    ASSERT_EQ(st.nb_results, c.results);
    EXPECT_EQ(st.estimate, c.estimate);
    // Descending; equal scores keep the lower documents at the cut.
    std::vector<std::pair<double, uint32_t>> want;
    for (uint32_t i = 0; i < c.count; ++i) {
      const double s = list.scores[i];
      // Raw scores win over scaling. Otherwise the scores 0 to 6 become 0, 25, 33, 38, 40, 42 and
      // 43, so scaling keeps the order and makes no new ties here.
      want.push_back({c.scaled && !c.raw ? std::rint(50 - 50 / (s + 1)) : s, i});
    }
    // The entries start in document order and a stable sort keeps that order among equals. With a
    // cut at 100, scores 6 to 3 take 84 places, and the 16 left go to the lowest documents with
    // score 2, from 2 to 107.
    std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::set<uint32_t> kept_docs;
    for (uint32_t i = 0; i < c.results; ++i) kept_docs.insert(want[i].second);
    for (uint32_t i = 0; i < st.nb_results; ++i) {
      // Only membership is compared, since the order among equal scores is not fixed; the falling
      // order is checked apart.
      EXPECT_TRUE(kept_docs.count(st.docs[i])) << st.docs[i];
      EXPECT_EQ(st.matched[i], st.docs[i] % 3);
      if (i) {
        EXPECT_GE(st.scores[i - 1], st.scores[i]);
      }
    }
    // Compared as float because the result scores are held in that precision, which makes exact
    // equality possible.
    EXPECT_EQ(st.scores[0], static_cast<float>(want[0].first));
  }
}

// Context lines of a ranked request from the concordance text.
TEST(DatedRetrieval, ContextLinesFromTheConcordanceText) {
  dated_fixture& x = dated();
  mv_index* index = x.f.index.get();
  temp_folder dir;
  std::string conc;
  std::vector<uint32_t> pos;
  for (const std::string& t : x.f.texts) {
    // The start is taken before the text is added, so pos[d] is the offset of document d's first
    // byte.
    pos.push_back(static_cast<uint32_t>(conc.size()));
    conc += t + "\n";
  }
  { std::ofstream(dir / "x.conc", std::ios::binary) << conc; }
  // The index belongs to the shared fixture, so these two fields are borrowed for this test and
  // reset at its end.
  index->conc_pos = pos;
  // The temporary stream that wrote the file is already destroyed, so its bytes are on disk before
  // this open.
  index->conc_file = std::fopen((dir / "x.conc").c_str(), "rb");
  ASSERT_NE(index->conc_file, nullptr);
  ranked_request r;
  // Capitals and punctuation are there to show that the context words come out as plain "alpha"
  // and "stone", the words the expected lines are built from.
  r.query_text = "Alpha, stone!";
  add_ranked_request_part(&r, {x.f.id("alpha"), x.f.id("stone")}, {}, "", 1);
  index_search_options o;
  o.context_width = 40;
  o.contexts_per_doc = 2;
  index_query_own q(new_index_query());
  index_search_state st;
  search_ranked_request(&st, r, index, &o, q.get());
  ASSERT_GT(st.nb_results, 0u);
  ASSERT_EQ(st.contexts.size(), st.nb_results);
  const std::vector<std::string> words = {"alpha", "stone"};
  for (uint32_t i = 0; i < st.nb_results; ++i) {
    const uint32_t d = st.docs[i];
    // The document's bytes up to the next one's first byte.
    const size_t end = d + 1 < pos.size() ? pos[d + 1] + 1u : conc.size();
    std::string want;
    // The expected value comes from build_contexts itself, so what is tested is the words, the
    // byte range and the limits that the search hands to it.
    build_contexts(&want, words, conc.substr(pos[d], end - pos[d]), 40, 2);
    EXPECT_EQ(st.contexts[i], want) << d;
    EXPECT_NE(st.contexts[i].find("@#"), std::string::npos) << d;
    // At most two lines, the limit set in contexts_per_doc.
    EXPECT_LE(std::count(st.contexts[i].begin(), st.contexts[i].end(), '\n'), 2);
  }
  // The ranked search of the index gives its contexts too.
  index_search_state ranked;
  index_search_own request(new_index_search());
  set_index_search_text(request.get(), "alpha");
  // Uses the same options, so the context width and count set above hold for this search too.
  eval_index_search(&ranked, request.get(), index, &o, q.get(), 0);
  ASSERT_EQ(ranked.contexts.size(), ranked.nb_results);
  for (const std::string& c : ranked.contexts) EXPECT_NE(c.find("@#"), std::string::npos);
  // Closes the file and clears both fields, so later users of the shared index find no concordance
  // and no dangling file pointer.
  fclose_file(index->conc_file);
  index->conc_file = nullptr;
  index->conc_pos.clear();
}

}  // namespace

namespace {

// An index of `n` documents dated `date`, each its own group, with the
// given postings in memory.
mv_index* small_index(uint32_t n, uint32_t date, const inverted& inv) {
  // The caller owns the returned index.
  mv_index* x = new_mv_index();
  x->docs = new_idocs(n);
  for (uint32_t d = 0; d < n; ++d) {
    add_document_idocs(x->docs, nullptr, date);
    // Each document gets its own number as group, so no results are merged and scores can be
    // worked out per document.
    x->docs->doc_groups.mut(d) = d;
  }
  fill_index(x, inv, 2);
  return x;
}

// With an auxiliary index both are searched, each weighting by the
// documents and frequencies of the pair, and the auxiliary results follow
// with their numbers raised by the index's document count.
TEST(DatedRetrieval, PairedIndexResultsFollowWithTheOffset) {
  inverted a, b;
  a[0] = {{1, 2, 0, 0}, {4, 1, 0, 0}};
  a[1] = {{4, 3, 0, 0}};
  b[0] = {{0, 5, 0, 0}, {2, 1, 0, 0}};
  b[1] = {{1, 1, 0, 0}};
  mv_index_own x(small_index(6, 20090101, a));
  mv_index_own aux(small_index(3, 20090101, b));
  // Passes a plain pointer, so the test keeps the ownership of both indexes.
  set_aux_mv_index(x.get(), aux.get());
  ranked_request r;
  add_ranked_request_part(&r, {0, 1}, {}, "", 1);
  index_search_options o;
  index_query_own q(new_index_query());
  index_search_state st;
  ASSERT_EQ(search_ranked_request(&st, r, x.get(), &o, q.get()), 5u);
  // The pair has 6 + 3 = 9 documents, so the numerator is 10. Term 0 occurs in two documents of
  // each index, 4 in all, and term 1 in one of each, 2 in all. That gives w0 about 0.84 and w1
  // about 2.59.
  const double w0 = std::pow(std::log(10.0 / 4), 2), w1 = std::pow(std::log(10.0 / 2), 2);
  // Documents 0, 1 and 2 of the auxiliary index appear as 6, 7 and 8, after the main index's own
  // results.
  const std::vector<uint32_t> docs = {1, 4, 6, 7, 8};
  const std::vector<double> scores = {2 * w0, w0 + 3 * w1, 5 * w0, w1, w0};
  EXPECT_EQ(st.docs, docs);
  for (size_t i = 0; i < docs.size(); ++i) EXPECT_NEAR(st.scores[i], scores[i], 1e-5) << i;
  // Document 4 of the main index is the only one holding both terms, so it alone has 2; its score
  // is w0 + 3 x w1, about 8.61.
  EXPECT_EQ(st.matched, (std::vector<uint32_t>{1, 2, 1, 1, 1}));
  EXPECT_EQ(st.estimate, 5u);
}

}  // namespace
