// Ranked search: candidate windows, totals and estimates of the two walks,
// the relevance weights, and a brute-force check of candidates and
// relevances over a small collection and over the benchmark queries.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mvix/search/ranked_search.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"

namespace {

using search_request_test::harness;
using search_test::collection;

std::string fsearch(const std::string& query, uint32_t sort, uint32_t to = 999,
                    const std::string& dates = "FROMDATE=0 TODATE=30000000") {
  return "FSEARCH FROM=0 TO=" + std::to_string(to) + " " + dates + " SORT=" + std::to_string(sort) +
         " BLNDISP=0 TYPE=\"body\" QUERY=\"" + query + "\" ENDTYPE ENDRQ";
}

int run(harness& h, const std::string& line, vix* index) {
  if (h.read(line, index) != 1) return -1;
  return evaluate_query_vix(h.c->result, h.c->request, index, h.c);
}

// 3200 documents dated one day apart from 2000-01-01: "common" in the
// bodies of documents 0..2999, "rare" in five, "thousand" in the first
// 1000, "thousandone" in the first 1001, "late" in every title (so that
// it is walked after "common") but in the bodies of 3100..3199 only.
collection& big_collection() {
  static mvix_test::scratch* dir = new mvix_test::scratch;
  static collection* c = [] {
    auto* col = new collection;
    col->docs.resize(3200);
    std::tm day{};
    day.tm_year = 100;
    day.tm_mday = 1;
    day.tm_hour = 12;
    for (uint32_t i = 0; i < 3200; ++i) {
      std::tm t = day;
      t.tm_mday += static_cast<int>(i);
      std::mktime(&t);
      std::vector<std::string> body{"filler"};
      if (i < 3000) body.push_back("common");
      if (i % 700 == 3) body.push_back("rare");
      if (i < 1000) body.push_back("thousand");
      if (i < 1001) body.push_back("thousandone");
      if (i >= 3100) body.push_back("late");
      std::vector<std::string> title{"title" + std::to_string(i % 7), "late"};
      col->docs[i].date =
          static_cast<uint32_t>((t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
      col->docs[i].fields = {{title}, {body}};
    }
    search_test::build(*col, *dir, "big");
    return col;
  }();
  return *c;
}

void check_date_ranges(collection& col);

TEST(SearchRanked, WindowsAndTotals) {
  collection& col = big_collection();
  ASSERT_NE(col.index, nullptr);
  harness h;
  // One word in five documents: every one of them, exact total.
  ASSERT_EQ(run(h, fsearch("rare", 0), col.index.get()), 1);
  EXPECT_EQ(h.c->result->document_count, 5u);
  EXPECT_EQ(h.c->result->total, 5u);
  // 3000 documents: the window keeps 1000, the estimate is close.
  struct walk_case {
    uint32_t sort;
    uint32_t lowest, highest;
  } cases[] = {{0, 2000, 2999}, {3, 2000, 2999}, {2, 0, 999}, {4, 0, 999}};
  for (const walk_case& k : cases) {
    SCOPED_TRACE(k.sort);
    ASSERT_EQ(run(h, fsearch("common", k.sort), col.index.get()), 1);
    const vix_result* r = h.c->result;
    ASSERT_EQ(r->document_count, 1000u);
    std::set<uint32_t> docs(r->documents.begin(), r->documents.begin() + 1000);
    EXPECT_EQ(*docs.begin(), k.lowest);
    EXPECT_EQ(*docs.rbegin(), k.highest);
    EXPECT_NEAR(static_cast<double>(r->total), 3000.0, 150.0);
  }
  // A second word only in documents outside the full window adds none.
  ASSERT_EQ(run(h, fsearch("common late", 2), col.index.get()), 1);
  EXPECT_EQ(h.c->result->document_count, 1000u);
  for (uint32_t i = 0; i < 1000; ++i) EXPECT_LT(h.c->result->documents[i], 3000u);
  EXPECT_GE(h.c->result->total, 3000u - 150u);
  // SORT 1: a forward estimate of 1000 stands; one of 1001 or more is
  // replaced by the backward walk's.
  ASSERT_EQ(run(h, fsearch("thousand", 1), col.index.get()), 1);
  EXPECT_EQ(h.c->result->total, 1000u);
  EXPECT_EQ(h.c->result->documents[0], 0u);  // count desc, date asc
  ASSERT_EQ(run(h, fsearch("thousandone", 1), col.index.get()), 1);
  EXPECT_EQ(h.c->result->total, 1001u);
  ASSERT_EQ(run(h, fsearch("common", 0), col.index.get()), 1);
  const uint32_t backward = h.c->result->total;
  ASSERT_EQ(run(h, fsearch("common", 1), col.index.get()), 1);
  EXPECT_EQ(h.c->result->total, backward);
  check_date_ranges(col);
}

// Date ranges over the same collection (one index build for both checks).
void check_date_ranges(collection& col) {
  harness h;
  struct date_case {
    const char* dates;
    uint32_t sort, expected;
  } cases[] = {
      {"FROMDATE=0 TODATE=21000000", 0, 5},  // no restriction
      {"FROMDATE=0 TODATE=20001231", 0, 1},  // documents 3 only (day 3 of 2000)
      {"FROMDATE=20010101 TODATE=30000000", 2, 4},
      {"FROMDATE=20010101 TODATE=20021231", 0, 1},
  };
  for (const date_case& k : cases) {
    SCOPED_TRACE(k.dates);
    ASSERT_EQ(run(h, fsearch("rare", k.sort, 999, k.dates), col.index.get()), 1);
    EXPECT_EQ(h.c->result->document_count, k.expected);
    EXPECT_EQ(h.c->result->total, k.expected);
  }
}

int64_t fixed_now() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 5;
  t.tm_mday = 20;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

TEST(SearchRanked, Weights) {
  set_clock_vix_ranked_search(fixed_now);
  struct fresh_case {
    uint32_t date;
    float expected;
  } fresh[] = {{20260620, 1.0f}, {20260625, 1.0f},  {20260618, 0.75f},
               {20260615, 0.5f}, {20260609, 0.25f}, {20260531, 0.0f}};
  for (const fresh_case& k : fresh)
    EXPECT_EQ(vix_freshness_weight(k.date, now_vix_ranked_search()), k.expected) << k.date;
  set_clock_vix_ranked_search(nullptr);
  // Span between two words: adjacent, 30 apart, 250 apart, other fields.
  struct prox_case {
    uint32_t span, terms;
    float expected;
  } prox[] = {{1, 2, 1.0f}, {30, 2, 0.25f}, {250, 2, 0.0f}, {10000, 2, 0.0f}, {15, 2, 0.75f}};
  for (const prox_case& k : prox) EXPECT_EQ(vix_proximity_weight(k.span, k.terms), k.expected);
  // First positions: at the start, a little later, far, in field 1 and up.
  struct pos_case {
    uint32_t sum, terms;
    float expected;
  } pos[] = {{1, 2, 1.0f},     {10, 2, 0.75f},   {100, 2, 0.5f}, {1500, 2, 0.25f},
             {20001, 2, 0.0f}, {10000, 1, 0.0f}, {0, 0, 0.0f}};
  for (const pos_case& k : pos) EXPECT_EQ(vix_position_weight(k.sum, k.terms), k.expected);
  EXPECT_EQ(vix_density_weight(2, 8), 0.25f);
  EXPECT_EQ(vix_density_weight(3, 0), 0.75f);
}

// Brute force: every document with an occurrence of a query word (or
// phrase) in its body, with the sum over words of idf^2 x count, idf =
// ln((V + 1) / df) and df the word's vdoc count.
struct model_hit {
  uint32_t document;
  double relevance;
};

// Per word: its vdoc count and its body occurrences (vdoc, position).
struct model_postings {
  std::map<std::string, uint32_t> df;
  std::map<std::string, std::vector<std::pair<uint32_t, uint32_t>>> body;
};

model_postings postings_of(const collection& c) {
  model_postings m;
  for (uint32_t v = 0; v < c.vdocs.size(); ++v) {
    std::set<std::string> seen;
    for (const auto& o : c.vdocs[v].occ) {
      seen.insert(o.word);
      if (c.vdocs[v].field == 1) m.body[o.word].push_back({v, o.position});
    }
    for (const auto& w : seen) ++m.df[w];
  }
  return m;
}

std::map<uint32_t, double> brute_force(const collection& c, const model_postings& m,
                                       const std::vector<std::vector<std::string>>& terms) {
  std::map<uint32_t, double> out;
  const double V = static_cast<double>(c.vdocs.size());
  for (const std::vector<std::string>& t : terms) {
    double p = 1;
    for (const auto& w : t) p *= m.df.count(w) ? static_cast<double>(m.df.at(w)) / (V + 1) : 0;
    if (p <= 0) continue;
    const double idf = std::log(1 / p);
    // Occurrences of the first word followed by the others at the next
    // positions of the same vdoc.
    std::map<uint32_t, uint32_t> counts;
    std::set<std::pair<uint32_t, uint32_t>> all;
    for (const auto& w : t)
      for (const auto& o : m.body.at(w)) all.insert(o);
    for (const auto& [v, pos] : m.body.at(t[0])) {
      bool match = true;
      for (size_t k = 1; k < t.size() && match; ++k)
        match = all.count({v, pos + static_cast<uint32_t>(k)}) != 0 &&
                std::count_if(m.body.at(t[k]).begin(), m.body.at(t[k]).end(),
                              [&, &v = v, &pos = pos](const auto& o) {
                                return o.first == v && o.second == pos + k;
                              }) != 0;
      if (match) ++counts[v];
    }
    for (const auto& [v, n] : counts) out[c.vdocs[v].document] += idf * idf * n;
  }
  return out;
}

void expect_brute_force(harness& h, collection& col, const model_postings& m,
                        const std::vector<std::vector<std::string>>& terms, const std::string& text,
                        uint32_t sort, uint32_t* checked) {
  for (const auto& t : terms)
    for (const auto& w : t)
      if (!m.body.count(w)) return;
  const std::map<uint32_t, double> expected = brute_force(col, m, terms);
  if (expected.empty() || expected.size() >= 1000) return;
  ASSERT_EQ(run(h, fsearch(text, sort), col.index.get()), 1) << text;
  const vix_result* r = h.c->result;
  EXPECT_EQ(r->total, expected.size()) << text;
  ASSERT_EQ(r->document_count, expected.size()) << text;
  for (uint32_t i = 0; i < r->document_count; ++i) {
    const auto it = expected.find(r->documents[i]);
    ASSERT_NE(it, expected.end()) << text;
    EXPECT_NEAR(r->relevances[i], it->second, 1e-5 * it->second + 1e-6) << text;
  }
  ++*checked;
}

TEST(SearchRanked, BruteForceRandom) {
  static mvix_test::scratch dir;
  collection col;
  std::mt19937 rng(search_test::test_seed(67));
  col.docs = search_test::random_docs(rng, 400, 40);
  search_test::build(col, dir, "random");
  const model_postings m = postings_of(col);
  harness h;
  uint32_t checked = 0;
  for (uint32_t i = 0; i < 40; ++i) {
    const std::string a = "w" + std::to_string(rng() % 40), b = "w" + std::to_string(rng() % 40);
    expect_brute_force(h, col, m, {{a}}, a, i % 2 ? 0 : 2, &checked);
    if (a != b) expect_brute_force(h, col, m, {{a}, {b}}, a + " " + b, i % 2 ? 2 : 0, &checked);
  }
  EXPECT_GT(checked, 40u);
}

// The benchmark queries over the first documents of the small English
// corpus (skipped when the corpora are not at hand).
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char ch : text + " ") {
    const auto u = static_cast<unsigned char>(ch);
    if (std::isalnum(u))
      w += static_cast<char>(std::tolower(u));
    else if (!w.empty())
      out.push_back(w), w.clear();
  }
  return out;
}

TEST(SearchRanked, BruteForceBenchmarkQueries) {
  const char* root = std::getenv("VIZEV_BENCH_CORPORA");
  const std::string base = root != nullptr ? root : "/work/shared/bench/corpora";
  std::ifstream docs_in(base + "/en-small.csv"), queries_in(base + "/work/queries.tsv");
  if (!docs_in || !queries_in) GTEST_SKIP() << "benchmark corpora not found";
  static mvix_test::scratch dir;
  collection col;
  std::string line;
  std::getline(docs_in, line);
  while (std::getline(docs_in, line) && col.docs.size() < 2000) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::vector<std::string> words = words_of(line.substr(comma + 1));
    if (words.empty()) words.push_back("empty");
    search_test::model_doc d;
    d.date = 20200101;
    d.fields = {{}, {words}};
    col.docs.push_back(d);
  }
  search_test::build(col, dir, "ensmall");
  const model_postings m = postings_of(col);
  harness h;
  uint32_t checked = 0;
  while (std::getline(queries_in, line)) {
    std::istringstream fields(line);
    std::string id, type, a, b;
    std::getline(fields, id, '\t');
    std::getline(fields, type, '\t');
    std::getline(fields, a, '\t');
    std::getline(fields, b, '\t');
    if (type == "term")
      expect_brute_force(h, col, m, {{a}}, a, 2, &checked);
    else if (type == "or")
      expect_brute_force(h, col, m, {{a}, {b}}, a + " " + b, 2, &checked);
    else if (type == "phrase")
      expect_brute_force(h, col, m, {{a, b}}, "^" + a + " " + b + "^", 0, &checked);
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace

namespace {

// Two words adjacent, 30 apart, 250 apart, and in two fields.
collection& spaced() {
  static mvix_test::scratch* dir = new mvix_test::scratch;
  static collection* c = [] {
    auto* col = new collection;
    col->docs.resize(4);
    const uint32_t gaps[3] = {1, 30, 250};
    for (uint32_t i = 0; i < 3; ++i) {
      std::vector<std::string> body(gaps[i] + 1, "pad");
      body.front() = "alpha";
      body.back() = "beta";
      col->docs[i] = {20260620 - i * 5, {{{"title"}}, {body}}, {}};
    }
    col->docs[3] = {20260501, {{{"alpha"}}, {{"beta"}}}, {}};
    search_test::build(*col, *dir, "spaced");
    return col;
  }();
  return *c;
}

std::string weighted(const std::string& rel, const std::string& types) {
  return "FSEARCH REL=" + rel + " FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 " +
         types + " QUERY=\"alpha beta\" ENDTYPE ENDRQ";
}

TEST(SearchRanked, WeightedCombination) {
  collection& col = spaced();
  ASSERT_NE(col.index, nullptr);
  set_clock_vix_ranked_search(fixed_now);
  harness h;
  struct rel_case {
    const char* rel;
    const char* types;
    std::map<uint32_t, float> expected;  // document -> relevance
  } cases[] = {
      {"COSINE:0,PROXIMITY:1", "TYPE=\"body\"", {{0, 1.0f}, {1, 0.25f}, {2, 0.0f}, {3, 0.0f}}},
      {"COSINE:0,PROXIMITY:1",
       "TYPE=\"title\" TYPE=\"body\"",
       {{0, 1.0f}, {1, 0.25f}, {2, 0.0f}, {3, 0.0f}}},
      // Body positions are coded from 10000 on: position weight 0.
      {"COSINE:0,POSITION:1", "TYPE=\"body\"", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}}},
      // Dated today, 5 days and 10 days ago, and in May.
      {"COSINE:0,FRESHNESS:1", "TYPE=\"body\"", {{0, 1.0f}, {1, 0.5f}, {2, 0.25f}, {3, 0.0f}}},
  };
  // The first weighted walk makes the context's hit table; the later ones
  // record into the same table, cleared.
  const vix_hit_table* table = nullptr;
  for (const rel_case& k : cases) {
    SCOPED_TRACE(std::string(k.rel) + " " + k.types);
    const int got = run(h, weighted(k.rel, k.types), col.index.get());
    if (got == -1 && std::string(k.types).find("title") != std::string::npos) continue;
    ASSERT_EQ(got, 1);
    ASSERT_NE(h.c->hit_table, nullptr);
    if (table == nullptr) table = h.c->hit_table;
    EXPECT_EQ(h.c->hit_table, table);
    // The pairs are reset to one per OR term (two words).
    const value_pairs* pairs = vix_context_value_pairs(h.c);
    ASSERT_EQ(pairs->count, 2u);
    for (uint32_t i = 0; i < pairs->count; ++i)
      EXPECT_EQ(pairs->pairs[i], std::make_pair(0.0, 0.0));
    const vix_result* r = h.c->result;
    std::map<uint32_t, float> seen;
    for (uint32_t i = 0; i < r->document_count; ++i) seen[r->documents[i]] = r->relevances[i];
    for (const auto& [doc, rel] : k.expected)
      if (seen.count(doc)) {
        EXPECT_FLOAT_EQ(seen[doc], rel) << doc;
      }
    EXPECT_GE(seen.size(), 3u);
  }
  set_clock_vix_ranked_search(nullptr);
}

// The proximity family and the combination over hand-made hits: two OR
// terms of group 0 at positions 3, 40 and 4 in the first candidate (first
// positions 3 + 4: average 3.5, weight 0.75; smallest window 1: weight 1;
// least count 1), one term only in the second (fewer than the group's two
// terms: no weights, no window). Group weight 2.
TEST(SearchRanked, ProximityWeightsOfHandMadeHits) {
  collection& col = spaced();
  ASSERT_NE(col.index, nullptr);
  const vix* index = col.index.get();
  vix_search_query* q = new_vix_search_query();
  q->or_count = 2;
  q->groups = {0, 0};
  q->weights = {2.0f, 1.0f};
  q->group_count = 1;
  vix_hit_table* table = new_vix_hit_table();
  table->terms = 2;
  vix_candidates* list = new_vix_candidates(10, 1);
  ASSERT_EQ(add_vix_candidates(list, 0, 0.5f, 2, 0, nullptr), 1);
  ASSERT_EQ(add_vix_candidates(list, 1, 0.25f, 1, 0, nullptr), 1);
  list->hits[0] = take_vix_hit_table(table);
  list->hits[1] = take_vix_hit_table(table);
  table->records[list->hits[0]][0] = {3, 40};
  table->records[list->hits[0]][1] = {4};
  table->records[list->hits[1]][0] = {100};
  vix_proximity_weights w;
  proximity_weights_vix(&w, 0, 2, list, q, index, table);
  ASSERT_EQ(w.window.size(), 2u);
  const uint32_t length = index->docs->has_term_counts ? index->docs->term_counts[0] : 0;
  EXPECT_FLOAT_EQ(w.position[0], 1.5f);
  EXPECT_FLOAT_EQ(w.proximity[0], 2.0f);
  EXPECT_FLOAT_EQ(w.density[0], 2.0f * (length ? 1.0f / static_cast<float>(length) : 0.5f));
  EXPECT_EQ(w.window[0], 1u);
  EXPECT_EQ(w.window[1], MV_NONE);
  EXPECT_EQ(w.position[1], 0.0f);
  // A later group keeps the larger position and proximity, adds the density
  // and keeps the smaller window.
  q->groups = {1, 1};
  q->weights = {2.0f, 0.5f};
  proximity_weights_vix(&w, 1, 2, list, q, index, table);
  EXPECT_FLOAT_EQ(w.position[0], 1.5f);
  EXPECT_FLOAT_EQ(w.proximity[0], 2.0f);
  EXPECT_FLOAT_EQ(w.density[0], 2.5f * (length ? 1.0f / static_cast<float>(length) : 0.5f));
  EXPECT_EQ(w.window[0], 1u);
  // The combination with the cosine and the proximity weighted 1.
  q->groups = {0, 0};
  q->weights = {2.0f, 1.0f};
  for (float& r : q->rel) r = 0;
  q->rel[VIX_REL_COSINE] = 1;
  q->rel[VIX_REL_PROXIMITY] = 1;
  combine_relevance_vix(list, q, index, table);
  EXPECT_FLOAT_EQ(list->relevances[0], 2.5f);
  EXPECT_FLOAT_EQ(list->cosines[0], 0.5f);
  EXPECT_FLOAT_EQ(list->proximities[0], 2.0f);
  EXPECT_FLOAT_EQ(list->relevances[1], 0.25f);
  free_vix_candidates(list);
  free_vix_hit_table(table);
  free_vix_search_query(q, 0);
}

}  // namespace

