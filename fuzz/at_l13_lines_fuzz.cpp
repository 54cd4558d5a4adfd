// Fuzz target: the line readers of AT_L13 dictionaries. The first byte
// chooses the line type and the separator; the rest is the text. Both
// readers run over it and the result is minimized and looked up.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvfs/at_l13.h"
#include "mvfs/at_l13_lines.h"
#include "mvfs/at_l13_minimize.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  set_quiet_atl13_dic(1);
  const int type = data[0] % 5;
  const int sep = (data[0] & 0x80) != 0 ? '|' : ',';
  const int info = type == 2 || type == 3 ? 0 : 1;
  FILE* fp = tmpfile();
  AT_L13* a = init_at_l13(16);
  if (fp && a) {
    fwrite(data + 1, 1, size - 1, fp);
    rewind(fp);
    if (lst_atl13(a, fp, info, sep, 1000, type) >= 0) {
      minimize_at_l13(a, 1, nullptr, nullptr);
      (void)lookup_at_l13("a", a);
    }
    rewind(fp);
    while (lst_tvf_atl13_buff(a, fp, info, sep, 7, type)) {
      minimize_at_l13(a, 0, nullptr, nullptr);
      (void)lookup_at_l13("ab", a);
    }
  }
  if (a) destroy_at_l13(a);
  if (fp) fclose(fp);
  fuzz_support::restore_conditions();
  return 0;
}
