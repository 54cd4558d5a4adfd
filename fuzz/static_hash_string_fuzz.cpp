// Fuzz target: read_static_hash_string, then lookups of every key and a
// write/read round trip of what it accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mvdt/static_hash_string.h"
#include "mvstd/base.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {
void ignore(uint32_t, const char*) {}
int lookup_each(const char* key, uint32_t, uint32_t, void* user) {
  auto* s = static_cast<const static_hash_string*>(user);
  (void)find_static_hash_string(key, s);
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  set_p_catch(ignore);
  set_mem_catch(ignore);
  FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (fp == nullptr) return 0;
  static_hash_string* s = read_static_hash_string(fp);
  std::fclose(fp);
  if (s != nullptr) {
    if (!verify_static_hash_string(s)) __builtin_trap();
    foreach_static_hash_string(s, lookup_each, s);
    char* buf = nullptr;
    size_t n = 0;
    FILE* out = open_memstream(&buf, &n);
    write_static_hash_string(out, s);
    std::fclose(out);
    FILE* in = fmemopen(buf, n, "rb");
    static_hash_string* again = read_static_hash_string(in);
    std::fclose(in);
    if (again == nullptr || again->count != s->count || again->keys_len != s->keys_len)
      __builtin_trap();
    free_static_hash_string(again, 0);
    std::free(buf);
    free_static_hash_string(s, 0);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
