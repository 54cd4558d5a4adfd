// Fuzz target: PDF to text over any bytes, through the reader, the stream
// decoders, the page interpreter and the layout. The text is never
// reported longer than the string that holds it.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvfilter/pdf_convert.h"
#include "mvstd/d_string.h"
#include "mvstd/p_catch.h"

namespace {
void drop_diag(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  set_p_diag(drop_diag);
  d_string* out = new_d_string(0);
  const uint64_t n = convert_pdf_to_text(out, nullptr, reinterpret_cast<const char*>(data), size);
  if (n != out->length) std::abort();
  free_d_string(out);
  set_p_diag(nullptr);
  return 0;
}
