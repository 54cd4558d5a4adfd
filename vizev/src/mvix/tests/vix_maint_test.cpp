// Index maintenance against indexes built anew: removing B's documents from
// index(A and B) gives index(A), the union of index(A) and index(B) gives
// index(A then B), sorting gives the index of the documents in date order,
// and boolean updates give the index of the documents with the new values.
// "Gives" is checked term by term (by text) on the postings bytes and skip
// pairs, and document by document on the table, so every query answers
// alike. Source files stay byte-identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_patch.h"
#include "mvstd/byte_reader.h"
#include "mvstd/d_strings.h"
#include "testing/recording_handler.h"

namespace {

using search_test::collection;
// A document with its identifier.
struct model_doc : search_test::model_doc {
  std::string id;
};
using index_own = std::unique_ptr<vix, search_test::vix_del>;

// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const mvix_test::scratch& dir) {
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::directory_iterator(dir.dir()))
    files[e.path().filename().string()] = mvix_test::read_all(e.path().string());
  return files;
}

// Writes the term table of a result, frees it and opens the files again.
index_own reopen(vix* result, const std::string& prefix) {
  EXPECT_NE(result, nullptr);
  if (result == nullptr) return nullptr;
  EXPECT_EQ(write_idx_vix(prefix.c_str(), result), 1);
  free_vix(result, 0);
  index_own h(load_vix_prefix(prefix.c_str(), 0));
  EXPECT_NE(h, nullptr);
  if (h) {
    std::string report;
    check_vix(h.get(), report);
    EXPECT_EQ(report, "");
  }
  return h;
}

std::string term_bytes(const vix* h, uint32_t t) {
  const uint64_t end = t + 1 < h->nb_terms ? h->toc_pos[t + 1] : h->toc_size;
  return std::string(reinterpret_cast<const char*>(h->toc) + h->toc_pos[t], end - h->toc_pos[t]);
}

std::vector<uint64_t> term_skips(const vix* h, uint32_t t) {
  const uint64_t end = t + 1 < h->nb_terms ? h->skip_pos[t + 1] : h->skips.size();
  std::vector<uint64_t> out;
  for (uint64_t i = h->skip_pos[t]; i < end; i += 2) {
    out.push_back(h->skips[i]);
    out.push_back(h->skips[i + 1] - h->toc_pos[t]);
  }
  return out;
}

// The live terms (document frequency above 0) by text.
std::map<std::string, uint32_t> live_terms(const vix* h) {
  std::map<std::string, uint32_t> out;
  for (uint32_t t = 0; t < h->nb_terms; ++t)
    if (h->df[t] > 0) out[get_term_vix_alph(h->dict, t)] = t;
  return out;
}

std::set<std::string> bterm_texts(const vix* h, uint32_t d) {
  const uint32_t* ids = nullptr;
  std::set<std::string> out;
  for (uint32_t i = 0, n = get_bterms_vix_docs(&ids, h->docs, d); i < n; ++i)
    out.insert(get_term_vix_alph(h->dict, ids[i]));
  return out;
}

// The term texts of every context, vdoc by vdoc (context level 2: a u32
// byte count, then the term ids as varints).
std::vector<std::vector<std::string>> context_texts(const vix* h) {
  std::vector<std::vector<std::string>> out;
  const uint64_t n = h->context_offsets.size();
  for (uint64_t c = 0; c < n; ++c) {
    const uint64_t from = h->context_offsets[c];
    const uint64_t to = c + 1 < n ? h->context_offsets[c + 1] : h->ctx_size;
    byte_reader in = make_byte_reader(h->ctx + from, to - from);
    uint32_t size = 0;
    EXPECT_EQ(br_read_u32(&in, &size), 1);
    byte_reader ids = make_byte_reader(in.pos, size);
    out.emplace_back();
    uint32_t id = 0;
    while (!br_at_end(&ids) && br_read_varint(&ids, &id) == BR_OK)
      out.back().push_back(get_term_vix_alph(h->dict, id));
  }
  return out;
}

