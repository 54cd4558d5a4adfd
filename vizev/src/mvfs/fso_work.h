// Small internal helpers shared by the generic finite-state algorithms
// (determinization, union, minimization, products): an owning transition
// buffer and raw label-vector comparison. Not part of the public surface of
// any kind.
//
// Thread safety: each helper belongs to the call that made it.
#pragma once

#include <cstdint>
#include <cstring>

#include "mvfs/fsobject.h"

// Owns one transition buffer of `fso` (getTransX / freeTransX), so that an
// unwinding error handler cannot leak it.
class fso_trans_guard {
 public:
  explicit fso_trans_guard(FSOBJECT* fso) : fso_(fso), buf_(fso->getTransX(fso)) {}
  ~fso_trans_guard() {
    if (buf_ != nullptr) fso_->freeTransX(fso_, buf_);
  }
  fso_trans_guard(const fso_trans_guard&) = delete;
  fso_trans_guard& operator=(const fso_trans_guard&) = delete;
  fso_trans_buf* get() const { return buf_; }
  // Copies the position of another buffer of the same object.
  void copy_from(const fso_trans_buf* other) { std::memcpy(buf_, other, fso_->sizeTransX(fso_)); }

 private:
  FSOBJECT* fso_;
  fso_trans_buf* buf_;
};

// True when the n labels of a and b are equal.
inline bool same_labels_fso(const uint32_t* a, const uint32_t* b, uint32_t n) {
  return std::memcmp(a, b, n * sizeof(uint32_t)) == 0;
}
