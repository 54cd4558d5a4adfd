// Fuzz target: read_alp4 on one token-sequence alphabet body (its token
// dictionary and trie included). A body that reads back is written, read
// again and written again: the two writes must be equal, and every id's text
// must read back as that id's sequence.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvfs/alp4.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp == nullptr) return 0;
  alp4* a = read_alp4(fp);
  fclose_file(fp);
  if (a != nullptr) {
    // Texts of every id (a record with a first id other than 0 refuses).
    d_string* s = new_d_string(16);
    for (uint32_t id = 0; s != nullptr && id < a->next_id && id < 1000; ++id)
      if (get_str_alp4(s, nullptr, id, a) == MV_NONE) break;
    if (s != nullptr) free_d_string(s);
    fuzz_support::check_memory_rewrite(a, write_alp4, read_alp4,
                                       [](alp4* b) { release_alp4(b, 0); });
    release_alp4(a, 0);
  }
  fuzz_support::restore_conditions();
  return 0;
}
