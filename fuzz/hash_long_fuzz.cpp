// Fuzz target of the hash_long readers: read_hash_long (from a stream) and
// sread_hash_long (from memory) over the same bytes. Both must refuse the
// bytes or give a consistent table that writes back to exactly the bytes
// consumed and that both readers agree on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "mvdt/hash_long.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (!f) return 0;
  hash_long* a = read_hash_long(f);
  const long consumed = std::ftell(f);
  std::fclose(f);
  const uint8_t* cursor = data;
  hash_long* b = sread_hash_long(&cursor, data + size);
  if ((a == nullptr) != (b == nullptr)) std::abort();
  if (a) {
    if (!verify_hash_long(a) || !verify_hash_long(b)) std::abort();
    if (cursor - data != consumed) std::abort();
    if (serialized_size_hash_long(a) != static_cast<uint64_t>(consumed)) std::abort();
    std::vector<uint8_t> out(static_cast<size_t>(consumed));
    uint8_t* w = out.data();
    if (swrite_hash_long(&w, a) && std::memcmp(out.data(), data, out.size()) != 0) std::abort();
    for (uint32_t b2 = 0; b2 < a->nb_buckets; ++b2)
      for (const hash_long_cell* c = a->buckets[b2]; c; c = c->next->next)
        if (find_hash_long(c->n, b) != find_hash_long(c->n, a)) std::abort();
  }
  free_hash_long(a);
  free_hash_long(b);
  reset_mem_functions();
  return 0;
}
