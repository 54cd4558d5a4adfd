// The collection model against simple references: the recount over random
// collections with synonym chains, keep flags and filters; chain linking
// and unlinking; the bounded heap; the cell chains of the data reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "lx_collection.h"
#include "lx_fixture.h"
#include "lx_host.h"
#include "lxutil.h"

namespace {

using namespace lxutil;

using lxtest::collection;

struct model : lxtest::lx_session {};

// ---------------------------------------------------------------- recount
TEST_F(model, RecountAgreesWithReference) {
  unsigned seed = 1234;
  if (const char* e = getenv("LXUTIL_TEST_SEED")) seed = static_cast<unsigned>(atoi(e));
  std::mt19937 rng(seed);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    const int nt = 25, nd = 15;
    collection c(nt, nd, nt * nd);
    std::map<std::pair<int, int>, int> cells;  // (term, doc) -> count
    for (int i = 0; i < nt; ++i)
      for (int d = 0; d < nd; ++d)
        if (rng() % 4 == 0) cells[{i, d}] = 1 + static_cast<int>(rng() % 5);
    // Cells offered in random order end up sorted by document.
    std::vector<std::pair<std::pair<int, int>, int>> order(cells.begin(), cells.end());
    std::shuffle(order.begin(), order.end(), rng);
    for (auto& [k, n] : order) ASSERT_EQ(lxutil_add_cell(&c.t, k.first, k.second, n), 0u);
    for (int k = 0; k < 12; ++k)
      lxutil_link_term(&c.t, static_cast<int>(rng() % nt), static_cast<int>(rng() % nt));
    for (int k = 0; k < 4; ++k) lxutil_drop_term(&c.t, static_cast<int>(rng() % nt));
    for (int k = 0; k < 3; ++k) c.term_records[rng() % nt].filter = 1;
    for (int k = 0; k < 4; ++k) c.doc_records[rng() % nd].filter = 1 + static_cast<int>(rng() % 2);
    c.term_records[rng() % nt].key = -1;  // an unused record
    ASSERT_EQ(lxutil_update_all(&c.t, nullptr), 0u);

    // The reference.
    std::vector<int> distinct(nd, 0);
    int column = 0, cell_count = 0;
    for (int i = 0; i < nt; ++i) {
      lxutil_term& r = c.term_records[i];
      if (r.key < 0) continue;
      // Chain members: the cell chains are sorted by document.
      for (const lxutil_cell* x = r.cells; x && x->next_cell; x = x->next_cell)
        ASSERT_LT(x->doc, x->next_cell->doc);
      if (r.parent) {
        EXPECT_EQ(r.column, -1);
        continue;
      }
      std::set<int> docs;
      int freq = 0;
      if (r.filter == 0)
        for (lxutil_term* m = &r; m; m = m->next) {
          if (m->filter != 0) continue;
          int number = static_cast<int>(m - c.t.terms);
          for (auto& [k, n] : cells)
            if (k.first == number && c.doc_records[k.second].filter == 0) {
              docs.insert(k.second);
              freq += n;
            }
        }
      EXPECT_EQ(r.family_numdocs, static_cast<int>(docs.size())) << "term " << i + 1;
      EXPECT_EQ(r.family_freq, freq) << "term " << i + 1;
      cell_count += static_cast<int>(docs.size());
      bool is_column = !docs.empty() && r.keep == 'Y';
      EXPECT_EQ(r.column, is_column ? column : -1) << "term " << i + 1;
      if (is_column) ++column;
      if (r.keep == 'Y')
        for (int d : docs) ++distinct[d];
    }
    EXPECT_EQ(c.t.kept_terms, column);
    EXPECT_EQ(c.t.cell_count, cell_count);
    int row = 0, included = 0, total = 0;
    for (int d = 0; d < nd; ++d) {
      EXPECT_EQ(c.doc_records[d].distinct_terms, distinct[d]);
      EXPECT_EQ(c.doc_records[d].row, distinct[d] > 0 ? row : -1);
      if (distinct[d] > 0) ++row;
      total += distinct[d];
      if (c.doc_records[d].filter == 0 && distinct[d] > 0) ++included;
    }
    EXPECT_EQ(c.t.included_docs, included);
    EXPECT_EQ(c.t.nonempty_docs, included);
    EXPECT_EQ(c.t.doc_cell_count, total);
    EXPECT_EQ(c.t.update_needed, 0);
    for (int d = 0; d < nd; ++d) EXPECT_EQ(c.t.scratch[d], 0);
  }
}

