// Internal: the pieces that the two packers of byte automata into directly
// addressed tables (AT_DIR_13 from AT_L13, TR_D143 from TR_L143 or any
// object) have in common. Not part of any public interface; included only
// by at_dir_13.cpp and tr_d143.cpp.
//
// A packed table gives each state a base: the cell of the transition on
// byte x from the state at base b is b + x, and the cell b + final marker
// holds a final state's value. The bases chosen here are part of the stored
// format's contract (files and callers keep them): the search must stay the
// same, step for step.
//
// Thread safety: the functions keep no shared state; a placer is used by
// one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mvfs/fso_props.h"
#include "mvstd/d_int.h"
#include "mvstd/mem.h"

namespace dir_pack {

// A zero-filled record of type T (from the heap) with new properties of
// `bands` bands in its props member. Null when memory ran out (nothing is
// left allocated).
template <class T>
T* new_record_with_props(uint32_t bands) {
  auto* r = static_cast<T*>(mem_calloc(sizeof(T)));
  if (r == nullptr) return nullptr;
  r->props = new_fso_props(bands);
  if (r->props == nullptr) {
    mem_free(r);
    return nullptr;
  }
  return r;
}

// The marker choice: writes the smallest two byte values not set in `used`
// to markers[0] and markers[1] (in increasing order) and returns how many
// were found (0 to 2); the markers not found are left as they were.
inline int smallest_free_bytes(const bool used[256], int markers[2]) {
  int n = 0;
  for (int b = 0; b < 256 && n < 2; ++b)
    if (!used[b]) markers[n++] = b;
  return n;
}

// First-fit placement with a moving window (start w, threshold d: each time
// a state lands above d both move up by 300). States are placed one at a
// time in placing order. A base h is acceptable for a state when h is not
// yet a base, the cell h + final marker is free if the state is final, and
// the cells of the state's transitions are free. The taken cells and bases
// are bit sets so that the search can skip, a word at a time, candidates
// whose first label's cell is taken; the chosen base is the one a scan by
// one would choose. With reserve_all every state (not only final ones)
// takes its final-marker cell.
class first_fit_placer {
 public:
  first_fit_placer(uint8_t final_marker, bool reserve_all)
      : fm_(final_marker), reserve_all_(reserve_all) {}

  // Places the next state and returns its base, which may exceed 32 bits:
  // the caller refuses a base h with h + 256 > UINT32_MAX. The state's
  // transitions are visited as arc = first; arc != end; arc = next(arc),
  // label(arc) giving each one's byte.
  template <class Arc, class Next, class Label>
  uint64_t place(bool final_state, Arc first, Arc end, Next next, Label label) {
    uint64_t h = window_;
    for (;; ++h) {
      if (first != end) {
        const uint64_t x0 = label(first);
        h = next_clear(taken_, h + x0) - x0;
      }
      grow(h + 256);
      if (test(is_base_, h)) continue;
      if (final_state && test(taken_, h + fm_)) continue;
      bool clash = false;
      for (Arc a = first; a != end && !clash; a = next(a)) clash = test(taken_, h + label(a));
      if (!clash) break;
    }
    set(is_base_, h);
    if (final_state || reserve_all_) set(taken_, h + fm_);
    for (Arc a = first; a != end; a = next(a)) set(taken_, h + label(a));
    if (h > threshold_) {
      window_ += 300;
      threshold_ += 300;
    }
    return h;
  }

 private:
  void grow(uint64_t k) {
    const uint64_t words = k / 64 + 1;
    if (words > taken_.size()) {
      const uint64_t size = std::max<uint64_t>(words, taken_.size() * 2 + 64);
      taken_.resize(size, 0);
      is_base_.resize(size, 0);
    }
  }
  static bool test(const std::vector<uint64_t>& bits, uint64_t i) {
    return ((bits[i >> 6] >> (i & 63)) & 1) != 0;
  }
  static void set(std::vector<uint64_t>& bits, uint64_t i) {
    bits[i >> 6] |= uint64_t{1} << (i & 63);
  }
  // The first position >= i whose bit is clear (grows the sets as needed).
  uint64_t next_clear(const std::vector<uint64_t>& bits, uint64_t i) {
    for (;;) {
      grow(i + 64);
      const uint64_t w = ~bits[i >> 6] >> (i & 63);
      if (w != 0) return i + static_cast<uint64_t>(__builtin_ctzll(w));
      i = (i | 63) + 1;
    }
  }

  uint8_t fm_;
  bool reserve_all_;
  uint64_t window_ = 0, threshold_ = 2000;
  std::vector<uint64_t> is_base_, taken_;
};

// The largest base + 256: the table size that holds every state's cells
// (256 for no states).
inline uint32_t table_size(const std::vector<uint32_t>& bases) {
  const uint32_t largest = bases.empty() ? 0 : *std::max_element(bases.begin(), bases.end());
  return largest + 256;
}

// Copies the bases to out (when not null and it can hold them; at least one
// entry is made room for).
inline void store_bases(const std::vector<uint32_t>& bases, d_int* out) {
  const uint32_t n = static_cast<uint32_t>(bases.size());
  if (out != nullptr && ensure_d_int(out, std::max<uint32_t>(n, 1)))
    for (uint32_t j = 0; j < n; ++j) out->data[j] = static_cast<int32_t>(bases[j]);
}

}  // namespace dir_pack
