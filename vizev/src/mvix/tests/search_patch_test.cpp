// Patched search: an index opened with its patch (P.pch) answers as if the
// patch's deletions and boolean changes were made. Random collections (seed
// printed; VIZEV_SEED sets it) are searched for every word, every field
// term and every word under a boolean-term condition, forwards and
// backwards, and the documents found are compared with a brute-force
// evaluation of the collection with the changes made; the index the patch
// application writes answers the same; the tool's -query serves the patched
// index.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mvix/search/doc_filter.h"
#include "mvix/search/posting_cursor.h"
#include "mvix/search/vterm_word.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vterm.h"
#include "mvstd/base.h"
#include "mvstd/popen.h"
#include "testing/recording_handler.h"

namespace {

using hit = std::pair<std::string, uint32_t>;  // document identifier, field

const char* const kValues[] = {"red", "green", "blue"};

// The collection with the changes made: which documents remain and the tag
// values of each.
struct changed_model {
  std::vector<bool> deleted;
  std::vector<std::set<std::string>> tags;
};

std::string doc_id(uint32_t d) { return "doc" + std::to_string(d); }

// Walks node forwards from vdoc 0 and backwards from the last vdoc; the
// backward walk must give the same hits reversed.
std::vector<hit> walk(VTERM* node, const vix* h) {
  vterm_collection view{h->docs->nb_docs, h->docs->nb_vdocs, h->docs->first_vdoc.data(),
                        h->docs->dates.data(), h->docs->one_vdoc_each};
  vterm_context c{&view, 0};
  std::vector<hit> forward, backward;
  uint32_t doc = 0;
  for (uint32_t v = next_vdoc_VTERM(&doc, node, &c, 0); v != MV_NONE;
       v = next_vdoc_VTERM(&doc, node, &c, v + 1))
    forward.push_back({get_doc_url_vix(h, doc), field_of_vdoc_vix_docs(h->docs, v)});
  reset_vterm(node);
  if (h->docs->nb_vdocs > 0)
    for (uint32_t v = prev_vdoc_VTERM(&doc, node, &c, h->docs->nb_vdocs - 1); v != MV_NONE;
         v = v == 0 ? MV_NONE : prev_vdoc_VTERM(&doc, node, &c, v - 1)) {
      backward.push_back({get_doc_url_vix(h, doc), field_of_vdoc_vix_docs(h->docs, v)});
      if (v == 0) break;
    }
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(c.failed, 0);
  return forward;
}

uint32_t id_of(const vix* h, std::string text) {
  return lookup_vix_alph(h->dict, text.data(), 0, 0, 0, nullptr);
}

// Every query of the table on h against the changed model.
void expect_changed_answers(const vix* h, const search_test::collection& c, const changed_model& m,
                            uint32_t words) {
  vterm_list list;
  for (uint32_t w = 0; w < words; ++w) {
    const std::string word = "w" + std::to_string(w);
    SCOPED_TRACE(word);
    std::vector<hit> want;
    for (uint32_t d = 0; d < c.docs.size(); ++d) {
      if (m.deleted[d]) continue;
      for (uint32_t f = 0; f < 2; ++f)
        for (const auto& sentence : c.docs[d].fields[f])
          if (std::find(sentence.begin(), sentence.end(), word) != sentence.end()) {
            want.push_back({doc_id(d), f});
            break;
          }
    }
    EXPECT_EQ(walk(new_word_VTERM(&list, h, word.c_str(), nullptr), h), want);
    // The same word where the document has a tag value, in its patched
    // boolean terms.
    for (const char* value : kValues) {
      SCOPED_TRACE(value);
      std::string xy;
      make_xybt_term_vix(xy, "tag", value);
      doc_filter f{};
      reset_doc_filter(&f);
      f.required_terms = {id_of(h, xy)};
      std::vector<hit> with;
      for (const hit& x : want) {
        const uint32_t d = static_cast<uint32_t>(std::stoul(x.first.substr(3)));
        if (m.tags[d].count(value)) with.push_back(x);
      }
      EXPECT_EQ(walk(new_word_VTERM(&list, h, word.c_str(), &f), h), with);
      reset_doc_filter(&f);
    }
  }
  // Field terms of the tag values: replaced, removed or kept postings.
  for (const char* value : kValues) {
    SCOPED_TRACE(value);
    std::string st;
    make_stbt_term_vix(st, "tag", value);
    std::vector<hit> want;
    for (uint32_t d = 0; d < c.docs.size(); ++d)
      if (!m.deleted[d] && m.tags[d].count(value)) want.push_back({doc_id(d), 2});
    EXPECT_EQ(walk(new_word_id_VTERM(&list, h, id_of(h, st), nullptr), h), want);
  }
  // Displayed boolean terms.
  std::vector<std::string> shown;
  for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) {
    std::string text;
    EXPECT_EQ(get_doc_bterms_text_vix(text, h, d), 1);
    shown.push_back(std::string(get_doc_url_vix(h, d)) + ":" + text);
  }
  std::vector<std::string> want_shown;
  for (uint32_t d = 0; d < c.docs.size(); ++d) {
    if (m.deleted[d] && h->patch == nullptr) continue;
    // Ids in ascending order: the dictionary numbers the values in order of
    // first appearance.
    std::vector<std::pair<uint32_t, std::string>> ids;
    for (const std::string& v : m.tags[d]) {
      std::string xy;
      make_xybt_term_vix(xy, "tag", v.c_str());
      ids.push_back({id_of(h, xy), "tag:" + v + "; "});
    }
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const auto& i : ids) text += i.second;
    want_shown.push_back(doc_id(d) + ":" + text);
  }
  EXPECT_EQ(shown, want_shown);
  free_vterm_list(&list);
}