// got answers every query as want does.
void expect_same_index(const vix* got, const vix* want, const std::string& what) {
  ASSERT_NE(got, nullptr) << what;
  ASSERT_NE(want, nullptr) << what;
  const vix_docs* g = got->docs;
  const vix_docs* w = want->docs;
  ASSERT_EQ(g->nb_docs, w->nb_docs) << what;
  ASSERT_EQ(g->nb_vdocs, w->nb_vdocs) << what;
  EXPECT_EQ(g->doc_of_vdoc, w->doc_of_vdoc) << what;
  EXPECT_EQ(field_of_vdocs_vix_docs(g), field_of_vdocs_vix_docs(w)) << what;
  EXPECT_EQ(first_vdocs_vix_docs(g), first_vdocs_vix_docs(w)) << what;
  EXPECT_EQ(g->dates, w->dates) << what;
  EXPECT_EQ(g->garbage_break, w->garbage_break) << what;
  for (uint32_t d = 0; d < w->nb_docs; ++d) {
    EXPECT_STREQ(get_url_vix_docs(g, d), get_url_vix_docs(w, d)) << what;
    EXPECT_EQ(bterm_texts(got, d), bterm_texts(want, d)) << what << " doc " << d;
  }
  const auto gl = live_terms(got), wl = live_terms(want);
  ASSERT_EQ(gl.size(), wl.size()) << what;
  for (const auto& [text, wt] : wl) {
    auto it = gl.find(text);
    ASSERT_NE(it, gl.end()) << what << " term " << text;
    const uint32_t gt = it->second;
    EXPECT_EQ(term_bytes(got, gt), term_bytes(want, wt)) << what << " term " << text;
    EXPECT_EQ(term_skips(got, gt), term_skips(want, wt)) << what << " term " << text;
    EXPECT_EQ(got->df[gt], want->df[wt]) << what << " term " << text;
    EXPECT_EQ(got->last_vdoc[gt], want->last_vdoc[wt]) << what << " term " << text;
  }
  if (want->ctx_level == 2) {
    EXPECT_EQ(got->first_context, want->first_context) << what;
    EXPECT_EQ(context_texts(got), context_texts(want)) << what;
  }
}

// Random documents with identifiers "<tag><n>"; one of them holds a word
// often enough for its record to take a two-byte trailer.
std::vector<model_doc> named_docs(std::mt19937& rng, uint32_t count, const std::string& tag) {
  std::vector<model_doc> docs;
  for (const search_test::model_doc& d : search_test::random_docs(rng, count, 12))
    docs.push_back({d, tag + std::to_string(docs.size())});
  if (!docs.empty())
    docs[rng() % docs.size()].fields[1].push_back(std::vector<std::string>(70, "w1"));
  return docs;
}

struct built {
  collection c;
  std::string prefix;
};

void build(built& b, const mvix_test::scratch& dir, const std::string& name,
           std::vector<model_doc> docs, const char* ctx = "2", const char* ccd = "1") {
  std::vector<std::string> ids;
  b.c.docs.clear();
  for (const model_doc& d : docs) {
    b.c.docs.push_back(d);
    ids.push_back(d.id);
  }
  b.prefix = dir.path(name);
  search_test::build(b.c, dir, name, ctx, ccd, &ids);
}

TEST(VixMaint, DeletingTheSecondSetGivesTheFirst) {
  const uint32_t seed = search_test::test_seed(40763);
  std::mt19937 rng(seed);
  for (int round = 0; round < 3; ++round) {
    const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);
    const char* ctx = round == 0 ? "0" : round == 1 ? "1" : "2";
    mvix_test::scratch dir;
    auto a = named_docs(rng, 15 + rng() % 20, "a");
    auto b = named_docs(rng, 5 + rng() % 20, "b");
    // A and B interleaved at random, A's order kept.
    std::vector<model_doc> all;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size())
      all.push_back((j == b.size() || (i < a.size() && rng() % 2)) ? a[i++] : b[j++]);
    built whole, only_a;
    build(whole, dir, "all", all, ctx);
    build(only_a, dir, "a", a, ctx);
    if (HasFatalFailure()) return;
    std::string ids;
    for (const model_doc& d : b) ids += d.id + (rng() % 2 ? "\r\n" : "\n");
    const std::string id_file = dir.write("ids.txt", ids + "\nunknown\n");
    const auto before = snapshot(dir);
    index_own copy =
        reopen(vix_delete_documents(whole.c.index.get(), id_file.c_str(), dir.path("copy").c_str()),
               dir.path("copy"));
    expect_same_index(copy.get(), only_a.c.index.get(), what + " copying");
    // In place, on a handle of its own.
    vix* h = load_vix_prefix(whole.prefix.c_str(), 0);
    ASSERT_EQ(vix_delete_documents_in_place(h, id_file.c_str(), dir.path("inpl").c_str(), 0), 1);
    ASSERT_EQ(write_idx_vix(dir.path("inpl").c_str(), h), 1);
    free_vix(h, 0);
    index_own inpl(load_vix_prefix(dir.path("inpl").c_str(), 0));
    expect_same_index(inpl.get(), only_a.c.index.get(), what + " in place");
    // The concordance follows its vdocs.
    if (only_a.c.index->has_ccd) {
      ASSERT_TRUE(copy->has_ccd);
      EXPECT_EQ(mvix_test::read_all(dir.path("copy.ccd")).size(), copy->ccd->size);
    }
    auto after = snapshot(dir);
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << what << " " << name;
  }
}

