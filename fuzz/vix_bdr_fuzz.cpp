// Fuzz target of the builder file (.bdr) reader. The input is the file's
// bytes; the reader must refuse them or give a builder that saves again and
// whose saved bytes read back with the same counts and tables.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_file.h"
#include "mvix/vix/vix_docs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  // The term arrays are spread for a dictionary of at most 2^16 ids.
  constexpr uint64_t kKnownIds = uint64_t{1} << 16;
  vix_builder* b = read_vix_builder(data, size);
  if (b != nullptr && !spread_loaded_terms_vix_builder(b, kKnownIds)) {
    free_vix_builder(b, 0);
    b = nullptr;
  }
  if (b != nullptr) {
    char* bytes = nullptr;
    size_t length = 0;
    FILE* f = open_memstream(&bytes, &length);
    if (f != nullptr) {
      const int written = write_vix_builder(b, f);
      std::fclose(f);
      if (written) {
        vix_builder* again = read_vix_builder(bytes, length);
        if (again == nullptr || !spread_loaded_terms_vix_builder(again, kKnownIds) ||
            again->nb_vdocs != b->nb_vdocs || again->max_term != b->max_term ||
            again->chunk_bytes != b->chunk_bytes || again->docs->urls != b->docs->urls ||
            again->docs->bterms != b->docs->bterms || again->term_df != b->term_df ||
            again->chunk_offsets != b->chunk_offsets)
          std::abort();
        free_vix_builder(again, 0);
      }
      std::free(bytes);
    }
    free_vix_builder(b, 0);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
