// Fuzz target: the text filter file reader over any bytes, then a filter
// that loads is applied to the input itself as an UNKNOWN document.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvfilter/filtered_document.h"
#include "mvfilter/text_filter.h"
#include "mvstd/p_catch.h"

namespace {
void drop_diag(const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t{1} << 20)) return 0;
  fuzz_support::ignore_conditions();
  set_p_diag(drop_diag);
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size == 0 ? 1 : size, "rb");
  if (f == nullptr) return 0;
  text_filter* tf = size == 0 ? nullptr : read_text_filter(f);
  std::fclose(f);
  if (tf != nullptr) {
    filtered_document* d = filtered_document_new();
    std::string bytes(reinterpret_cast<const char*>(data), std::min<size_t>(size, 4096));
    text_filter_apply(d, bytes.data(), static_cast<uint32_t>(bytes.size()), tf, "UNKNOWN");
    filtered_document_free(d, 0);
    free_text_filter(tf, 0);
  }
  set_p_diag(nullptr);
  return 0;
}
