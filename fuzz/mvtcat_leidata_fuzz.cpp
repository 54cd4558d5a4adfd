// Fuzz target: read_lei_data, then a write and a second read that must
// agree; a loaded data also runs one extraction.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "facts_fuzz_run.h"
#include "fuzz_support.h"
#include "mvtcat/facts/lei_data.h"

// Passes the bytes through temporary files to the reader and writer, and aborts when data that was
// accepted and written does not read back with the same rule count and the same presence of
// semantic rules; a refused input or a failed write ends quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp != nullptr) {
    lei_data* d = read_lei_data(fp);
    fclose_file(fp);
    if (d != nullptr) {
      FILE* out = std::tmpfile();
      if (out != nullptr && write_lei_data(out, d)) {
        std::rewind(out);
        lei_data* again = read_lei_data(out);
        // The null test comes first because the other two read through again; the content of the
        // rules is not compared.
        if (again == nullptr || again->nb_rules != d->nb_rules ||
            (again->semantic_rules == nullptr) != (d->semantic_rules == nullptr))
          std::abort();
        free_lei_data(again, 0);
      }
      if (out != nullptr) fclose_file(out);
      fuzz_support::run_facts_once(d, "John works for Acme.");
      free_lei_data(d, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
