// Standalone object files of this library's records: two u32 words (one the
// readers do not check, written as 1, then the object's type code) before
// the record. Opening checks the header and leaves the stream at the record;
// saving writes through a temporary name that replaces the file only after
// every write succeeded.
//
// Thread safety: stateless.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/p_catch.h"

// The file at path opened at its record, or null after raising code 0
// "Unable to open %s.\n" or the type message (a format with one %s, the
// path) when the second header word is not the type.
inline file_own open_object_file(const char* path, uint32_t type, const char* type_message) {
  file_own f(std::fopen(path, "rb"));
  if (!f) {
    P_THROWF(0, "Unable to open %s.\n", path);
    return nullptr;
  }
  stream_reader sr = make_stream_reader(f.get());
  uint32_t first = 0, second = 0;
  if (!sr_read_u32(&sr, &first) || !sr_read_u32(&sr, &second) || second != type) {
    P_THROWF(0, type_message, path);
    return nullptr;
  }
  return f;
}

// Writes words 1 and type, then write(stream) (1 or 0, raising its own
// errors). 1, or 0 after raising code 0 "Unable to write %s.\n" when the
// file cannot be made or written; no partial file stays.
template <class W>
int save_object_file(const char* path, uint32_t type, W write) {
  checked_save save(path);
  if (save.stream() == nullptr) {
    P_THROWF(0, "Unable to write %s.\n", path);
    return 0;
  }
  write_u32(save.stream(), 1);
  write_u32(save.stream(), type);
  if (!write(save.stream())) return 0;
  if (!save.commit()) {
    P_THROWF(0, "Unable to write %s.\n", path);
    return 0;
  }
  return 1;
}
