// Indexes opened by description over a saved builder: the builder alone,
// and a main index with the builder that grows beside it, whose dictionary
// continues the main dictionary image's ids. The composite must answer like
// one index built from both document sets, and its parts must report that
// index's document frequencies after the global update.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/tests/request_protocol.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_serialized.h"
#include "mvstd/base.h"
#include "testing/recording_handler.h"

namespace {

using search_test::collection;

using search_test::vix_own;
struct spec_free {
  void operator()(vix_index_spec* s) const { free_vix_index_spec(s, 0); }
};
using spec_own = std::unique_ptr<vix_index_spec, spec_free>;

// Main set A (a finished index with its dictionary image), set B (a saved
// builder over that image, a finished index of its own, and ahead of both
// the index of A then B). B's vocabulary is larger, so the builder adds
// terms of its own after the image's.
struct kinds_fixture : search_test::joined_sets {
  uint32_t seed = search_test::test_seed(62);
  mvix_test::scratch dir;
  collection b_alone;
  kinds_fixture() {
    std::mt19937 rng(seed);
    a.docs = search_test::random_docs(rng, 40, 12);
    b.docs = search_test::random_docs(rng, 25, 18);
    b_alone.docs = b.docs;
    join();
    search_test::build(a, dir, "a", "1", "0", &ids_a);
    EXPECT_EQ(create_images_vix(dir.path("a").c_str()), 1);
    search_test::build_saved_builder(b, dir, "b", "1", "0", &ids_b, {{"-salph", salph()}});
    search_test::build(b_alone, dir, "b_alone", "1", "0", &ids_b);
    search_test::build(ab, dir, "ab", "1", "0", &ids_ab);
  }
  std::string salph() const { return dir.path("a") + ".salph"; }
};

kinds_fixture& shared() {
  static kinds_fixture* f = new kinds_fixture;
  return *f;
}

using mvix_test::protocol;

// Runs a request on index through the protocol object; the answer text.
std::string run_text(const std::string& text, vix* index) {
  vix_search_context* c = new_vix_search_context();
  std::string answer = "(refused)";
  if (run_request_text_vix(c->request, protocol()->data, nullptr, c, text.c_str(), index)) {
    answer = "(failed)";
    if (run_search_vix(c->result, c->request, index, nullptr, nullptr, c) &&
        collect_search_vix(c->result, c->request, index, nullptr, c)) {
      answer.clear();
      write_vix_answer(&answer, c->result, index, c->request, protocol(), c);
    }
  }
  free_vix_search_context(c, 0);
  return answer;
}

std::string fsearch(const std::string& type, const std::string& query, uint32_t sort) {
  return "FSEARCH FROM=0 TO=999 FROMDATE=0 TODATE=30000000 SORT=" + std::to_string(sort) +
         " BLNDISP=0 TYPE=\"" + type + "\" QUERY=\"" + query + "\" ENDTYPE ENDRQ";
}

// url -> relevance of an answer's documents, and its total.
std::pair<uint32_t, std::map<std::string, std::string>> listing(const std::string& answer) {
  vix_result* r = new_vix_result();
  std::pair<uint32_t, std::map<std::string, std::string>> out;
  EXPECT_EQ(read_vix_answer_text(r, answer.data(), answer.size()), 1) << answer;
  out.first = r->total;
  for (uint32_t k = 0; k < r->document_count; ++k) {
    char t[32];
    std::snprintf(t, sizeof t, "%.4f", static_cast<double>(r->relevances[k]));
    out.second[r->urls[k]] = t;
  }
  free_vix_result(r, 0);
  return out;
}

// The id of a term text in a dictionary (no adding), MV_NONE when absent.
uint32_t id_of(vix_alph* dict, const char* text) {
  std::string work = text;
  return lookup_vix_alph(dict, work.data(), 0, 0, 0, nullptr);
}

// The description of the main index A with the saved builder B.
spec_own main_with_builder(const kinds_fixture& f, int32_t level) {
  spec_own s(new_vix_index_spec());
  s->kind = VIX_SPEC_MAIN_BUILDER;
  set_main_prefix_vix_index_spec(s.get(), f.dir.path("a").c_str());
  set_second_prefix_vix_index_spec(s.get(), f.dir.path("b").c_str());
  set_mmap_level_vix_index_spec(s.get(), level);
  if (level == 2) {
    EXPECT_NE(set_mapped_dictionary(s.get(), f.salph().c_str(), nullptr), nullptr);
  }
  return s;
}

TEST(VixIndexKinds, MainWithSavedBuilderAnswersLikeOneIndex) {
  kinds_fixture& f = shared();
  SCOPED_TRACE("seed " + std::to_string(f.seed));
  vix* one = f.ab.index.get();
  for (int32_t level : {0, 2}) {
    SCOPED_TRACE("mmap level " + std::to_string(level));
    spec_own spec = main_with_builder(f, level);
    vix_own set(load_by_spec_vix(spec.get(), nullptr, nullptr));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->kind, VIX_COMPOSITE);
    ASSERT_EQ(set->parts.size(), 2u);
    EXPECT_EQ(set->parts[1]->builder != nullptr, true);
    // Words of A only, of both, and of B only (w12 and above), in both
    // fields, ranked with the statistics pass (SORT 10) and by date.
    size_t from_b = 0;  // documents of B among the answers
    for (const char* query : {"w1", "w2 w5", "w13", "w3 w14 w11", "w0 w4 w8 w9 w16"})
      for (const char* type : {"body", "title"})
        for (uint32_t sort : {10u, 1u}) {
          SCOPED_TRACE(std::string(query) + " in " + type + " sort " + std::to_string(sort));
          const auto want = listing(run_text(fsearch(type, query, sort), one));
          const auto got = listing(run_text(fsearch(type, query, sort), set.get()));
          EXPECT_EQ(got.first, want.first);
          for (const auto& [url, rel] : want.second) from_b += url[0] == 'b' ? 1 : 0;
          if (sort == 10) {
            EXPECT_EQ(got.second, want.second);
          } else {
            EXPECT_EQ(got.second.size(), want.second.size());
          }
        }
    EXPECT_GT(from_b, 0u);
    // After the global update both parts give every term of the whole set
    // the vdoc count of the index of A then B, and that index's vdoc total.
    vix_alph* dict = set->parts[1]->dict;
    for (uint32_t t = 0; t < one->nb_terms; ++t) {
      const char* text = get_term_vix_alph(one->dict, t);
      ASSERT_NE(text, nullptr);
      const uint32_t id = id_of(dict, text);
      ASSERT_NE(id, MV_NONE) << text;
      for (vix* part : set->parts) {
        ASSERT_LT(id, part->global_df.size()) << text;
        EXPECT_EQ(part->global_df[id], one->df[t]) << text;
      }
    }
    for (vix* part : set->parts)
      EXPECT_EQ((part->builder ? part->builder->docs : part->docs)->set_total,
                get_nb_vdocs_vix(one));
  }
}

