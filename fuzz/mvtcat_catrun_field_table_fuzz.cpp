// Fuzz target of the field table reader: an accepted table has its names
// looked up, and writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "mvtcat/catmatch/mcatrules.h"
#include "mvtcat/catrules/mcatrules_record.h"
#include "mvtcat/catrun/mcatrules_io.h"

namespace {

void exercise(mcat_field_table* t) {
  for (uint32_t s = 0; s < slot_count_mcat_field_table(t) && s < 64; ++s)
    field_name_mcat_field_table(s, t);
}

int write_copy(FILE* f, mcat_field_table* t) { return write_mcat_field_table(f, t); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_support::read_exercise_rewrite(
      data, size, read_mcat_field_table, exercise, write_copy,
      [](mcat_field_table* t) { free_mcat_field_table(t, 0); });
}
