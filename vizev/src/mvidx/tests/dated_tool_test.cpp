// Dated search through the term-index tools: term_catalog dates each XML
// document by its "pdate" info field, and term_query --dates lists the
// documents of the date range that hold a query term, checked against a
// brute-force filter of the documents' words and dates, for indexes
// numbered oldest first and newest first, with and without date tiers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mvidx/tests/mvidx_fixture.h"
#include "mvix/tests/program_run.h"
#include "testing/stream_bytes.h"

namespace {

struct dated_document {
  std::vector<std::string> words;
  uint32_t date;  // 0: no pdate element
};

const std::vector<std::string> kDatedVocabulary = {"amber", "birch", "cedar", "delta",
                                                   "ember", "fjord", "grove", "heron"};

// 60 documents of 2 to 5 words over 2019 to 2022, in ascending date order;
// every tenth from the sixth has no date (the first and the last are
// dated: they tell the index's date order).
std::vector<dated_document> dated_documents() {
  std::mt19937 rng(9371);
  std::vector<uint32_t> dates;
  for (int i = 0; i < 60; ++i) {
    const uint32_t year = 2019 + rng() % 4, month = 1 + rng() % 12, day = 1 + rng() % 28;
    dates.push_back(year * 10000 + month * 100 + day);
  }
  std::sort(dates.begin(), dates.end());
  std::vector<dated_document> out;
  for (int i = 0; i < 60; ++i) {
    dated_document d;
    const int n = 2 + static_cast<int>(rng() % 4);
    for (int k = 0; k < n; ++k)
      d.words.push_back(kDatedVocabulary[rng() % kDatedVocabulary.size()]);
    d.date = i % 10 == 5 ? 0 : dates[static_cast<size_t>(i)];
    out.push_back(d);
  }
  return out;
}

// The documents, in index order, that hold a word of the query and whose
// date lies in [from, to].
std::set<uint32_t> dated_reference(const std::vector<dated_document>& docs,
                                   const std::vector<std::string>& query, uint32_t from,
                                   uint32_t to) {
  std::set<uint32_t> out;
  for (uint32_t d = 0; d < docs.size(); ++d) {
    if (docs[d].date < from || docs[d].date > to) continue;
    for (const std::string& w : query)
      if (std::find(docs[d].words.begin(), docs[d].words.end(), w) != docs[d].words.end())
        out.insert(d);
  }
  return out;
}

// The document numbers of each listing ("Doc: N<TAB>score" lines, a listing
// ended by "--").
std::vector<std::set<uint32_t>> dated_listings(const std::string& out) {
  std::vector<std::set<uint32_t>> listings(1);
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (line == "--") listings.emplace_back();
    if (line.rfind("Doc: ", 0) == 0)
      listings.back().insert(static_cast<uint32_t>(std::stoul(line.substr(5))));
    at = end + 1;
  }
  listings.pop_back();
  return listings;
}

TEST(TermQueryDates, DatedListingsAreTheDocumentsOfTheRange) {
#if !defined(TERM_QUERY_PATH) || !defined(TERM_CATALOG_PATH)
  GTEST_SKIP() << "the term-index tools are not built";
#else
  mvidx_testing::temp_folder dir;
  const std::vector<dated_document> ascending = dated_documents();
  const std::vector<dated_document> descending(ascending.rbegin(), ascending.rend());
  stream_bytes::write_file(dir / "collection.cfg", "std:body:body\ninfo:pdate\n");
  const std::vector<std::vector<std::string>> queries = {
      {"amber"}, {"birch", "heron"}, {"cedar", "delta", "ember"}, {"fjord"}, {"grove", "amber"}};
  std::string query_text;
  for (const auto& q : queries) {
    for (size_t k = 0; k < q.size(); ++k) query_text += (k ? " " : "") + q[k];
    query_text += "\n";
  }
  stream_bytes::write_file(dir / "queries.txt", query_text);
  const struct {
    uint32_t from, to;
  } kRanges[] = {{20190101, 20221231}, {20200301, 20200930}, {20210615, 20220115},
                 {20221201, 20221231}, {20180101, 20181231}, {20200505, 20200505},
                 {20190101, 20191231}};
  for (const auto* order : {&ascending, &descending}) {
    const std::string name = order == &ascending ? "old" : "new";
    std::string list;
    for (size_t d = 0; d < order->size(); ++d) {
      const dated_document& doc = (*order)[d];
      std::string body;
      for (const std::string& w : doc.words) body += w + " ";
      const std::string date =
          doc.date != 0 ? "<pdate>" + std::to_string(doc.date) + "</pdate>" : "";
      const std::string file = dir / (name + std::to_string(d) + ".xml");
      stream_bytes::write_file(file, "<doc><body>" + body + "</body>" + date + "</doc>\n");
      list += file + "\n";
    }
    stream_bytes::write_file(dir / (name + ".list"), list);
    const mvix_test::program_run built =
        mvix_test::run_program({TERM_CATALOG_PATH, "--config", dir / "collection.cfg", dir / name,
                                dir / (name + ".list")});
    ASSERT_EQ(built.status, 0) << built.err;
    for (const auto& range : kRanges)
      for (const bool tiers : {false, true}) {
        std::vector<std::string> argv = {TERM_QUERY_PATH, "--dates"};
        char from[16], to[16];
        std::snprintf(from, sizeof from, "%08u", range.from);
        std::snprintf(to, sizeof to, "%08u", range.to);
        argv.insert(argv.end(), {from, to});
        if (tiers) argv.emplace_back("--tiers");
        argv.insert(argv.end(), {dir / name, dir / "queries.txt"});
        const mvix_test::program_run run = mvix_test::run_program(argv);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::set<uint32_t>> got = dated_listings(run.out);
        ASSERT_EQ(got.size(), queries.size()) << run.out;
        for (size_t i = 0; i < queries.size(); ++i)
          EXPECT_EQ(got[i], dated_reference(*order, queries[i], range.from, range.to))
              << name << " " << from << "-" << to << (tiers ? " tiers" : "") << " query " << i;
      }
  }
  // A range that ends before it starts, or a date that is no yyyymmdd, is
  // a usage error.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--dates", "20200102", "20200101"}, {"--dates", "2020", "20200101"}, {"--tiers"}}) {
    std::vector<std::string> argv = {TERM_QUERY_PATH};
    argv.insert(argv.end(), bad.begin(), bad.end());
    argv.insert(argv.end(), {dir / "old", dir / "queries.txt"});
    EXPECT_EQ(mvix_test::run_program(argv).status, 2) << bad[0];
  }
#endif
}

}  // namespace
