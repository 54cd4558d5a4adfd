// Owning handles the finite-state tests share: an object released with
// free_fso, a word automaton released with destroy_at_l13, and a wrapper
// whose record stays with its other holder (freeing it frees the surface
// only).
#pragma once

#include <memory>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvstd/mem.h"

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using l13_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;

struct surface_deleter {
  void operator()(FSOBJECT* f) const { free_fso_surface(&f); }
};
using wrap_own = std::unique_ptr<FSOBJECT, surface_deleter>;
