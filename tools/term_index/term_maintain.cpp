// term_maintain: diagnostics and maintenance of a term index saved under
// PREFIX.
//
//   term_maintain dump PREFIX               the text dump on standard output
//   term_maintain check PREFIX              the consistency report
//   term_maintain compact PREFIX [--delete-every N]
//   term_maintain reverse PREFIX
//
// compact drops the documents marked deleted (with --delete-every N, first
// marks every N-th document) and reverse reverses the document order; both
// rewrite PREFIX".td" and save the index again, and print the time taken.
// Exits 0 on success, 1 when the index cannot be loaded or saved, 2 on a
// usage error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mvidx/mv_compact.h"
#include "mvidx/mv_index.h"
#include "mvidx/mv_index_check.h"
#include "mvidx/mv_index_io.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: term_maintain dump|check|reverse PREFIX\n"
               "       term_maintain compact PREFIX [--delete-every N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string op = argv[1];
  const char* prefix = argv[2];
  uint32_t every = 0;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--delete-every") && i + 1 < argc)
      every = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else
      return usage();
  }
  if (op != "dump" && op != "check" && op != "compact" && op != "reverse") return usage();
  mv_index_own index(load_mv_index(prefix));
  if (!index) {
    std::fprintf(stderr, "%s: cannot load the term index\n", prefix);
    return 1;
  }
  if (op == "dump") {
    dump_mv_index(stdout, index.get());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (op == "check") {
    check_mv_index(index.get());
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const uint32_t before = nb_docs_mv_index(index.get());
  if (every > 0)
    for (uint32_t d = 0; d < before; d += every) delete_doc_mv_index(index.get(), d);
  const auto t0 = std::chrono::steady_clock::now();
  const int ok = op == "compact" ? compact_mv_index(index.get(), prefix)
                                 : reverse_docs_mv_index(index.get(), prefix);
  const auto t1 = std::chrono::steady_clock::now();
  if (!ok || !save_index(prefix, index.get())) {
    std::fprintf(stderr, "%s: cannot rewrite the term index\n", prefix);
    return 1;
  }
  const auto t2 = std::chrono::steady_clock::now();
  std::printf("%s: documents %u -> %u, %.3f s, save %.3f s\n", op.c_str(), before,
              nb_docs_mv_index(index.get()), std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(t2 - t1).count());
  return 0;
}
