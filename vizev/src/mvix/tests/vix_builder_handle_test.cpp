// A handle over a builder that is still growing, as one part of a
// composite beside a loaded index: after the global update both parts give
// every term the vdoc count of the whole set, counted here from the
// documents themselves.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

using search_test::model_doc;

// Indexes docs into a new builder at prefix whose dictionary starts as a
// copy of alph (so the loaded index's ids stay the same), without finishing
// it. The small chunk size leaves some postings in chunk files and some in
// memory.
vix_builder* grow_builder(const mvix_test::scratch& dir, const std::string& prefix,
                          const std::string& alph, const std::vector<model_doc>& docs) {
  const std::string config =
      dir.write("b.config", "std:title:title\nstd:body:body\nstd:tag:tag\nbol:tag\n");
  string_pair_table* o = new_string_pair_table();
  string_pair_set(o, "-prefix", prefix.c_str());
  string_pair_set(o, "-fields", config.c_str());
  string_pair_set(o, "-ctx", "1");
  string_pair_set(o, "-ccd", "0");
  string_pair_set(o, "-alph", alph.c_str());
  string_pair_set(o, "-chunk_size", "300");
  string_pair_set(o, "-max_info", "0");
  string_pair_set(o, "-log_level", "1");
  vix_builder* b = new_options_vix_builder(0, o);
  free_string_pair_table(o, 0);
  if (b == nullptr) return nullptr;
  b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  if (!open_files_vix_builder(b)) {
    free_vix_builder(b, 0);
    return nullptr;
  }
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  const char* names[2] = {"title", "body"};
  bool ok = true;
  for (uint32_t i = 0; ok && i < docs.size(); ++i) {
    reset_vix_doc(doc);
    set_id_vix_doc(doc, ("b" + std::to_string(i)).c_str());
    set_date_vix_doc(doc, static_cast<int32_t>(docs[i].date));
    for (uint32_t f = 0; f < 2; ++f) {
      uint32_t pos = 0;
      for (uint32_t s = 0; s < docs[i].fields[f].size(); ++s)
        for (const std::string& w : docs[i].fields[f][s])
          ok = ok && add_entry_vix_doc(doc, names[f], w.c_str(), pos++, s, 1, 0) == 1;
    }
    for (const std::string& k : docs[i].kw) ok = ok && add_boolean_vix_doc(doc, "tag", k.c_str());
    ok = ok && index_doc_vix_builder(b, doc, nullptr) == 1;
  }
  free_vix_doc(doc, 0);
  if (!ok) {
    free_vix_builder(b, 0);
    return nullptr;
  }
  return b;
}

TEST(VixBuilderHandle, BuilderAndLoadedPartsShareGlobalFrequencies) {
  const uint32_t seed = search_test::test_seed(113);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  mvix_test::scratch dir;
  search_test::collection a;
  a.docs = search_test::random_docs(rng, 30, 14);
  search_test::build(a, dir, "a");
  // The second set has words the first never saw.
  std::vector<model_doc> more = search_test::random_docs(rng, 40, 20);
  vix_builder* b = grow_builder(dir, dir.path("b"), dir.path("a") + ".alph", more);
  ASSERT_NE(b, nullptr);
  ASSERT_GT(b->chunks.nb_chunks, 0u);
  ASSERT_FALSE(b->chunks.entries.empty());
  vix* growing = new_builder_vix(b);
  ASSERT_NE(growing, nullptr);
  EXPECT_EQ(get_nb_docs_vix(growing), more.size());
  EXPECT_STREQ(get_doc_url_vix(growing, 1), "b1");

  // Vdocs of both sets (title, body, boolean field) holding each word or
  // boolean term, from the documents.
  std::map<std::string, uint32_t> expected;
  uint32_t vdocs = 0;
  auto count = [&](const std::vector<model_doc>& docs) {
    for (const model_doc& d : docs) {
      for (uint32_t f = 0; f < 2; ++f) {
        if (d.fields[f].empty()) continue;
        ++vdocs;
        std::set<std::string> words;
        for (const auto& s : d.fields[f]) words.insert(s.begin(), s.end());
        for (const std::string& w : words) ++expected[w];
      }
      if (d.kw.empty()) continue;
      ++vdocs;
      for (const std::string& k : d.kw) {
        std::string t;
        make_stbt_term_vix(t, "tag", k.c_str());
        ++expected[t];
      }
    }
  };
  count(a.docs);
  count(more);
  EXPECT_EQ(get_nb_vdocs_vix(a.index.get()) + get_nb_vdocs_vix(growing), vdocs);

  vix* parts[2] = {a.index.release(), growing};
  vix* set = new_composite_vix(parts, 2);
  ASSERT_EQ(global_update_vix(set), 1);
  const vix_alph* dict = b->dict;
  ASSERT_GT(dict->nb_terms, parts[0]->nb_terms);
  EXPECT_EQ(parts[0]->global_df.size(), parts[1]->global_df.size());
  uint32_t checked = 0;
  for (uint32_t id = 0; id < parts[1]->global_df.size(); ++id) {
    const char* text = get_term_vix_alph(dict, id);
    ASSERT_NE(text, nullptr) << id;
    EXPECT_EQ(parts[0]->global_df[id], parts[1]->global_df[id]) << text;
    const auto e = expected.find(text);
    if (e == expected.end()) continue;  // the document-level xybt terms
    EXPECT_EQ(parts[1]->global_df[id], e->second) << text;
    ++checked;
  }
  EXPECT_EQ(checked, expected.size());
  EXPECT_EQ(parts[0]->docs->set_total, vdocs);
  EXPECT_EQ(b->docs->set_total, vdocs);
  free_vix(set, 0);
}

}  // namespace