TEST(SearchPatch, PatchedIndexAnswersAsTheChangedCollection) {
  const uint32_t seed = search_test::test_seed(4242);
  std::printf("seed %u\n", seed);
  std::mt19937 rng(seed);
  const uint32_t words = 8;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    mvix_test::scratch dir;
    search_test::collection c;
    c.docs = search_test::random_docs(rng, 30, words);
    search_test::build(c, dir, "ix");
    c.index.reset();
    // Changes: about a quarter of the documents deleted; "blue" named with
    // no document (it goes from every document); "red" given to a random
    // part of the documents that have tags; "green" untouched.
    changed_model m;
    std::string deletions, updates = "tag:blue\n";
    for (uint32_t d = 0; d < c.docs.size(); ++d) {
      m.deleted.push_back(rng() % 4 == 0);
      if (m.deleted.back()) deletions += doc_id(d) + "\n";
      std::set<std::string> t(c.docs[d].kw.begin(), c.docs[d].kw.end());
      t.erase("blue");
      t.erase("red");
      if (!c.docs[d].kw.empty() && rng() % 2 == 0) {
        t.insert("red");
        updates += doc_id(d) + " <== tag:red\n";
      }
      m.tags.push_back(t);
    }
    const std::string id_file = dir.write("ids", deletions);
    const std::string update_file = dir.write("updates", updates);
    {
      vix* h = load_vix_prefix(dir.path("ix").c_str(), 0);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->patch, nullptr);
      vix_patch* p = build_patch_vix(h, nullptr, id_file.c_str(), update_file.c_str(), nullptr);
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(write_patch(p, dir.path("ix.pch").c_str()), 1);
      free_patch(p);
      free_vix(h, 0);
    }
    const std::string before = mvix_test::read_all(dir.path("ix.toc")) +
                               mvix_test::read_all(dir.path("ix.idx")) +
                               mvix_test::read_all(dir.path("ix.pch"));
    vix* patched = load_vix_prefix(dir.path("ix").c_str(), 0);
    ASSERT_NE(patched, nullptr);
    ASSERT_NE(patched->patch, nullptr);
    expect_changed_answers(patched, c, m, words);

    // A patched word is in no phrase.
    {
      vterm_list list;
      std::string st;
      make_stbt_term_vix(st, "tag", "red");
      EXPECT_TRUE(walk(new_phrase_ids_VTERM(&list, patched, {id_of(patched, st)}, nullptr), patched)
                      .empty());
      free_vterm_list(&list);
    }
    // Removal and updates refuse the patched handle; the application
    // writes the changed index, which answers the same with no patch.
    {
      vizev_testing::recording_handler rec;
      EXPECT_EQ(vix_delete_documents(patched, id_file.c_str(), dir.path("del").c_str()), nullptr);
      EXPECT_TRUE(
          rec.saw(MV_ERROR, "do not delete document from patched index, apply the patch first\n"));
      EXPECT_EQ(
          vix_update_boolean_terms(patched, update_file.c_str(), dir.path("upd").c_str(), nullptr),
          nullptr);
      EXPECT_TRUE(rec.saw(
          MV_ERROR, "do not update boolean terms from patched index, apply the patch first\n"));
    }
    ASSERT_EQ(vix_apply_patch(patched, nullptr, dir.path("applied").c_str(), nullptr), 1);
    EXPECT_NE(patched->patch, nullptr);
    // The copying application gives the same index as a handle.
    vix* copy = vix_apply_patch_copy(patched, dir.path("copy").c_str(), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, patched);
    ASSERT_EQ(write_idx_vix(dir.path("copy").c_str(), copy), 1);
    free_vix(copy, 0);
    for (const char* ext : {".toc", ".idx", ".alph"})
      EXPECT_EQ(mvix_test::read_all(dir.path(std::string("copy") + ext)),
                mvix_test::read_all(dir.path(std::string("applied") + ext)))
          << ext;
    free_vix(patched, 0);
    EXPECT_EQ(mvix_test::read_all(dir.path("ix.toc")) + mvix_test::read_all(dir.path("ix.idx")) +
                  mvix_test::read_all(dir.path("ix.pch")),
              before);
    vix* applied = load_vix_prefix(dir.path("applied").c_str(), 0);
    ASSERT_NE(applied, nullptr);
    EXPECT_EQ(applied->patch, nullptr);
    // Without a patch the copying application gives the handle back.
    EXPECT_EQ(vix_apply_patch_copy(applied, dir.path("none").c_str(), nullptr), applied);
    free_vix(applied, 0);
    expect_changed_answers(applied, c, m, words);
    free_vix(applied, 0);
  }
}

