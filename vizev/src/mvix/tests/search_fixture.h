// A small synthetic collection for the search tests: documents with a date,
// a title and a body (sentences of words) and values of the boolean text
// field "tag", built
// into a context-level-1 index with the system's builder, and the same
// collection kept in plain form for brute-force answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/search/vterm_word.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_alph.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_doc.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vterm.h"
#include "mvix/vix/vterm_bool.h"
#include "mvstd/base.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace search_test {

struct model_doc {
  uint32_t date = 0;
  // field (0 title, 1 body) -> sentences -> words
  std::vector<std::vector<std::vector<std::string>>> fields;
  std::vector<std::string> kw;  // values of the boolean field "tag"
};

// One occurrence as the search reports it.
struct model_occ {
  uint32_t document, vdoc, sentence, position;
  std::string word;
};

struct model_vdoc {
  uint32_t document, field;
  std::vector<model_occ> occ;  // in position order
};

struct vix_del {
  void operator()(vix* h) const { free_vix(h, 0); }
};
using vix_own = std::unique_ptr<vix, vix_del>;

struct collection {
  std::vector<model_doc> docs;
  std::vector<model_vdoc> vdocs;
  vix_own index;
  vterm_collection view{};
  vterm_context context{};
};

// Two document sets and the set of a's documents then b's, each document
// named by its set and number ("a0", "b3"); join() makes the names and ab
// once a and b hold their documents.
struct joined_sets {
  collection a, b, ab;
  std::vector<std::string> ids_a, ids_b, ids_ab;
  void join() {
    for (size_t i = 0; i < a.docs.size(); ++i) ids_a.push_back("a" + std::to_string(i));
    for (size_t i = 0; i < b.docs.size(); ++i) ids_b.push_back("b" + std::to_string(i));
    ab.docs = a.docs;
    ab.docs.insert(ab.docs.end(), b.docs.begin(), b.docs.end());
    ids_ab = ids_a;
    ids_ab.insert(ids_ab.end(), ids_b.begin(), ids_b.end());
  }
};

// Random documents over a vocabulary of `words` words "w0".."w<n-1>":
// every document has a body, most a title; dates rise with a few falls.
inline std::vector<model_doc> random_docs(std::mt19937& rng, uint32_t count, uint32_t words) {
  std::vector<model_doc> docs(count);
  uint32_t date = 20200101;
  for (model_doc& d : docs) {
    date += rng() % 5 == 0 ? 0 : 1 + rng() % 3;
    d.date = rng() % 9 == 0 ? date - 7 : date;
    d.fields.resize(2);
    for (uint32_t f = 0; f < 2; ++f) {
      if (f == 0 && rng() % 4 == 0) continue;
      for (uint32_t s = 0, ns = 1 + rng() % (f == 0 ? 1 : 3); s < ns; ++s) {
        std::vector<std::string> sentence;
        for (uint32_t w = 0, nw = 1 + rng() % 6; w < nw; ++w)
          sentence.push_back("w" + std::to_string(rng() % words));
        d.fields[f].push_back(sentence);
      }
    }
    for (const char* k : {"red", "green", "blue"})
      if (rng() % 3 == 0) d.kw.push_back(k);
  }
  return docs;
}

// One document of the date given for each text: no title, the text as the
// body's one sentence.
inline std::vector<model_doc> body_docs(const std::vector<std::vector<std::string>>& texts,
                                        uint32_t date = 20200101) {
  std::vector<model_doc> docs;
  for (const auto& t : texts) {
    model_doc d;
    d.date = date;
    d.fields.resize(2);
    d.fields[1].push_back(t);
    docs.push_back(d);
  }
  return docs;
}