TEST(VixMaint, EmptyIdFileAndListings) {
  mvix_test::scratch dir;
  std::mt19937 rng(7);
  auto docs = named_docs(rng, 12, "d");
  docs[3].id = docs[5].id = docs[8].id = "twin";
  built b;
  build(b, dir, "src", docs, "1", "0");
  ASSERT_FALSE(HasFatalFailure());
  // An empty or missing id file: the same postings, skips and documents.
  for (const char* file : {"empty.txt", "missing.txt"}) {
    if (std::string(file) == "empty.txt") dir.write(file, "");
    index_own same = reopen(
        vix_delete_documents(b.c.index.get(), dir.path(file).c_str(), dir.path("same").c_str()),
        dir.path("same"));
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(mvix_test::read_all(dir.path("same.toc")), mvix_test::read_all(dir.path("src.toc")));
    EXPECT_EQ(same->skips, b.c.index->skips);
    EXPECT_EQ(same->docs->urls, b.c.index->docs->urls);
  }
  // "twin" listed twice and borne by three documents.
  const std::string twice = dir.write("twice.txt", "twin\ntwin\n");
  struct row {
    int per_listing;
    std::vector<uint32_t> gone;
  };
  for (const row& r : {row{0, {3, 5, 8}}, row{1, {3, 5}}}) {
    vix* h = load_vix_prefix(b.prefix.c_str(), 0);
    ASSERT_EQ(vix_delete_documents_in_place(h, twice.c_str(), dir.path("t").c_str(), r.per_listing),
              1);
    EXPECT_EQ(h->docs->nb_docs, 12 - r.gone.size()) << r.per_listing;
    free_vix(h, 0);
  }
}

TEST(VixMaint, TrailersThatChangeLengthClass) {
  // Records of 119 to 131 data bytes, each after 130 documents without the
  // word: removing those makes every gap one byte shorter, and the records
  // whose trailer value falls from 128 to 127 take a one-byte trailer.
  mvix_test::scratch dir;
  std::vector<model_doc> all, rest;
  for (uint32_t n = 118; n <= 130; ++n) {
    for (uint32_t f = 0; f < 130; ++f) {
      model_doc d;
      d.fields = {{}, {{"filler"}}};
      d.id = "f" + std::to_string(all.size());
      all.push_back(d);
    }
    model_doc d;
    d.fields = {{}, {std::vector<std::string>(n, "rep")}};
    d.id = "r" + std::to_string(n);
    all.push_back(d);
    rest.push_back(d);
  }
  built whole, want;
  build(whole, dir, "all", all, "0", "0");
  build(want, dir, "rest", rest, "0", "0");
  ASSERT_FALSE(HasFatalFailure());
  std::string ids;
  for (const model_doc& d : all)
    if (d.id[0] == 'f') ids += d.id + "\n";
  const std::string file = dir.write("ids", ids);
  index_own r =
      reopen(vix_delete_documents(whole.c.index.get(), file.c_str(), dir.path("r").c_str()),
             dir.path("r"));
  expect_same_index(r.get(), want.c.index.get(), "trailer classes");
}

TEST(VixMaint, SkipPairsFallOnEveryHundredthKeptRecord) {
  mvix_test::scratch dir;
  std::vector<model_doc> docs(260);
  for (uint32_t i = 0; i < docs.size(); ++i) {
    docs[i].date = 20200101 + i;
    docs[i].fields = {{}, {{"common", "w" + std::to_string(i % 7)}}};
    docs[i].id = "d" + std::to_string(i);
  }
  built b;
  build(b, dir, "s", docs, "1", "0");
  ASSERT_FALSE(HasFatalFailure());
  std::string ids;
  for (uint32_t i = 0; i < docs.size(); i += 3) ids += "d" + std::to_string(i) + "\n";
  const std::string file = dir.write("ids", ids);
  index_own r = reopen(vix_delete_documents(b.c.index.get(), file.c_str(), dir.path("r").c_str()),
                       dir.path("r"));
  ASSERT_NE(r, nullptr);
  std::string common = "common";
  const uint32_t t = lookup_vix_alph(r->dict, common.data(), 0, 0, 0, nullptr);
  ASSERT_LT(t, r->nb_terms);
  EXPECT_EQ(r->df[t], 173u);
  // Pairs before the 1st and the 101st kept record (check_vix, run by
  // reopen, tells they match the records): the 100th kept document is d149.
  const auto skips = term_skips(r.get(), t);
  ASSERT_EQ(skips.size(), 4u);
  EXPECT_EQ(skips[0], 0u);
  EXPECT_EQ(skips[1], 0u);
  EXPECT_EQ(skips[2], 99u);
}