// Each kind's opener reads the fields of its kind whatever the kind field
// says, and opens what load_by_spec_vix opens for that kind: the same
// shape, the same answers.
TEST(VixIndexKinds, EachKindsOpenerOpensWhatTheDescriptionNames) {
  kinds_fixture& f = shared();
  using opener = vix* (*)(vix_index_spec*, plmr*, plmr*);
  struct row {
    uint32_t kind;
    opener open;
    uint32_t handle_kind;
    size_t parts;
  };
  const row rows[] = {
      {VIX_SPEC_PREFIX, load_vix, VIX_LOCAL, 0},
      {VIX_SPEC_BUILDER, load_builder_vix, VIX_LOCAL, 0},
      {VIX_SPEC_MAIN_AUX, load_main_aux_vix, VIX_COMPOSITE, 2},
      {VIX_SPEC_MAIN_BUILDER, load_main_builder_vix, VIX_COMPOSITE, 2},
      {VIX_SPEC_MULTI, load_multi_vix, VIX_COMPOSITE, 2},
      {VIX_SPEC_REMOTE, load_vsvr_vix, VIX_COMPOSITE, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("kind " + std::to_string(r.kind));
    spec_own spec(new_vix_index_spec());
    spec->prefix = f.dir.path(r.kind == VIX_SPEC_BUILDER ? "b" : "a");
    if (r.kind == VIX_SPEC_BUILDER) {
      ASSERT_NE(set_mapped_dictionary(spec.get(), f.salph().c_str(), nullptr), nullptr);
    }
    spec->main_prefix = f.dir.path("a");
    spec->second_prefix = f.dir.path(r.kind == VIX_SPEC_MAIN_AUX ? "b_alone" : "b");
    add_prefix_vix_index_spec(spec.get(), f.dir.path("a").c_str());
    add_prefix_vix_index_spec(spec.get(), f.dir.path("b_alone").c_str());
    add_server_vix_index_spec(spec.get(), "127.0.0.1", 1);
    add_server_vix_index_spec(spec.get(), "127.0.0.1", 2);
    spec->kind = VIX_SPEC_NONE;
    EXPECT_EQ(load_by_spec_vix(spec.get(), nullptr, nullptr), nullptr);
    vix_own direct(r.open(spec.get(), nullptr, nullptr));
    spec->kind = r.kind;
    vix_own by_kind(load_by_spec_vix(spec.get(), nullptr, nullptr));
    ASSERT_NE(direct, nullptr);
    ASSERT_NE(by_kind, nullptr);
    EXPECT_EQ(direct->kind, r.handle_kind);
    EXPECT_EQ(by_kind->kind, r.handle_kind);
    EXPECT_EQ(direct->parts.size(), r.parts);
    EXPECT_EQ(by_kind->parts.size(), r.parts);
    if (r.kind == VIX_SPEC_BUILDER) {
      EXPECT_NE(direct->builder, nullptr);
    }
    if (r.kind == VIX_SPEC_REMOTE) {
      EXPECT_EQ(direct->parts[1]->kind, VIX_REMOTE);
      EXPECT_EQ(direct->parts[1]->remote_port, 2);
      continue;
    }
    for (const char* query : {"w1", "w2 w5", "w13"}) {
      const std::string want = run_text(fsearch("body", query, 10), by_kind.get());
      EXPECT_EQ(run_text(fsearch("body", query, 10), direct.get()), want) << query;
      EXPECT_NE(want.find("NB_DOC"), std::string::npos) << want;
    }
  }
}

TEST(VixIndexKinds, SavedBuilderAloneHoldsThePostingsOfItsDocuments) {
  kinds_fixture& f = shared();
  SCOPED_TRACE("seed " + std::to_string(f.seed));
  spec_own spec(new_vix_index_spec());
  set_builder_prefix_vix_index_spec(spec.get(), f.dir.path("b").c_str());
  ASSERT_NE(set_mapped_dictionary(spec.get(), f.salph().c_str(), nullptr), nullptr);
  vix_own h(load_by_spec_vix(spec.get(), nullptr, nullptr));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->builder, nullptr);
  // Against the index of the same documents finished alone: the same
  // documents, and for every term (found by its text) the same document
  // count and postings.
  const vix* alone = f.b_alone.index.get();
  ASSERT_EQ(get_nb_docs_vix(h.get()), f.ids_b.size());
  EXPECT_EQ(get_nb_vdocs_vix(h.get()), get_nb_vdocs_vix(alone));
  for (uint32_t d = 0; d < f.ids_b.size(); ++d)
    EXPECT_EQ(std::string(get_doc_url_vix(h.get(), d)), f.ids_b[d]);
  std::vector<vix_posting> got, want;
  for (uint32_t t = 0; t < alone->nb_terms; ++t) {
    const char* text = get_term_vix_alph(alone->dict, t);
    ASSERT_NE(text, nullptr);
    const uint32_t id = id_of(h->dict, text);
    ASSERT_NE(id, MV_NONE) << text;
    EXPECT_EQ(get_term_df_vix(h.get(), id), alone->df[t]) << text;
    EXPECT_EQ(get_term_last_vdoc_vix(h.get(), id), alone->last_vdoc[t]) << text;
    ASSERT_EQ(read_term_postings_vix(want, alone, t), 1);
    ASSERT_EQ(read_term_postings_vix(got, h.get(), id), 1);
    ASSERT_EQ(got.size(), want.size()) << text;
    for (size_t p = 0; p < got.size(); ++p) {
      EXPECT_EQ(got[p].vdoc, want[p].vdoc) << text;
      EXPECT_EQ(got[p].positions, want[p].positions) << text;
    }
  }
  std::string report;
  check_vix(h.get(), report);
  EXPECT_EQ(report, "");
}

