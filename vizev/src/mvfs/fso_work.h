// Small internal helpers shared by the generic finite-state algorithms
// (determinization, union, minimization, products) and the kinds' readers:
// an owning transition buffer, a guard of the alphabets a reader collects,
// and raw label-vector comparison. Not part of the public surface of
// any kind.
//
// Thread safety: each helper belongs to the call that made it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mvdt/alph_o.h"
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

// Releases, when it goes, every alphabet of the list that no owner holds
// (owner 0), once per entry: the alphabets a reader collected for the bands
// of an object, each with the reference the reader took for it. Null
// entries are skipped.
class fso_alph_list_guard {
 public:
  explicit fso_alph_list_guard(std::vector<alph_o*>* list) : list_(list) {}
  ~fso_alph_list_guard() {
    for (alph_o* a : *list_)
      if (a != nullptr && a->owner == 0) release_alph_o(a, 0);
  }
  fso_alph_list_guard(const fso_alph_list_guard&) = delete;
  fso_alph_list_guard& operator=(const fso_alph_list_guard&) = delete;

 private:
  std::vector<alph_o*>* list_;
};

// True when the n labels of a and b are equal.
inline bool same_labels_fso(const uint32_t* a, const uint32_t* b, uint32_t n) {
  return std::memcmp(a, b, n * sizeof(uint32_t)) == 0;
}