TEST(VixMaint, UnionGivesTheIndexOfBothInOrder) {
  const uint32_t seed = search_test::test_seed(9121);
  std::mt19937 rng(seed);
  for (int round = 0; round < 3; ++round) {
    const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);
    const char* ctx = round == 0 ? "0" : round == 1 ? "1" : "2";
    mvix_test::scratch dir;
    // The first round unites 25 vdocs' worth of 10 documents with 3.
    auto a = named_docs(rng, round == 0 ? 10 : 10 + rng() % 20, "a");
    auto b = named_docs(rng, round == 0 ? 3 : 1 + rng() % 20, "b");
    std::vector<model_doc> both = a;
    both.insert(both.end(), b.begin(), b.end());
    built ia, ib, iab;
    build(ia, dir, "a", a, ctx);
    build(ib, dir, "b", b, ctx);
    build(iab, dir, "ab", both, ctx);
    if (HasFatalFailure()) return;
    const auto before = snapshot(dir);
    index_own u =
        reopen(vix_union(ia.c.index.get(), ib.c.index.get(), dir.path("u").c_str(), 1, nullptr),
               dir.path("u"));
    expect_same_index(u.get(), iab.c.index.get(), what);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->docs->nb_docs, a.size() + b.size());
    EXPECT_EQ(first_vdoc_vix_docs(u->docs, a.size()), ia.c.index->docs->nb_vdocs) << what;
    // The merged concordance gives every vdoc its text.
    std::string scratch, ut, wt;
    for (uint32_t v = 0; v < u->docs->nb_vdocs; ++v) {
      ASSERT_NE(read_ccd_unit(u->ccd, v, scratch, ut), MV_NONE);
      ASSERT_NE(read_ccd_unit(iab.c.index->ccd, v, scratch, wt), MV_NONE);
      EXPECT_EQ(ut, wt) << what << " vdoc " << v;
    }
    auto after = snapshot(dir);
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << what << " " << name;
    // Containment: the union holds both parts, a part not the union.
    if (round != 0) continue;
    EXPECT_EQ(vix_contains_index(u.get(), u.get(), nullptr), 1) << what;
    EXPECT_EQ(vix_contains_index(u.get(), ia.c.index.get(), nullptr), 1) << what;
    EXPECT_EQ(vix_contains_index(u.get(), ib.c.index.get(), nullptr), 1) << what;
    EXPECT_EQ(vix_contains_index(ia.c.index.get(), u.get(), nullptr), 0) << what;
  }
}

// The union keeps the main index's tokenizer, so the second part's words
// would be searched as another tokenizer cuts them: such a union is refused
// whichever route it takes, before anything is written.
TEST(VixMaint, UnionRefusesAnotherTokenizer) {
  mvix_test::scratch dir;
  std::mt19937 rng(7);
  built ia, ib;
  build(ia, dir, "a", named_docs(rng, 4, "a"), "1");
  build(ib, dir, "b", named_docs(rng, 3, "b"), "1");
  ASSERT_FALSE(HasFatalFailure());
  search_test::cut_queries_at_blanks(ib.c);
  const size_t entries = dir.entries();
  vizev_testing::recording_handler rec;
  for (int route = 0; route < 3; ++route) {
    rec.clear();
    vix* a = ia.c.index.get();
    vix* b = ib.c.index.get();
    const std::string out = dir.path("u");
    vix* u = route == 2 ? vix_union_shared_dictionary(a, b, out.c_str())
                        : vix_union(a, b, out.c_str(), route, nullptr);
    EXPECT_EQ(u, nullptr) << route;
    if (u != nullptr) free_vix(u, 0);
    EXPECT_TRUE(rec.saw(MV_ERROR, "can't union indexes of different tokenizers\n")) << route;
    EXPECT_EQ(dir.entries(), entries) << route;
  }
}

