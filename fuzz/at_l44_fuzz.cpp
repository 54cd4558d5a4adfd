// Fuzz target: read_at_l44 on one automaton body (with an alphabet, possibly
// a file-cookie reference). A body that reads back is checked, written, read
// again and written again: the two writes must be equal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mvfs/at_l44.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {
void ignore(uint32_t, const char*) {}

// Writes a to a memory buffer; the caller frees *buf.
size_t write_to_memory(const AT_L44* a, char** buf) {
  size_t len = 0;
  FILE* f = open_memstream(buf, &len);
  if (f == nullptr) return 0;
  write_at_l44(f, a);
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
  AT_L44* a = read_at_l44(fp);
  fclose_file(fp);
  if (a != nullptr) {
    if (!assert_struct_at_l44(a)) abort();
    char* first = nullptr;
    size_t n1 = write_to_memory(a, &first);
    FILE* again = fmemopen(first, n1, "rb");
    AT_L44* b = again ? read_at_l44(again) : nullptr;
    if (again) fclose_file(again);
    if (b == nullptr) abort();
    char* second = nullptr;
    size_t n2 = write_to_memory(b, &second);
    if (n1 != n2 || memcmp(first, second, n1) != 0) abort();
    free(first);
    free(second);
    free_at_l44(b, 0);
    free_at_l44(a, 0);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
