// Fuzz target of read_d_string. Whatever the bytes, the reader must refuse
// them or give a string whose length lies inside its buffer and that writes
// back and reads back to the same content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f == nullptr) return 0;
  d_string* s = read_d_string(f);
  fclose(f);
  if (s == nullptr) return 0;
  if (s->length >= s->capacity || s->buf[s->capacity - 1] != 0) abort();
  FILE* g = tmpfile();
  if (g != nullptr) {
    write_d_string(g, s);
    rewind(g);
    d_string* back = read_d_string(g);
    fclose(g);
    if (back == nullptr || back->length != s->length ||
        std::memcmp(back->buf, s->buf, s->capacity) != 0)
      abort();
    free_d_string(back);
  }
  free_d_string(s);
  return 0;
}
