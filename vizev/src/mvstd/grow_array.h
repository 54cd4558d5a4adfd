// One implementation of the engine's growable arrays of plain elements
// (d_int, d_ptr, d_float, double_array, ptr_vector). Each array is a record
// holding `data` and `capacity`, and where its type has them a validity flag
// (0 stops growth) and a pool. Every element below the capacity exists and
// is zero until written; reads beyond the end give a zero element.
//
// Each array type describes itself once (a struct derived from
// array_description stating only what differs from the defaults) and its C
// functions call the steps of grow_array<Description>. Internal to the array
// sources: each type instantiates the template in its own .cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include "mvstd/array_grow.h"
#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mem.h"
#include "mvstd/plmr.h"

namespace mvstd_detail {

// How an array grows when it must hold at least n elements.
enum class grow_rule {
  exact,   // to exactly n
  scaled,  // to the larger of n and 1.3 x capacity, rounded to nearest
};

// The defaults; a description restates only what differs.
struct array_description {
  static constexpr grow_rule resize = grow_rule::exact;
  // Reserving room for n: false grows to n + 1000, true to the larger of n
  // and twice the capacity.
  static constexpr bool reserve_doubles = false;
  // A size beyond what the capacity can count: false fails as a failed
  // allocation does, true takes the largest capacity instead.
  static constexpr bool clamp = false;
  // true: an array whose flag is 0 refuses stores even below its capacity.
  static constexpr bool frozen_refuses_stores = false;
  // Member pointers to the validity flag and the pool; null when the type
  // has none (always growable; heap only).
  static constexpr std::nullptr_t valid = nullptr;
  static constexpr std::nullptr_t pool = nullptr;
};

template <class D>
struct grow_array {
  using A = typename D::array;
  using T = typename D::element;
  using Size = decltype(A::capacity);
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr uint64_t kMax = std::numeric_limits<Size>::max();
  static constexpr bool kHasValid = !std::is_null_pointer_v<decltype(D::valid)>;
  static constexpr bool kHasPool = !std::is_null_pointer_v<decltype(D::pool)>;

  static bool growable(const A* a) {
    if constexpr (kHasValid)
      return a->*D::valid != 0;
    else
      return true;
  }

  static plmr* pool_of(const A* a) {
    if constexpr (kHasPool)
      return a->*D::pool;
    else
      return nullptr;
  }

  static void set_growable(A* a, int on) {
    if constexpr (kHasValid) a->*D::valid = on;
  }

  // A growable array of n zero elements, record and data from the pool when
  // one is given. Null when no memory.
  static A* make(Size n, plmr* pool) {
    auto* a = static_cast<A*>(pool ? plmr_alloc(pool, sizeof(A)) : mem_alloc(sizeof(A)));
    if (a == nullptr) return nullptr;
    std::memset(static_cast<void*>(a), 0, sizeof(A));
    a->data = static_cast<T*>(new_elements(n, sizeof(T), pool));
    if (a->data == nullptr) {
      if (pool == nullptr) mem_free(a);
      return nullptr;
    }
    a->capacity = n;
    set_growable(a, 1);
    if constexpr (kHasPool) a->*D::pool = pool;
    return a;
  }

  // Frees data and record of a heap array; nothing for a pool array or null.
  static void release(A* a) {
    if (a == nullptr || pool_of(a) != nullptr) return;
    mem_free(a->data);
    mem_free(a);
  }

  // Replaces the data by a zero-filled block of `capacity` (<= kMax)
  // elements holding the old ones. 1, or 0 when no memory (unchanged).
  static int regrow(A* a, uint64_t capacity) {
    plmr* pool = pool_of(a);
    auto* data = static_cast<T*>(new_elements(capacity, sizeof(T), pool));
    if (data == nullptr) return 0;
    if (a->capacity) std::memcpy(data, a->data, a->capacity * sizeof(T));
    if (pool == nullptr) mem_free(a->data);
    a->data = data;
    a->capacity = static_cast<Size>(capacity);
    return 1;
  }

  // Makes room for at least n elements by the type's rule. 1 when there is
  // room already; 0 when the array may not grow or no memory.
  static int resize(A* a, uint64_t n) {
    if constexpr (D::clamp) n = std::min(n, kMax);
    if (a->capacity >= n) return 1;
    if (!growable(a)) return 0;
    if (n > kMax) {
      report_no_memory(n * sizeof(T));
      return 0;
    }
    uint64_t target = n;
    if constexpr (D::resize == grow_rule::scaled) {
      auto grown = static_cast<uint64_t>(std::llround(1.3 * static_cast<double>(a->capacity)));
      target = std::min(std::max(n, grown), kMax);
    }
    return regrow(a, target);
  }

  static int reserve(A* a, Size n) {
    if (a->capacity >= n) return 1;
    if constexpr (D::reserve_doubles)
      return resize(a, std::max(uint64_t{n}, 2 * uint64_t{a->capacity}));
    else
      return resize(a, uint64_t{n} + 1000);
  }

  static int grow_by(A* a, Size n) { return resize(a, uint64_t{a->capacity} + n); }