TEST(VixIndexKinds, SavedBuildersThatCannotServeAreRefused) {
  kinds_fixture& f = shared();
  const struct {
    const char* prefix;
    bool with_image;
    const char* message;
  } rows[] = {
      // Without the image the builder's ids point past its own dictionary.
      {"b", false, "alphabet mismatch with the index\n"},
      {"none", true, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.prefix);
    vizev_testing::recording_handler rec;
    spec_own spec(new_vix_index_spec());
    set_builder_prefix_vix_index_spec(spec.get(), f.dir.path(r.prefix).c_str());
    if (r.with_image) set_mapped_dictionary(spec.get(), f.salph().c_str(), nullptr);
    vix_own h(load_by_spec_vix(spec.get(), nullptr, nullptr));
    EXPECT_EQ(h, nullptr);
    if (r.message != nullptr) {
      EXPECT_TRUE(rec.saw(MV_ERROR, r.message));
    } else {
      EXPECT_TRUE(rec.saw(MV_ERROR));
    }
  }
  // A main index whose builder prefix holds no saved builder is opened
  // alone.
  spec_own spec = main_with_builder(f, 0);
  set_second_prefix_vix_index_spec(spec.get(), f.dir.path("none").c_str());
  vix_own h(load_by_spec_vix(spec.get(), nullptr, nullptr));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->kind, VIX_LOCAL);
  EXPECT_EQ(get_nb_docs_vix(h.get()), f.ids_a.size());
}

// A saved builder whose terms continue the ids of a dictionary image goes on
// only over that image: without it its own dictionary would give new terms
// the ids the image's terms have in its chunk records.
TEST(VixIndexKinds, ASavedBuilderOverAnImageContinuesOnlyOverIt) {
  kinds_fixture& f = shared();
  const std::string bdr = f.dir.path("b") + ".bdr";
  {
    vizev_testing::recording_handler rec;
    EXPECT_EQ(search_test::test_builder(f.dir, "b", "1", "0", {{"-builder", bdr}}), nullptr);
    EXPECT_TRUE(rec.saw(MV_ERROR, "alphabet mismatch with the index\n"));
  }
  vix_builder* b =
      search_test::test_builder(f.dir, "b", "1", "0", {{"-builder", bdr}, {"-salph", f.salph()}});
  ASSERT_NE(b, nullptr);
  free_vix_builder(b, 0);
}

}  // namespace
