// Fuzz target of the string-list readers and the handle forms of the base
// types. The first byte chooses the reader; the rest is the stored form.
// Whatever the bytes, a reader must refuse them or give an object whose
// strings lie inside its buffer and that writes back and reads back to the
// same strings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"
#include "mvstd/vio_handle.h"

namespace {

std::vector<std::string> strings_of(const d_strings* l) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < l->count; ++i) {
    const char* s = get_d_strings(nullptr, l, i);
    const char* end = l->buffer->buf + l->buffer->capacity;
    if (s < l->buffer->buf || s >= end ||
        std::memchr(s, 0, static_cast<size_t>(end - s)) == nullptr)
      abort();  // a string outside the buffer
    out.emplace_back(s);
  }
  return out;
}

// Writes a list, reads it back and compares.
void round_trip(const d_strings* l) {
  FILE* f = tmpfile();
  if (f == nullptr) return;
  write_d_strings(f, l);
  rewind(f);
  d_strings* back = read_d_strings(nullptr, f);
  fclose(f);
  if (back == nullptr || strings_of(back) != strings_of(l)) abort();
  free_d_strings(back, back->owner);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t which = data[0] % 8;
  ++data;
  --size;
  if (which <= 3) {
    FILE* f = fuzz_support::tmpfile_of(data, size);
    if (f == nullptr) return 0;
    switch (which) {
      case 0:
      case 1: {
        d_strings* l = which == 0 ? read_d_strings(nullptr, f) : read_packed_d_strings(f);
        if (l != nullptr) {
          round_trip(l);
          free_d_strings(l, l->owner);
        }
        break;
      }
      case 2: {
        d_strings2* t = read_d_strings2(f);
        if (t != nullptr) {
          for (int32_t r = 0; r < t->row_count; ++r)
            if (auto* l = static_cast<d_strings*>(get_d_ptr(t->rows, static_cast<uint32_t>(r))))
              strings_of(l);
          free_d_strings2(t);
        }
        break;
      }
      case 3: {
        static_d_strings* s = read_static_d_strings(f);
        if (s != nullptr) {
          for (uint32_t i = 0; i < s->count; ++i)
            if (std::strlen(get_static_d_strings(i, s)) >= s->size) abort();
          release_static_d_strings(s, s->owner);
        }
        break;
      }
    }
    fclose(f);
  } else {
    vio_handle* h = size != 0 ? open_mem_vio_handle(data, size) : new_mem_vio_handle();
    if (h == nullptr) return 0;
    switch (which) {
      case 4:
        if (d_strings* l = read_vio_d_strings(h, nullptr)) {
          round_trip(l);
          free_d_strings(l, l->owner);
        }
        break;
      case 5:
        if (d_strings2* t = read_vio_d_strings2(h)) free_d_strings2(t);
        break;
      case 6:
        if (d_string* s = read_vio_d_string(h, nullptr)) {
          if (s->length >= s->capacity) abort();
          free_d_string(s);
        }
        break;
      case 7:
        if (d_int* a = read_vio_d_int(h, nullptr)) free_d_int(a);
        break;
    }
    close_vio_handle(h);
  }
  return 0;
}
