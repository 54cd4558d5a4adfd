// Word writers and bounded readers shared by the entity-rule file forms
// (rule object, classifier stage, LI automata, PLI programs and symbol
// tables). Internal to mvliti.
//
// The reader decodes through the bounded stream reader and measures the
// stream again after each sub-object reader that moved it, so a count from
// the data never buys an allocation the remaining bytes could not fill.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"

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

struct liti_reader {
  FILE* f;
  stream_reader r;
  bool stale = false;
  explicit liti_reader(FILE* stream) : f(stream), r(make_stream_reader(stream)) {}
  stream_reader* get() {
    if (stale) {
      r = make_stream_reader(f);
      stale = false;
    }
    return &r;
  }
  bool word(uint32_t* v) { return sr_read_u32(get(), v) != 0; }
  bool fits(uint64_t count, size_t size) { return sr_check_count(get(), count, size) != 0; }
  // n words into *v (replacing its contents).
  bool words(std::vector<uint32_t>* v, uint32_t n) {
    if (!fits(n, 4)) return false;
    v->resize(n);
    return n == 0 || sr_read_u32_array(get(), v->data(), n) != 0;
  }
  // A count, then that many words.
  bool counted(std::vector<uint32_t>* v) {
    uint32_t n = 0;
    return word(&n) && words(v, n);
  }
  bool bytes(std::vector<uint8_t>* v, uint32_t n) {
    if (!fits(n, 1)) return false;
    v->resize(n);
    return n == 0 || sr_read_bytes(get(), v->data(), n) != 0;
  }
  bool bytes(std::string* v, uint32_t n) {
    if (!fits(n, 1)) return false;
    v->resize(n);
    return n == 0 || sr_read_bytes(get(), v->data(), n) != 0;
  }
  bool skip(uint32_t n) { return fits(n, 1) && sr_skip(get(), n) != 0; }
  // Calls a sub-object reader on the stream itself.
  template <class T>
  T* member(T* (*read)(FILE*)) {
    stale = true;
    return read(f);
  }
};
