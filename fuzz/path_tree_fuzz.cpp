// Fuzz target: read_path_tree; an accepted tree is printed and extended.
#include <cstdint>
#include <cstdio>

#include "mvdt/path_tree.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

namespace {
void ignore(uint32_t, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  set_p_catch(ignore);
  set_mem_catch(ignore);
  FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (fp) {
    if (path_tree* t = read_path_tree(fp)) {
      FILE* sink = fopen("/dev/null", "w");
      if (sink) {
        print_path_tree_to(sink, t);
        fclose(sink);
      }
      (void)add_path_tree(t, "/fuzz/added");
      free_path_tree(t, 0);
    }
    fclose(fp);
  }
  reset_p_catch();
  reset_mem_catch();
  return 0;
}
