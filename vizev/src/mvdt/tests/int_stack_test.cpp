// The three stacks of one shape (int_stack, ptr_stack, record_stack) and
// elt_stack: the edge cases of their contracts, and growth against a
// std::vector reference.
#include "mvdt/int_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mvdt/elt_stack.h"
#include "mvdt/ptr_stack.h"
#include "mvdt/record_stack.h"
#include "mvstd/base.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/plmr.h"
#include "testing/recording_handler.h"

namespace {

// Runs each stack through its edge cases, then drives int_stack and ptr_stack through one shared
// random model. Overloaded stack_* wrappers give both types the same names, so a single template
// can push, pop, peek and replace the top while a vector does the same. The model also predicts
// the array's capacity from a growth rule that the caller passes in. Stacks are made on the heap
// or in a pool, and a pool must outlive its stack's last use.
const int32_t kNone = static_cast<int32_t>(MV_NONE);

TEST(IntStack, EmptyAndPeekEdges) {
  int_stack* s = new_int_stack(2);
  EXPECT_EQ(pop_int_stack(s), kNone);
  EXPECT_EQ(depth_int_stack(s), 0u);
  // Setting the top of an empty stack has no effect: it must not create an element.
  set_top_int_stack(s, 5);
  EXPECT_TRUE(empty_int_stack(s));
  EXPECT_EQ(top_int_stack(s), kNone);
  EXPECT_EQ(push_int_stack(s, 1), 1u);
  EXPECT_EQ(push_int_stack(s, 2), 2u);
  EXPECT_EQ(push_int_stack(s, 3), 3u);  // grows to at least depth + 100
  // The third push finds depth 2 and a full array of 2, so the new capacity is at least 2 + 100 =
  // 102.
  EXPECT_GE(s->values->capacity, 102u);
  EXPECT_EQ(peek_int_stack(s, 0), top_int_stack(s));
  EXPECT_EQ(peek_int_stack(s, 2), 1);
  // Index 0 is the top, so with three elements 2 is the deepest valid index and 3 gives the empty
  // value.
  EXPECT_EQ(peek_int_stack(s, 3), kNone);
  set_top_int_stack(s, 30);
  EXPECT_EQ(pop_int_stack(s), 30);
  clear_int_stack(s);
  EXPECT_EQ(depth_int_stack(s), 0u);
  free_int_stack(s);
}

// The two stacks under one set of names for the model below.
int32_t stack_pop(int_stack* s) { return pop_int_stack(s); }
int32_t stack_peek(int_stack* s, uint32_t i) { return peek_int_stack(s, i); }
int32_t stack_top(int_stack* s) { return top_int_stack(s); }
void stack_set_top(int_stack* s, int32_t v) { set_top_int_stack(s, v); }
uint32_t stack_push(int_stack* s, int32_t v) { return push_int_stack(s, v); }
void* stack_pop(ptr_stack* s) { return pop_ptr_stack(s); }
void* stack_peek(ptr_stack* s, uint32_t i) { return peek_ptr_stack(s, i); }
void* stack_top(ptr_stack* s) { return top_ptr_stack(s); }
void stack_set_top(ptr_stack* s, void* v) { set_top_ptr_stack(s, v); }
uint32_t stack_push(ptr_stack* s, void* v) { return push_ptr_stack(s, v); }

// Random pushes, pops, peeks and top replacements against a std::vector,
// with the array's capacity following the documented growth to depth + 100
// (`grown` gives the capacity a full array of capacity c grows to).
template <class S, class T, class Draw, class Grown>
void agree_with_vector(S* s, T empty, Draw draw, Grown grown) {
  std::vector<T> ref;
  // A fixed seed makes each run repeat the same sequence, so a failure can be reproduced.
  std::mt19937 rng(1);
  uint32_t capacity = s->values->capacity;
  for (int i = 0; i < 20000; ++i) {
    uint32_t op = rng() % 6;
    // On an empty stack the pop and set-top draws fall through to the push branch, so ref.back()
    // is not called on an empty vector.
    if (op < 2 && !ref.empty()) {
      // A failed ASSERT returns from this helper only, so the caller still goes on to free its
      // stack and pool.
      ASSERT_EQ(stack_pop(s), ref.back());
      ref.pop_back();
    } else if (op == 2) {
      // k reaches ref.size() + 1, so some peeks go below the bottom and must give the empty value.
      uint32_t k = rng() % (ref.size() + 2);
      ASSERT_EQ(stack_peek(s, k), k < ref.size() ? ref[ref.size() - 1 - k] : empty);
      ASSERT_EQ(stack_top(s), ref.empty() ? empty : ref.back());
    } else if (op == 3 && !ref.empty()) {
      T v = draw(rng);
      stack_set_top(s, v);
      ref.back() = v;
    } else {
      T v = draw(rng);
      // The prediction is made before the push, while ref.size() is still the old depth that the
      // growth rule uses.
      if (ref.size() + 1 > capacity) capacity = grown(capacity, static_cast<uint32_t>(ref.size()));
      ref.push_back(v);
      ASSERT_EQ(stack_push(s, v), ref.size());
    }
    ASSERT_EQ(s->depth, ref.size());
    // Checked after every operation, so a pop that shrank the array would fail too.
    ASSERT_EQ(s->values->capacity, capacity);
  }
}

TEST(IntStack, AgreesWithVectorInAPool) {
  plmr* pool = new_plmr(256);
  int_stack* s = new_int_stack_in_plmr(1, pool);
  agree_with_vector(
      s, kNone, [](std::mt19937& g) { return static_cast<int32_t>(g()); },
      [](uint32_t c, uint32_t depth) {  // the d_int rule: max(n, round(1.3 c))
        // A full array of 101 grows to max(201, 131) = 201; a full one of 1000 grows to max(1100,
        // 1300) = 1300.
        return std::max<uint32_t>(depth + 100, static_cast<uint32_t>(std::llround(1.3 * c)));
      });
  free_int_stack(s);  // a pool stack: nothing happens
  free_plmr(pool);
}

TEST(PtrStack, AgreesWithVectorOnTheHeapAndInAPool) {
  // Only the addresses matter. Static storage lets the lambda use the array without a capture.
  static int targets[3];
  auto draw = [](std::mt19937& g) -> void* { return &targets[g() % 3]; };
  // Pointer arrays have no 1.3 factor, so the old capacity is ignored.
  auto exact = [](uint32_t, uint32_t depth) { return depth + 100; };
  ptr_stack* s = new_ptr_stack(3);
  agree_with_vector(s, static_cast<void*>(nullptr), draw, exact);
  free_ptr_stack(s);
  plmr* pool = new_plmr(256);
  // Starting from capacity 0, the first push already has to grow, to 0 + 100.
  ptr_stack* p = new_ptr_stack_in_plmr(0, pool);
  agree_with_vector(p, static_cast<void*>(nullptr), draw, exact);
  free_ptr_stack(p);
  free_plmr(pool);
}

TEST(PtrStack, ShapeAndGrowth) {
  ptr_stack* s = new_ptr_stack(1);
  int a, b;
  EXPECT_EQ(pop_ptr_stack(s), nullptr);
  EXPECT_EQ(top_ptr_stack(s), nullptr);
  push_ptr_stack(s, &a);
  EXPECT_EQ(push_ptr_stack(s, &b), 2u);
  EXPECT_EQ(s->values->capacity, 101u);  // exactly depth + 100
  EXPECT_EQ(peek_ptr_stack(s, 1), &a);
  EXPECT_EQ(peek_ptr_stack(s, 2), nullptr);
  set_top_ptr_stack(s, &a);
  EXPECT_EQ(pop_ptr_stack(s), &a);
  EXPECT_EQ(depth_ptr_stack(s), 1u);
  clear_ptr_stack(s);
  EXPECT_TRUE(empty_ptr_stack(s));
  free_ptr_stack(s);
}

TEST(RecordStack, PeekOrderAndExactGrowth) {
  record_stack* s = new_record_stack(8, 8);
  const uint64_t a = 0x1111, b = 0x2222;
  uint64_t out = 0;
  push_record_stack(s, &a);
  push_record_stack(s, &b);
  EXPECT_EQ(s->buffer->capacity, 16u);  // resized to exactly used + record size
  // Success returns the caller's own buffer with the record copied into it; null means there is no
  // such record.
  EXPECT_EQ(peek_record_stack(&out, s, 0), &out);
  EXPECT_EQ(out, b);
  peek_record_stack(&out, s, 1);
  EXPECT_EQ(out, a);
  EXPECT_EQ(peek_record_stack(&out, s, 2), nullptr);
  const uint64_t c = 0x3333;
  set_top_record_stack(s, &c);
  EXPECT_EQ(top_record_stack(&out, s), &out);
  EXPECT_EQ(out, c);
  EXPECT_EQ(pop_record_stack(&out, s), &out);
  EXPECT_EQ(out, c);
  EXPECT_EQ(depth_record_stack(s), 1u);
  clear_record_stack(s);
  EXPECT_TRUE(is_empty_record_stack(s));
  EXPECT_EQ(pop_record_stack(&out, s), nullptr);
  free_record_stack(s);
}

TEST(EltStack, PushPopAndSizeMismatchRaises) {
  elt_stack* s = new_elt_stack(12);
  char e[12], out[12];
  for (int i = 0; i < 25; ++i) {
    std::memset(e, i, sizeof e);
    EXPECT_EQ(push_elt_stack(s, e, 12), static_cast<uint32_t>(i + 1));
  }
  // The result is the number of elements left, and the 25th element was filled with 24.
  EXPECT_EQ(pop_elt_stack(out, 12, s), 24u);
  EXPECT_EQ(out[0], 24);
  vizev_testing::recording_handler rec;
  // A push of the wrong size adds nothing and returns the unchanged count.
  EXPECT_EQ(push_elt_stack(s, e, 8), 24u);
  EXPECT_TRUE(rec.saw(MV_ERROR, "elt size mismatch"));
  // Without this the next check could be satisfied by the message from the push.
  rec.clear();
  EXPECT_EQ(pop_elt_stack(out, 4, s), MV_NONE);
  EXPECT_TRUE(rec.saw(MV_ERROR, "elt size mismatch"));
  // The refused pop removed nothing, so the element filled with 23 is still on top.
  EXPECT_EQ(pop_elt_stack(out, 12, s), 23u);
  EXPECT_EQ(out[5], 23);
  // Popping the last element returns 0, a valid count, so the end has to be recognised by MV_NONE.
  while (pop_elt_stack(out, 12, s) != MV_NONE) {
  }
  EXPECT_EQ(s->count, 0u);
  free_elt_stack(s);
}

}  // namespace