  static T get(const A* a, Size i) { return i < a->capacity ? a->data[i] : T{}; }
  static T* at(const A* a, Size i) { return i < a->capacity ? &a->data[i] : nullptr; }

  // Stores v at i, first growing to the larger of i + 1 and twice the
  // capacity when i is beyond the end. The element's address, or null with
  // nothing stored.
  static T* set(A* a, Size i, T v) {
    if constexpr (D::frozen_refuses_stores)
      if (!growable(a)) return nullptr;
    if (i >= a->capacity) {
      // Saturating: with 64-bit capacities the sums could wrap.
      uint64_t need = i == UINT64_MAX ? UINT64_MAX : uint64_t{i} + 1;
      uint64_t twice = a->capacity > UINT64_MAX / 2 ? UINT64_MAX : 2 * uint64_t{a->capacity};
      if constexpr (D::clamp) {
        // The largest capacity cannot hold index kMax: clamping would let the
        // store land past the end.
        if (need > kMax) {
          if (growable(a)) report_no_memory(need * sizeof(T));
          return nullptr;
        }
      }
      if (!resize(a, std::max(need, twice))) return nullptr;
    }
    a->data[i] = v;
    return &a->data[i];
  }

  static int set_range(A* a, Size i, Size n, const T* values) {
    if (!resize(a, uint64_t{i} + n)) return 0;
    if (n) std::memcpy(a->data + i, values, uint64_t{n} * sizeof(T));
    return 1;
  }

  // Replaces elements equal to `from` by `to`, at most `max` (all when 0).
  static uint32_t replace(A* a, T from, T to, uint32_t max) {
    uint32_t n = 0;
    for (Size j = 0; j < a->capacity && (max == 0 || n < max); ++j)
      if (a->data[j] == from) {
        a->data[j] = to;
        ++n;
      }
    return n;
  }

  // Removes up to `max` elements equal to v (all when 0), keeping the order
  // of the rest and zero-filling the freed tail.
  static uint32_t remove(A* a, T v, uint32_t max) {
    uint32_t removed = 0;
    Size out = 0;
    for (Size j = 0; j < a->capacity; ++j) {
      if (a->data[j] == v && (max == 0 || removed < max)) {
        ++removed;
        continue;
      }
      a->data[out++] = a->data[j];
    }
    std::fill(a->data + out, a->data + a->capacity, T{});
    return removed;
  }

  // delta > 0: grows by delta, moves [i, old end) up and zero-fills the gap;
  // delta < 0: moves [i, end) down by |delta| and zero-fills the tail.
  static int shift(A* a, Size i, int32_t delta) {
    if (delta == 0) return 1;
    Size old = a->capacity;
    if (i > old) return 0;
    if (delta > 0) {
      auto d = static_cast<Size>(delta);
      if (!resize(a, uint64_t{old} + d)) return 0;
      std::memmove(a->data + i + d, a->data + i, uint64_t{old - i} * sizeof(T));
      std::fill(a->data + i, a->data + i + d, T{});
      return 1;
    }
    auto d = static_cast<uint64_t>(-int64_t{delta});
    if (d > i) return 0;
    std::memmove(a->data + (i - d), a->data + i, uint64_t{old - i} * sizeof(T));
    std::fill(a->data + (old - d), a->data + old, T{});
    return 1;
  }

  static void zero(A* a) { std::fill(a->data, a->data + a->capacity, T{}); }

  // A heap array of the same capacity and content, or null.
  static A* clone(const A* a) {
    A* c = make(a->capacity, nullptr);
    if (c && a->capacity) std::memcpy(c->data, a->data, uint64_t{a->capacity} * sizeof(T));
    return c;
  }

  static T* detach(A* a) {
    set_growable(a, 0);
    return a->data;
  }

  static int check(const A* a) {
    if (plmr* pool = pool_of(a)) check_plmr(pool);
    return 1;
  }

  // Stored form: u32 capacity C, then C elements as they lie in memory.
  static int write(FILE* stream, const A* a) {
    static_assert(sizeof(Size) == 4, "the stored form counts in 32 bits");
    write_u32(stream, a->capacity);
    return write_all(stream, a->data, sizeof(T) * size_t{a->capacity}) && !std::ferror(stream) ? 1
                                                                                               : 0;
  }

  // A heap array from the stored form; null after raising code 0 ("what"
  // names the type, `function` the reader) when the input is truncated, the
  // count checked against what the stream holds before anything is
  // allocated; null when no memory.
  static A* read(FILE* stream, const char* what, const char* function) {
    stream_reader r = make_stream_reader(stream);
    uint32_t capacity;
    if (!sr_read_u32(&r, &capacity) || !sr_check_count(&r, capacity, sizeof(T)))
      return refuse_stored(what, function);
    std::unique_ptr<A, releaser> a(make(capacity, nullptr));
    if (!a) return nullptr;
    if (!sr_read_bytes(&r, a->data, uint64_t{capacity} * sizeof(T)))
      return refuse_stored(what, function);
    return a.release();
  }

  struct releaser {
    void operator()(A* a) const noexcept { release(a); }
  };
};

}  // namespace mvstd_detail
