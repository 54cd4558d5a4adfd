// Word and phrase iterators over an index built from a random collection,
// against brute-force answers computed from the collection's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mvdt/named_tree.h"
#include "mvix/search/doc_filter.h"
#include "mvix/search/vterm_word.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vterm_bool.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using search_test::collection;
using search_test::model_occ;

// The filter settings a test draws; applied to the model by `passes`.
struct filter_spec {
  std::vector<uint32_t> fields;
  uint32_t from = 0, to = MV_NONE;
  std::vector<std::vector<std::string>> groups;  // each needs one value
  std::vector<std::string> excluded;
};

bool passes(const collection& c, const filter_spec& f, uint32_t vdoc) {
  const auto& v = c.vdocs[vdoc];
  if (!f.fields.empty() && std::find(f.fields.begin(), f.fields.end(), v.field) == f.fields.end())
    return false;
  const auto& d = c.docs[v.document];
  if (d.date < f.from || d.date > f.to) return false;
  auto has = [&](const std::string& k) {
    return std::find(d.kw.begin(), d.kw.end(), k) != d.kw.end();
  };
  for (const auto& g : f.groups)
    if (std::none_of(g.begin(), g.end(), has)) return false;
  return std::none_of(f.excluded.begin(), f.excluded.end(), has);
}

void apply(doc_filter* df, const collection& c, const filter_spec& f) {
  df->fields = f.fields;
  df->from_date = f.from;
  df->to_date = f.to;
  for (uint32_t g = 0; g < f.groups.size(); ++g)
    for (const auto& k : f.groups[g]) {
      const uint32_t id = search_test::kw_id(c, k);
      if (id == MV_NONE) continue;
      df->constraint_terms.push_back(id);
      df->groups.push_back(g);
    }
  df->group_count = static_cast<uint32_t>(f.groups.size());
  sort_constraint_terms_doc_filter(df);
  for (const auto& k : f.excluded) {
    const uint32_t id = search_test::kw_id(c, k);
    if (id != MV_NONE) df->excluded_terms.push_back(id);
  }
  sort_excluded_terms_doc_filter(df);
}

// Brute force: the occurrences of the phrase words (one word: the word) in
// the vdocs that pass the filter, in (vdoc, position) order.
std::vector<vterm_position> expected(const collection& c, const std::vector<std::string>& words,
                                     const filter_spec& f) {
  std::vector<vterm_position> out;
  for (uint32_t v = 0; v < c.vdocs.size(); ++v) {
    if (!passes(c, f, v)) continue;
    const auto& occ = c.vdocs[v].occ;
    auto at = [&](uint32_t pos, const std::string& w) {
      return std::any_of(occ.begin(), occ.end(),
                         [&](const model_occ& o) { return o.position == pos && o.word == w; });
    };
    for (size_t i = 0; i < occ.size(); ++i) {
      if (occ[i].word != words[0]) continue;
      bool all = true;
      for (size_t k = 1; k < words.size() && all; ++k)
        all = at(occ[i].position + static_cast<uint32_t>(k), words[k]);
      if (all) out.push_back({occ[i].document, v, 0, occ[i].sentence, occ[i].position});
    }
  }
  return out;
}

std::string join(const std::vector<std::string>& w) {
  std::string s;
  for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
  return s;
}

bool same(const vterm_position& a, const vterm_position& b) {
  return a.document == b.document && a.context == b.context && a.p3 == b.p3 && a.p4 == b.p4;
}