TEST(VixMaint, SortByDate) {
  const uint32_t seed = search_test::test_seed(5522);
  std::mt19937 rng(seed);
  mvix_test::scratch dir;
  auto docs = named_docs(rng, 40, "d");
  for (model_doc& d : docs) d.date = 20200101 + static_cast<uint32_t>(rng() % 9);
  auto sorted = docs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const model_doc& x, const model_doc& y) { return x.date < y.date; });
  built src, want;
  build(src, dir, "src", docs, "2");
  build(want, dir, "want", sorted, "2");
  ASSERT_FALSE(HasFatalFailure());
  std::string id;
  uint32_t date = 0;
  EXPECT_EQ(check_date_order_vix(&id, &date, src.c.index.get()), 0);
  index_own r = reopen(vix_sort_by_date(src.c.index.get(), dir.path("r").c_str()), dir.path("r"));
  ASSERT_NE(r, nullptr);
  expect_same_index(r.get(), want.c.index.get(), "seed " + std::to_string(seed));
  EXPECT_EQ(r->docs->garbage_break, r->docs->nb_vdocs);
  EXPECT_EQ(check_date_order_vix(&id, &date, r.get()), 1);
  // Already in order: the same postings bytes.
  index_own again = reopen(vix_sort_by_date(r.get(), dir.path("again").c_str()), dir.path("again"));
  EXPECT_EQ(mvix_test::read_all(dir.path("again.toc")), mvix_test::read_all(dir.path("r.toc")));
}

TEST(VixMaint, BooleanUpdatesGiveTheIndexOfTheNewValues) {
  mvix_test::scratch dir;
  std::mt19937 rng(31);
  auto docs = named_docs(rng, 12, "d");
  for (model_doc& d : docs) d.kw.clear();
  docs[1].kw = {"red", "blue"};
  docs[2].kw = {"red", "green"};
  docs[4].kw = {"green"};
  docs[5].kw = {"red", "green"};
  docs[3].kw = {"green"};
  docs[9].kw = {"blue"};
  built src;
  build(src, dir, "src", docs, "1", "1");
  ASSERT_FALSE(HasFatalFailure());
  struct row {
    const char* name;
    std::string lines;
    std::vector<std::vector<std::string>> kw;  // per changed document: its new values
    std::vector<uint32_t> changed;
  };
  // A document keeps a value in each case: the tag field's vdoc exists only
  // in documents that have one, and an update moves no vdoc.
  const row rows[] = {
      // Only d1 keeps red; it keeps blue (not named).
      {"one", "d1 <== tag:red\n", {{"red", "blue"}, {"green"}, {"green"}}, {1, 2, 5}},
      // Red named alone: nobody has it; unknown identifiers count as alone.
      {"alone", "tag:red\nnobody <== tag:red\n", {{"blue"}, {"green"}, {"green"}}, {1, 2, 5}},
      // Red for d3 and d9 only; a new value for d4.
      {"two",
       "d3 <== tag:red\n\nd9 <== tag:red\nd4 <== tag:violet\n",
       {{"blue"}, {"green"}, {"green", "red"}, {"green", "violet"}, {"green"}, {"blue", "red"}},
       {1, 2, 3, 4, 5, 9}},
  };
  for (const row& r : rows) {
    const std::string file = dir.write(std::string(r.name) + ".upd", r.lines);
    auto want_docs = docs;
    for (size_t i = 0; i < r.changed.size(); ++i) want_docs[r.changed[i]].kw = r.kw[i];
    built want;
    build(want, dir, std::string("want_") + r.name, want_docs, "1", "1");
    ASSERT_FALSE(HasFatalFailure());
    const auto before = snapshot(dir);
    const std::string out = dir.path(std::string("out_") + r.name);
    index_own got = reopen(
        vix_update_boolean_terms(src.c.index.get(), file.c_str(), out.c_str(), nullptr), out);
    expect_same_index(got.get(), want.c.index.get(), r.name);
    // In place on a handle of its own.
    vix* h = load_vix_prefix(src.prefix.c_str(), 0);
    ASSERT_EQ(vix_update_boolean_terms_in_place(h, file.c_str(), (out + "i").c_str(), nullptr), 1);
    ASSERT_EQ(write_idx_vix((out + "i").c_str(), h), 1);
    free_vix(h, 0);
    index_own inpl(load_vix_prefix((out + "i").c_str(), 0));
    expect_same_index(inpl.get(), want.c.index.get(), std::string(r.name) + " in place");
    auto after = snapshot(dir);
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << r.name << " " << name;
  }
}