TEST_F(model, RecountEdgeCases) {
  collection c(4, 3, 12);
  // Term 1 with member 2; member 3 of the same chain shares document 1.
  lxutil_add_cell(&c.t, 0, 0, 2);
  lxutil_add_cell(&c.t, 1, 0, 3);
  lxutil_add_cell(&c.t, 2, 0, 1);
  lxutil_add_cell(&c.t, 2, 1, 4);
  lxutil_add_cell(&c.t, 3, 2, 5);
  lxutil_link_term(&c.t, 0, 1);
  lxutil_link_term(&c.t, 0, 2);
  c.doc_records[2].filter = 1;  // term 4 only occurs in an excluded document
  ASSERT_EQ(lxutil_update_all(&c.t, nullptr), 0u);
  EXPECT_EQ(c.term(1).family_numdocs, 2);
  EXPECT_EQ(c.term(1).family_freq, 10);
  EXPECT_EQ(c.term(1).freq, 2);
  EXPECT_EQ(c.term(3).freq, 5);
  EXPECT_EQ(c.term(3).numdocs, 2);
  EXPECT_EQ(c.term(3).family_numdocs, 0);
  EXPECT_EQ(c.term(4).family_numdocs, 0);
  EXPECT_EQ(c.term(4).weight, 0);
  EXPECT_EQ(c.term(4).column, -1);
  EXPECT_EQ(c.doc_records[2].row, -1);
  EXPECT_EQ(c.t.included_docs, 2);
  // REINDEX numbers the kept members after the columns.
  lxutil_number_children(&c.t);
  EXPECT_EQ(c.term(1).column, 0);
  EXPECT_EQ(c.term(2).column, 1);
  EXPECT_EQ(c.term(3).column, 2);
  EXPECT_EQ(c.t.kept_terms, 1);
}

TEST_F(model, AddCellKeepsDocumentOrderAndRefusesDuplicates) {
  collection c(2, 10, 10);
  for (int d : {5, 2, 8, 0, 9}) ASSERT_EQ(lxutil_add_cell(&c.t, 0, d, d + 1), 0u);
  EXPECT_EQ(lxutil_add_cell(&c.t, 0, 8, 7), 1u);
  EXPECT_EQ(lxutil_add_cell(&c.t, 0, 0, 7), 1u);
  std::vector<std::pair<int, int>> got;
  for (const lxutil_cell* x = c.term(1).cells; x; x = x->next_cell)
    got.push_back({x->doc, x->count});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 1}, {2, 3}, {5, 6}, {8, 9}, {9, 10}}));
  EXPECT_EQ(c.term(1).last_cell->doc, 9);
  // The array holds one cell per row; a refused duplicate gave its cell back.
  for (int d : {1, 3, 4, 6, 7}) EXPECT_EQ(lxutil_add_cell(&c.t, 1, d, 1), 0u);
  EXPECT_EQ(lxutil_add_cell(&c.t, 1, 9, 1), 891u);
}

