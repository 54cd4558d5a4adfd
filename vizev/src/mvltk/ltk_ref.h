// The owner and reference rule of this library's records, written once.
//
// A record carries a reference count and an owner id. Holding adds one to
// the count when the record's owner is 0; a release with another owner
// does nothing, at a count of 2 or more it decrements, otherwise the caller
// destroys the record.
#pragma once

#include <cstdint>

// True when the caller must destroy x now; otherwise the release is done.
template <typename T>
bool release_ltk(T* x, int32_t owner) {
  if (x == nullptr || x->owner != owner) return false;
  if (x->refcount >= 2) {
    --x->refcount;
    return false;
  }
  return true;
}

// Adds one reference (owner 0) and returns x.
template <typename T>
T* hold_ltk(T* x) {
  if (x != nullptr && x->owner == 0) ++x->refcount;
  return x;
}