// Walks node every way a boolean parent does and compares with want.
void check_leaf(const collection& cc, VTERM* node, const std::vector<vterm_position>& want,
                std::mt19937& rng, const std::string& what) {
  collection& c = const_cast<collection&>(cc);
  std::vector<uint32_t> vdocs;
  for (const auto& p : want)
    if (vdocs.empty() || vdocs.back() != p.context) vdocs.push_back(p.context);
  // Document steps forwards and backwards.
  std::vector<uint32_t> got;
  uint32_t doc = 0;
  for (uint32_t v = next_match_vterm(&doc, node, &c.context, 0); v != MV_NONE;
       v = next_match_vterm(&doc, node, &c.context, v + 1)) {
    got.push_back(v);
    EXPECT_EQ(doc, c.vdocs[v].document) << what;
  }
  EXPECT_EQ(got, vdocs) << what << " forward";
  got.clear();
  for (uint32_t v = prev_match_vterm(&doc, node, &c.context, MV_NONE); v != MV_NONE;
       v = v == 0 ? MV_NONE : prev_match_vterm(&doc, node, &c.context, v - 1))
    got.push_back(v);
  std::reverse(got.begin(), got.end());
  EXPECT_EQ(got, vdocs) << what << " backward";
  // Position steps from random starts under random flags, in any order.
  for (int k = 0; k < 30; ++k) {
    const uint32_t sv = static_cast<uint32_t>(rng() % c.vdocs.size());
    vterm_position s{c.vdocs[sv].document, sv, 0, static_cast<uint32_t>(rng() % 3),
                     static_cast<uint32_t>(rng() % 12)};
    vterm_flags f{};
    for (int i = 0; i < 5; ++i) f.flag[i] = static_cast<int32_t>(rng() % 2);
    f.flag[2] = 0;
    const int back = static_cast<int>(rng() % 2);
    const vterm_position* best = nullptr;
    if (!back) {
      for (const auto& p : want)
        if (satisfies_vterm(&p, &s, &f, 0)) {
          best = &p;
          break;
        }
    } else {
      for (auto it = want.rbegin(); it != want.rend(); ++it)
        if (satisfies_vterm(&*it, &s, &f, 1)) {
          best = &*it;
          break;
        }
    }
    vterm_position out{};
    const uint32_t r = back ? prev_position_vterm(&out, node, &c.context, &s, &f)
                            : next_position_vterm(&out, node, &c.context, &s, &f);
    if (best == nullptr) {
      EXPECT_EQ(r, MV_NONE) << what << " position step " << k;
    } else {
      EXPECT_EQ(r, best->context) << what << " position step " << k;
      EXPECT_TRUE(same(out, *best))
          << what << " position step " << k << ": got vdoc " << out.context << " pos " << out.p4
          << ", want " << best->context << " pos " << best->p4;
    }
  }
}

// At every vdoc a forward walk reaches, the node stands there and nowhere
// else, its first word's cursor stands further on in its postings, and a
// phrase hands out the positions of its matches in that vdoc
// one by one (a word gives 0).
void check_phrase_positions(const collection& cc, VTERM* node,
                            const std::vector<vterm_position>& want, bool phrase,
                            const std::string& what) {
  collection& c = const_cast<collection&>(cc);
  uint32_t doc = 0;
  // The first word's cursor moves on through its postings range.
  uint64_t start = 0, end = 0, offset = 0;
  last_vdoc_VTERM(&start, &end, node);
  for (uint32_t v = next_match_vterm(&doc, node, &c.context, 0); v != MV_NONE;
       v = next_match_vterm(&doc, node, &c.context, v + 1)) {
    const uint64_t now = current_offset_VTERM(node);
    EXPECT_GT(now, offset) << what << " vdoc " << v;
    EXPECT_GT(now, start) << what << " vdoc " << v;
    EXPECT_LE(now, end) << what << " vdoc " << v;
    offset = now;
    EXPECT_EQ(is_at_VTERM(node, v), 1u) << what << " vdoc " << v;
    EXPECT_EQ(is_at_VTERM(node, v + 1), 0u) << what << " vdoc " << v + 1;
    if (!phrase) {
      EXPECT_EQ(next_phrase_position_VTERM(node), 0u) << what;
      continue;
    }
    std::vector<uint32_t> got, expect;
    for (const vterm_position& p : want)
      if (p.context == v) expect.push_back(p.p4);
    for (uint32_t p = next_phrase_position_VTERM(node); p != MV_NONE && got.size() <= expect.size();
         p = next_phrase_position_VTERM(node))
      got.push_back(p);
    EXPECT_EQ(got, expect) << what << " vdoc " << v;
  }
  if (phrase) {
    EXPECT_EQ(next_phrase_position_VTERM(node), MV_NONE) << what << " after the end";
  }
}

