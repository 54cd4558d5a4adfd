// A composite of indexes built apart ranks as one index of all their
// documents: the global update at the open gives every part the set's
// vdoc total and each term's count over the set.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_index_open.h"
#include "mvix/proto/vix_index_spec.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_protocol.h"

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

// Query q of a random run: one to three of the words w0..w39, and every
// fourth query a two-word phrase after them.
std::string composite_rank_squery(std::mt19937& rng, int q) {
  std::string squery;
  const int words = 1 + static_cast<int>(rng() % 3);
  for (int w = 0; w < words; ++w) {
    if (!squery.empty()) squery += ' ';
    squery += "w" + std::to_string(rng() % 40);
  }
  if (q % 4 == 3)
    squery += " \"w" + std::to_string(rng() % 40) + " w" + std::to_string(rng() % 40) + "\"";
  return squery;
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
    const std::string squery = composite_rank_squery(rng, q);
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

// Three query servers on 127.0.0.1, each serving one part built apart.
struct part_servers {
  vix_protocol* protocols[3] = {};
  vix_index_spec* specs[3] = {};
  vix_query_server* servers[3] = {};

  bool start(const mvix_test::scratch& dir, const std::string& stem) {
    for (int k = 0; k < 3; ++k) {
      const std::string prefix = dir.path(stem + std::to_string(k));
      protocols[k] = new_vix_request_protocol();
      specs[k] = new_vix_index_spec();
      set_prefix_vix_index_spec(specs[k], prefix.c_str());
      vix_query_server_options o;
      o.threads = 1;
      servers[k] =
          start_vix_query_server(o, protocols[k], load_vix_prefix(prefix.c_str(), 0), specs[k]);
      if (servers[k] == nullptr) return false;
    }
    return true;
  }
  // A composite of the three servers (remote indexes), or of two servers
  // and the middle part opened in process.
  vix* composite(bool mixed, const mvix_test::scratch& dir, const std::string& stem) const {
    vix* parts[3];
    for (int k = 0; k < 3; ++k)
      parts[k] = mixed && k == 1 ? load_vix_prefix(dir.path(stem + "1").c_str(), 0)
                                 : new_remote_vix("127.0.0.1", vix_query_server_port(servers[k]));
    return new_composite_vix(parts, 3);
  }
  ~part_servers() {
    for (int k = 0; k < 3; ++k) {
      free_vix_query_server(servers[k]);
      free_vix_index_spec(specs[k], 0);
      free_vix_protocol(protocols[k], 0);
    }
  }
};

// Relevances a remote part writes with six decimals ("rel=%f").
bool same_remote_ranking(const std::map<std::string, double>& a,
                         const std::map<std::string, double>& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first ||
        std::fabs(i->second - j->second) > 1e-6 * std::fabs(j->second) + 5e-7)
      return false;
  return true;
}

// The urls of the first ten documents, in answer order.
std::vector<std::string> top_ten(const std::string& answer) {
  std::vector<std::string> urls;
  for (size_t at = answer.find("url="); at != std::string::npos && urls.size() < 10;
       at = answer.find("\nurl=", at + 1)) {
    const size_t from = answer[at] == '\n' ? at + 5 : at + 4;
    urls.push_back(answer.substr(from, answer.find('\n', from) - from));
  }
  return urls;
}

// Parts behind query servers rank as one index of all their documents once
// the global update recorded the set's counts beside each part (the first
// pass of SORT 2 carries the counts in the request; SORT 0 reads the
// part's recorded ones); without the update each server ranks by its own
// part's counts.
TEST(CompositeRanking, PartsBehindQueryServersRankAsOneIndexAfterTheGlobalUpdate) {
  std::mt19937 rng(search_test::test_seed(37));
  mvix_test::scratch dir;
  search_test::collection whole;
  whole.docs = search_test::random_docs(rng, 150, 40);
  std::vector<std::string> ids;
  for (size_t i = 0; i < whole.docs.size(); ++i) ids.push_back("doc" + std::to_string(i));
  search_test::build(whole, dir, "whole", "1", "0", &ids);
  const size_t cuts[4] = {0, 30, 95, whole.docs.size()};
  std::vector<std::string> updated;
  for (const std::string stem : {"apart", "set"}) {
    for (int k = 0; k < 3; ++k) {
      search_test::collection part;
      part.docs.assign(whole.docs.begin() + static_cast<long>(cuts[k]),
                       whole.docs.begin() + static_cast<long>(cuts[k + 1]));
      const std::vector<std::string> part_ids(ids.begin() + static_cast<long>(cuts[k]),
                                              ids.begin() + static_cast<long>(cuts[k + 1]));
      search_test::build(part, dir, stem + std::to_string(k), "1", "0", &part_ids);
      if (stem == std::string("set")) updated.push_back(dir.path(stem + std::to_string(k)));
    }
  }
  ASSERT_EQ(global_update_index_set(updated), 1);
  for (const std::string& p : updated) EXPECT_TRUE(std::filesystem::exists(p + ".gdf")) << p;
  part_servers set_servers, apart_servers;
  ASSERT_TRUE(set_servers.start(dir, "set"));
  ASSERT_TRUE(apart_servers.start(dir, "apart"));
  vix* remote = set_servers.composite(false, dir, "set");
  vix* mixed = set_servers.composite(true, dir, "set");
  vix* apart = apart_servers.composite(false, dir, "apart");
  search_request_test::context_holder one, r, m, a;
  int compared = 0, differ_apart = 0;
  for (int q = 0; q < 100; ++q) {
    const std::string squery = composite_rank_squery(rng, q);
    for (uint32_t sort : {0u, 2u}) {
      if (sort == 2 && q % 4 == 3) continue;
      const std::string text = plain_search(squery, sort);
      const std::string want_text = search_request_test::run_text(text, whole.index.get(), one);
      const auto want = ranked_lines(want_text);
      const std::string got_text = search_request_test::run_text(text, remote, r);
      EXPECT_TRUE(same_remote_ranking(ranked_lines(got_text), want)) << text;
      EXPECT_TRUE(
          same_remote_ranking(ranked_lines(search_request_test::run_text(text, mixed, m)), want))
          << text;
      // The top ten in the same order, but where two relevances tie to the
      // six decimals the remote parts write.
      const std::vector<std::string> top = top_ten(want_text), got_top = top_ten(got_text);
      ASSERT_EQ(got_top.size(), top.size()) << text;
      for (size_t i = 0; i < top.size(); ++i)
        if (top[i] != got_top[i]) {
          EXPECT_NEAR(want.at(top[i]), want.at(got_top[i]), 1e-6) << text;
        }
      if (sort == 0 && q % 4 != 3)
        differ_apart +=
            same_remote_ranking(ranked_lines(search_request_test::run_text(text, apart, a)), want)
                ? 0
                : 1;
      compared += want.empty() ? 0 : 1;
    }
  }
  EXPECT_GT(compared, 100);
  // Without the global update the servers rank by their own parts' counts.
  EXPECT_GT(differ_apart, 30);
  free_vix(apart, 0);
  free_vix(mixed, 0);
  free_vix(remote, 0);
}

}  // namespace
