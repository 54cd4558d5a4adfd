// Word writers and bounded readers shared by the entity-rule file forms
// (rule object, classifier stage, LI automata, PLI programs and symbol
// tables). Internal to mvliti.
//
// Counts from the data are checked against the bytes that remain before
// anything is allocated for them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/checked_file.h"
#include "mvstd/typed_file.h"

struct liti_writer {
  FILE* f;
  bool ok = true;
  void word(uint32_t v) { write_u32(f, v); }
  void words(const uint32_t* v, size_t n) {
    if (n != 0 && write_u32_array(f, v, n) != n) ok = false;
  }
  void words(const std::vector<uint32_t>& v) { words(v.data(), v.size()); }
  // The count, then the values.
  void counted(const std::vector<uint32_t>& v) {
    word(static_cast<uint32_t>(v.size()));
    words(v);
  }
  void bytes(const void* p, size_t n) {
    if (n != 0 && !write_all(f, p, n)) ok = false;
  }
  // A sub-object writer's result.
  void sub(int result) {
    if (result == 0) ok = false;
  }
  int done() const { return ok && ferror(f) == 0 ? 1 : 0; }
};

// A bounded reader of the words between sub-objects, over the shared
// sticky reader (which measures the stream again at each call, so the
// sub-object readers may move it in between).
struct liti_reader {
  FILE* f;
  sticky_file_reader r;
  explicit liti_reader(FILE* stream) : f(stream), r{stream} {}
  // The object's type and version words, refused as read_typed_header does.
  bool header(uint32_t type, uint32_t min_version, uint32_t max_version, uint32_t* version) {
    return read_typed_header(&r, type, min_version, max_version, version) != 0;
  }
  bool word(uint32_t* v) {
    *v = r.u32();
    return r.ok;
  }
  bool fits(uint64_t count, size_t size) { return r.fits(count, size); }
  // n words into *v (replacing its contents).
  bool words(std::vector<uint32_t>* v, uint32_t n) {
    if (!r.fits(n, 4)) return false;
    v->resize(n);
    if (!r.bytes(v->data(), size_t{n} * 4)) return false;
    for (uint32_t& x : *v) x = load_u32(&x);
    return true;
  }
  // A count, then that many words.
  bool counted(std::vector<uint32_t>* v) {
    uint32_t n = 0;
    return word(&n) && words(v, n);
  }
  template <class Bytes>
  bool bytes(Bytes* v, uint32_t n) {
    if (!r.fits(n, 1)) return false;
    v->resize(n);
    return r.bytes(v->data(), n);
  }
  bool skip(uint32_t n) {
    std::string ignored;
    return bytes(&ignored, n);
  }
  // Calls a sub-object reader on the stream itself.
  template <class T>
  T* member(T* (*read)(FILE*)) {
    return r.ok ? read(f) : nullptr;
  }
};

// Opens a file whose second header word is `type` for its loader; null,
// without a message, when it cannot be opened or holds another type.
inline file_own open_liti_file(const char* path, uint32_t type) {
  file_own f(std::fopen(path, "rb"));
  if (!f) return f;
  stream_reader r = make_stream_reader(f.get());
  uint32_t first = 0, second = 0;
  if (!sr_read_u32(&r, &first) || !sr_read_u32(&r, &second) || second != type) f.reset();
  return f;
}
