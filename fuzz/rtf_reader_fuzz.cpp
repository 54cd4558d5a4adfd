// Fuzz target: the RTF reader over any bytes. The text it gives is never
// longer than the input, and a failed parse gives none; its UTF-8 text is
// valid UTF-8, at most three bytes for each byte of the input (and the
// U+FFFD of a high surrogate left at the end).
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvfilter/rtf_reader.h"
#include "mvstd/d_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  d_string* out = new_d_string(0);
  const uint64_t n = convert_rtf_buffer_to_text(out, reinterpret_cast<const char*>(data),
                                                static_cast<uint32_t>(size));
  if (n != out->length || n > size) std::abort();
  const uint64_t u = convert_rtf_buffer_to_utf8(out, reinterpret_cast<const char*>(data),
                                                static_cast<uint32_t>(size));
  if (u != out->length || u > 3 * static_cast<uint64_t>(size) + 3) std::abort();
  for (uint64_t i = 0; i < u;) {
    const auto c = static_cast<unsigned char>(out->buf[i]);
    const uint64_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if ((c >= 0x80 && c < 0xC2) || c > 0xF4 || i + len > u) std::abort();
    for (uint64_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(out->buf[i + k]) & 0xC0) != 0x80) std::abort();
    i += len;
  }
  free_d_string(out);
  return 0;
}
