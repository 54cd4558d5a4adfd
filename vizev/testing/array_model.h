// Differential check of a growable array against a std::vector model that
// follows the documented growth rules: random operation sequences, and after
// each one the capacity, every element and the result must agree.
//
// Each array type fills an array_api (its C functions, null for what it
// lacks, and its growth rules); run_array_model drives it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vizev_testing {

template <class A, class T, class Size = uint32_t>
struct array_api {
  // How the array grows when it must hold at least n elements.
  bool scaled;           // max(n, round(1.3 x capacity)), else exactly n
  bool reserve_doubles;  // reserve n: max(n, 2 x capacity), else n + 1000
  bool frozen_refuses_stores;
  A* (*make)(Size);
  void (*release)(A*);
  T* (*set)(A*, Size, T);
  T (*get)(const A*, Size);
  int (*resize)(A*, Size);
  int (*reserve)(A*, Size) = nullptr;
  int (*grow_by)(A*, Size) = nullptr;
  int (*set_range)(A*, Size, Size, const T*) = nullptr;
  uint32_t (*replace)(A*, T, T, uint32_t) = nullptr;
  uint32_t (*remove)(A*, T, uint32_t) = nullptr;
  int (*shift)(A*, Size, int32_t) = nullptr;
  void (*zero)(A*) = nullptr;
  T* (*detach)(A*) = nullptr;
  void (*allow)(A*) = nullptr;
  A* (*clone)(const A*) = nullptr;
};

template <class T>
struct array_model {
  std::vector<T> v;  // one entry per element below the capacity
  bool valid = true;
  bool scaled = false;

  bool resize(uint64_t n) {
    if (v.size() >= n) return true;
    if (!valid) return false;
    uint64_t target = n;
    if (scaled) target = std::max<uint64_t>(n, std::llround(1.3 * static_cast<double>(v.size())));
    v.resize(target, T{});
    return true;
  }
};

// `value(rng)` draws an element; values repeat often so that replace and
// remove find matches.
template <class A, class T, class Size, class Draw>
void run_array_model(const array_api<A, T, Size>& api, Draw value, unsigned seed, int steps) {
  std::mt19937 rng(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  array_model<T> m;
  m.scaled = api.scaled;
  Size start = below(6);
  A* a = api.make(start);
  m.v.assign(start, T{});
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << step);
    uint32_t op = below(14);
    if (m.v.size() > 3000) op = 13;  // keep the arrays small
    switch (op) {
      case 0:
      case 1: {  // store, within or beyond the end
        Size i = below(static_cast<uint32_t>(m.v.size()) + 40);
        T x = value(rng);
        T* got = api.set(a, i, x);
        bool ok = !(api.frozen_refuses_stores && !m.valid);
        if (ok && i >= m.v.size())
          ok = m.resize(std::max<uint64_t>(uint64_t{i} + 1, 2 * m.v.size()));
        if (ok) m.v[i] = x;
        ASSERT_EQ(got != nullptr, ok);
        break;
      }
      case 2: {  // read, within or beyond the end
        Size i = below(static_cast<uint32_t>(m.v.size()) + 10);
        ASSERT_EQ(api.get(a, i), i < m.v.size() ? m.v[i] : T{});
        break;
      }
      case 3: {
        Size n = below(static_cast<uint32_t>(m.v.size()) + 50);
        ASSERT_EQ(api.resize(a, n) != 0, m.resize(n));
        break;
      }
      case 4: {
        if (!api.reserve) break;
        Size n = below(static_cast<uint32_t>(m.v.size()) + 50);
        bool ok = true;
        if (m.v.size() < n)
          ok = m.resize(api.reserve_doubles ? std::max<uint64_t>(n, 2 * m.v.size())
                                            : uint64_t{n} + 1000);
        ASSERT_EQ(api.reserve(a, n) != 0, ok);
        break;
      }
      case 5: {
        if (!api.grow_by) break;
        Size n = below(8);
        ASSERT_EQ(api.grow_by(a, n) != 0, m.resize(m.v.size() + n));
        break;
      }
      case 6: {
        if (!api.set_range) break;
        Size i = below(static_cast<uint32_t>(m.v.size()) + 5);
        std::vector<T> xs(below(6));
        for (T& x : xs) x = value(rng);
        bool ok = m.resize(uint64_t{i} + xs.size());
        if (ok) std::copy(xs.begin(), xs.end(), m.v.begin() + i);
        ASSERT_EQ(api.set_range(a, i, static_cast<Size>(xs.size()), xs.data()) != 0, ok);
        break;
      }
      case 7: {
        if (!api.replace) break;
        T from = value(rng), to = value(rng);
        uint32_t max = below(3), n = 0;
        for (T& x : m.v)
          if (x == from && (max == 0 || n < max)) {
            x = to;
            ++n;
          }
        ASSERT_EQ(api.replace(a, from, to, max), n);
        break;
      }
      case 8: {
        if (!api.remove) break;
        T gone = value(rng);
        uint32_t max = below(3), n = 0;
        std::vector<T> kept;
        for (T x : m.v) {
          if (x == gone && (max == 0 || n < max))
            ++n;
          else
            kept.push_back(x);
        }
        kept.resize(m.v.size(), T{});
        m.v = kept;
        ASSERT_EQ(api.remove(a, gone, max), n);
        break;
      }
      case 9: {
        if (!api.shift) break;
        Size i = below(static_cast<uint32_t>(m.v.size()) + 3);
        int32_t delta = static_cast<int32_t>(below(9)) - 4;
        bool ok = true;
        size_t old = m.v.size();
        if (delta == 0) {
        } else if (i > old) {
          ok = false;
        } else if (delta > 0) {
          std::vector<T> before = m.v;
          ok = m.resize(old + static_cast<uint32_t>(delta));
          if (ok) {
            before.insert(before.begin() + i, static_cast<size_t>(delta), T{});
            before.resize(m.v.size(), T{});
            m.v = before;
          }
        } else if (static_cast<uint32_t>(-delta) > i) {
          ok = false;
        } else {
          m.v.erase(m.v.begin() + (i + delta), m.v.begin() + i);
          m.v.resize(old, T{});
        }
        ASSERT_EQ(api.shift(a, i, delta) != 0, ok);
        break;
      }
      case 10:
        if (!api.zero) break;
        api.zero(a);
        std::fill(m.v.begin(), m.v.end(), T{});
        break;
      case 11:  // freeze or thaw
        if (!api.detach) break;
        if (m.valid && below(3) == 0) {
          api.detach(a);
          m.valid = false;
        } else if (!m.valid) {
          api.allow(a);
          m.valid = true;
        }
        break;
      case 12: {
        if (!api.clone) break;
        A* c = api.clone(a);
        ASSERT_NE(c, nullptr);
        api.release(a);
        a = c;
        m.valid = true;
        break;
      }
      default: {  // start over
        api.release(a);
        Size n = below(6);
        a = api.make(n);
        m.v.assign(n, T{});
        m.valid = true;
        break;
      }
    }
    ASSERT_EQ(a->capacity, m.v.size());
    ASSERT_TRUE(std::equal(m.v.begin(), m.v.end(), a->data));
  }
  api.release(a);
}

}  // namespace vizev_testing
