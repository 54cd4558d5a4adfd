// Semantic fact rules: tables, file form, candidates over the sentence
// graph, FACT and ARG items and the selection of facts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "mvdt/alph_o.h"
#include "mvfs/fsobject.h"
#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/ref_count.h"
#include "mvtcat/facts/fact_match.h"
#include "mvtcat/facts/facts_ref.h"
#include "mvtcat/facts/fsrules.h"
#include "mvtcat/facts/fsrules_compile.h"
#include "mvtcat/facts/lei_data.h"
#include "mvtcat/facts/lei_run.h"
#include "mvtcat/facts/ssem_db.h"
#include "mvtcat/facts/tei.h"
#include "mvtcat/tests/facts_fixture.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace {

using namespace facts_fixture;
using rules_own = owner_ptr<fsrules, free_fsrules>;
using db_own = owner_ptr<SSEM_DB, free_ssem_db>;
using candidates_own = owner_ptr<fact_candidates, free_fact_candidates>;

// A RELPRIORITY line applies to the relation declared after it, so works_for has 2 and boss_of has
// 7. Predicates are numbered in order of declaration: works_for is 0 and boss_of is 1.
db_own works_for_db() {
  return db_own(text_lines_ssem_db({"CONCEPT:PERSON", "CONCEPT:COMP", "RELPRIORITY:2",
                                    "RELTYPE:works_for:PERSON:COMP", "RELPRIORITY:7",
                                    "RELTYPE:boss_of:PERSON:PERSON"}));
}

// Rules compiled from two-band paths for one predicate.
rules_own rules_of(const std::vector<std::vector<std::pair<std::string, std::string>>>& paths,
                   const char* predicate, const SSEM_DB* db) {
  // Both automata are freed on return, so the rules returned have to stand without them.
  fso_own two(two_band(paths));
  fso_own four(compile_rule_fso_fsrules(two.get(), predicate));
  return rules_own(build_fsrules(four.get(), db, nullptr));
}

std::string text_of(alph_o* a, uint32_t id) {
  string_own t(new_d_string(8));
  string_of_id_alph_o(a, t.get(), id);
  return t->buf;
}

// (concept, position, predicate label, predicate) of every argument label.
std::set<std::tuple<std::string, uint32_t, std::string, uint32_t>> tables(const fsrules* r) {
  // Walks every entry of the rules and collects those that decode as argument labels. As a set it
  // merges repeats and ignores the order of the entries.
  std::set<std::tuple<std::string, uint32_t, std::string, uint32_t>> out;
  alph_o* a = get_alphabet_fsrules(r);
  for (uint32_t id = 0; id < r->nb_entries; ++id) {
    uint32_t c = 0, n = 0, pl = 0, p = 0;
    if (!get_arg_label_fsrules(&c, &n, &pl, &p, id, r)) continue;
    // Keeps just the compiled spelling with bars, such as "PERSON|0|works_for".
    if (text_of(a, id).find('|') == std::string::npos) continue;
    out.emplace(text_of(a, c), n, text_of(a, pl), p);
  }
  return out;
}

TEST(FactsFsrules, ArgumentTablesFromBandOneLabels) {
  db_own db = works_for_db();
  // Two rules give three rows: PERSON stands at position 0 in one and at 1 in the other. "x", "y"
  // and "PERSON-0x" give none.
  rules_own r = rules_of({{{"PERSON", "PERSON-0"}, {"works", "x"}, {"COMP", "COMP-1"}},
                          {{"PERSON", "PERSON-1"}, {"hires", "y"}, {"PERSON", "PERSON-0x"}}},
                         "works_for", db.get());
  ASSERT_NE(r, nullptr);
  using row = std::tuple<std::string, uint32_t, std::string, uint32_t>;
  EXPECT_EQ(tables(r.get()), (std::set<row>{{"PERSON", 0, "works_for", 0},
                                            {"COMP", 1, "works_for", 0},
                                            {"PERSON", 1, "works_for", 0}}));
  uint32_t c, n, pl, p;
  // MV_NONE and nb_entries both lie outside the table, and the lookup answers 0 for them.
  EXPECT_EQ(get_arg_label_fsrules(&c, &n, &pl, &p, MV_NONE, r.get()), 0);
  EXPECT_EQ(get_arg_label_fsrules(&c, &n, &pl, &p, r->nb_entries, r.get()), 0);
  // A predicate the database does not declare.
  rules_own u = rules_of({{{"PERSON", "PERSON-0"}}}, "likes", db.get());
  // The label still decodes, but its predicate number is MV_NONE.
  EXPECT_EQ(tables(u.get()), (std::set<row>{{"PERSON", 0, "likes", MV_NONE}}));
}

