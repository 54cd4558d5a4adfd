// Fuzz target: read_path_tree; an accepted tree is printed and extended.
#include <cstdint>
#include <cstdio>

#include "fuzz_support.h"
#include "mvdt/path_tree.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

// Reads a tree from an in-memory stream, prints it to the null device, then adds one path and
// frees it; a refused input goes straight to the clean-up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  FILE* fp = fuzz_support::memory_stream(data, size);
  if (fp) {
    if (path_tree* t = read_path_tree(fp)) {
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        // Printing comes before the add, so it walks the tree as it was read.
        print_path_tree_to(sink, t);
        fclose(sink);
      }
      (void)add_path_tree(t, "/fuzz/added");
      free_path_tree(t, 0);
    }
    fclose(fp);
  }
  fuzz_support::restore_conditions();
  return 0;
}
