// Further numbered services of the host: memory pools that a module creates
// and destroys itself (30/32, 30/35, 0/118), the clock (0/291), the "$HEX"
// format and informat (30/27, 30/21, 30/19), reading and deleting macro
// variables (40/28, 31/94, 40/46) and opening a data set by name (203/53).
//
// The module loader places these entries into every module's vector after
// the session's own registry.
//
// Thread-safety: not thread-safe; the services serve the current session.
#pragma once

#include <cstdint>
#include <vector>

#include "session.h"

namespace qel {

// The services of this file, for the vector builder.
const std::vector<session::service_entry>& step_services();

// Number of live pools created through 30/32 and 0/118 (tests).
uint64_t module_pool_count();

}  // namespace qel
