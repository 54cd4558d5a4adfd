// Named pools through the services record: the slot a module calls, the
// pool's allocation, free and destroy slots, and refused requests.
#include "named_pools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host_pool.h"
#include "qel_abi.h"
#include "test_support.h"

namespace qel {
void fill_services_record(services_record& r);  // session.cpp
}

namespace named_pools_test {

using create_fn = void* (*)(qel::services_record*, const void*);

struct NamedPools : ::testing::Test {
  qeltest::quiet_session s;
  qel::services_record services{};
  create_fn create = nullptr;
  void SetUp() override {
    qel::fill_services_record(services);
    create = reinterpret_cast<create_fn>(services.slots[qel::kServiceNamedPool]);
    ASSERT_NE(create, nullptr);
  }
};

TEST_F(NamedPools, AllocateFreeAndDestroyThroughTheSlots) {
  const uint64_t before = qel::named_pool_count();
  const qel::named_pool_request request{0x80000000u, 0, "fixedPool"};
  auto* p = static_cast<qel::pool*>(create(&services, &request));
  ASSERT_NE(p, nullptr) << s.all_lines();
  EXPECT_EQ(qel::named_pool_count(), before + 1);
  auto* hp = static_cast<qel::host_pool*>(p);
  EXPECT_EQ(hp->name(), "fixedPool");

  // Slot 3 with 0x80000000 gives zeroed memory; every block is the pool's.
  auto* zeroed = static_cast<unsigned char*>(p->ops->alloc3(p, 4096, 0, 0x80000000u));
  ASSERT_NE(zeroed, nullptr);
  bool all_zero = true;
  for (int i = 0; i < 4096; ++i) all_zero &= zeroed[i] == 0;
  EXPECT_TRUE(all_zero);
  std::memset(zeroed, 0xAB, 4096);
  void* plain = p->ops->alloc3(p, 100, 0, 0);
  void* third = p->ops->alloc3(p, 8, 0, 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(hp->live_blocks(), 3u);
  // Slot 4 frees one block.
  p->ops->free4(p, plain);
  EXPECT_EQ(hp->live_blocks(), 2u);
  // Slot 2 frees the rest at once.
  p->ops->destroy(p);
  EXPECT_EQ(hp->live_blocks(), 0u);
  EXPECT_EQ(hp->bad_frees(), 0u);
  EXPECT_FALSE(s.has_line("ERROR")) << s.all_lines();
}

TEST_F(NamedPools, EachRequestMakesItsOwnPool) {
  const qel::named_pool_request request{0, 0, "Search Pool"};
  auto* a = static_cast<qel::pool*>(create(&services, &request));
  auto* b = static_cast<qel::pool*>(create(&services, &request));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  void* block = a->ops->alloc3(a, 16, 0, 0);
  ASSERT_NE(block, nullptr);
  // A block of one pool is not freed through the other.
  b->ops->free4(b, block);
  EXPECT_EQ(static_cast<qel::host_pool*>(a)->live_blocks(), 1u);
  EXPECT_EQ(static_cast<qel::host_pool*>(b)->bad_frees(), 1u);
  a->ops->free4(a, block);
  EXPECT_EQ(static_cast<qel::host_pool*>(a)->live_blocks(), 0u);
}

TEST_F(NamedPools, RequestWithoutANameIsRefused) {
  const uint64_t before = qel::named_pool_count();
  const qel::named_pool_request nameless{0, 0, nullptr};
  EXPECT_EQ(create(&services, &nameless), nullptr);
  EXPECT_EQ(create(&services, nullptr), nullptr);
  EXPECT_EQ(qel::named_pool_count(), before);
  EXPECT_TRUE(s.has_line("A named pool needs a name.")) << s.all_lines();
}

}  // namespace named_pools_test
