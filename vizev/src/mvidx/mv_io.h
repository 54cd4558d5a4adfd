// Word-level reading and writing shared by the term index's stored forms:
// a reader that keeps the first failure (every later read fails) and checks
// each count against the bytes left before allocating, and writers of raw
// word runs and of the serialized array forms.
#ifndef MVIDX_MV_IO_H
#define MVIDX_MV_IO_H
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mvstd/bin_io.h"
#include "mvstd/byte_reader.h"
#include "mvstd/mv_array.h"

namespace mvidx_io {

// The engine's sticky reader (a stream that other readers interleave with;
// the first failure sticks) with the array and text forms of the index files.
struct in : sticky_file_reader {
  // count words into v (resized); fails without allocating when the data
  // cannot hold them.
  bool words(std::vector<uint32_t>* v, uint64_t count) {
    if (!ok) return false;
    stream_reader r = make_stream_reader(f);
    if (count > UINT32_MAX || !sr_check_count(&r, count, 4)) return ok = false;
    v->resize(static_cast<size_t>(count));
    if (!sr_read_u32_array(&r, v->data(), v->size())) ok = false;
    return ok;
  }
  bool words(mv_array<uint32_t>* v, uint64_t count) { return words(&v->vec(), count); }
  template <class S>
  bool bytes(S* s, uint64_t count) {
    if (!ok) return false;
    stream_reader r = make_stream_reader(f);
    if (count > UINT32_MAX || !sr_check_count(&r, count, 1)) return ok = false;
    s->resize(static_cast<size_t>(count));
    if (!sr_read_bytes(&r, s->data(), s->size())) ok = false;
    return ok;
  }
  bool bytes(mv_array<char>* s, uint64_t count) { return bytes(&s->vec(), count); }
  bool floats(std::vector<float>* v, uint64_t count) {
    if (!ok) return false;
    stream_reader r = make_stream_reader(f);
    if (count > UINT32_MAX || !sr_check_count(&r, count, 4)) return ok = false;
    v->resize(static_cast<size_t>(count));
    for (auto& x : *v)
      if (!sr_read_float(&r, &x)) return ok = false;
    return ok;
  }
  // The serialized d_int form: capacity C, then C words.
  template <class V>
  bool d_int_form(V* v) {
    return words(v, u32()) && ok;
  }
  // The serialized d_string form: capacity C and length (u32 each, or
  // 100000000 then two u64), then C bytes;
  // the content is the first `length` bytes.
  bool d_string_form(mv_array<char>* s) { return d_string_form(&s->vec()); }
  template <class S>
  bool d_string_form(S* s) {
    if (!ok) return false;
    stream_reader r = make_stream_reader(f);
    uint64_t cap = 0, len = 0;
    uint32_t w = 0, l32 = 0;
    if (!sr_read_u32(&r, &w)) return ok = false;
    if (w == 100000000u) {
      if (!sr_read_u64(&r, &cap) || !sr_read_u64(&r, &len)) return ok = false;
    } else {
      if (!sr_read_u32(&r, &l32)) return ok = false;
      cap = w;
      len = l32;
    }
    if (len > cap || cap > UINT32_MAX || !sr_check_count(&r, cap, 1)) return ok = false;
    s->resize(static_cast<size_t>(cap));
    if (!sr_read_bytes(&r, s->data(), s->size())) return ok = false;
    s->resize(static_cast<size_t>(len));
    return true;
  }
  // A text ended by a byte 0 (or the end of the data).
  bool text(std::string* s) {
    s->clear();
    if (!ok) return false;
    for (;;) {
      const int c = fgetc(f);
      if (c == EOF || c == 0) return true;
      s->push_back(static_cast<char>(c));
    }
  }
};

inline void put_words(FILE* f, std::span<const uint32_t> v) {
  if (!v.empty()) write_u32_array(f, v.data(), v.size());
}
inline void put_d_int_form(FILE* f, std::span<const uint32_t> v) {
  write_u32(f, static_cast<uint32_t>(v.size()));
  put_words(f, v);
}
inline void put_d_string_form(FILE* f, std::string_view s) {
  if (s.size() > 99999999u) {
    write_u32(f, 100000000u);
    write_u64(f, s.size());
    write_u64(f, s.size());
  } else {
    write_u32(f, static_cast<uint32_t>(s.size()));
    write_u32(f, static_cast<uint32_t>(s.size()));
  }
  if (!s.empty()) fwrite_big(s.data(), 1, s.size(), f);
}
inline void put_bytes(FILE* f, std::string_view s) {
  if (!s.empty()) fwrite_big(s.data(), 1, s.size(), f);
}
inline void put_text(FILE* f, std::string_view s) {
  put_bytes(f, s);
  fputc(0, f);
}

}  // namespace mvidx_io

#endif  // MVIDX_MV_IO_H
