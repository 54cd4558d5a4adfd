// Walks every state of a finite-state object through its slots (types,
// a letter search, every transition and its arrival), so that a fuzz
// target sees any read outside the object. Fuzz code only.
#pragma once

#include <cstdint>

#include "mvfs/fsobject.h"

namespace fuzz_support {

inline void walk_fso(FSOBJECT* f) {
  fso_trans_buf* c = f->getTransX(f);
  if (c == nullptr) return;
  for (uint32_t s = 0; s < f->nb_states && s < 4096; ++s) {
    (void)f->stateType(f, s);
    (void)f->firstTransLetX(f, c, s, 'a', 0);
    for (fso_trans_buf* t = f->firstTransX(f, c, s); t; t = f->nextTransX(f, t))
      (void)f->arrStateX(f, t);
  }
  f->freeTransX(f, c);
}

}  // namespace fuzz_support
