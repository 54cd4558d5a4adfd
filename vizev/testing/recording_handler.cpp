#include "recording_handler.h"

#include <cstdlib>

#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace vizev_testing {

namespace {
recording_handler* active_recorder = nullptr;

struct alloc_state {
  uint64_t fail_at = 0;
  bool persistent = false;
  uint64_t calls = 0;
  bool failed = false;
  int64_t live = 0;
};
alloc_state* active_alloc = nullptr;

bool should_fail() {
  alloc_state& s = *active_alloc;
  ++s.calls;
  if (s.fail_at != 0 && (s.calls == s.fail_at || (s.persistent && s.calls > s.fail_at))) {
    s.failed = true;
    return true;
  }
  return false;
}

void* hook_alloc(uint64_t size) {
  if (should_fail()) return nullptr;
  void* p = std::malloc(size ? size : 1);
  if (p) ++active_alloc->live;
  return p;
}

void* hook_realloc(void* block, uint64_t size) {
  if (should_fail()) return nullptr;
  void* p = std::realloc(block, size ? size : 1);
  if (p && !block) ++active_alloc->live;
  return p;
}

void hook_free(void* block) {
  if (block) --active_alloc->live;
  std::free(block);
}
}  // namespace

recording_handler::recording_handler() {
  active_recorder = this;
  set_p_catch(&recording_handler::handle);
  set_mem_catch(&recording_handler::handle);
}

recording_handler::~recording_handler() {
  reset_p_catch();
  reset_mem_catch();
  active_recorder = nullptr;
}

void recording_handler::handle(uint32_t code, const char* message) {
  if (active_recorder) active_recorder->raised_.push_back({code, message ? message : ""});
}

size_t recording_handler::count(uint32_t code) const {
  size_t n = 0;
  for (const auto& r : raised_) n += r.code == code;
  return n;
}

bool recording_handler::saw(uint32_t code) const { return count(code) != 0; }

bool recording_handler::saw(uint32_t code, std::string_view message) const {
  for (const auto& r : raised_)
    if (r.code == code && r.message == message) return true;
  return false;
}

raised_condition recording_handler::last() const {
  if (raised_.empty()) return {UINT32_MAX, ""};
  return raised_.back();
}

failing_allocator::failing_allocator(uint64_t fail_at, bool persistent) {
  active_alloc = new alloc_state;
  active_alloc->fail_at = fail_at;
  active_alloc->persistent = persistent;
  set_mem_functions(hook_alloc, hook_realloc, hook_free);
}

failing_allocator::~failing_allocator() {
  reset_mem_functions();
  delete active_alloc;
  active_alloc = nullptr;
}

uint64_t failing_allocator::calls() const { return active_alloc->calls; }
bool failing_allocator::failed() const { return active_alloc->failed; }
int64_t failing_allocator::live_blocks() const { return active_alloc->live; }

}  // namespace vizev_testing