// A builder over the collection's field configuration, with the options of
// the test builds and the extra ones given.
inline vix_builder* test_builder(
    const mvix_test::scratch& dir, const std::string& name, const char* ctx_level, const char* ccd,
    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  const std::string config =
      dir.write(name + ".config", "std:title:title\nstd:body:body\nstd:tag:tag\nbol:tag\n");
  const std::string prefix = dir.path(name);
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-build", "-");
  string_pair_set(options, "-prefix", prefix.c_str());
  string_pair_set(options, "-fields", config.c_str());
  string_pair_set(options, "-ctx", ctx_level);
  string_pair_set(options, "-ccd", ccd);
  string_pair_set(options, "-max_info", "0");
  string_pair_set(options, "-log_level", "1");
  for (const auto& [key, value] : extra) string_pair_set(options, key.c_str(), value.c_str());
  vix_builder* b = new_options_vix_builder(0, options);
  free_string_pair_table(options, 0);
  if (b != nullptr) b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  return b;
}

// Indexes the collection's documents with the builder (files open) and
// records their vdocs in c.vdocs.
inline void index_docs(collection& c, vix_builder* b, const std::vector<std::string>* ids) {
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  const char* names[2] = {"title", "body"};
  c.vdocs.clear();
  for (uint32_t i = 0; i < c.docs.size(); ++i) {
    const model_doc& d = c.docs[i];
    reset_vix_doc(doc);
    set_id_vix_doc(doc, (ids ? (*ids)[i] : "doc" + std::to_string(i)).c_str());
    set_date_vix_doc(doc, static_cast<int32_t>(d.date));
    for (uint32_t f = 0; f < 2; ++f) {
      if (d.fields[f].empty()) continue;
      model_vdoc v{i, f, {}};
      uint32_t pos = 0;
      for (uint32_t s = 0; s < d.fields[f].size(); ++s)
        for (const std::string& w : d.fields[f][s]) {
          ASSERT_EQ(add_entry_vix_doc(doc, names[f], w.c_str(), pos, s, 1, 0), 1);
          v.occ.push_back({i, static_cast<uint32_t>(c.vdocs.size()), s, pos, w});
          ++pos;
        }
      c.vdocs.push_back(v);
    }
    if (!d.kw.empty()) {
      model_vdoc v{i, 2, {}};
      for (const std::string& k : d.kw) {
        ASSERT_EQ(add_boolean_vix_doc(doc, "tag", k.c_str()), 1);
        std::string t;
        make_stbt_term_vix(t, "tag", k.c_str());
        v.occ.push_back({i, static_cast<uint32_t>(c.vdocs.size()), 0, 0, t});
      }
      c.vdocs.push_back(v);
    }
    ASSERT_EQ(index_doc_vix_builder(b, doc, nullptr), 1);
  }
  free_vix_doc(doc, 0);
}

inline void build(collection& c, const mvix_test::scratch& dir, const std::string& name,
                  const char* ctx_level = "1", const char* ccd = "0",
                  const std::vector<std::string>* ids = nullptr) {
  const std::string prefix = dir.path(name);
  vix_builder* b = test_builder(dir, name, ctx_level, ccd);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(open_files_vix_builder(b), 1);
  index_docs(c, b, ids);
  vix* h = finish_vix_builder(b);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(write_idx_vix(get_prefix_vix_builder(b), h), 1);
  free_vix(h, 0);
  free_vix_builder(b, 0);
  c.index.reset(load_vix_prefix(prefix.c_str(), 0));
  ASSERT_NE(c.index, nullptr);
  ASSERT_EQ(c.index->docs->nb_vdocs, c.vdocs.size());
  c.view = vterm_collection{c.index->docs->nb_docs, c.index->docs->nb_vdocs,
                            c.index->docs->first_vdoc.data(), c.index->docs->dates.data(),
                            c.index->docs->one_vdoc_each};
  c.context = vterm_context{&c.view, 0};
}

// Makes the index cut its queries' words at blanks alone. A query's words
// are cut by the index's word tokenizer, as documents are; the collections
// give their words already cut ("well-known", "-alpha", "stbt-..." are
// one word each), so their queries are cut as they are written.
// use_query_tokenizer gives the index another word tokenizer (a
// get_specified_tokenizer_o_of_string text).
inline void use_query_tokenizer(collection& c, const char* spec) {
  tokenizer_o* t = get_specified_tokenizer_o_of_string(spec);
  ASSERT_NE(t, nullptr);
  free_query_tokens_vix(c.index.get());
  free_tokenizer_o(c.index->tokenizer, 0);
  c.index->tokenizer = t;
}
inline void cut_queries_at_blanks(collection& c) { use_query_tokenizer(c, "SEPSET=[ \t\n\r]"); }

