// Fuzz target: read_static_hash_string, then lookups of every key and a
// write/read round trip of what it accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {
// The walked table arrives again through user, so each key handed over is looked up in the table
// it came from. The result is dropped: the lookup itself is what gets exercised.
int lookup_each(const char* key, uint32_t, uint32_t, void* user) {
  auto* s = static_cast<const static_hash_string*>(user);
  (void)find_static_hash_string(key, s);
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  static_hash_string* s = read_static_hash_string(fp);
  std::fclose(fp);
  if (s != nullptr) {
    if (!verify_static_hash_string(s)) __builtin_trap();
    foreach_static_hash_string(s, lookup_each, s);
    // open_memstream allocates buf, and the caller must release it with std::free once the reading
    // stream over it is closed.
    char* buf = nullptr;
    size_t n = 0;
    FILE* out = open_memstream(&buf, &n);
    write_static_hash_string(out, s);
    // Closing flushes the stream and settles buf and n, so it must come before fmemopen uses them.
    std::fclose(out);
    FILE* in = fmemopen(buf, n, "rb");
    static_hash_string* again = read_static_hash_string(in);
    std::fclose(in);
    // Only the count and the key length total are compared, not the key bytes.
    if (again == nullptr || again->count != s->count || again->keys_len != s->keys_len)
      __builtin_trap();
    free_static_hash_string(again, 0);
    std::free(buf);
    free_static_hash_string(s, 0);
  }
  fuzz_support::restore_conditions();
  return 0;
}
