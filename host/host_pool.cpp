/*
 * Hands out heap blocks and records each live one in a hash table keyed by its address. Modules
 * come in through the function table kOps, whose functions cast back to host_pool and call
 * allocate(), release() or release_all(). A block carries the number of the step it was allocated
 * in, so begin_step() must open a step for end_step() to tell its blocks from older ones.
 */
#include "host_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace qel {
namespace {

host_pool* self(pool* p) { return static_cast<host_pool*>(p); }

// The flags 0x3006 contain bit 0x2, so step state comes zeroed; 0x2004 does not contain it.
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

size_t host_pool::home(const void* block) const {
  // Blocks are at least 16-byte aligned: the low bits say nothing.
  uint64_t h = (reinterpret_cast<uintptr_t>(block) >> 4) * 0x9E3779B97F4A7C15ULL;
  // The mask works only because the table size is a power of two: grow() starts at 64 and doubles.
  return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
}

host_pool::slot* host_pool::find(const void* block) {
  // Null marks a free slot, so a search for it would match one.
  if (slots_.empty() || !block) return nullptr;
  size_t mask = slots_.size() - 1;
  for (size_t i = home(block);; i = (i + 1) & mask) {
    if (slots_[i].block == block) return &slots_[i];
    if (!slots_[i].block) return nullptr;
  }
}

bool host_pool::grow() {
  size_t n = slots_.empty() ? 64 : slots_.size() * 2;
  std::vector<slot> old;
  try {
    old.swap(slots_);
    slots_.assign(n, slot{});
  } catch (const std::bad_alloc&) {
    // Puts the old table back, so the live blocks stay known after a failed growth.
    slots_.swap(old);
    return false;
  }
  size_t mask = n - 1;
  for (const slot& s : old) {
    if (!s.block) continue;
    size_t i = home(s.block);
    while (slots_[i].block) i = (i + 1) & mask;
    slots_[i] = s;
  }
  return true;
}

void host_pool::erase(slot* s) {
  size_t mask = slots_.size() - 1;
  size_t hole = static_cast<size_t>(s - slots_.data());
  for (size_t i = (hole + 1) & mask; slots_[i].block; i = (i + 1) & mask) {
    // An entry moves back into the hole when the hole lies on its probe path
    // (between its home and its place, cyclically).
    size_t h = home(slots_[i].block);
    // With the hole at 5 and an entry at 7, home 4 gives 3 >= 2 and the entry moves; home 6 gives
    // 1 >= 2 and it stays.
    if (((i - h) & mask) >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = slot{};
  --live_;
}

void* host_pool::allocate(uint64_t size, bool zero, uint32_t flags) {
  if (fail_ || size > (uint64_t{1} << 40)) return nullptr;
  // At most half full, so probes stay short.
  if ((live_ + 1) * 2 > slots_.size() && !grow()) return nullptr;
  // Room in the table is secured first, so no block is obtained that could not be recorded. Size 0
  // takes one byte, so null means failure.
  void* p = zero ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
  if (!p) return nullptr;
  size_t mask = slots_.size() - 1;
  size_t i = home(p);
  while (slots_[i].block) i = (i + 1) & mask;
  slots_[i] = slot{p, size, step_, flags};
  ++live_;
  return p;
}

bool host_pool::release(void* block) {
  slot* s = find(block);
  if (!s) {
    ++bad_frees_;
    return false;
  }
  free(block);
  erase(s);
  return true;
}

void host_pool::release_all() {
  for (slot& s : slots_)
    if (s.block) free(s.block);
  slots_.clear();
  slots_.shrink_to_fit();
  live_ = 0;
}

void host_pool::begin_step() { ++step_; }

uint64_t host_pool::end_step(uint64_t* bytes) {
  std::vector<void*> owned;
  uint64_t leaks = 0, leaked = 0;
  for (const slot& s : slots_) {
    if (!s.block || s.step != step_) continue;
    if (step_owned(s.flags))
      owned.push_back(s.block);
    else {
      ++leaks;
      leaked += s.size;
    }
  }
  // Released after the scan, because erase() shifts entries inside the table being walked. Leaked
  // blocks are counted but stay live.
  for (void* p : owned) release(p);
  if (bytes) *bytes = leaked;
  return leaks;
}

}  // namespace qel
