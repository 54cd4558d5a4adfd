// The output cursor of the HTML converters: writes straight into a
// d_string's buffer while it has room and grows it only when needed. The
// converters end with set_char_d_string(out, pos, 0), which also sets the
// length.
#pragma once

#include <cstdint>

#include "mvstd/d_string.h"

// Writes straight into the output's buffer while it has room; only a limit
// with a long last word or meta value can need more.
struct html_text_writer {
  d_string* out;
  char* buf;
  uint64_t capacity;
  uint64_t pos = 0;
  bool failed = false;

  explicit html_text_writer(d_string* s) : out(s), buf(s->buf), capacity(s->capacity) {}

  void put(char c) {
    if (pos < capacity) {
      buf[pos++] = c;
      return;
    }
    if (!set_char_d_string(out, pos, c)) {
      failed = true;
      return;
    }
    buf = out->buf;
    capacity = out->capacity;
    ++pos;
  }
  // The output position with room for k more bytes, or null when no
  // memory.
  char* room(uint64_t k) {
    if (pos + k >= capacity) {
      if (!resize_d_string(out, pos + k + 1)) return nullptr;
      buf = out->buf;
      capacity = out->capacity;
    }
    return buf + pos;
  }
  bool ends_with_blank() const { return pos > 0 && buf[pos - 1] == ' '; }
  void blank() {
    if (!ends_with_blank()) put(' ');
  }
};
