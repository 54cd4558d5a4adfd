// Merges of scored candidate lists against a map of the union, the listing
// and the alert blocks.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvidx/index_search.h"
#include "mvidx/mv_index.h"

namespace {

using pairs = std::vector<std::pair<uint32_t, double>>;

// Each document is its own representative, so no grouping takes part in the merges. Entries keep
// the order given, and the tests pass them by ascending document.
candidate_list make_list(const std::vector<std::pair<uint32_t, double>>& e) {
  candidate_list l;
  for (auto& [d, s] : e) {
    l.docs.push_back(d);
    l.scores.push_back(s);
    l.representative.push_back(d);
  }
  l.count = static_cast<uint32_t>(e.size());
  return l;
}

std::vector<std::pair<uint32_t, double>> entries(const candidate_list& l) {
  std::vector<std::pair<uint32_t, double>> out;
  // The length is count, not the vector size, so anything a reused list might still hold past
  // count is not compared.
  for (uint32_t i = 0; i < l.count; ++i) out.push_back({l.docs[i], l.scores[i]});
  return out;
}

TEST(ResultLists, MergesAgreeWithTheUnion) {
  std::mt19937 rng(11);
  for (int round = 0; round < 30; ++round) {
    std::map<uint32_t, double> ma, mb, all;
    // Repeated draws overwrite, so a list may have fewer than 12 entries. The scores are small
    // whole numbers, so the sums for shared documents are exact and can be compared for equality.
    for (int k = 0; k < 12; ++k) ma[rng() % 40] = static_cast<double>(1 + rng() % 50);
    for (int k = 0; k < 9; ++k) mb[rng() % 40] = static_cast<double>(1 + rng() % 50);
    all = ma;
    for (auto& [d, s] : mb) all[d] += s;
    const candidate_list a = make_list({ma.begin(), ma.end()});
    const candidate_list b = make_list({mb.begin(), mb.end()});
    const std::vector<std::pair<uint32_t, double>> u(all.begin(), all.end());
    // n runs from 1 to 25 while the union has at most 12 + 9 = 21 entries, so a round may ask for
    // more than there is; the min keeps the iterators in range.
    const uint32_t n = 1 + rng() % 25;
    candidate_list t;
    // Mode 1: the first n of the union; mode 0: its last n.
    merge_result_lists(&t, a, a.count, b, b.count, n, 1);
    EXPECT_EQ(entries(t), pairs(u.begin(), u.begin() + std::min<size_t>(n, u.size())));
    merge_result_lists(&t, a, a.count, b, b.count, n, 0);
    EXPECT_EQ(entries(t), pairs(u.end() - std::min<size_t>(n, u.size()), u.end()));
    // Mode 2: the n lowest scores (ties: lower document), by document.
    std::vector<std::pair<double, uint32_t>> by_score;
    for (auto& [d, s] : u) by_score.push_back({s, d});
    std::stable_sort(by_score.begin(), by_score.end(),
                     [](auto& x, auto& y) { return x.first < y.first; });
    // The map puts the chosen entries back into document order, the order the merge must give.
    std::map<uint32_t, double> low;
    for (size_t k = 0; k < std::min<size_t>(n, by_score.size()); ++k)
      low[by_score[k].second] = by_score[k].first;
    merge_result_lists(&t, a, a.count, b, b.count, n, 2);
    EXPECT_EQ(entries(t), pairs(low.begin(), low.end()));
    // Scored merge: the n best (ties: later date first; no dates here, so
    // merged order), in merged order.
    std::stable_sort(by_score.begin(), by_score.end(),
                     [](auto& x, auto& y) { return x.first > y.first; });
    // The second stable sort starts from equal scores in document order and keeps them so. With
    // scores 9, 9 and 4 for documents 3, 8 and 5 and n = 1, document 3 stays.
    std::map<uint32_t, double> high;
    for (size_t k = 0; k < std::min<size_t>(n, by_score.size()); ++k)
      high[by_score[k].second] = by_score[k].first;
    merge_scored_lists(&t, a, a.count, b, b.count, n, nullptr, 0);
    EXPECT_EQ(entries(t), pairs(high.begin(), high.end()));
  }
  candidate_list t, a = make_list({{1, 1}}), b = make_list({{2, 2}});
  EXPECT_EQ(merge_scored_lists(&t, a, 1, b, 1, 0, nullptr, 0), 0u);
  // 3 is none of the modes tested above: the merge returns the count that the output already had.
  t.count = 7;
  EXPECT_EQ(merge_result_lists(&t, a, 1, b, 1, 5, 3), 7u);
}

// A document's term list runs from its start to the end mark or the end of
// the lists; it is appended to what the output holds.
TEST(ResultLists, DocumentTermListsAreCopiedUpToTheirEnd) {
  idocs* t = new_idocs(4);
  // Document 0 starts at 0 and stops at the mark behind 8. Document 1 starts on that mark, so its
  // list is empty. Document 3 starts at 5 and ends with the array, without a mark. Document 4 has
  // no start and gives nothing.
  t->doc_terms = {7, 8, MV_NONE, 9, MV_NONE, 5};
  t->list_starts = {0, 2, 3, 5};
  const std::vector<std::vector<uint32_t>> want = {{7, 8}, {}, {9}, {5}, {}};
  for (uint32_t d = 0; d < want.size(); ++d) {
    std::vector<uint32_t> out = {1};
    EXPECT_EQ(copy_doc_terms(&out, d, t), want[d].size()) << d;
    std::vector<uint32_t> expect = {1};
    expect.insert(expect.end(), want[d].begin(), want[d].end());
    EXPECT_EQ(out, expect) << d;
  }
  free_idocs(t, 0);
}

TEST(ResultLists, ListingAlertsAndRange) {
  index_search_state st;
  std::string listing;
  print_index_search_state(&listing, st);
  EXPECT_EQ(listing, "Number of documents: 0");
  st.nb_results = 3;
  st.ext_ids = {7, 3, 12};
  st.scores = {2.5f, 1.0f, 0.25f};
  // The text replaces the earlier listing. Its numbers come from ext_ids, as docs is not filled
  // here, and the last line has no newline.
  print_index_search_state(&listing, st);
  EXPECT_EQ(listing,
            "Number of documents: 3\nDoc: 7\t2.500000\nDoc: 3\t1.000000\nDoc: 12\t0.250000");
  EXPECT_EQ(result_doc_index_search_state(st, 2), 12u);
  st.trace.nb_terms = 2;
  // Equal addresses show that the trace itself is returned, not a copy.
  EXPECT_EQ(&relevance_index_search_state(st), &st.trace);
  EXPECT_EQ(relevance_index_search_state(st).nb_terms, 2u);
  int32_t word = 5;
  clear_int(&word);
  EXPECT_EQ(word, 0);

  alert_table alerts;
  std::string out;
  write_alerts(&out, alerts);
  EXPECT_EQ(out, "");
  add_alert_line(&alerts, "news", "one");
  add_alert_line(&alerts, "sport", "two");
  add_alert_line(&alerts, "news", "three");
  // Both news lines come out in one block, in the order added, though the sport line was added
  // between them.
  write_alerts(&out, alerts);
  EXPECT_EQ(out, "ALERT=news\none\nthree\nEND_ALERT\nALERT=sport\ntwo\nEND_ALERT\n");

  mv_index_own x(new_mv_index());
  x->docs = new_idocs(2);
  add_document_idocs(x->docs, "", MV_ABSENT);
  x->docs->has_extern_ids = 1;
  x->docs->extern_long_id = {42};
  // The range is tested on the external id 42, not on the index 0, and both bounds belong to it,
  // as 42 to 42 shows.
  EXPECT_EQ(doc_in_range(0, 42, 42, x.get()), 1);
  EXPECT_EQ(doc_in_range(0, 43, 50, x.get()), 0);
}

}  // namespace