// The collection indexed by a chunk-only builder saved as dir/name.bdr
// (with its P.0.cnk, P.alph and, by the levels given, P.ctx and P.ccd),
// with the extra builder options given ("-salph" among them). c.index
// stays empty.
inline void build_saved_builder(collection& c, const mvix_test::scratch& dir,
                                const std::string& name, const char* ctx_level, const char* ccd,
                                const std::vector<std::string>* ids,
                                std::vector<std::pair<std::string, std::string>> extra) {
  extra.emplace_back("-chunk_only", "-");
  vix_builder* b = test_builder(dir, name, ctx_level, ccd, extra);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(open_files_vix_builder(b), 1);
  index_docs(c, b, ids);
  ASSERT_EQ(end_document_pass_vix_builder(b), 1);
  ASSERT_EQ(vix_builder_save(b, (dir.path(name) + ".bdr").c_str()), 1);
  free_vix_builder(b, 0);
}

inline uint32_t kw_id(const collection& c, const std::string& value) {
  std::string t;
  make_xybt_term_vix(t, "tag", value.c_str());
  return lookup_vix_alph(c.index->dict, t.data(), 0, 0, 0, nullptr);
}

inline uint32_t test_seed(uint32_t fallback) {
  const char* s = std::getenv("VIZEV_SEED");
  return s != nullptr ? static_cast<uint32_t>(std::strtoul(s, nullptr, 10)) : fallback;
}

// A random collection of n documents over `words` words (seed: test_seed of
// the fallback), built at prefix dir/ix with the context level and the
// concordance switch given.
struct built_collection {
  mvix_test::scratch dir;
  collection c;
  std::string prefix;
  uint32_t seed;
  built_collection(uint32_t fallback_seed, uint32_t n, uint32_t words, const char* ctx,
                   const char* ccd)
      : seed(test_seed(fallback_seed)) {
    std::mt19937 rng(seed);
    c.docs = random_docs(rng, n, words);
    build(c, dir, "ix", ctx, ccd);
    prefix = dir.path("ix");
  }
};

// A stable text of a tree: words w(text), phrases p(text text), field
// restrictions after "@", operators as NAME n(children).
inline std::string canon(VTERM* n, const vix* h) {
  std::string out;
  // Explicit stack: (node, phase).
  std::vector<std::pair<VTERM*, size_t>> stack{{n, 0}};
  while (!stack.empty()) {
    auto& [node, k] = stack.back();
    if (vterm_leaf* l = vterm_leaf_of(node)) {
      out += l->phrase ? "p(" : "w(";
      for (size_t i = 0; i < l->terms.size(); ++i) {
        const uint32_t t = l->terms[i];
        out +=
            (i ? " " : "") + std::string(t < h->nb_terms ? get_term_vix_alph(h->dict, t) : "NONE");
      }
      out += ")";
      if (!l->filter.fields.empty()) {
        out += "@";
        for (uint32_t f : l->filter.fields) out += f == MV_NONE ? "X" : std::to_string(f);
      }
      stack.pop_back();
      if (!stack.empty())
        out += stack.back().second < vterm_bool_of(stack.back().first)->children.size() ? "," : "";
      continue;
    }
    vterm_bool* b = vterm_bool_of(node);
    if (k == 0) {
      out += vterm_bool_operator_name(b->op);
      if (b->number) out += " " + std::to_string(b->number);
      out += "(";
    }
    if (k < b->children.size()) {
      VTERM* child = b->children[k++];
      stack.push_back({child, 0});
      continue;
    }
    out += ")";
    stack.pop_back();
    if (!stack.empty())
      out += stack.back().second < vterm_bool_of(stack.back().first)->children.size() ? "," : "";
  }
  return out;
}

}  // namespace search_test
