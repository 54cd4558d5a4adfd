// Counts taken by the fact-extraction records on the objects they hold.
// Constructors and readers of the engine hand out objects with a count of
// 0 or 1 depending on the type; a holder that stores a new object adopts
// it (one count in all), and a holder that shares an object someone else
// holds takes a count of its own.
#pragma once

#include "mvstd/ref_count.h"

// A new object: its count becomes 1 when it was 0.
template <class T>
T* adopt_ref(T* p) {
  if (p != nullptr && static_cast<int32_t>(p->refcount) == 0) ref_take(p->refcount);
  return p;
}

// An object held elsewhere too: one more count.
template <class T>
T* share_ref(T* p) {
  if (p != nullptr) ref_take(p->refcount);
  return p;
}
