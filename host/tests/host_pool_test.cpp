// The pool's registry of live blocks against a std::map of the same blocks:
// random allocations and frees (including frees of blocks that are not
// live), step accounting, and the release of everything at the end.
#include "host_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

TEST(HostPool, RegistryMatchesReference) {
  qel::host_pool p("test");
  std::map<void*, std::pair<uint64_t, uint32_t>> ref;  // block -> size, flags
  std::vector<void*> order;
  std::mt19937_64 rng(31);
  uint64_t bad = 0;
  int stranger = 0;
  p.begin_step();
  for (int round = 0; round < 20000; ++round) {
    unsigned op = rng() % 10;
    if (op < 6 || order.empty()) {
      uint64_t size = rng() % 300;
      uint32_t flags = rng() % 4 == 0 ? 0x3006 : 0;
      void* b = p.allocate(size, (rng() & 1) != 0, flags);
      ASSERT_NE(b, nullptr);
      ASSERT_EQ(ref.count(b), 0u);
      ref[b] = {size, flags};
      order.push_back(b);
    } else if (op < 9) {
      size_t i = rng() % order.size();
      void* b = order[i];
      order[i] = order.back();
      order.pop_back();
      EXPECT_TRUE(p.release(b));
      ref.erase(b);
    } else {
      EXPECT_FALSE(p.release(&stranger));  // never a block of the pool
      ++bad;
    }
    ASSERT_EQ(p.live_blocks(), ref.size());
  }
  EXPECT_EQ(p.bad_frees(), bad);
  // Every live block is still known: freeing each succeeds exactly once.
  for (size_t i = 0; i < order.size() / 2; ++i) {
    EXPECT_TRUE(p.release(order[i]));
    EXPECT_FALSE(p.release(order[i]));
    ref.erase(order[i]);
  }
  uint64_t leaked_ref = 0, leaks_ref = 0;
  for (auto& [b, sf] : ref)
    if (sf.second != 0x3006) {
      ++leaks_ref;
      leaked_ref += sf.first;
    }
  uint64_t bytes = 0;
  EXPECT_EQ(p.end_step(&bytes), leaks_ref);
  EXPECT_EQ(bytes, leaked_ref);
  EXPECT_EQ(p.live_blocks(), leaks_ref);  // the step-owned blocks are gone
  p.release_all();
  EXPECT_EQ(p.live_blocks(), 0u);
  void* b = p.allocate(10, false, 0);  // usable again after release_all
  EXPECT_TRUE(p.release(b));
}

}  // namespace
