// Fuzz target: the hash_string binary readers (memory and stream), with a
// round trip of every table they accept.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvdt/hash_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  // Allocations capped: a replayed input that asks for a block out of
  // proportion to its size fails the run.
  fuzz_support::start_capped_run();
  const uint8_t* cur = data;
  hash_string* t = sread_hash_string(&cur, size);
  if (t != nullptr) {
    if (!verify_hash_string(t)) __builtin_trap();
    std::vector<uint8_t> out(serialized_size_hash_string(t));
    uint8_t* w = out.data();
    swrite_hash_string(&w, t);
    if (w != out.data() + out.size()) __builtin_trap();
    const uint8_t* r = out.data();
    hash_string* again = sread_hash_string(&r, out.size());
    if (again == nullptr || again->count != t->count) __builtin_trap();
    std::vector<uint8_t> out2(serialized_size_hash_string(again));
    w = out2.data();
    swrite_hash_string(&w, again);
    if (out2 != out) __builtin_trap();
    free_hash_string(again);
    free_hash_string(t);
  }
  // The stream reader (versions 2 and 3).
  if (size > 0) {
    FILE* fp = fuzz_support::memory_stream(data, size);
    if (fp) {
      hash_string* s = read_hash_string(fp);
      if (s && !verify_hash_string(s)) __builtin_trap();
      free_hash_string(s);
      std::fclose(fp);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