// The cursor over a term the patch overrides: a removed term yields nothing
// either way; a replaced term yields exactly its list, forwards and
// backwards, with no occurrences; an empty replacement list read backwards
// is an error.
TEST(SearchPatch, CursorsOfOverriddenTerms) {
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(8);
  c.docs = search_test::random_docs(rng, 10, 4);
  search_test::build(c, dir, "ix");
  vix* h = c.index.get();
  vix_patch* p = new_patch();
  ASSERT_NE(p, nullptr);
  const uint32_t removed = id_of(h, "w0"), replaced = id_of(h, "w1"), empty = id_of(h, "w2");
  ASSERT_NE(removed, MV_NONE);
  ASSERT_NE(replaced, MV_NONE);
  ASSERT_NE(empty, MV_NONE);
  p->states.assign(h->nb_terms, 0);
  p->states[removed] = '1';
  p->states[replaced] = p->states[empty] = '2';
  p->term_starts.assign(h->nb_terms, 0);
  p->term_lists = {MV_NONE, MV_NONE, 1, 4, 5, 9};
  p->term_starts[replaced] = 2;
  p->term_lists.push_back(MV_NONE);
  set_handle_patch_vix(h, p);
  struct row {
    uint32_t term;
    std::vector<uint32_t> vdocs;
  };
  for (const row& r : {row{removed, {}}, row{replaced, {1, 4, 5, 9}}}) {
    SCOPED_TRACE(r.term);
    vix_posting_cursor k;
    open_forward_posting_cursor(&k, h, r.term);
    std::vector<uint32_t> got;
    for (uint32_t v = advance_posting_cursor(&k, 0); v != MV_NONE;
         v = advance_posting_cursor(&k, v + 1)) {
      got.push_back(v);
      EXPECT_EQ(read_occurrence_posting_cursor(&k), MV_NONE);
    }
    EXPECT_EQ(got, r.vdocs);
    // Sparse targets, then backwards with bounds between the entries.
    open_forward_posting_cursor(&k, h, r.term);
    EXPECT_EQ(advance_posting_cursor(&k, 2), r.vdocs.empty() ? MV_NONE : 4u);
    EXPECT_EQ(advance_posting_cursor(&k, 6), r.vdocs.empty() ? MV_NONE : 9u);
    EXPECT_EQ(advance_posting_cursor(&k, 10), MV_NONE);
    open_backward_posting_cursor(&k, h, r.term);
    got.clear();
    for (uint32_t v = retreat_posting_cursor(&k, MV_NONE - 1); v != MV_NONE;
         v = v == 0 ? MV_NONE : retreat_posting_cursor(&k, v - 1))
      got.insert(got.begin(), v);
    EXPECT_EQ(got, r.vdocs);
    open_backward_posting_cursor(&k, h, r.term);
    EXPECT_EQ(retreat_posting_cursor(&k, 8), r.vdocs.empty() ? MV_NONE : 5u);
    EXPECT_EQ(retreat_posting_cursor(&k, 3), r.vdocs.empty() ? MV_NONE : 1u);
    EXPECT_EQ(retreat_posting_cursor(&k, 0), MV_NONE);
  }
  vix_posting_cursor k;
  open_forward_posting_cursor(&k, h, empty);
  EXPECT_EQ(advance_posting_cursor(&k, 0), MV_NONE);
  vizev_testing::recording_handler rec;
  open_backward_posting_cursor(&k, h, empty);
  EXPECT_TRUE(rec.saw(MV_ERROR, "error in patch\n"));
  EXPECT_EQ(retreat_posting_cursor(&k, 100), MV_NONE);
}

