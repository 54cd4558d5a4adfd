// Arrays in both forms: a view reads the bytes it was given and
// never writes them; every change but a shrinking resize gives it a copy of
// its own. Each step is applied to an owned array, a view and a std::vector
// (the reference), which must agree.
#include "mvstd/mv_array.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

struct change {
  const char* name;
  std::function<void(mv_array<uint32_t>&)> on_array;
  std::function<void(std::vector<uint32_t>&)> on_vector;
  bool view_stays;  // the view is still a view afterwards
};

TEST(MvArray, ViewsAndOwnedArraysChangeAlike) {
  const std::vector<change> changes = {
      {"mut", [](auto& a) { a.mut(2) = 9; }, [](auto& v) { v[2] = 9; }, false},
      {"push_back", [](auto& a) { a.push_back(7); }, [](auto& v) { v.push_back(7); }, false},
      {"shrink", [](auto& a) { a.resize(2); }, [](auto& v) { v.resize(2); }, true},
      {"same size", [](auto& a) { a.resize(5, 1); }, [](auto& v) { v.resize(5, 1); }, true},
      {"grow", [](auto& a) { a.resize(8, 3); }, [](auto& v) { v.resize(8, 3); }, false},
      {"append",
       [](auto& a) {
         a.append(std::vector<uint32_t>{4, 4});
       },
       [](auto& v) {
         v.insert(v.end(), {4, 4});
       },
       false},
      {"assign", [](auto& a) { a.assign(3, 6); }, [](auto& v) { v.assign(3, 6); }, false},
      {"clear", [](auto& a) { a.clear(); }, [](auto& v) { v.clear(); }, false},
      {"vector", [](auto& a) { a = std::vector<uint32_t>{1}; }, [](auto& v) { v = {1}; }, false},
  };
  for (const change& c : changes) {
    const std::vector<uint32_t> bytes = {10, 11, 12, 13, 14};
    const std::vector<uint32_t> kept(bytes);
    std::vector<uint32_t> ref(bytes);
    mv_array<uint32_t> owned(bytes);
    mv_array<uint32_t> view = mv_array<uint32_t>::view_of(bytes.data(), bytes.size());
    ASSERT_TRUE(view.is_view());
    ASSERT_EQ(view.data(), bytes.data());
    c.on_vector(ref);
    c.on_array(owned);
    c.on_array(view);
    EXPECT_EQ(owned, ref) << c.name;
    EXPECT_EQ(view, ref) << c.name;
    EXPECT_FALSE(owned.is_view()) << c.name;
    EXPECT_EQ(view.is_view(), c.view_stays) << c.name;
    if (c.view_stays) {
      EXPECT_EQ(view.data(), bytes.data()) << c.name;
    }
    EXPECT_EQ(bytes, kept) << c.name;  // the viewed bytes are never written
  }
}

TEST(MvArray, CopiesOwnAndMovesKeepTheView) {
  const std::string text("ab\0cd", 5);
  mv_array<char> view = mv_array<char>::view_of(text.data(), text.size());
  mv_array<char> copy(view);
  EXPECT_FALSE(copy.is_view());
  EXPECT_NE(copy.data(), text.data());
  EXPECT_EQ(copy, view);
  EXPECT_EQ(copy.view(), std::string_view(text));
  mv_array<char> moved(std::move(view));
  EXPECT_TRUE(moved.is_view());
  EXPECT_EQ(moved.data(), text.data());
  copy = moved;
  EXPECT_FALSE(copy.is_view());
  EXPECT_EQ(copy, moved);
  mv_array<char> from_string(std::string("xy"));
  EXPECT_EQ(from_string.view(), "xy");
  EXPECT_TRUE(mv_array<char>::view_of(nullptr, 0).empty());
}

}  // namespace
