// A warm search context reads and runs boolean requests without allocating:
// the program replaces malloc, calloc and realloc by counting calls of the C
// library's own (operator new allocates through malloc), so it runs on its
// own and without the sanitizers, which replace them too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "mvix/tests/search_fixture.h"
#include "mvix/tests/search_request_harness.h"
#include "testing/counting_allocator.h"

namespace {

using search_request_test::bsearch_line;
using search_request_test::harness;

// Every operator and term kind but wildcards and regular expressions, whose
// expansion compiles a pattern per query; each under a few sort methods.
const char* const kQueries[] = {
    "^w1^",
    "(AND, ^w1^, ^w2^)",
    "(OR, ^w3^, ^w4^, ^w5^)",
    "(AND, ^w0^, (NOT, ^w6^))",
    "\"w1 w2\"",
    "(DIST_3, ^w2^, ^w7^)",
    "(ORD, ^w1^, ^w3^)",
    "(ORDDIST_2, ^w4^, ^w5^)",
    "(SENT, ^w0^, ^w1^)",
    "(MIN_2, ^w1^, ^w2^, ^w3^)",
    "(MINOC_2, ^w1^, ^w2^)",
    "(NOTIN, ^w2^, \"w2 w3\")",
    "_title:^w1^",
    "(AND, _tag=^red^, ^w2^)",
    "^nosuchword^",
};

TEST(SearchAllocations, WarmContextRunsBooleanRequestsWithoutAllocating) {
  mvix_test::scratch dir;
  search_test::collection c;
  std::mt19937 rng(2026);
  c.docs = search_test::random_docs(rng, 40, 10);
  search_test::build(c, dir, "ix");
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> lines;
  for (const char* q : kQueries)
    for (uint32_t sort : {0u, 2u, 5u, 25u}) lines.push_back(bsearch_line(q, sort));
  harness h;
  std::vector<uint32_t> totals;
  for (int pass = 0; pass < 2; ++pass)
    for (const std::string& line : lines) {
      ASSERT_EQ(h.bsearch(line, c.index.get()), 1) << line;
      if (pass == 0) totals.push_back(h.c->result->total);
    }
  uint32_t matched = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const uint64_t before = counting_allocator::count();
    const int ran = h.bsearch(lines[i], c.index.get());
    const uint32_t total = h.c->result->total;
    const uint64_t made = counting_allocator::count() - before;
    EXPECT_EQ(ran, 1) << lines[i];
    EXPECT_EQ(made, 0u) << lines[i];
    EXPECT_EQ(total, totals[i]) << lines[i];
    matched += total > 0;
  }
  // The table is not vacuous: most requests find documents.
  EXPECT_GT(matched, lines.size() / 2);
}

}  // namespace
