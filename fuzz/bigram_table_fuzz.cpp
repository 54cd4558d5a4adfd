// Fuzz target: the bigram table reader and the run filters. A stream of any
// size other than a whole table is refused; a table read from the first
// 262,144 bytes (the input repeated) scores and filters the input without
// reading outside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvfilter/bigram_table.h"
#include "mvstd/d_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  FILE* f = fmemopen(bytes.data(), bytes.size(), "r");
  bigram_table* t = read_bigram_table(f);
  std::fclose(f);
  if (t && size < 262144) std::abort();
  int_table_free(t);

  std::string image;
  while (image.size() < 262144) image += bytes;
  f = fmemopen(image.data(), image.size(), "r");
  t = read_bigram_table(f);
  std::fclose(f);
  if (!t) std::abort();
  text_bigram_check(bytes.data(), static_cast<int32_t>(bytes.size()), t);
  d_string* out = new_d_string(0);
  std::string work = bytes;
  extract_text_runs(out, nullptr, t, data[0] % 8, work.data(), static_cast<uint32_t>(work.size()));
  if (out->length > size + 1) std::abort();
  work = bytes;
  extract_printable_runs(out, work.data(), static_cast<uint32_t>(work.size()));
  if (out->length > size + 1) std::abort();
  free_d_string(out);
  int_table_free(t);
  return 0;
}