// ---------------------------------------------------------------- chains
TEST_F(model, LinkAndUnlink) {
  collection c(6, 1, 1);
  lxutil_link_term(&c.t, 0, 1);  // 2 under 1
  lxutil_link_term(&c.t, 1, 2);  // 3 under 2: the chain stays flat
  EXPECT_EQ(c.chain(1), (std::vector<int>{1, 2, 3}));
  // A root with members joins another chain with them; all take its keep.
  c.term(6).keep = 'N';
  lxutil_link_term(&c.t, 4, 5);  // 6 under 5
  lxutil_link_term(&c.t, 3, 4);  // 5 (with 6) under 4
  EXPECT_EQ(c.chain(4), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(c.term(5).keep, 'Y');
  EXPECT_EQ(c.term(6).keep, 'Y');
  // Self links and terms with a parent are refused.
  lxutil_link_term(&c.t, 0, 0);
  lxutil_link_term(&c.t, 3, 1);
  EXPECT_EQ(issued(811), 2);
  // Linking 1 under 3 while 3 is in 1's chain: 3 leaves first (525).
  lxutil_link_term(&c.t, 2, 0);
  EXPECT_EQ(issued(525), 1);
  EXPECT_EQ(c.chain(3), (std::vector<int>{3, 1, 2}));
  // A kept child under a dropped parent is dropped (878).
  c.term(4).keep = 'N';
  for (lxutil_term* m = c.term(4).next; m; m = m->next) m->keep = 'N';
  lxutil_unlink_term(&c.t, &c.term(6), &c.term(4));
  EXPECT_EQ(c.chain(4), (std::vector<int>{4, 5}));
  c.term(6).keep = 'Y';
  lxutil_link_term(&c.t, 3, 5);
  EXPECT_EQ(issued(878), 1);
  EXPECT_EQ(c.term(6).keep, 'N');
  // Unlinking a term whose root is another term is refused (864); the root
  // itself dissolves its chain.
  lxutil_unlink_term(&c.t, &c.term(5), &c.term(3));
  EXPECT_EQ(issued(864), 1);
  lxutil_unlink_term(&c.t, &c.term(4), &c.term(4));
  EXPECT_EQ(c.chain(4), (std::vector<int>{4}));
  EXPECT_EQ(c.term(5).parent, nullptr);
  EXPECT_EQ(c.term(6).parent, nullptr);
  // Keep and drop act on a root with its chain and refuse members.
  lxutil_drop_term(&c.t, 0);
  EXPECT_EQ(issued(853), 1);
  lxutil_drop_term(&c.t, 2);
  EXPECT_EQ(c.term(1).keep, 'N');
  EXPECT_EQ(c.term(2).keep, 'N');
}

// ---------------------------------------------------------------- heap
TEST_F(model, HeapKeepsTheLargestKeys) {
  qel::pool* pool = lx_step_pool(64, 1024);
  ASSERT_NE(pool, nullptr);
  std::mt19937 rng(7);
  std::vector<lxutil_term> terms(60);
  for (int n : {1, 3, 7, 60, 80}) {
    top_n_heap* h = top_n_heap_new(pool, n);
    ASSERT_NE(h, nullptr);
    std::vector<double> keys;
    for (size_t i = 0; i < terms.size(); ++i) {
      double k = static_cast<double>(rng() % 6);
      keys.push_back(k);
      top_n_heap_offer(pool, h, k, &terms[i]);
    }
    std::sort(keys.rbegin(), keys.rend());
    keys.resize(std::min<size_t>(keys.size(), static_cast<size_t>(n)));
    std::vector<double> got;
    for (int p = 1; p <= h->count; ++p) got.push_back(h->nodes[p]->key);
    std::sort(got.rbegin(), got.rend());
    EXPECT_EQ(got, keys) << n;
    if (h->count == n) {
      EXPECT_EQ(top_n_heap_threshold(h), keys.back());
    }
  }
  // Weights 5, 3, 3 with n = 2: the later of the two 3s is kept.
  top_n_heap* h = top_n_heap_new(pool, 2);
  top_n_heap_offer(pool, h, 5, &terms[0]);
  top_n_heap_offer(pool, h, 3, &terms[1]);
  top_n_heap_offer(pool, h, 3, &terms[2]);
  std::set<lxutil_term*> kept;
  for (int p = 1; p <= h->count; ++p) kept.insert(h->nodes[p]->term);
  EXPECT_EQ(kept, (std::set<lxutil_term*>{&terms[0], &terms[2]}));
  release_work_pool(pool);
}

// ---------------------------------------------------------------- filters
TEST_F(model, FilterLevelsAndUndo) {
  collection c(3, 4, 12);
  for (int i = 0; i < 3; ++i)
    for (int d = 0; d < 4; ++d) lxutil_add_cell(&c.t, i, d, 1);
  filter_stack st{};
  filter_options f{};
  double docs[] = {2, 4};
  f.doc_filter_list = {docs, 2};
  ASSERT_EQ(lxutil_push_level(&st, 0), 0u);
  lxutil_filter_doclist(&c.t, &st, &f);
  EXPECT_EQ(c.doc_records[0].filter, 1);
  EXPECT_EQ(c.doc_records[1].filter, 0);
  // Level 2 excludes documents 2 and 3; document 1 stays at level 1.
  double more[] = {1, 2, 3};
  f.doc_filter_list = {more, 3};
  ASSERT_EQ(lxutil_push_level(&st, 0), 0u);
  lxutil_exclude_doclist(&c.t, &st, &f);
  EXPECT_EQ(issued(834), 2);  // documents 1 and 3 are already excluded
  EXPECT_EQ(c.doc_records[0].filter, 1);
  EXPECT_EQ(c.doc_records[1].filter, 2);
  // SEARCH UNDO refuses a filter level.
  lxutil_undo_search(&c.t, &st);
  EXPECT_EQ(issued(517), 1);
  lxutil_undo_filter(&c.t, &st);
  EXPECT_EQ(c.doc_records[1].filter, 0);
  EXPECT_EQ(c.doc_records[0].filter, 1);
  // A search level blocks FILTER UNDOALL.
  ASSERT_EQ(lxutil_push_level(&st, 1), 0u);
  lxutil_undo_all_filters(&c.t, &st);
  EXPECT_EQ(issued(518), 1);
  lxutil_undo_search(&c.t, &st);
  lxutil_undo_all_filters(&c.t, &st);
  EXPECT_EQ(st.depth, 0);
  EXPECT_EQ(c.doc_records[0].filter, 0);
  // The stack is bounded.
  for (int i = 0; i < kMaxFilterLevels; ++i) ASSERT_EQ(lxutil_push_level(&st, 0), 0u);
  EXPECT_EQ(lxutil_push_level(&st, 0), 893u);
  EXPECT_EQ(st.depth, kMaxFilterLevels);
}

TEST_F(model, TermListFilterWithChainsComplementAndInDocs) {
  collection c(5, 4, 20);
  lxutil_add_cell(&c.t, 2, 0, 1);  // term 3 in document 1
  lxutil_add_cell(&c.t, 4, 3, 1);  // term 5 in document 4
  lxutil_add_cell(&c.t, 1, 1, 1);  // term 2 in document 2
  lxutil_link_term(&c.t, 2, 3);    // 4 under 3
  filter_stack st{};
  filter_options f{};
  double list[] = {3, 5};
  f.term_filter_list = {list, 2};
  lxutil_push_level(&st, 0);
  lxutil_filter_termlist(&c.t, &st, &f);
  std::vector<int> filters;
  for (int i = 1; i <= 5; ++i) filters.push_back(c.term(i).filter);
  EXPECT_EQ(filters, (std::vector<int>{1, 1, 0, 0, 0}));
  lxutil_undo_filter(&c.t, &st);
  f.complement = 1;
  lxutil_push_level(&st, 0);
  lxutil_filter_termlist(&c.t, &st, &f);
  filters.clear();
  for (int i = 1; i <= 5; ++i) filters.push_back(c.term(i).filter);
  // The complement excludes exactly the listed roots with their chains.
  EXPECT_EQ(filters, (std::vector<int>{0, 0, 1, 1, 1}));
  lxutil_undo_filter(&c.t, &st);
  f.complement = 0;
  f.in_docs = 1;
  lxutil_push_level(&st, 0);
  lxutil_filter_termlist(&c.t, &st, &f);
  std::vector<int> doc_filters;
  for (auto& d : c.doc_records) doc_filters.push_back(d.filter);
  EXPECT_EQ(doc_filters, (std::vector<int>{0, 1, 1, 0}));
}

}  // namespace