TEST(SearchVterm, WordsAndPhrasesAgreeWithTheText) {
  const uint32_t seed = search_test::test_seed(65134);
  std::mt19937 rng(seed);
  for (int round = 0; round < 6; ++round) {
    mvix_test::scratch dir;
    collection c;
    c.docs = search_test::random_docs(rng, 10 + rng() % 25, 4 + rng() % 8);
    search_test::build(c, dir, "r" + std::to_string(round));
    if (HasFatalFailure()) return;
    search_test::cut_queries_at_blanks(c);
    if (HasFatalFailure()) return;
    for (int q = 0; q < 25; ++q) {
      // A phrase taken from the text (1 to 3 words) or random words.
      std::vector<std::string> words;
      const auto& v = c.vdocs[rng() % c.vdocs.size()];
      const size_t n = 1 + rng() % 3;
      if (rng() % 3 != 0 && v.occ.size() >= n) {
        const size_t at = rng() % (v.occ.size() - n + 1);
        for (size_t k = 0; k < n; ++k) words.push_back(v.occ[at + k].word);
      } else {
        for (size_t k = 0; k < n; ++k) words.push_back("w" + std::to_string(rng() % 14));
      }
      filter_spec f;
      if (rng() % 3 == 0) f.fields = {static_cast<uint32_t>(rng() % 2)};
      if (rng() % 3 == 0) {
        f.from = c.docs[rng() % c.docs.size()].date;
        f.to = f.from + rng() % 20;
      }
      if (rng() % 3 == 0) f.groups.push_back({"red", "blue"});
      if (rng() % 4 == 0) f.groups.push_back({"green"});
      if (rng() % 4 == 0) f.excluded.push_back("blue");
      doc_filter* df = new_doc_filter();
      apply(df, c, f);
      vterm_list list;
      VTERM* node = words.size() == 1 && rng() % 2
                        ? new_word_VTERM(&list, c.index.get(), words[0].c_str(), df)
                        : new_phrase_VTERM(&list, c.index.get(), join(words).c_str(), df);
      free_doc_filter(df, 0);
      const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                               " query \"" + join(words) + "\"";
      const std::vector<vterm_position> want = expected(c, words, f);
      check_leaf(c, node, want, rng, what);
      check_phrase_positions(c, node, want, vterm_leaf_of(node)->phrase != 0, what);
      EXPECT_EQ(c.context.failed, 0);
      free_vterm_list(&list);
      if (HasFailure()) return;
    }
  }
}

