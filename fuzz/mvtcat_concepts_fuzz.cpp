// Fuzz target of the concept set reader: an accepted set answers every name
// and metadata lookup inside its bytes, lists its concepts, switches
// subtrees without running away on a cycle, and writes what reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvstd/d_string.h"
#include "mvtcat/concepts/concepts.h"
#include "mvtcat/concepts/concepts_context.h"
#include "mvtcat/concepts/mcat_setup.h"

namespace {

void exercise(concepts* s) {
  d_string* out = new_d_string(64);
  concepts_context* ctx = new_concepts_context();
  if (out == nullptr || ctx == nullptr) {
    free_d_string(out);
    free_concepts_context(ctx, 0);
    return;
  }
  const uint32_t n = s->nb_concepts < 64 ? s->nb_concepts : 64;
  for (uint32_t id = 0; id < n; ++id) {
    get_str_concepts(out, id, s);
    get_full_str_concepts(out, id, s);
    for (uint32_t field = 0; field < CONCEPTS_METADATA_COUNT; ++field)
      get_metadata_concepts(s, field, id);
    const char* name = short_name_concepts(id, s);
    if (name != nullptr && s->name_index != nullptr) activate_subtree_concepts(s, ctx, name, 0);
  }
  write_concept_list_concepts(out, s, nullptr);
  free_concepts_context(ctx, 0);
  free_d_string(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Category objects hold a use of the shared grammars while they live;
  // one held for the program keeps each input from building them anew.
  [[maybe_unused]] static const bool shared_grammars = (init_mcat(), true);
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  if (FILE* f = fuzz_support::tmpfile_of(data, size)) {
    if (concepts* s = read_concepts(f)) {
      exercise(s);
      // What was read writes, and the writing reads back (string buffers
      // may come back larger, so the bytes are not compared).
      if (FILE* g = std::tmpfile()) {
        if (write_concepts(g, s)) {
          std::rewind(g);
          concepts* back = read_concepts(g);
          if (back == nullptr) std::abort();
          free_concepts(back, 0);
        }
        fclose_file(g);
      }
      free_concepts(s, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
