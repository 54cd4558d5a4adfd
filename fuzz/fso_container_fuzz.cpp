// Fuzz target of the finite-state object container: load_fsobject over the
// input as a file (a container of any kind, or a saved kind file). An object
// that loads must pass its structural check, and written as a container and
// read back it must give the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "mvfs/fso_display.h"
#include "mvfs/fso_file.h"
#include "mvfs/fsobject.h"
#include "mvstd/bin_io.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {

// Reads a container written by write_fso: the words 106 and 543, then the
// kind tag and body.
FSOBJECT* read_container(FILE* f) {
  unsigned char head[8];
  if (std::fread(head, 1, sizeof head, f) != sizeof head) return nullptr;
  uint32_t magic = 0;
  uint32_t container = 0;
  std::memcpy(&magic, head, 4);
  std::memcpy(&container, head + 4, 4);
  if (magic != 106 || container != FSO_CONTAINER_TAG) return nullptr;
  return read_fsobject(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  // load_fsobject opens a path: hand it the unnamed temporary file through
  // its descriptor, so no name is left behind.
  FILE* f = fuzz_support::tmpfile_of(data, size);
  if (f != nullptr) {
    std::fflush(f);
    std::string path = "/proc/self/fd/" + std::to_string(fileno(f));
    if (FSOBJECT* fso = load_fsobject(path.c_str())) {
      if (!assert_struct_fsobject(fso)) std::abort();
      fuzz_support::check_rewrite(fso, write_fso, read_container, free_fso,
                                  /*copy_may_fail=*/true);
      free_fso(fso);
    }
    fclose_file(f);
  }
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