TEST(SearchVterm, EdgeCases) {
  mvix_test::scratch dir;
  collection c;
  // Three documents; document 0 is the only one dated 20200101.
  c.docs.resize(3);
  c.docs[0] = {20200101, {{{"alpha", "beta"}}, {{"gamma", "alpha", "beta"}, {"alpha"}}}, {}};
  c.docs[1] = {20200105, {{}, {{"beta", "gamma"}}}, {}};
  c.docs[2] = {20200109, {{{"alpha"}}, {{"beta", "{x}"}}}, {}};
  search_test::build(c, dir, "edge");
  if (HasFatalFailure()) return;
  vix* h = c.index.get();
  vterm_list list;
  uint32_t doc = 0;
  // An unknown word matches nothing and has an empty range.
  VTERM* unknown = new_word_VTERM(&list, h, "nothere", nullptr);
  EXPECT_EQ(next_match_vterm(&doc, unknown, &c.context, 0), MV_NONE);
  EXPECT_EQ(prev_match_vterm(&doc, unknown, &c.context, MV_NONE), MV_NONE);
  uint64_t s = 1, e = 1;
  EXPECT_EQ(last_vdoc_VTERM(&s, &e, unknown), MV_NONE);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 0u);
  // A phrase with an unknown word is empty.
  EXPECT_EQ(
      next_match_vterm(&doc, new_phrase_VTERM(&list, h, "alpha nothere", nullptr), &c.context, 0),
      MV_NONE);
  // Term ids with their end mark; nothing for an unknown word or a phrase
  // holding one.
  std::vector<uint32_t> ids;
  append_term_ids_VTERM(new_word_VTERM(&list, h, "gamma", nullptr), &ids);
  append_term_ids_VTERM(unknown, &ids);
  append_term_ids_VTERM(new_phrase_VTERM(&list, h, "alpha nothere", nullptr), &ids);
  append_term_ids_VTERM(new_phrase_VTERM(&list, h, "beta gamma", nullptr), &ids);
  const auto id = [&](const char* w) {
    std::string t = w;
    return lookup_vix_alph(h->dict, t.data(), 0, 1, 0, nullptr);
  };
  EXPECT_EQ(ids, (std::vector<uint32_t>{id("gamma"), MV_NONE, id("beta"), id("gamma"), MV_NONE}));
  EXPECT_NE(id("gamma"), MV_NONE);
  // A phrase of one word behaves as the word.
  std::mt19937 rng_one(1);
  VTERM* one = new_phrase_VTERM(&list, h, "alpha", nullptr);
  check_leaf(c, one, expected(c, {"alpha"}, {}), rng_one, "one-word phrase");
  // The backward walk from a date includes document 0.
  EXPECT_EQ(prev_vdoc_from_date_VTERM(&doc, new_word_VTERM(&list, h, "gamma", nullptr), &c.context,
                                      20200102),
            1u);
  EXPECT_EQ(doc, 0u);
  EXPECT_EQ(prev_vdoc_from_date_VTERM(&doc, new_word_VTERM(&list, h, "gamma", nullptr), &c.context,
                                      20191231),
            MV_NONE);
  EXPECT_EQ(next_vdoc_from_date_VTERM(&doc, new_word_VTERM(&list, h, "alpha", nullptr), &c.context,
                                      20200102),
            3u);
  EXPECT_EQ(doc, 2u);
  // A date-bounded backward walk stops at a document older than the range.
  doc_filter* df = new_doc_filter();
  df->from_date = 20200104;
  VTERM* dated = new_word_VTERM(&list, h, "beta", df);
  EXPECT_EQ(prev_match_vterm(&doc, dated, &c.context, MV_NONE), 4u);
  EXPECT_EQ(prev_match_vterm(&doc, dated, &c.context, 3), 2u);
  EXPECT_EQ(prev_match_vterm(&doc, dated, &c.context, 1), MV_NONE);
  free_doc_filter(df, 0);
  // A group in braces is one word, looked up as it stands.
  VTERM* braced = new_phrase_VTERM(&list, h, "beta {{x}}", nullptr);
  std::string dump;
  dump_vterm(braced, nullptr, &dump, 0);
  EXPECT_NE(dump.find("(VTERM_PHRASE)"), std::string::npos);
  EXPECT_NE(dump.find("term = "), std::string::npos);
  free_vterm_list(&list);
}

