// Fuzz target of the index image (P.sidx): the input is taken as an image
// found at a new address and relocated from the self address it records.
// An image must be refused or give a handle whose tables every walk reads
// inside what they hold (the consistency check, every identifier and info
// text, the field names, the concordance offsets).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_ccd.h"
#include "mvix/vix/vix_docs.h"
#include "mvix/vix/vix_serialized.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  std::vector<uint64_t> words(size / 8 + 1, 0);
  if (size > 0) std::memcpy(words.data(), data, size);
  vix* h = relocate_mmap_vix(words.data(), size);
  if (h == nullptr) return 0;
  std::string report;
  check_vix(h, report);
  std::string info;
  for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) {
    get_doc_url_vix(h, d);
    get_info_value_vix_docs(info, h->docs, d, "a");
    const uint32_t* ids = nullptr;
    get_bterms_vix_docs(&ids, h->docs, d);
  }
  for (uint32_t v = 0; v < get_nb_vdocs_vix(h); ++v) get_vdoc_doc_vix(h, v);
  for (const char* name : {"title", "body", "tag"}) {
    text_field_id_vix(name, h->fields);
    int_field_id_vix(name, h->fields);
  }
  std::vector<vix_posting> postings;
  for (uint32_t t = 0; t < h->nb_terms; ++t) read_term_postings_vix(postings, h, t);
  free_vix(h, 0);
  return 0;
}
