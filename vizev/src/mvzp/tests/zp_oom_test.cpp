// Allocation failures at every step of the builders and readers: each run
// raises code 2, returns its failure value and leaks nothing.
#include <gtest/gtest.h>

#include <functional>

#include "mvstd/mem.h"
#include "mvzp/alpha_n.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"
#include "mvzp/hf_ascii.h"
#include "mvzp/reg_mapping.h"
#include "mvzp/tests/zp_test_util.h"
#include "testing/recording_handler.h"

namespace {

// Runs op with the n-th allocation failing, n = 1, 2, ... until it
// completes; op returns the object (or null) and free_it releases it.
void oom_loop(const char* what, const std::function<void*()>& op,
              const std::function<void(void*)>& free_it) {
  vizev_testing::recording_handler rec;
  // Moves the failure one allocation further on each run. An op with three allocations fails for n
  // = 1, 2 and 3 and completes at n = 4, which ends the loop. The op is run again each time, so it
  // must not change its inputs.
  for (uint64_t n = 1; n < 100000; ++n) {
    void* r;
    bool failed;
    int64_t live;
    {
      // The failing allocator exists only inside this block. The result is released and the live
      // blocks are counted before it goes away, so the count covers the op together with its
      // release.
      vizev_testing::failing_allocator fa(n);
      r = op();
      failed = fa.failed();
      if (r) free_it(r);
      live = fa.live_blocks();
    }
    // Holds for the completed run too, where it checks that free_it gives back all that the op
    // allocated.
    ASSERT_EQ(live, 0) << what << " leaks at allocation " << n;
    // No failure means that the op made fewer than n allocations, so each of its failure points
    // has been tried.
    if (!failed) {
      ASSERT_NE(r, nullptr) << what;
      return;
    }
    EXPECT_EQ(r, nullptr) << what << " at allocation " << n;
    EXPECT_TRUE(rec.saw(MV_MEMORY)) << what;
    // Without this, an error from an earlier run could hide a failure that raised none.
    rec.clear();
  }
}

TEST(MvzpOom, BuildersAndReadersFailCleanly) {
  const std::vector<int32_t> vals = zp_test::random_values(500, 3, -20, 60);
  std::vector<uint32_t> pos;
  for (uint32_t i = 0, p = 0; i < 300; ++i, p += 3 + i % 5) pos.push_back(p);
  uint32_t counts[256] = {0};
  // The cast maps negative values to the upper bytes, -20 to 236, so they stay valid indexes.
  for (int32_t x : vals) ++counts[static_cast<uint8_t>(x)];

  oom_loop(
      "build_hf_ascii", [&] { return static_cast<void*>(build_hf_ascii(counts)); },
      [](void* p) { free_hf_ascii(static_cast<HF_ASCII*>(p)); });
  oom_loop(
      "build_best_code_o",
      [&] { return static_cast<void*>(build_best_code_o(vals.data(), vals.size())); },
      [](void* p) { static_cast<code_o*>(p)->release(static_cast<code_o*>(p), 0); });
  oom_loop(
      "build_reg_mapping", [&] { return static_cast<void*>(build_reg_mapping(pos.data(), 300)); },
      [](void* p) { free_reg_mapping(static_cast<REG_MAPPING*>(p)); });

  // Readers of every code kind and of a map.
  code_o* kinds[] = {hf_ascii_code_o(build_hf_ascii(counts)),
                     alpha_n_code_o(build_alpha_n_top(vals.size(), vals.data(), 5)),
                     alpha0_code_o(build_alpha0(vals.data(), vals.size())),
                     build_code_o(vals.data(), vals.size(), 0)};
  // These objects were made outside the loop's allocator and do not enter its count; each is kept
  // until its reader has been tried.
  for (code_o* c : kinds) {
    zp_test::temp_stream s;
    c->write(c, s.f);
    const auto body = zp_test::stream_bytes(s.f);
    oom_loop(
        "read_code_o",
        [&] {
          // Each run opens a new stream, since a reader that failed halfway leaves its position
          // somewhere in the body.
          FILE* f = zp_test::stream_of(body);
          void* r = read_code_o(f);
          std::fclose(f);
          return r;
        },
        [](void* p) { static_cast<code_o*>(p)->release(static_cast<code_o*>(p), 0); });
    c->release(c, 0);
  }
  REG_MAPPING* m = build_reg_mapping(pos.data(), 300);
  zp_test::temp_stream s;
  write_reg_mapping(s.f, m);
  // Only the written bytes are needed from here on, so the map can go before the reader is tried.
  free_reg_mapping(m);
  const auto body = zp_test::stream_bytes(s.f);
  oom_loop(
      "read_reg_mapping",
      [&] {
        FILE* f = zp_test::stream_of(body);
        void* r = read_reg_mapping(f);
        std::fclose(f);
        return r;
      },
      [](void* p) { free_reg_mapping(static_cast<REG_MAPPING*>(p)); });
}

}  // namespace
