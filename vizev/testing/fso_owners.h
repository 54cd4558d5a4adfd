// Owning handles the finite-state tests share: an object released with
// free_fso and a word automaton released with destroy_at_l13.
#pragma once

#include <memory>

#include "mvfs/at_l13.h"
#include "mvfs/fsobject.h"
#include "mvstd/mem.h"

using fso_own = std::unique_ptr<FSOBJECT, free_fn<free_fso>>;
using l13_own = std::unique_ptr<AT_L13, free_fn<destroy_at_l13>>;