TEST(SearchPatch, DamagedPatchRefusesTheOpen) {
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(3);
  c.docs = search_test::random_docs(rng, 5, 4);
  search_test::build(c, dir, "ix");
  c.index.reset();
  dir.write("ix.pch", "not a patch");
  vizev_testing::recording_handler rec;
  EXPECT_EQ(load_vix_prefix(dir.path("ix").c_str(), 0), nullptr);
  EXPECT_TRUE(rec.saw(MV_ERROR, "patch corrupt\n"));
}

// The tool's in-process query mode opens the index with its patch.
TEST(SearchPatch, ToolQueriesThePatchedIndex) {
#ifndef VIX_TOOL_PATH
  GTEST_SKIP() << "the index tool is not built";
#else
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(11);
  c.docs = search_test::random_docs(rng, 12, 3);
  search_test::build(c, dir, "ix");
  const std::string ids = dir.write("ids", "doc0\ndoc1\ndoc2\ndoc3\ndoc4\ndoc5\n");
  vix_patch* p = build_patch_vix(c.index.get(), nullptr, ids.c_str(), nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(write_patch(p, dir.path("ix.pch").c_str()), 1);
  free_patch(p);
  c.index.reset();
  std::set<std::string> want;
  for (uint32_t d = 6; d < c.docs.size(); ++d)
    for (uint32_t f = 0; f < 2; ++f)
      for (const auto& s : c.docs[d].fields[f])
        if (std::find(s.begin(), s.end(), "w1") != s.end()) want.insert("url=" + doc_id(d));
  std::string prefix = dir.path("ix");
  std::vector<std::string> argv{VIX_TOOL_PATH, "-query", "-prefix", prefix};
  std::vector<char*> v;
  for (std::string& a : argv) v.push_back(a.data());
  v.push_back(nullptr);
  FILE* in = nullptr;
  FILE* out = nullptr;
  const process_handle child = mvpopen(&in, &out, nullptr, v.data());
  ASSERT_NE(child, 0);
  const std::string request =
      "BSEARCH FROM=0 TO=99 FROMDATE=0 TODATE=100000000 SORT=0 BLNDISP=0 QUERY={^w1^} ENDRQ\n";
  // A request that does not reach the child fails the test (the answer is
  // read either way, so the child is always waited for).
  EXPECT_EQ(std::fwrite(request.data(), 1, request.size(), in), request.size());
  EXPECT_EQ(std::fclose(in), 0);
  std::string answer;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) answer.append(buf, n);
  std::fclose(out);
  const int status = close_process_handle(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << answer;
  std::set<std::string> got;
  size_t at = 0;
  for (size_t nl; (nl = answer.find('\n', at)) != std::string::npos; at = nl + 1)
    if (answer.compare(at, 4, "url=") == 0) got.insert(answer.substr(at, nl - at));
  EXPECT_EQ(got, want) << answer;
  EXPECT_NE(answer.find("NB_DOC=" + std::to_string(want.size()) + "\n"), std::string::npos)
      << answer;
#endif
}

}  // namespace
