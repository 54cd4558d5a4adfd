// Fuzz target of read_int_list: the bytes must be refused or give a list
// that writes back to exactly the bytes consumed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvdt/int_list.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/plmr.h"

// Reads a list from a temporary stream, notes where the reader stopped, then writes the list to a
// second stream and compares it with the start of the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (!f) return 0;
  // The parity of the size picks the allocation: 5 bytes read into a pool, 4 bytes without one.
  plmr* pool = (size & 1) ? new_plmr(64) : nullptr;
  int_list* l = read_int_list(f, pool);
  const long consumed = std::ftell(f);
  std::fclose(f);
  if (l) {
    FILE* g = std::tmpfile();
    if (g) {
      write_int_list(g, l);
      const long n = std::ftell(g);
      std::rewind(g);
      std::string bytes(static_cast<size_t>(n), '\0');
      if (std::fread(bytes.data(), 1, bytes.size(), g) != bytes.size()) std::abort();
      std::fclose(g);
      // The length test comes first, so memcmp runs only when n equals consumed; input after the
      // list is not compared.
      if (n != consumed || std::memcmp(bytes.data(), data, bytes.size()) != 0) std::abort();
    }
  }
  // A pooled list is released with its pool, so it is not freed separately.
  if (pool)
    free_plmr(pool);
  else
    free_int_list(&l);
  return 0;
}
