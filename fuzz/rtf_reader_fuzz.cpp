// Fuzz target: the RTF reader over any bytes. The text it gives is never
// longer than the input, and a failed parse gives none.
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
  free_d_string(out);
  return 0;
}
