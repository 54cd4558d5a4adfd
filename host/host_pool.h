// Memory pools that the host hands to modules (vector words 5, 10 and 19,
// and named pools). A pool keeps every live block with its size, so it can
// free all of them at once, check sizes given at free, and count per step
// what a step allocated and did not give back.
//
// Flags: bit 0x2 of the allocation flags (or 0x80000000 in the named-pool
// form) asks for zeroed memory. Blocks allocated with flags 0x2004
// (statement grammar blocks) and 0x3006 (step state) belong to the step
// context: the host frees them at the step's end and does not count them as
// leaks.
//
// Thread-safety: not thread-safe; a pool serves one module step at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel_abi.h"

namespace qel {

class host_pool : public pool {
 public:
  explicit host_pool(std::string name);
  ~host_pool();
  host_pool(const host_pool&) = delete;
  host_pool& operator=(const host_pool&) = delete;

  void* allocate(uint64_t size, bool zero, uint32_t flags);
  // Frees a block of this pool; false when the block is not live here.
  bool release(void* block);
  void release_all();

  // Step accounting.
  void begin_step();
  // Frees the blocks the step context owns. Returns the number of other
  // blocks allocated during the step that are still live; `bytes` their size.
  uint64_t end_step(uint64_t* bytes);

  const std::string& name() const { return name_; }
  uint64_t live_blocks() const { return live_; }
  // Set to make every allocation fail (tests of exhaustion paths).
  void set_fail(bool fail) { fail_ = fail; }
  uint64_t bad_frees() const { return bad_frees_; }

 private:
  // The live blocks, in an open-addressing table (linear probing, no
  // tombstones: a removal shifts the entries after it back). A node per
  // block would cost an extra allocation on every allocation.
  struct slot {
    void* block;  // null: free
    uint64_t size;
    uint64_t step;
    uint32_t flags;
  };
  size_t home(const void* block) const;
  slot* find(const void* block);
  bool grow();
  void erase(slot* s);

  std::string name_;
  std::vector<slot> slots_;
  uint64_t live_ = 0;
  uint64_t step_ = 0;
  bool fail_ = false;
  uint64_t bad_frees_ = 0;
};

// Pools that the host makes for modules and owns until they are destroyed
// or the host ends: the module and step pools, the named pools.
class pool_registry {
 public:
  // A new pool of that name, owned here.
  pool* make(const char* name) {
    auto p = std::make_unique<host_pool>(name);
    pool* raw = p.get();
    pools_[raw] = std::move(p);
    return raw;
  }
  // Destroys p with all its blocks; false when p is none of these pools.
  bool destroy(pool* p) { return pools_.erase(p) != 0; }
  uint64_t count() const { return pools_.size(); }

 private:
  std::map<pool*, std::unique_ptr<host_pool>> pools_;
};

}  // namespace qel
