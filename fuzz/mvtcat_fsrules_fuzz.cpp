// Fuzz target: read_fsrules, then a write and a second read that must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvtcat/facts/fsrules.h"

// Rules accepted from the input are written to a second temporary file and read again, and the two
// objects must then agree on a few fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp != nullptr) {
    fsrules* r = read_fsrules(fp);
    fclose_file(fp);
    if (r != nullptr) {
      FILE* out = std::tmpfile();
      if (out != nullptr && write_fsrules(out, r)) {
        std::rewind(out);
        fsrules* again = read_fsrules(out);
        // The null test comes first because the others dereference again. Steps are compared by
        // count alone, so a changed step would pass.
        if (again == nullptr || again->nb_entries != r->nb_entries ||
            again->predicate != r->predicate || again->steps.size() != r->steps.size())
          std::abort();
        free_fsrules(again, 0);
      }
      if (out != nullptr) fclose_file(out);
      free_fsrules(r, 0);
    }
  }
  // Refused input gets here as well, so the next run in this process does not inherit this one's
  // memory functions.
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