TEST(VixMaint, RefusalsLeaveNoFiles) {
  mvix_test::scratch dir;
  std::mt19937 rng(3);
  auto docs = named_docs(rng, 6, "d");
  for (model_doc& d : docs) d.kw.clear();
  docs[0].kw = {"red"};
  built src;
  build(src, dir, "src", docs, "1", "1");
  ASSERT_FALSE(HasFatalFailure());
  const size_t entries = dir.entries();
  vizev_testing::recording_handler rec;
  struct row {
    const char* lines;
    const char* message;
  };
  const row rows[] = {
      {"d0 <== tag:red\nd0 <== tag:red\n", "update boolean contains duplicated entries\n"},
      {"d1 <== tag:red\n",
       "can't update boolean terms in the field which is not originally in the document\n"},
  };
  for (const row& r : rows) {
    const std::string file = dir.write("bad.upd", r.lines);
    rec.clear();
    EXPECT_EQ(
        vix_update_boolean_terms(src.c.index.get(), file.c_str(), dir.path("x").c_str(), nullptr),
        nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.message;
    EXPECT_EQ(dir.entries(), entries + 1);  // bad.upd only
  }
  rec.clear();
  EXPECT_EQ(vix_update_boolean_terms(src.c.index.get(), dir.path("none").c_str(),
                                     dir.path("x").c_str(), nullptr),
            nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "can't open boolean update file\n"));
  // An output folder that does not exist: nothing is written, the handle
  // keeps its tables.
  vix* h = load_vix_prefix(src.prefix.c_str(), 0);
  const auto skips = h->skips;
  EXPECT_EQ(vix_delete_documents_in_place(h, nullptr, dir.path("no/such/x").c_str(), 0), 0);
  EXPECT_EQ(h->skips, skips);
  free_vix(h, 0);
  EXPECT_EQ(dir.entries(), entries + 1);
}

TEST(VixMaint, ContainmentDifferences) {
  mvix_test::scratch dir;
  std::mt19937 rng(11);
  auto docs = named_docs(rng, 8, "d");
  docs[2].kw = {"red"};
  built base, other_date, other_kw, extra;
  build(base, dir, "base", docs, "1", "0");
  auto d1 = docs;
  d1[4].date += 1;
  build(other_date, dir, "date", d1, "1", "0");
  auto d2 = docs;
  d2[2].kw = {"red", "blue"};
  build(other_kw, dir, "kw", d2, "1", "0");
  auto d3 = docs;
  d3[0].id = "stranger";
  build(extra, dir, "extra", d3, "1", "0");
  ASSERT_FALSE(HasFatalFailure());
  vix* b = base.c.index.get();
  EXPECT_EQ(vix_contains_index(b, b, nullptr), 1);
  EXPECT_EQ(vix_contains_index(b, other_date.c.index.get(), nullptr), 0);
  EXPECT_EQ(vix_contains_index(b, other_kw.c.index.get(), nullptr), 0);
  EXPECT_EQ(vix_contains_index(other_kw.c.index.get(), b, nullptr), 1);  // more values: it holds b
  EXPECT_EQ(vix_contains_index(b, extra.c.index.get(), nullptr), 0);
}

}  // namespace

// ---- patches ----

