// Fuzz target of the EUC table reader. A table file is larger than the
// inputs, so the harness makes one: the input's first 8 bytes are the type
// and version words, the rest fills the last of the 6900 entries (those in
// front stay zero, as unfilled entries sort first). Accepted tables convert both ways and must
// write and read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mvcjk/j_mdic.h"

namespace {

void exercise(euc_table* t) {
  for (uint32_t code : {0u, 0x41u, 0xB0A1u, 0x3000u, 0xFFFFu}) {
    euc_to_unicode(code, t);
    unicode_to_euc(code, t);
  }
  uint16_t units[16];
  euc_bytes_to_utf16(units, "a\xb0\xa1\xff", 0, t);
  char bytes[40];
  utf16_to_euc_bytes(bytes, units, 1, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 8 + 16 * EUC_TABLE_SIZE) return 0;
  std::string file(8 + 16 * EUC_TABLE_SIZE, '\0');
  file.replace(0, 8, reinterpret_cast<const char*>(data), 8);
  file.replace(file.size() - (size - 8), size - 8, reinterpret_cast<const char*>(data) + 8,
               size - 8);
  fuzz_support::start_capped_run();
  if (FILE* f =
          fuzz_support::tmpfile_of(reinterpret_cast<const uint8_t*>(file.data()), file.size())) {
    if (euc_table* t = read_euc_table(f)) {
      exercise(t);
      fuzz_support::check_rewrite(
          t, [](FILE* g, euc_table* x) { return write_euc_table(g, x); }, read_euc_table,
          free_euc_table);
      free_euc_table(t);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
