#include "mvfs/tr_lt113_apply.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mvfs/fso_props.h"
#include "mvfs/tests/fso_test_files.h"
#include "mvfs/tr_l143.h"
#include "mvfs/tr_lt113.h"
#include "mvstd/ref_count.h"

namespace {

using lt_own = std::unique_ptr<TR_LT113, release_fn<free_tr_lt113>>;

// 0 -a:x-> 1, 0 -a:y-> 1, 1 -b:b-> 1 (1 final); '_' is the epsilon symbol,
// 1 -_:z-> 2 (2 final), 2 -_:_-> 2 (a cycle that reads nothing).
lt_own example() {
  TR_L143* t = new_tr_l143(4);
  for (int i = 0; i < 3; ++i) add_state_trl143(t);
  t->props->epsilon[0] = '_';
  add_trans_tr_l143(t, 0, 'a', 'x', 1);
  add_trans_tr_l143(t, 0, 'a', 'y', 1);
  add_trans_tr_l143(t, 1, 'b', 'b', 1);
  add_trans_tr_l143(t, 1, '_', 'z', 2);
  add_trans_tr_l143(t, 2, '_', '_', 2);
  t->nb_transitions = 5;
  t->state[1]->final_value = 5;
  t->state[2]->final_value = 5;
  TR_LT113* lt = tr_l143_2_tr_lt113(t);
  destroy_tr_l143(t);
  return lt_own(lt);
}

std::multiset<std::string> run(const TR_LT113* t, const char* text, int direction,
                               uint32_t paths = 100, uint32_t length = 100) {
  tr_lt113_apply* c = new_tr_lt113_apply(paths, length);
  std::vector<const char*> out(paths);
  uint32_t n = apply_tr_lt113(out.data(), text, t, c, direction);
  std::multiset<std::string> r(out.begin(), out.begin() + n);
  free_tr_lt113_apply(&c);
  EXPECT_EQ(c, nullptr);
  return r;
}

TEST(TrLt113Apply, ParallelPathsEpsilonsAndLimits) {
  lt_own t = example();
  ASSERT_NE(t, nullptr);
  using S = std::multiset<std::string>;
  // At the end of the input a path ends there: 1 -_:z-> 2 is not taken.
  EXPECT_EQ(run(t.get(), "ab", 1), (S{"xb", "yb"}));
  EXPECT_EQ(run(t.get(), "a_b\n", 1), (S{"xb", "yb"}));  // input epsilons skipped
  EXPECT_EQ(run(t.get(), "c", 1), S{});
  EXPECT_EQ(run(t.get(), "xb", 2), (S{"ab"}));
  // One path slot: the first match (_:z, ordered before b:b) takes it, and
  // the path then dies in the cycle of state 2.
  EXPECT_EQ(run(t.get(), "ab", 1, 1), S{});
  // A long input is dropped at the buffer's limit rather than overrun.
  std::string longer = "a" + std::string(200, 'b');
  EXPECT_EQ(run(t.get(), longer.c_str(), 1, 100, 50), S{});
  EXPECT_EQ(run(t.get(), std::string("a" + std::string(40, 'b')).c_str(), 1, 100, 50).size(), 2u);
}

TEST(TrLt113Apply, FileForm) {
  lt_own t = example();
  FILE* in = fso_test::file_of("a\nq\n");
  std::string out = fso_test::memfile(
      [&](FILE* f) { EXPECT_EQ(apply_tr_lt113_to_file(f, in, t.get(), 1, 1), 1); });
  fclose(in);
  EXPECT_EQ(out, "a,x\na,y\nOUT\n");
}

}  // namespace
