#include "named_pools.h"

#include <memory>
#include <string>
#include <vector>

#include "host_pool.h"
#include "session.h"

namespace qel {
namespace {

std::vector<std::unique_ptr<host_pool>>& named_pools() {
  static std::vector<std::unique_ptr<host_pool>> pools;
  return pools;
}

}  // namespace

void* create_named_pool(services_record*, const void* request) {
  const auto* r = static_cast<const named_pool_request*>(request);
  if (r == nullptr || r->name == nullptr) {
    if (current_session()) current_session()->log.error("A named pool needs a name.");
    return nullptr;
  }
  named_pools().push_back(std::make_unique<host_pool>(r->name));
  return static_cast<pool*>(named_pools().back().get());
}

uint64_t named_pool_count() { return named_pools().size(); }

}  // namespace qel
