// Further numbered services of the host: memory pools that a module creates
// and destroys itself (svc::new_pool, svc::destroy_pool, svc::step_pool), the clock
// (svc::time_seconds), the "$HEX" format and informat (svc::find_format, svc::render_format,
// svc::read_informat), reading and deleting macro variables (svc::get_macro,
// svc::release_macro_text, svc::delete_macro) and opening a data set by name (svc::open_data).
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

// Number of live pools created through svc::new_pool and svc::step_pool (tests).
uint64_t module_pool_count();

}  // namespace qel