TEST(FactsFsrules, FileRoundTripAndRefusals) {
  db_own db = works_for_db();
  rules_own r = rules_of({{{"PERSON", "PERSON-0"}, {"works", "x"}, {"COMP", "COMP-1"}}},
                         "works_for", db.get());
  const std::string bytes =
      stream_bytes::written([&](FILE* f) { ASSERT_EQ(write_fsrules(f, r.get()), 1); });
  rules_own back(stream_bytes::read_back(bytes, read_fsrules));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(tables(back.get()), tables(r.get()));
  EXPECT_EQ(back->steps.size(), r->steps.size());
  // Writing the copy again must give the same bytes, which also covers what the table comparison
  // does not look at.
  EXPECT_EQ(stream_bytes::written([&](FILE* f) { write_fsrules(f, back.get()); }), bytes);

  vizev_testing::recording_handler h;
  // Every cut through the head and the tables, one in 23 through the
  // automaton (whose own reader has its byte-poking tests).
  const size_t tables = bytes.size() - 4 * (4 + 4 * r->nb_entries) - 8;
  // Cuts run 0, 1, 2 up to 24, then 47, 70 and so on, and go back to single steps once past the
  // start of the tables. The full length is left out, so each cut must be refused.
  for (size_t cut = 0; cut < bytes.size(); cut += cut < 24 || cut >= tables ? 1 : 23) {
    rules_own t(stream_bytes::read_back(bytes.substr(0, cut), read_fsrules));
    EXPECT_EQ(t, nullptr) << cut;
  }
  // Each case below starts from a fresh copy, so one changed byte alone explains the refusal.
  std::string bad = bytes;
  bad[0] = 1;
  EXPECT_EQ(rules_own(stream_bytes::read_back(bad, read_fsrules)), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unknown file type"));
  bad = bytes;
  bad[4] = 2;
  EXPECT_EQ(rules_own(stream_bytes::read_back(bad, read_fsrules)), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Unknown version"));
  // A number of entries beyond the tables.
  bad = bytes;
  // The count sits just before the closing tables, which take 4 * (4 + 4n) bytes for n entries.
  // With 10 entries that is 176 bytes, so the count begins 180 bytes from the end.
  const size_t entries_at = bytes.size() - 4 * (4 + 4 * r->nb_entries) - 4;
  bad[entries_at] = static_cast<char>(r->nb_entries + 1);
  EXPECT_EQ(rules_own(stream_bytes::read_back(bad, read_fsrules)), nullptr);
  EXPECT_TRUE(h.saw(MV_ERROR, "Bad fsrules data"));
}

// A sentence graph built by hand over the rules' alphabet.
struct graph {
  tei* s = new_tei();
  // Taking the rules' alphabet gives items the same label numbers as the rule arcs, without which
  // no rule could match.
  explicit graph(alph_o* a) { set_alphabet_tei(s, a); }
  ~graph() { free_tei(s, 0); }
  // Adds an item from state first to state end, with end exclusive, and returns its number, which
  // is also its index in items.
  uint32_t item(const char* label, uint32_t first, uint32_t end) {
    tei_item* it = new_item_tei(s);
    it->label = find_or_add_alph_o(s->alphabet, label);
    it->weight = 1;
    set_span_tei_item(it, first, end);
    add_item_tei(s, it);
    return it->number;
  }
};

TEST(FactsFsrules, CandidatesAndItems) {
  db_own db = works_for_db();
  rules_own r =
      rules_of({{{"John", "PERSON-0"}, {":V", "x"}, {"Acme", "COMP-1"}}, {{"John", "PERSON-0"}}},
               "works_for", db.get());
  graph g(get_alphabet_fsrules(r.get()));
  const uint32_t john = g.item("John", 0, 1);
  g.item(":V", 1, 2);
  g.item(":V", 1, 2);  // two alternative tags between the same states
  // No rule has ":N", so this item adds no candidate.
  g.item(":N", 1, 2);
  const uint32_t acme = g.item("Acme", 2, 3);
  candidates_own c(new_fact_candidates());
  // From state 0: "John" alone, and the full rule once per :V arc.
  EXPECT_EQ(find_fact_candidates_lei(c.get(), g.s, r.get()), 3u);
  // A multiset, because the two full matches have the same span and both must be counted.
  std::multiset<std::pair<uint32_t, uint32_t>> spans;
  for (uint32_t i = 0; i < c->count; ++i) spans.emplace(c->list[i].first, c->list[i].end);
  EXPECT_EQ(spans, (std::multiset<std::pair<uint32_t, uint32_t>>{{0, 1}, {0, 3}, {0, 3}}));

  // Items are appended, so those from this index on are the ones the next call made.
  const uint32_t before = static_cast<uint32_t>(g.s->items.size());
  add_fact_items_of_candidates(g.s, r.get(), 4, c.get());
  uint32_t facts = 0, args = 0;
  for (uint32_t i = before; i < g.s->items.size(); ++i) {
    const tei_item* it = g.s->items[i];
    if (it->kind == TEI_FACT) {
      ++facts;
      EXPECT_EQ(it->predicate, 0u);
      EXPECT_EQ(it->data_index, 4u);
      EXPECT_EQ(it->weight, 1000);
      EXPECT_EQ(text_of(g.s->alphabet, it->label), "works_for");
    } else {
      ASSERT_EQ(it->kind, static_cast<uint32_t>(TEI_ARG));
      ++args;
      EXPECT_EQ(it->weight, 100);
      // Position 0 comes from "PERSON-0" and must cover John; position 1 comes from "COMP-1" and
      // must cover Acme.
      const uint32_t covered = it->arg_position == 0 ? john : acme;
      EXPECT_EQ(it->span->first, g.s->items[covered]->span->first);
      EXPECT_EQ(text_of(g.s->alphabet, it->label), it->arg_position == 0 ? "PERSON" : "COMP");
    }
  }
  EXPECT_EQ(facts, 3u);
  // The short rule gives one argument and each of the two full matches gives two: 1 + 2 + 2 = 5.
  EXPECT_EQ(args, 5u);
}

TEST(FactsFsrules, FactSelectionComparesWithTheLastKeptFact) {
  data_own d(new_lei_data());
  // release() stops the temporary owner from freeing the database that d now holds.
  d->ssem_db = works_for_db().release();
  adopt_ref(d->ssem_db);
  alph_o* a = alp_dic_d143_as_alph_o(new_alp_dic_d143(10));
  graph g(a);
  // Seven one-token items give the facts tokens 0 to 6 to span.
  for (uint32_t t = 0; t < 7; ++t) g.item("w", t, t + 1);
  auto fact = [&](uint32_t first, uint32_t end, uint32_t predicate) {
    tei_item* it = new_item_tei(g.s);
    it->kind = TEI_FACT;
    it->predicate = predicate;
    set_span_tei_item(it, first, end);
    add_item_tei(g.s, it);
  };
  // The facts are added out of order on purpose: the expected result relies on their being sorted
  // by start before selection.
  fact(4, 6, 0);
  fact(1, 3, 0);
  fact(0, 5, 0);
  fact(6, 7, 0);  // same span twice: boss_of (priority 7) before works_for (2)
  fact(6, 7, 1);
  result_own r(new_lei_result());
  options_own o(new_lei_options(0));
  collect_facts_lei(r.get(), g.s, d.get(), o.get());
  std::vector<std::vector<uint32_t>> got;
  uint32_t fb, lb, ft, lt;
  for (uint32_t f = 0; f < get_nb_facts_lei_result(r.get()); ++f) {
    get_fact_span_lei_result(&fb, &lb, &ft, &lt, f, r.get());
    // Token ends are inclusive here, so the span [0,5) is reported as 0 to 4.
    got.push_back({ft, lt, r->facts[f].predicate});
  }
  // [1,3) overlaps the kept [0,5) and [4,6) does too, though the fact just
  // before it in order was dropped.
  EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{0, 4, 0}, {6, 6, 1}}));
  // With this option even the two facts on the same span stay, so all five are counted.
  o->keep_overlapping = 1;
  // The result is reused, so it is emptied first and the count reflects the second pass alone.
  clear_lei_result(r.get());
  collect_facts_lei(r.get(), g.s, d.get(), o.get());
  EXPECT_EQ(get_nb_facts_lei_result(r.get()), 5u);
}

}  // namespace
