// Fuzz target for recursive transition networks. The first byte selects:
// even, the rest is a network file (read_rtn, structural checks, a parse, and
// a rewrite that must read back to the same bytes); odd, the rest is a
// grammar file (build, flatten, parse of the last line's words).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvcfg/rtn.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"

namespace {

void exercise(rtn* r, const char* sentence) {
  d_string* out = new_d_string(64);
  if (out == nullptr) return;
  parse_string_rtn(out, sentence, r);
  free_d_string(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    return fuzz_support::read_exercise_rewrite(
        data + 1, size - 1, read_rtn,
        [](rtn* r) {
          if (!assert_rtn(r)) return;
          exercise(r, "a b");
        },
        write_rtn, [](rtn* r) { free_rtn(r, 0); });
  }
  // Grammar texts: small, so that flattening stays cheap.
  if (size > 2048) return 0;
  fuzz_support::start_capped_run();
  if (FILE* f = fuzz_support::tmpfile_of(data + 1, size - 1)) {
    if (rtn* r = build_from_gram_file_rtn(f, "*S")) {
      if (FSOBJECT* flat = flatten_rtn(r, 1, nullptr)) free_fso(flat);
      const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
      const size_t nl = text.rfind('\n', text.size() > 1 ? text.size() - 2 : 0);
      std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
      for (char& c : last)
        if (c == '\n' || c == '\0') c = ' ';
      exercise(r, last.c_str());
      free_rtn(r, 0);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
