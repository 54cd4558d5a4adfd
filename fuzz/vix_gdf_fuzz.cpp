// Fuzz target of the set counts file (P.gdf) of an index of a set. The
// first four bytes give the handle's term count and set total (two u16),
// the rest is the file: the reader must refuse it, pass it over, or give
// exactly one count per term.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_docs.h"
#include "mvstd/bin_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  uint16_t terms = 0, total = 0;
  std::memcpy(&terms, data, 2);
  std::memcpy(&total, data + 2, 2);
  FILE* f = fuzz_support::tmpfile_of(data + 4, size - 4);
  if (f == nullptr) return 0;
  vix* h = new_vix();
  h->nb_terms = terms;
  h->docs = new_vix_docs();
  if (h->docs != nullptr) {
    h->docs->set_total = total;
    if (read_set_counts_stream_vix(h, f, "fuzz.gdf") && !h->global_df.empty() &&
        h->global_df.size() != h->nb_terms)
      std::abort();
  }
  fclose_file(f);
  free_vix(h, 0);
  fuzz_support::restore_conditions();
  return 0;
}
