// A composite of indexes built apart ranks as one index of all their
// documents: the global update at the open gives every part the set's
// vdoc total and each term's count over the set.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"

namespace {

// The relevance of every document an answer lists, by url.
std::map<std::string, double> ranked_lines(const std::string& answer) {
  std::map<std::string, double> rows;
  std::string url;
  size_t at = 0;
  while (at < answer.size()) {
    size_t end = answer.find('\n', at);
    if (end == std::string::npos) end = answer.size();
    const std::string line = answer.substr(at, end - at);
    if (line.rfind("url=", 0) == 0) url = line.substr(4);
    if (line.rfind("rel=", 0) == 0) rows[url] = std::stod(line.substr(4));
    at = end + 1;
  }
  return rows;
}

// The same documents with the same relevance. A relevance is a sum of
// single-precision contributions, which each part adds in the order of its
// own term counts: equal to float rounding.
bool same_ranking(const std::map<std::string, double>& a, const std::map<std::string, double>& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || std::fabs(i->second - j->second) > 1e-6 * std::fabs(j->second))
      return false;
  return true;
}

std::string plain_search(const std::string& squery, uint32_t sort) {
  return "FSEARCH FROM=0 TO=999 FROMDATE=0 TODATE=30000000 SORT=" + std::to_string(sort) +
         " BLNDISP=0 TYPE=\"body\" SQUERY={" + squery + "} ENDTYPE ENDRQ";
}

TEST(CompositeRanking, PartsBuiltApartRankAsOneIndex) {
  std::mt19937 rng(search_test::test_seed(31));
  mvix_test::scratch dir;
  search_test::collection whole;
  whole.docs = search_test::random_docs(rng, 150, 40);
  std::vector<std::string> ids;
  for (size_t i = 0; i < whole.docs.size(); ++i) ids.push_back("doc" + std::to_string(i));
  search_test::build(whole, dir, "whole", "1", "0", &ids);
  // Three parts of unequal sizes, each with a dictionary of its own.
  const size_t cuts[4] = {0, 30, 95, whole.docs.size()};
  vix_index_spec* spec = new_vix_index_spec();
  for (int k = 0; k < 3; ++k) {
    search_test::collection part;
    part.docs.assign(whole.docs.begin() + static_cast<long>(cuts[k]),
                     whole.docs.begin() + static_cast<long>(cuts[k + 1]));
    const std::vector<std::string> part_ids(ids.begin() + static_cast<long>(cuts[k]),
                                            ids.begin() + static_cast<long>(cuts[k + 1]));
    const std::string name = "part" + std::to_string(k);
    search_test::build(part, dir, name, "1", "0", &part_ids);
    add_prefix_vix_index_spec(spec, dir.path(name).c_str());
  }
  spec->kind = VIX_SPEC_MULTI;
  vix* set = load_by_spec_vix(spec, nullptr, nullptr);
  ASSERT_NE(set, nullptr);
  search_request_test::context_holder one, parts;
  int compared = 0, differ_apart = 0;
  for (int q = 0; q < 200; ++q) {
    std::string squery;
    const int words = 1 + static_cast<int>(rng() % 3);
    for (int w = 0; w < words; ++w) {
      if (!squery.empty()) squery += ' ';
      squery += "w" + std::to_string(rng() % 40);
    }
    if (q % 4 == 3)
      squery += " \"w" + std::to_string(rng() % 40) + " w" + std::to_string(rng() % 40) + "\"";
    for (uint32_t sort : {0u, 2u}) {
      // A phrase with the request's given counts keeps the parts' own
      // counts for its other words: only words compare there.
      if (sort == 2 && q % 4 == 3) continue;
      const std::string text = plain_search(squery, sort);
      const auto want = ranked_lines(search_request_test::run_text(text, whole.index.get(), one));
      const auto got = ranked_lines(search_request_test::run_text(text, set, parts));
      EXPECT_TRUE(same_ranking(got, want)) << text;
      compared += want.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(compared, 150);
  // Without the set's counts each part ranks by its own: the same queries
  // then rank otherwise.
  for (vix* p : set->parts) {
    p->global_df.clear();
    p->docs->set_total = 0;
  }
  for (int q = 0; q < 40; ++q) {
    const std::string text = plain_search("w" + std::to_string(q % 40), 0);
    const auto want = ranked_lines(search_request_test::run_text(text, whole.index.get(), one));
    const auto got = ranked_lines(search_request_test::run_text(text, set, parts));
    differ_apart += same_ranking(got, want) ? 0 : 1;
  }
  EXPECT_GT(differ_apart, 20);
  free_vix(set, 0);
  free_vix_index_spec(spec, 0);
}

}  // namespace
