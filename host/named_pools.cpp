/*
 * Makes a pool from a module's request and counts pools, both through one registry shared by the
 * whole process.
 */
#include "named_pools.h"

#include "host_pool.h"
#include "session.h"

namespace qel {
namespace {

pool_registry& named_pools() {
  static pool_registry pools;
  return pools;
}

}  // namespace

void* create_named_pool(services_record*, const void* request) {
  const auto* r = static_cast<const named_pool_request*>(request);
  // A request can arrive without a current session; it then fails silently.
  if (r == nullptr || r->name == nullptr) {
    if (current_session()) current_session()->log.error("A named pool needs a name.");
    return nullptr;
  }
  return named_pools().make(r->name);
}

uint64_t named_pool_count() { return named_pools().count(); }

}  // namespace qel
