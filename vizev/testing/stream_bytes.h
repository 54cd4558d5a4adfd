// Byte streams for file-form tests: what a writer wrote, and a stream over
// given bytes for a reader. Header-only; tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"

namespace stream_bytes {

// Runs fn(FILE*) on a temporary stream and returns the bytes written (empty
// when no temporary stream can be made).
template <class F>
std::string written(F fn) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return std::string();
  fn(f);
  std::string out(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  out.resize(std::fread(out.data(), 1, out.size(), f));
  fclose_file(f);  // also forgets the stream's file cookies
  return out;
}

// A rewound temporary stream holding the bytes (null when it cannot be
// made or written); the caller closes it.
inline FILE* stream_of(const std::string& bytes) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return nullptr;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fclose(f);
    return nullptr;
  }
  std::rewind(f);
  return f;
}

// Writes the bytes to a file at path (replacing it); true when every byte,
// the flush and the close succeeded.
inline bool write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The next little-endian word of f, read through the bounded reader; empty
// when the stream ends before the word is complete.
inline std::optional<uint32_t> next_word(FILE* f) {
  stream_reader r = make_stream_reader(f);
  uint32_t v = 0;
  if (!sr_read_u32(&r, &v)) return std::nullopt;
  return v;
}

// Reads the bytes back with reader(FILE*) and returns its result.
template <class R>
auto read_back(const std::string& bytes, R reader) -> decltype(reader(nullptr)) {
  FILE* f = stream_of(bytes);
  if (f == nullptr) return nullptr;
  auto result = reader(f);
  fclose_file(f);
  return result;
}

}  // namespace stream_bytes
