// Postings readers against a brute-force inverted list: the cursor at
// several block sizes, every direct reader, the stream and the mapped ".td",
// in-memory postings, the blocked layout and a damaged ".td".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvidx/mv_index.h"
#include "mvidx/mv_postings.h"
#include "mvidx/tests/mvidx_fixture.h"
#include "mvstd/varint.h"
#include "testing/stream_bytes.h"

namespace {

using namespace mvidx_testing;

// Every reader of the index must give back the inverted list (the first
// `keep` values of each posting).
void check_all_readers(const mv_index* x, const inverted& inv, bool in_memory) {
  const uint32_t width = x->td_values;
  // Blocks of 1 and 2 make the cursor load again while the inner loop walks a list. Open reports
  // just the first block (2 for a list of 5 at block 2), yet indexes 2 to 4 must still be served.
  // One cursor goes through all the terms, so each open has to drop the state of the term before.
  for (uint32_t block : {1u, 2u, 1000u}) {
    td_cursor_own c(new_td_cursor(block, width));
    for (const auto& [t, list] : inv) {
      const uint32_t first = open_td_cursor(c.get(), t, x);
      ASSERT_EQ(first, std::min<size_t>(block, list.size())) << "term " << t;
      for (uint32_t k = 0; k < list.size(); ++k) {
        ASSERT_EQ(doc_td_cursor(c.get(), k), list[k].doc) << t << " " << k << " block " << block;
        ASSERT_EQ(count_td_cursor(c.get(), k), list[k].count);
      }
    }
    // Seeks: the first posting at or after k whose document is at least doc.
    for (const auto& [t, list] : inv) {
      if (list.empty()) continue;
      open_td_cursor(c.get(), t, x);
      uint32_t k = 0;
      // The step grows with the last document, so that a seek can jump over several postings. A
      // last document of 6 gives step 1 and ends at document 7, past the list, where MV_NONE is
      // due; a last document of 70 gives step 11 and stops at 66.
      for (uint32_t doc = 0; doc <= list.back().doc + 1; doc += 1 + list.back().doc / 7) {
        uint32_t want = k;
        while (want < list.size() && list[want].doc < doc) ++want;
        const uint32_t got = seek_td_cursor(c.get(), k, doc);
        ASSERT_EQ(got, want == list.size() ? MV_NONE : want) << t << " doc " << doc;
        // MV_NONE is no posting index, so the walk can't continue from it. After a hit, the next
        // seek starts at the posting just found.
        if (got == MV_NONE) break;
        k = got;
      }
    }
  }
  // The readers and the terms share these vectors, so each comparison also shows that a reader
  // replaces what the vector held.
  std::vector<uint32_t> out, docs, counts;
  std::vector<uint8_t> buffer;
  std::vector<uint32_t> scratch;
  for (const auto& [t, list] : inv) {
    ASSERT_EQ(read_postings(&out, t, x), list.size());
    EXPECT_EQ(out, flat(list, width)) << "term " << t;
    ASSERT_EQ(read_term_postings(&docs, &counts, t, x), list.size());
    EXPECT_EQ(docs, flat(list, 1));
    for (size_t i = 0; i < list.size(); ++i) ASSERT_EQ(counts[i], list[i].count);
    ASSERT_EQ(read_doc_ids(&out, t, x), list.size());
    EXPECT_EQ(out, flat(list, 1));
    // A list of 5 gives limit 3 and an empty list gives 1, so the limit is never 0. In-memory
    // postings ignore it and come back whole.
    const uint32_t limit = static_cast<uint32_t>(list.size() / 2 + 1);
    const uint32_t got = read_postings_prefix(&out, t, x, limit);
    if (in_memory) {
      EXPECT_EQ(got, list.size());
    } else {
      EXPECT_EQ(got, std::min<size_t>(limit, list.size()));
      EXPECT_EQ(out, flat(std::vector<posting>(list.begin(), list.begin() + got), width));
    }
    // For in-memory postings this reader returns 0. From a file it gives at most three values per
    // posting, so at width 4 the fourth is absent from the expected output.
    const uint32_t into = read_postings_into(&out, t, x, &buffer, &scratch);
    if (in_memory) {
      EXPECT_EQ(into, 0u);
    } else {
      EXPECT_EQ(into, list.size());
      EXPECT_EQ(out, flat(list, std::min(width, 3u)));
    }
  }
  // Terms beyond the arrays have nothing.
  EXPECT_EQ(read_postings(&out, x->max_term + 1, x), 0u);
  td_cursor_own c(new_td_cursor(5, width));
  EXPECT_EQ(open_td_cursor(c.get(), x->max_term + 7, x), 0u);
}

TEST(Postings, VarintWidthsAtTheBoundaries) {
  // A byte carries 7 bits of the value, so the length changes at 2^7, 2^14, 2^21 and 2^28. The
  // pairs stand on both sides of these steps.
  const struct {
    uint32_t v;
    int bytes;
  } cases[] = {{0, 1},       {127, 1},     {128, 2},       {16383, 2},     {16384, 3},
               {2097151, 3}, {2097152, 4}, {268435455, 4}, {268435456, 5}, {4294967295u, 5}};
  for (const auto& c : cases) EXPECT_EQ(encode_varint_size(c.v), c.bytes) << c.v;
}

TEST(Postings, EveryReaderMatchesTheInvertedListInMemoryInAFileAndMapped) {
  for (uint32_t width : {2u, 3u, 4u}) {
    const inverted inv = random_inverted(40, 1500, width);
    mv_index_own x(new_mv_index());
    fill_index(x.get(), inv, width);
    check_all_readers(x.get(), inv, true);

    std::vector<uint32_t> tdpos;
    const std::string bytes = td_bytes(inv, width, &tdpos);
    tdpos.resize(x->max_term + 1u, 0);
    x->tdpos = tdpos;
    x->td_in_file = 1;
    // With the in-memory postings gone, a reader that ignored td_in_file would have no list to
    // return and would fail the comparison.
    x->td_memory.clear();
    x->td_file = stream_bytes::stream_of(bytes);
    ASSERT_NE(x->td_file, nullptr);
    check_all_readers(x.get(), inv, false);
    // The same bytes as a map (the cursor and read_term_postings use it).
    x->td_map = reinterpret_cast<const uint8_t*>(bytes.data());
    x->td_map_size = bytes.size();
    check_all_readers(x.get(), inv, false);
    // The map points into bytes, which is destroyed before x because it is declared later; the
    // pointer is dropped while the bytes still live.
    x->td_map = nullptr;
    x->td_map_size = 0;
  }
}

TEST(Postings, BlockedLayoutSkipsFourBytesPerTwentyPostings) {
  const inverted inv = random_inverted(25, 500, 11);
  mv_index_own x(new_mv_index());
  fill_index(x.get(), inv, 3);
  std::vector<uint32_t> tdpos;
  const std::string bytes = td_bytes(inv, 3, &tdpos, true);
  tdpos.resize(x->max_term + 1u, 0);
  x->tdpos = tdpos;
  x->td_in_file = 1;
  x->td_blocked = 1;
  x->td_blocked_file = stream_bytes::stream_of(bytes);
  std::vector<uint32_t> out;
  for (const auto& [t, list] : inv) {
    ASSERT_EQ(read_postings(&out, t, x.get()), list.size());
    EXPECT_EQ(out, flat(list, 3)) << "term " << t;
  }
}

TEST(Postings, TruncatedPostingsGiveTheWholePostingsOnly) {
  const inverted inv = random_inverted(30, 400, 5);
  mv_index_own x(new_mv_index());
  fill_index(x.get(), inv, 2);
  std::vector<uint32_t> tdpos;
  const std::string bytes = td_bytes(inv, 2, &tdpos);
  tdpos.resize(x->max_term + 1u, 0);
  x->tdpos = tdpos;
  x->td_in_file = 1;
  // Lists stored before the cut can be read whole, the cut may fall inside a posting, and a list
  // that starts past it gives nothing. The map and the stream get the same cut bytes, so the
  // readers must agree on n below.
  const std::string cut = bytes.substr(0, bytes.size() * 2 / 3);
  x->td_map = reinterpret_cast<const uint8_t*>(cut.data());
  x->td_map_size = cut.size();
  x->td_file = stream_bytes::stream_of(cut);
  std::vector<uint32_t> out, docs, counts;
  for (const auto& [t, list] : inv) {
    const uint32_t n = read_postings(&out, t, x.get());
    ASSERT_LE(n, list.size());
    EXPECT_EQ(out, flat(std::vector<posting>(list.begin(), list.begin() + n), 2));
    EXPECT_EQ(read_term_postings(&docs, &counts, t, x.get()), n);
    td_cursor_own c(new_td_cursor(7, 2));
    open_td_cursor(c.get(), t, x.get());
    // The walk goes on past n: the cursor must cope with reads beyond the cut, but what it returns
    // there isn't compared.
    for (uint32_t k = 0; k < list.size(); ++k) {
      const uint32_t d = doc_td_cursor(c.get(), k);
      if (k < n) {
        ASSERT_EQ(d, list[k].doc);
      }
    }
  }
  // A tdpos beyond the file reads nothing.
  x->tdpos.assign(x->tdpos.size(), static_cast<uint32_t>(bytes.size() + 100));
  for (const auto& [t, list] : inv) EXPECT_EQ(read_postings(&out, t, x.get()), 0u);
}

}  // namespace
