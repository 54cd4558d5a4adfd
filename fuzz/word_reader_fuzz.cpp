// Fuzz target: the Word reader over any bytes. Every range it copies lies
// inside the data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvfilter/word_reader.h"
#include "mvstd/d_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  std::string b(reinterpret_cast<const char*>(data), size);
  d_string* out = new_d_string(0);
  word_document_text(out, b.data(), static_cast<uint32_t>(b.size()));
  // Each byte maps to at most four.
  if (out->length > 4 * b.size() + 8) std::abort();
  int32_t c = 0, e = 0;
  word_file_flags(b.data(), static_cast<int32_t>(b.size()), &c, &e);
  is_word_document(b.data(), static_cast<uint32_t>(b.size()));
  free_d_string(out);
  return 0;
}
