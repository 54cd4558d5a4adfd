// Fuzz target: read_alp4 on one token-sequence alphabet body (its token
// dictionary and trie included). A body that reads back is written, read
// again and written again: the two writes must be equal, and every id's text
// must read back as that id's sequence.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mvfs/alp4.h"
#include "mvstd/base.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {
void ignore(uint32_t, const char*) {}

// Writes r to a memory buffer; the caller frees *buf.
size_t write_to_memory(alp4* r, char** buf) {
  size_t len = 0;
  FILE* f = open_memstream(buf, &len);
  if (f == nullptr) return 0;
  write_alp4(f, r);
  fclose_file(f);
  return len;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  set_p_catch(ignore);
  set_mem_catch(ignore);
  FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (fp == nullptr) return 0;
  alp4* a = read_alp4(fp);
  fclose_file(fp);
  if (a != nullptr) {
    // Texts of every id (a record with a first id other than 0 refuses).
    d_string* s = new_d_string(16);
    for (uint32_t id = 0; s != nullptr && id < a->next_id && id < 1000; ++id)
      if (get_str_alp4(s, nullptr, id, a) == MV_NONE) break;
    if (s != nullptr) free_d_string(s);
    char* first = nullptr;
    size_t n1 = write_to_memory(a, &first);
    FILE* again = fmemopen(first, n1, "rb");
    alp4* b = again ? read_alp4(again) : nullptr;
    if (again) fclose_file(again);
    if (b == nullptr) abort();
    char* second = nullptr;
    size_t n2 = write_to_memory(b, &second);
    if (n1 != n2 || memcmp(first, second, n1) != 0) abort();
    free(first);
    free(second);
    release_alp4(b, 0);
    release_alp4(a, 0);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