namespace {

TEST(VixMaintPatch, AppliedPatchEqualsDeletingThenUpdating) {
  const uint32_t seed = search_test::test_seed(777);
  std::mt19937 rng(seed);
  for (int round = 0; round < 2; ++round) {
    const std::string what = "seed " + std::to_string(seed) + " round " + std::to_string(round);
    mvix_test::scratch dir;
    auto docs = named_docs(rng, 20 + rng() % 10, "d");
    for (model_doc& d : docs)
      if (d.kw.empty()) d.kw = {"green"};
    built src;
    build(src, dir, "src", docs, round == 0 ? "1" : "2", "1");
    ASSERT_FALSE(HasFatalFailure());
    std::string del, upd;
    for (const model_doc& d : docs)
      if (rng() % 4 == 0) del += d.id + "\n";
    if (round == 1) {
      upd = "tag:blue\n";
      for (const model_doc& d : docs)
        if (rng() % 3 == 0) upd += d.id + " <== tag:" + (rng() % 2 ? "red\n" : "violet\n");
    }
    const std::string del_file = dir.write("del", del), upd_file = dir.write("upd", upd);
    // Directly: removal, then update.
    index_own step =
        reopen(vix_delete_documents(src.c.index.get(), del_file.c_str(), dir.path("d1").c_str()),
               dir.path("d1"));
    ASSERT_NE(step, nullptr);
    index_own direct = round == 0
                           ? std::move(step)
                           : reopen(vix_update_boolean_terms(step.get(), upd_file.c_str(),
                                                             dir.path("d2").c_str(), nullptr),
                                    dir.path("d2"));
    // Through a patch, written and loaded again.
    index_own h(load_vix_prefix(src.prefix.c_str(), 0));
    vix_patch* built_patch = build_patch_vix(h.get(), nullptr, del_file.c_str(),
                                             upd.empty() ? nullptr : upd_file.c_str(), nullptr);
    ASSERT_NE(built_patch, nullptr);
    ASSERT_EQ(write_patch(built_patch, (src.prefix + ".pch").c_str()), 1);
    vix_patch* p = load_patch((src.prefix + ".pch").c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->states, built_patch->states);
    EXPECT_EQ(p->nb_deleted, built_patch->nb_deleted);
    free_patch(built_patch);
    const auto before = snapshot(dir);
    ASSERT_EQ(vix_apply_patch(h.get(), p, dir.path("out").c_str(), nullptr), 1) << what;
    free_patch(p);
    index_own applied(load_vix_prefix(dir.path("out").c_str(), 0));
    expect_same_index(applied.get(), direct.get(), what);
    // No work file is left; the sources are as they were.
    auto after = snapshot(dir);
    for (const auto& [name, bytes] : after)
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << what << " " << name;
    for (const auto& [name, bytes] : before) EXPECT_EQ(after[name], bytes) << what << " " << name;
  }
}

TEST(VixMaintPatch, States) {
  mvix_test::scratch dir;
  std::mt19937 rng(5);
  auto docs = named_docs(rng, 8, "d");
  for (model_doc& d : docs) d.kw = {"green"};
  docs[1].kw = {"red", "blue"};
  built src;
  build(src, dir, "src", docs, "1", "0");
  ASSERT_FALSE(HasFatalFailure());
  vix* h = src.c.index.get();
  auto id_of = [&](const char* prefix, const char* value) {
    std::string t;
    (std::string(prefix) == "x" ? make_xybt_term_vix : make_stbt_term_vix)(t, "tag", value);
    return lookup_vix_alph(h->dict, t.data(), 0, 0, 0, nullptr);
  };
  auto list_of = [&](const vix_patch* p, uint32_t term) {
    std::vector<uint32_t> out;
    if (term < p->term_starts.size())
      for (size_t i = p->term_starts[term]; p->term_lists[i] != MV_NONE; ++i)
        out.push_back(p->term_lists[i]);
    return out;
  };
  auto vdoc_of = [&](uint32_t d) {
    return first_vdoc_vix_docs(h->docs, d + 1) - 1;
  };  // the tag field
  // Deleting twice: once through add_deleted_ids_patch, twice through a build.
  d_strings* ids = new_d_strings(4);
  add_d_strings(ids, "d2");
  add_d_strings(ids, "d2");
  vix_patch* a = add_deleted_ids_patch(ids, 2, src.prefix.c_str(), nullptr);
  EXPECT_EQ(a->nb_deleted, 1u);
  free_patch(a);
  free_d_strings(ids, 0);
  const std::string twice = dir.write("twice", "d2\nd2\n");
  vix_patch* b = build_patch_vix(h, nullptr, twice.c_str(), nullptr, nullptr);
  EXPECT_EQ(b->nb_deleted, 2u);
  free_patch(b);
  // Red to d3 and blue to d4, then red to d5: red's list is d5's, blue's
  // stays; then red named alone: state '1'.
  const std::string u1 = dir.write("u1", "d3 <== tag:red\nd4 <== tag:blue\n");
  const std::string u2 = dir.write("u2", "d5 <== tag:red\n");
  const std::string u3 = dir.write("u3", "tag:red\n");
  vix_patch* p1 = build_patch_vix(h, nullptr, nullptr, u1.c_str(), nullptr);
  ASSERT_NE(p1, nullptr);
  const uint32_t red = id_of("s", "red"), blue = id_of("s", "blue");
  EXPECT_EQ(p1->states[red], '2');
  EXPECT_EQ(list_of(p1, red), std::vector<uint32_t>{vdoc_of(3)});
  vix_patch* p2 = build_patch_vix(h, p1, nullptr, u2.c_str(), nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(list_of(p2, red), std::vector<uint32_t>{vdoc_of(5)});
  EXPECT_EQ(list_of(p2, blue), std::vector<uint32_t>{vdoc_of(4)});
  vix_patch* p3 = build_patch_vix(h, p2, nullptr, u3.c_str(), nullptr);
  ASSERT_NE(p3, nullptr);
  EXPECT_EQ(p3->states[red], '1');
  EXPECT_EQ(p3->states[id_of("x", "red")], '1');
  // d1 had red and blue; blue gone and green given: red and green.
  const std::string u4 = dir.write("u4", "tag:blue\nd1 <== tag:green\n");
  vix_patch* p4 = build_patch_vix(h, nullptr, nullptr, u4.c_str(), nullptr);
  std::vector<uint32_t> got;
  get_patched_doc_bterms_vix(got, h, p4, 1);
  std::vector<uint32_t> want{id_of("x", "red"), id_of("x", "green")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // Live documents.
  const std::string one = dir.write("one", "d6\n");
  vix_patch* p5 = build_patch_vix(h, nullptr, one.c_str(), nullptr, nullptr);
  char* text = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&text, &size);
  ASSERT_EQ(print_live_document_ids_vix(mem, h, p5), 1);
  std::fclose(mem);
  EXPECT_EQ(std::string(text, size), "d0\nd1\nd2\nd3\nd4\nd5\nd7\n");
  std::free(text);
  // A damaged file is refused; each cut of a good one too.
  ASSERT_EQ(write_patch(p2, dir.path("p.pch").c_str()), 1);
  const std::string good = mvix_test::read_all(dir.path("p.pch"));
  vizev_testing::recording_handler rec;
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    dir.write("cut.pch", good.substr(0, cut));
    vix_patch* c = load_patch(dir.path("cut.pch").c_str());
    EXPECT_EQ(c, nullptr) << cut;
    free_patch(c);
  }
  // Errors while building.
  struct row {
    const char* lines;
    const char* message;
  };
  for (const row& r :
       {row{"d1 <== novalue\n", "wrong update format\n"},
        row{"d1 <== nofield:red\n",
            "can't update boolean terms in the field which is not originally in "
            "the document\n"},
        row{"d1 <== tag:red\nd1 <== tag:red\n", "update boolean contains duplicated entries\n"}}) {
    rec.clear();
    const std::string f = dir.write("bad", r.lines);
    EXPECT_EQ(build_patch_vix(h, nullptr, nullptr, f.c_str(), nullptr), nullptr) << r.lines;
    EXPECT_TRUE(rec.saw(MV_ERROR, r.message)) << r.lines;
  }
  for (vix_patch* p : {p1, p2, p3, p4, p5}) free_patch(p);
}

}  // namespace

