#include "host_pool.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qel {
namespace {

host_pool* self(pool* p) { return static_cast<host_pool*>(p); }

void* op_alloc(pool* p, uint64_t size, uint32_t flags) {
  return self(p)->allocate(size, (flags & 0x2) != 0, flags);
}
void op_free(pool* p, void* block, uint64_t, uint32_t) {
  if (block) self(p)->release(block);
}
void op_destroy(pool* p) { self(p)->release_all(); }
void* op_alloc3(pool* p, uint64_t size, uint64_t, uint32_t flags) {
  return self(p)->allocate(size, (flags & 0x80000000u) != 0, flags);
}
void op_free4(pool* p, void* block) {
  if (block) self(p)->release(block);
}

constexpr pool_ops kOps = {op_alloc, op_free, op_destroy, op_alloc3, op_free4};

bool step_owned(uint32_t flags) { return flags == 0x2004 || flags == 0x3006; }

}  // namespace

host_pool::host_pool(std::string name) : name_(std::move(name)) { ops = &kOps; }

host_pool::~host_pool() { release_all(); }

void* host_pool::allocate(uint64_t size, bool zero, uint32_t flags) {
  if (fail_ || size > (uint64_t{1} << 40)) return nullptr;
  void* p = zero ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
  if (!p) return nullptr;
  blocks_[p] = info{size, flags, step_};
  return p;
}

bool host_pool::release(void* block) {
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    ++bad_frees_;
    return false;
  }
  free(block);
  blocks_.erase(it);
  return true;
}

void host_pool::release_all() {
  for (auto& b : blocks_) free(b.first);
  blocks_.clear();
}

void host_pool::begin_step() { ++step_; }

uint64_t host_pool::end_step(uint64_t* bytes) {
  std::vector<void*> owned;
  uint64_t leaks = 0, leaked = 0;
  for (auto& b : blocks_) {
    if (b.second.step != step_) continue;
    if (step_owned(b.second.flags))
      owned.push_back(b.first);
    else {
      ++leaks;
      leaked += b.second.size;
    }
  }
  for (void* p : owned) release(p);
  if (bytes) *bytes = leaked;
  return leaks;
}

}  // namespace qel
