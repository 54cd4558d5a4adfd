// chmap_build: compiles a character-set map from its text definition.
//
//   chmap_build DEFINITION OUTPUT
//
// Reads the definition (see mvcl/chmap_build.h), builds every table it names
// and writes the compiled file (106, then the chmap body). Exit status 0 on
// success, 1 on failure (a table file that cannot be read is a failure).
#include "mvcl/chmap_build.h"

#include <cstdio>

#include "mvcl/chmap.h"
#include "mvstd/p_catch.h"

namespace {
int errors = 0;
void count_errors(uint32_t code, const char* message) {
  if (code == MV_WARNING) {
    std::fprintf(stderr, "WARNING: %s\n", message);
    return;
  }
  std::fprintf(stderr, "ERROR: %s\n", message);
  errors++;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: chmap_build DEFINITION OUTPUT\n");
    return 2;
  }
  set_p_catch(count_errors);
  chmap* m = build_chmap(argv[1]);
  if (!m || errors > 0) {
    if (m) free_chmap(m, 0);
    return 1;
  }
  int ok = save_chmap(argv[2], m);
  free_chmap(m, 0);
  if (!ok || errors > 0) {
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
