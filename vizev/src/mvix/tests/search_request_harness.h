// Request text through the request language into a search context, for the
// search request and result tests: one set of grammars for the program, a
// context per test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/search/sort_methods.h"
#include "mvix/vix/vix_protocol.h"
#include "mvltk/ty.h"

namespace search_request_test {

inline const vix_search_grammars* grammars() {
  static vix_search_grammars* g = new_vix_search_grammars();
  return g;
}

struct context_deleter {
  void operator()(vix_search_context* c) const { free_vix_search_context(c, 0); }
};

struct harness {
  vix_search_context* c = new_vix_search_context();
  ~harness() { free_vix_search_context(c, 0); }
  harness() = default;
  harness(const harness&) = delete;
  harness& operator=(const harness&) = delete;
  // Parses text and reads it into the context's request: -1 when the
  // request language refuses it, else what read_vix_request answers.
  int read(const std::string& text, vix* index) {
    if (!parse_vix_protocol(c->parsed, text.c_str(), grammars()->request_parser,
                            c->request_context))
      return -1;
    return read_vix_request(c, grammars(), index);
  }
  vix_search_query* q() const { return c->request->query; }
  // Reads and runs a boolean request: 1 when both succeeded.
  int bsearch(const std::string& text, vix* index) {
    if (read(text, index) != 1) return 0;
    return run_bsearch_one_vix(c->result, c->request, index, c);
  }
};

// A search context holding the grammars, for requests run as text.
struct context_holder {
  vix_search_context* c = new_vix_search_context();
  ~context_holder() { free_vix_search_context(c, 0); }
  context_holder() { c->grammars = grammars(); }
  context_holder(const context_holder&) = delete;
  context_holder& operator=(const context_holder&) = delete;
};

// Runs a request text on index (router: the question-answering
// configuration) and writes its answer; "(refused)", "(failed)" or "(no
// answer)" when a step fails.
inline std::string run_text(const std::string& text, vix* index, context_holder& ch,
                            const vis_router* router = nullptr) {
  vix_search_context* c = ch.c;
  if (!run_request_text_vix(c->request, const_cast<vix_search_grammars*>(grammars()),
                            const_cast<vis_router*>(router), c, text.c_str(), index))
    return "(refused)";
  if (!run_search_vix(c->result, c->request, index, const_cast<vis_router*>(router), nullptr, c) ||
      !collect_search_vix(c->result, c->request, index, nullptr, c))
    return "(failed)";
  std::string answer;
  if (!write_vix_answer(&answer, c->result, index, c->request, nullptr, c)) return "(no answer)";
  return answer;
}

inline std::string bsearch_line(const std::string& query, uint32_t sort, uint32_t from = 0,
                                uint32_t to = 9, const std::string& options = "",
                                const std::string& stfd = "") {
  return "BSEARCH " + options + "FROM=" + std::to_string(from) + " TO=" + std::to_string(to) +
         " FROMDATE=0 TODATE=30000000 SORT=" + std::to_string(sort) + " " +
         (stfd.empty() ? "" : "STFD=" + stfd + " ") + "BLNDISP=0 QUERY={" + query + "} ENDRQ";
}

}  // namespace search_request_test