TEST(SearchVterm, DocumentFilterCases) {
  mvix_test::scratch dir;
  collection c;
  c.docs.resize(5);
  c.docs[0] = {20200101, {{}, {{"w"}}}, {"a", "c"}};
  c.docs[1] = {20200102, {{}, {{"w"}}}, {"a", "b"}};
  c.docs[2] = {20200103, {{}, {{"w"}}}, {"b", "c", "x"}};
  c.docs[3] = {20200104, {{}, {{"w"}}}, {}};
  c.docs[4] = {20200105, {{}, {{"w"}}}, {"c"}};
  search_test::build(c, dir, "filter");
  if (HasFatalFailure()) return;
  struct row {
    const char* groups;
    const char* excluded;
    std::vector<uint32_t> want;
  };
  auto term = [&](const char* v) {
    std::string t;
    make_xybt_term_vix(t, "tag", v);
    return t;
  };
  const row rows[] = {
      {"", "", {0, 1, 2, 3, 4}},   {"a,b|c", "", {0, 2}},  // groups {a, b} and {c}
      {"a,b|c", "x", {0}},    // an excluded term refuses a document that passes the groups
      {"a|nothere", "", {}},  // a group of an unknown term can never be satisfied
      {"c", "nothere", {0, 2, 4}},
  };
  for (const row& r : rows) {
    doc_filter* df = new_doc_filter();
    std::string groups;
    for (const char* p = r.groups; *p; ++p)
      groups += (*p == ',' || *p == '|') ? std::string(1, *p) : term(std::string(1, *p).c_str());
    if (std::string(r.groups) == "a|nothere") groups = term("a") + "|" + term("nothere");
    parse_term_groups_doc_filter(df, groups.c_str(), c.index->dict);
    if (*r.excluded) add_excluded_term_doc_filter(df, term(r.excluded).c_str(), c.index->dict);
    sort_excluded_terms_doc_filter(df);
    std::vector<uint32_t> got;
    int stop = 0;
    for (uint32_t v = 0; v < c.vdocs.size(); ++v)
      if (accept_vdoc_doc_filter(&stop, 0, df, v, 0, c.index.get()) &&
          (got.empty() || got.back() != c.vdocs[v].document))
        got.push_back(c.vdocs[v].document);
    EXPECT_EQ(got, r.want) << r.groups << " / " << r.excluded;
    free_doc_filter(df, 0);
  }
  // The boolean terms of a request tree: every node at or below the given
  // one that has both attributes adds a constraint term (unknown texts
  // too, as MV_NONE), every BTERM known to the dictionary a required term.
  {
    named_tree* tree = new_named_tree();
    ASSERT_EQ(reset_named_tree(tree), 1);
    set_unique_paths_named_tree(tree, 0);
    auto add = [&](uint32_t parent, const char* name,
                   std::vector<std::pair<const char*, std::string>> attrs) {
      const uint32_t id = add_named_tree_node(tree, parent, name, nullptr);
      for (const auto& [k, v] : attrs)
        set_attribute_named_tree_node(named_tree_node(id, tree), k, v.c_str());
      return id;
    };
    const uint32_t root = node_id_named_tree_node(root_named_tree(tree));
    const uint32_t top = add(root, "normbool", {{"BOOL_TERM", term("a")}, {"BOOL_TERM_AND", "0"}});
    const uint32_t next = add(top, "NORMBOOL", {{"BOOL_TERM", term("c")}, {"BOOL_TERM_AND", "2"}});
    add(next, "NORMBOOL", {{"BOOL_TERM", term("nothere")}, {"BOOL_TERM_AND", "1"}});
    add(next, "other", {{"BOOL_TERM", term("b")}});  // no group: skipped
    add(top, "BTERM", {{"BTERM", term("x")}});
    add(top, "BTERM", {{"BTERM", term("nothere")}});  // unknown: skipped
    vix_alph* dict = c.index->dict;
    auto id = [&](const char* v) {
      std::string t = term(v);
      return lookup_vix_alph(dict, t.data(), 0, 0, 0, nullptr);
    };
    doc_filter* df = new_doc_filter();
    add_bool_terms_doc_filter(df, named_tree_node(top, tree), tree, dict);
    EXPECT_EQ(df->constraint_terms, (std::vector<uint32_t>{id("a"), id("c"), MV_NONE}));
    EXPECT_EQ(df->groups, (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(df->group_count, 3u);
    add_bterms_doc_filter(df, named_tree_node(top, tree), tree, dict);
    EXPECT_EQ(df->required_terms, (std::vector<uint32_t>{id("x")}));
    free_doc_filter(df, 0);
    release_named_tree(tree, 0);
  }
  // A word node's own filter: set to one field, one more, replaced by a
  // copy; an operator node has none and its changes do nothing.
  {
    vterm_list list;
    VTERM* w = new_word_VTERM(&list, c.index.get(), "w", nullptr);
    ASSERT_NE(get_filter_VTERM(w), nullptr);
    set_field_VTERM(w, 3);
    add_field_VTERM(w, 5);
    EXPECT_EQ(get_filter_VTERM(w)->fields, (std::vector<uint32_t>{3, 5}));
    set_field_VTERM(w, 4);
    EXPECT_EQ(get_filter_VTERM(w)->fields, (std::vector<uint32_t>{4}));
    doc_filter* other = new_doc_filter();
    add_field_doc_filter(other, 7);
    other->from_date = 20200102;
    copy_filter_VTERM(w, other);
    EXPECT_EQ(get_filter_VTERM(w)->fields, (std::vector<uint32_t>{7}));
    EXPECT_EQ(get_filter_VTERM(w)->from_date, 20200102u);
    VTERM* op = new_vterm_bool(&list, VTERM_BOOL_OPERATOR_OR, 0);
    EXPECT_EQ(get_filter_VTERM(op), nullptr);
    copy_filter_VTERM(op, other);
    set_field_VTERM(op, 1);
    free_doc_filter(other, 0);
    free_vterm_list(&list);
  }
  // Dates that overlap the range only partly pass; a forward scan below the
  // date-order break stops at a document newer than the range.
  doc_filter* df = new_doc_filter();
  df->from_date = 20200102;
  df->to_date = 20200103;
  int stop = 0;
  auto first_vdoc = [&](uint32_t d) { return first_vdoc_vix_docs(c.index->docs, d); };
  EXPECT_EQ(accept_vdoc_doc_filter(&stop, 0, df, first_vdoc(0), 0, c.index.get()), 0);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(accept_vdoc_doc_filter(&stop, 0, df, first_vdoc(1), 0, c.index.get()), 1);
  EXPECT_EQ(accept_vdoc_doc_filter(&stop, 0, df, first_vdoc(3), 0, c.index.get()), 0);
  EXPECT_EQ(stop, 1);
  // Ranges that hold every date, and ranges that refuse only the first or
  // only the last document, against the documents' dates.
  const std::pair<uint32_t, uint32_t> ranges[] = {
      {0, MV_NONE},        {0, 100000000},       {20200101, 20200105}, {0, 20200104},
      {20200102, MV_NONE}, {20200105, 20200105}, {0, 20200101},        {20200106, MV_NONE}};
  for (const auto& [from, to] : ranges) {
    doc_filter* r = new_doc_filter();
    r->from_date = from;
    r->to_date = to;
    for (uint32_t d = 0; d < c.docs.size(); ++d) {
      const bool in = c.docs[d].date >= from && c.docs[d].date <= to;
      EXPECT_EQ(accept_vdoc_doc_filter(&stop, 0, r, first_vdoc(d), 0, c.index.get()), in ? 1 : 0)
          << from << "-" << to << " document " << d;
    }
    free_doc_filter(r, 0);
  }
  // Distances: in the plane the numbers are units; without coordinates in
  // the index the test raises and is passed over.
  df->from_date = 0;
  df->to_date = MV_NONE;
  df->distance_on = 1;
  df->has_x = df->has_y = 1;
  df->max_distance2 = 4;
  df->plane_distance = 1;
  vizev_testing::recording_handler rec;
  EXPECT_EQ(accept_vdoc_doc_filter(&stop, 0, df, 0, 0, c.index.get()), 1);
  EXPECT_TRUE(rec.saw(MV_ERROR, "ERROR: lsda;jfkalsdweo35fdlkj"));
  free_doc_filter(df, 0);
}

}  // namespace