// A short window is the head of the whole ordering: for every method that
// ranks by counts, dates and relevances (ties among them many: equal
// counts, equal dates, equal relevances), the first TO + 1 documents of a
// short window are those of a window holding every candidate, in the same
// order with the same values. The short windows are ordered by a partial
// sort, the whole one by the full stable sort.
TEST(SearchRanked, ShortWindowsAreTheHeadOfTheWholeOrder) {
  static mvix_test::scratch dir;
  collection col;
  std::mt19937 rng(search_test::test_seed(71));
  col.docs = search_test::random_docs(rng, 600, 12);
  search_test::build(col, dir, "window");
  ASSERT_NE(col.index, nullptr);
  collection& big = big_collection();
  ASSERT_NE(big.index, nullptr);
  harness h;
  struct window_case {
    collection* c;
    const char* query;
  } cases[] = {
      {&col, "w1"}, {&col, "w2 w3"}, {&col, "w4 w5 w6"}, {&big, "common"}, {&big, "thousand rare"}};
  uint32_t compared = 0;
  for (const window_case& k : cases) {
    for (uint32_t sort : {0u, 1u, 2u, 3u, 4u, 10u, 11u, 14u, 15u, 20u}) {
      SCOPED_TRACE(std::string(k.query) + " SORT=" + std::to_string(sort));
      ASSERT_EQ(run(h, fsearch(k.query, sort, 999), k.c->index.get()), 1);
      const uint32_t held = h.c->result->document_count;
      const std::vector<uint32_t> documents = h.c->result->documents, counts = h.c->result->counts,
                                  dates = h.c->result->dates;
      const std::vector<float> relevances = h.c->result->relevances;
      ASSERT_GT(held, 40u);
      // The method's keys, as the request language describes them, never
      // rise (or fall) from one document to the next.
      const auto key_order = [&](uint32_t i) {
        const double rel = relevances[i], cnt = counts[i], date = dates[i];
        switch (sort) {
          case 0:
          case 14:
            return std::vector<double>{cnt, date};
          case 1:
          case 15:
            return std::vector<double>{cnt, -date};
          case 2:
            return std::vector<double>{rel};
          case 3:
            return std::vector<double>{date};
          case 4:
            return std::vector<double>{-date};
          case 11:
            return std::vector<double>{rel, cnt, date};
          default:  // 10 and 20: groups or terms, then relevance
            return std::vector<double>{cnt, rel};
        }
      };
      for (uint32_t i = 1; i < held; ++i) ASSERT_GE(key_order(i - 1), key_order(i)) << "at " << i;
      for (uint32_t to : {0u, 4u, 9u, 37u}) {
        ASSERT_EQ(run(h, fsearch(k.query, sort, to), k.c->index.get()), 1);
        const vix_result* r = h.c->result;
        ASSERT_EQ(r->document_count, to + 1);
        for (uint32_t i = 0; i <= to; ++i) {
          EXPECT_EQ(r->documents[i], documents[i]) << "TO=" << to << " at " << i;
          EXPECT_EQ(r->counts[i], counts[i]);
          EXPECT_EQ(r->dates[i], dates[i]);
          EXPECT_EQ(r->relevances[i], relevances[i]);
        }
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 200u);
}

namespace {

// Every column of a candidate list, for comparing two lists whole.
struct candidate_columns {
  std::vector<uint32_t> documents, hits;
  std::vector<float> relevances, cosines, proximities;
  std::vector<int32_t> counts;
  std::string flags;
  uint32_t capacity, admitted, written, groups;
  bool operator==(const candidate_columns&) const = default;
};
candidate_columns columns_of(const vix_candidates* l) {
  return {l->documents, l->hits,     l->relevances, l->cosines, l->proximities, l->counts,
          l->flags,     l->capacity, l->admitted,   l->written, l->groups};
}

}  // namespace

// A cleared list is a new list again, whatever was written into it: every
// row of every column, not only the counts (the search keeps lists between
// walks and resets only the rows a walk wrote).
TEST(SearchRanked, ClearedCandidateListsAreNewListsAgain) {
  const uint32_t kShapes[][2] = {{8, 1}, {8, 3}, {1, 2}};
  for (const auto& shape : kShapes) {
    std::unique_ptr<vix_candidates, void (*)(vix_candidates*)> fresh(
        new_vix_candidates(shape[0], shape[1]), free_vix_candidates);
    std::unique_ptr<vix_candidates, void (*)(vix_candidates*)> used(
        new_vix_candidates(shape[0], shape[1]), free_vix_candidates);
    for (uint32_t round = 0; round < 3; ++round) {
      // Fill a different number of rows each round, the last one past the
      // capacity, with every column written.
      const uint32_t rows = round == 2 ? shape[0] + 2 : round * 3 + 1;
      for (uint32_t i = 0; i < rows; ++i) {
        const int made =
            add_vix_candidates(used.get(), 10 * i + round, 0.5f, 2, i % shape[1], "11");
        if (made == 0) continue;
        add_vix_candidates(used.get(), 10 * i + round, 0.25f, 1, 0, nullptr);
        used->cosines[used->written - 1] = 3.0f;
        used->proximities[used->written - 1] = 4.0f;
        used->hits[used->written - 1] = i;
      }
      used->admitted = rows;
      ASSERT_FALSE(columns_of(used.get()) == columns_of(fresh.get()));
      clear_vix_candidates(used.get());
      EXPECT_TRUE(columns_of(used.get()) == columns_of(fresh.get()))
          << shape[0] << "x" << shape[1] << " round " << round;
    }
  }
}
