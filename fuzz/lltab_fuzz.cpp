// Fuzz target of the two-level lookup table readers. The first byte chooses
// read_lltab or read_ddim_lltab; an accepted table is looked up everywhere
// and written and read back, which must give the same answers.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvuni/lltab.h"

namespace {

void check_lltab(lltab* t) {
  FILE* f = std::tmpfile();
  if (!f) return;
  write_lltab(f, t);
  std::rewind(f);
  lltab* back = read_lltab(f);
  std::fclose(f);
  for (uint32_t c = 0; c < 65536; c++)
    if (!back || get_lltab(c, back) != get_lltab(c, t)) std::abort();
  free_lltab(back, 0);
}

void check_ddim(ddim_lltab* t) {
  FILE* f = std::tmpfile();
  if (!f) return;
  write_ddim_lltab(f, t);
  std::rewind(f);
  ddim_lltab* back = read_ddim_lltab(f);
  std::fclose(f);
  if (!back) std::abort();
  for (uint32_t a = 0; a < 65536; a += 97)
    for (uint32_t b = 0; b < 65536; b += 89)
      if (get_ddim_lltab(a, b, back) != get_ddim_lltab(a, b, t)) std::abort();
  free_ddim_lltab(back, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  FILE* f = fuzz_support::tmpfile_of(data + 1, size - 1);
  if (f) {
    if (data[0] % 2 == 0) {
      if (lltab* t = read_lltab(f)) {
        check_lltab(t);
        free_lltab(t, 0);
      }
    } else if (ddim_lltab* t = read_ddim_lltab(f)) {
      check_ddim(t);
      free_ddim_lltab(t, 0);
    }
    std::fclose(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