namespace {

TEST(VixMaint, SetTotals) {
  mvix_test::scratch dir;
  std::vector<model_doc> a(5), b(5);
  for (size_t i = 0; i < 5; ++i) {
    a[i].fields = {{{"x"}}, {{"y"}}};  // two vdocs each
    a[i].id = "a" + std::to_string(i);
    b[i].fields = {{{"x"}}, {{"y"}}};
    b[i].kw = {"red"};  // three vdocs each
    b[i].id = "b" + std::to_string(i);
  }
  built ia, ib;
  build(ia, dir, "a", a, "1", "0");
  build(ib, dir, "b", b, "1", "0");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(global_update_index_set({ia.prefix, ib.prefix}), 1);
  for (const auto& [prefix, own] : {std::pair{ia.prefix, 10u}, std::pair{ib.prefix, 15u}}) {
    index_own h(load_vix_prefix(prefix.c_str(), 0));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->docs->set_total, 25u);
    EXPECT_EQ(h->docs->nb_vdocs, own);
    // Each index's terms carry their counts over the set: x and y are in
    // five vdocs of each index.
    for (std::string word : {"x", "y"}) {
      const uint32_t id = lookup_vix_alph(h->dict, word.data(), 0, 0, 0, nullptr);
      ASSERT_LT(id, h->global_df.size()) << word;
      EXPECT_EQ(h->df[id], 5u) << word;
      EXPECT_EQ(h->global_df[id], 10u) << word;
    }
  }
  // The set's counts file: a damaged one refuses the index, one of another
  // set total (a later build or set) is passed over.
  const std::string gdf = mvix_test::read_all(ia.prefix + ".gdf");
  ASSERT_GT(gdf.size(), 16u);
  std::string stale = gdf;
  stale[8] = static_cast<char>(stale[8] + 1);
  for (const auto& [bytes, opens] :
       std::vector<std::pair<std::string, bool>>{{gdf.substr(0, gdf.size() - 1), false},
                                                 {gdf + "x", false},
                                                 {"VIXGDF02" + gdf.substr(8), false},
                                                 {gdf.substr(0, 12), false},
                                                 {stale, true}}) {
    dir.write("a.gdf", bytes);
    vizev_testing::recording_handler damaged;
    index_own h(load_vix_prefix(ia.prefix.c_str(), 0));
    EXPECT_EQ(h != nullptr, opens) << bytes.size();
    if (opens) {
      EXPECT_TRUE(h->global_df.empty());
    } else {
      EXPECT_TRUE(damaged.saw(MV_ERROR, "can't read set counts file " + ia.prefix + ".gdf\n"));
    }
  }
  dir.write("a.gdf", gdf);
  // A set with an index that does not open writes nothing.
  const std::string before = mvix_test::read_all(ia.prefix + ".idx");
  vizev_testing::recording_handler rec;
  EXPECT_EQ(global_update_index_set({ia.prefix, dir.path("none")}), 0);
  EXPECT_EQ(mvix_test::read_all(ia.prefix + ".idx"), before);
}

}  // namespace
