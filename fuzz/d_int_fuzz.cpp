// Fuzz target of the stored arrays: read_d_int, read_d_ptr, read_d_float,
// read_d_int2 and read_static_d_int2. The first byte chooses the reader; the
// rest is the stored form. A reader must refuse the bytes or give an object
// whose every row lies inside its values and that writes back to the bytes
// it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_int2.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Writes an object and checks that the bytes equal the consumed input.
template <class T, class W>
void writes_back(const T* t, W write, const uint8_t* data, long consumed) {
  FILE* g = tmpfile();
  if (g == nullptr) return;
  write(g, t);
  long n = ftell(g);
  rewind(g);
  std::string bytes(static_cast<size_t>(n), '\0');
  if (fread(bytes.data(), 1, bytes.size(), g) != bytes.size()) abort();
  fclose(g);
  if (n != consumed || std::memcmp(bytes.data(), data, bytes.size()) != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t which = data[0] % 5;
  ++data;
  --size;
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f == nullptr) return 0;
  switch (which) {
    case 0:
      if (d_int* a = read_d_int(f)) {
        writes_back(a, write_d_int, data, ftell(f));
        free_d_int(a);
      }
      break;
    case 1:
      if (d_ptr* a = read_d_ptr(f)) {
        writes_back(a, write_d_ptr, data, ftell(f));
        free_d_ptr(a);
      }
      break;
    case 2:
      if (d_float* a = read_d_float(f)) {
        writes_back(a, write_d_float, data, ftell(f));
        free_d_float(a);
      }
      break;
    case 3:
      if (d_int2* t = read_d_int2(f)) {
        for (uint32_t r = 0; r <= static_cast<uint32_t>(t->max_row); ++r) get_d_int2(t, r, 0);
        free_d_int2(t);
      }
      break;
    case 4:
      if (static_d_int2* t = read_static_d_int2(f)) {
        for (uint32_t r = 0; r < t->row_count; ++r)
          for (uint32_t i = 0; i < row_length_static_d_int2(t, r); ++i) get_static_d_int2(t, r, i);
        writes_back(t, write_static_d_int2, data, ftell(f));
        release_static_d_int2(t, t->owner);
      }
      break;
  }
  fclose(f);
  return 0;
}
