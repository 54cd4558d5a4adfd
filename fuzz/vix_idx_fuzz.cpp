// Fuzz target of the term table file (.idx) of a full-text index and of the
// postings walks over it. The first byte chooses the input:
//   0 the .idx bytes alone: read_idx_vix, then the table checks
//   1 u32 length n, n bytes of .idx, then the postings file (.toc): the
//     table is verified against the postings size, then every term's
//     postings are decoded and the consistency check walks them
// A reader must refuse the bytes or give a handle whose every walk stays
// inside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvix/vix/vix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  const uint8_t which = data[0] % 2;
  ++data;
  --size;
  size_t idx_size = size;
  if (which == 1) {
    if (size < 4) return 0;
    uint32_t n = 0;
    std::memcpy(&n, data, 4);
    data += 4;
    size -= 4;
    if (n > size) return 0;
    idx_size = n;
  }
  FILE* f = fuzz_support::tmpfile_of(data, idx_size);
  if (f == nullptr) return 0;
  vix* h = new_vix();
  if (read_idx_vix(h, f)) {
    std::string report;
    if (which == 0) {
      check_vix(h, report);
    } else {
      // The postings follow the table in the input, unowned by the handle.
      std::vector<uint8_t> toc(data + idx_size, data + size);
      if (verify_term_table_vix(h, toc.size())) {
        h->toc = toc.empty() ? nullptr : toc.data();
        h->toc_size = toc.size();
        std::vector<vix_posting> postings;
        for (uint32_t t = 0; t < h->nb_terms; ++t) read_term_postings_vix(postings, h, t);
        check_vix(h, report);
        h->toc = nullptr;
        h->toc_size = 0;
      }
    }
    for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) get_doc_url_vix(h, d);
  }
  free_vix(h, 0);
  fclose(f);
  return 0;
}
