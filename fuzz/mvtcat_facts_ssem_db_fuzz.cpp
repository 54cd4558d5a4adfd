// Fuzz target: read_ssem_db, then a write and a second read that must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "mvtcat/facts/ssem_db.h"

// A database accepted from the input makes a round trip through a second temporary file, and its
// signatures must survive unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* fp = fuzz_support::tmpfile_of(data, size);
  if (fp != nullptr) {
    SSEM_DB* db = read_ssem_db(fp);
    fclose_file(fp);
    if (db != nullptr) {
      FILE* out = std::tmpfile();
      if (out != nullptr && write_ssem_db(out, db)) {
        // Writing leaves the position at the end, where the second read would find no data.
        std::rewind(out);
        SSEM_DB* again = read_ssem_db(out);
        if (again == nullptr || again->signatures != db->signatures) std::abort();
        free_ssem_db(again, 0);
      }
      // A failed write also ends here and is not counted as an error.
      if (out != nullptr) fclose_file(out);
      free_ssem_db(db, 0);
    }
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
