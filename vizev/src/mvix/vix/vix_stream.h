// Bounded reads of the arrays of the index's stored tables from one stream:
// the first failed read or count check clears ok, and every later read
// returns 0 and leaves its output as it is. Shared by the readers of the
// document table and the term table.
//
// Thread safety: one reader per stream.
#ifndef MVIX_VIX_VIX_STREAM_H
#define MVIX_VIX_VIX_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mvstd/byte_reader.h"

namespace vix_stream {

struct reader {
  stream_reader r;
  bool ok = true;

  uint32_t u32() {
    uint32_t v = 0;
    if (ok && !sr_read_u32(&r, &v)) ok = false;
    return ok ? v : 0;
  }
  uint64_t u64() {
    uint64_t v = 0;
    if (ok && !sr_read_u64(&r, &v)) ok = false;
    return ok ? v : 0;
  }
  void u32s(std::vector<uint32_t>& out, uint64_t n) {
    if (!ok || !sr_check_count(&r, n, 4)) {
      ok = false;
      return;
    }
    out.resize(n);
    if (!sr_read_u32_array(&r, out.data(), n)) ok = false;
  }
  void u64s(std::vector<uint64_t>& out, uint64_t n) {
    if (!ok || !sr_check_count(&r, n, 8)) {
      ok = false;
      return;
    }
    out.resize(n);
    for (auto& v : out) v = u64();
  }
  // n 64-bit values into narrow while every one fits in 32 bits, else all
  // of them into wide (the other left empty): no wide copy is made and
  // dropped for values that fit.
  void u64s_narrow(std::vector<uint64_t>& wide, std::vector<uint32_t>& narrow, uint64_t n) {
    if (!ok || !sr_check_count(&r, n, 8)) {
      ok = false;
      return;
    }
    narrow.resize(n);
    for (uint64_t i = 0; i < n && ok; ++i) {
      const uint64_t v = u64();
      if (wide.empty() && v <= UINT32_MAX) {
        narrow[i] = static_cast<uint32_t>(v);
        continue;
      }
      if (wide.empty()) {
        wide.assign(narrow.begin(), narrow.begin() + static_cast<std::ptrdiff_t>(i));
        wide.resize(n);
        std::vector<uint32_t>().swap(narrow);
      }
      wide[i] = v;
    }
  }
  // n 32-bit values into out, left empty while every value read is 0 (the
  // caller decides what an empty array stands for).
  void u32s_unless_zero(std::vector<uint32_t>& out, uint64_t n) {
    if (!ok || !sr_check_count(&r, n, 4)) {
      ok = false;
      return;
    }
    for (uint64_t i = 0; i < n && ok; ++i) {
      const uint32_t v = u32();
      if (v != 0 && out.empty()) out.resize(n);
      if (!out.empty()) out[i] = v;
    }
  }
  void floats(std::vector<float>& out, uint64_t n) {
    std::vector<uint32_t> bits;
    u32s(bits, n);
    if (!ok) return;
    out.resize(n);
    if (n > 0) std::memcpy(out.data(), bits.data(), 4 * n);  // empty vectors may hold null
  }
  void bytes(std::string& out, uint64_t n) {
    if (!ok || !sr_check_count(&r, n, 1)) {
      ok = false;
      return;
    }
    out.resize(n);
    if (!sr_read_bytes(&r, out.data(), n)) ok = false;
  }
  // An optional array: a flag word, then D values when it is set.
  uint32_t optional(std::vector<uint32_t>& out, uint32_t d) {
    const uint32_t flag = u32();
    if (flag) u32s(out, d);
    return flag;
  }
  uint32_t optional(std::vector<float>& out, uint32_t d) {
    const uint32_t flag = u32();
    if (flag) floats(out, d);
    return flag;
  }
};

}  // namespace vix_stream

#endif  // MVIX_VIX_VIX_STREAM_H
