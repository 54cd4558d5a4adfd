// Fuzz target of the concepts context reader: an accepted context answers
// its lookups, walks its hierarchy without leaving its child names or
// running away on a cycle, and writes what reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mvdt/hash_string.h"
#include "mvtcat/concepts/concepts_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  if (FILE* f = fuzz_support::tmpfile_of(data, size)) {
    if (concepts_context* c = read_concepts_context(f)) {
      get_output_concepts_context(c, "A");
      get_priority_concepts_context(c, "A");
      get_threshold_concepts_context(c, "A");
      for (const char* name : {"A", "B", "C", "D", ""})
        activate_hierarchy_concepts_context(c, name, 0);
      if (FILE* g = std::tmpfile()) {
        if (write_concepts_context(g, c)) {
          std::rewind(g);
          concepts_context* back = read_concepts_context(g);
          if (back == nullptr) std::abort();
          free_concepts_context(back, 0);
        }
        fclose_file(g);
      }
      free_concepts_context(c, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
