// Builds over documents with a concept set: concept extraction into vqx
// text, the documents written as XML files with their list, an index of
// them built in vqx mode.
// Header-only; tests only.
#pragma once

#include <string>
#include <vector>

#include "mvix/search/search_context.h"
#include "mvix/tests/mvix_test_util.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/tests/source_builder_fixture.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_sources.h"
#include "mvix/vix/vix_vqx.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/concepts_result.h"
#include "mvtcat/concepts/tx_work_context.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace vqx_fixture {

// A concept set (owned) with its extraction context (case folded), work
// context, result and word tokenizer.
struct extraction {
  concepts* set;
  concepts_context* ctx = new_concepts_context();
  tx_work_context* work = new_tx_work_context();
  concepts_result* result;
  tokenizer_o* words = new_from_charset_tokenizer_o("['_A-Za-z0-9]");
  explicit extraction(concepts* s, uint32_t match_type = 0)
      : set(s), result(new_concepts_result(s)) {
    set_tx_option_concepts_context(ctx, 1);  // fold case
    set_match_type_concepts_context(ctx, match_type);
  }
  ~extraction() {
    free_tokenizer_o(words, 0);
    free_concepts_result(result, 0);
    free_tx_work_context(work, 0);
    free_concepts_context(ctx, 0);
    free_concepts(set, 0);
  }
  extraction(const extraction&) = delete;
  extraction& operator=(const extraction&) = delete;
  std::string vqx(const std::string& text, uint32_t* marks = nullptr) {
    std::string out;
    const uint32_t n = concepts_vqx_text_vix(&out, text.c_str(), words, set, ctx, work, result);
    if (marks != nullptr) *marks = n;
    return out;
  }
};

// A body field read as vqx text, a title and a language.
inline const char* const kVqxConfig = "vqx:body:body\nstd:title:title\nbol:lang\n";

// Writes each text's vqx form as an XML document and a list of them.
inline std::string write_documents(const mvix_test::scratch& dir, extraction& x,
                                   const std::vector<std::string>& texts) {
  std::string list;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string name = "d" + std::to_string(i) + ".xml";
    dir.write(name, "<doc><title>t" + std::to_string(i) + "</title><body>" + x.vqx(texts[i]) +
                        "</body><lang>en</lang></doc>");
    list += dir.path(name) + "\n";
  }
  return dir.write("list", list);
}

// ext pairs the documents' extension with their type.
inline vix* build_vqx_index(const mvix_test::scratch& dir, const std::string& list, const char* ctx,
                            int vqx = 1, const char* ext = "xml XML") {
  vix_builder* b =
      mvix_test::source_test_builder(dir, "c", kVqxConfig, {{"-ctx", ctx}, {"-ext", ext}});
  if (b == nullptr) return nullptr;
  vix_source* s = new_typed_list_source_vix(list.c_str(), get_coll_context_vix_builder(b), {});
  if (s == nullptr) {
    free_vix_builder(b, 0);
    return nullptr;
  }
  set_vqx_source_vix(s, vqx);
  const int64_t n = build_typed_from_source_vix(b, s, nullptr);
  free_source_vix(s);
  vix* h = n >= 0 ? finish_vix_builder(b) : nullptr;
  if (h == nullptr) vix_builder_remove_files(b);
  free_vix_builder(b, 0);
  if (h == nullptr) return nullptr;
  const bool written = write_idx_vix(dir.path("c").c_str(), h) == 1;
  free_vix(h, 0);
  return written ? load_vix_prefix(dir.path("c").c_str(), 0) : nullptr;
}

}  // namespace vqx_fixture
