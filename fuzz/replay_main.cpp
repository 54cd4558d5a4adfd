// Runs one fuzz target of this program over every file of the corpus
// folders (or files) named after it on the command line, so that every
// input a fuzzer ever found stays a regression test:
//   fuzz_replay <target> <corpus folder or file>...
// An empty or missing corpus folder is not an error.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "replay_bound.h"
#include "replay_targets.h"

namespace {

void run_file(const replay_target& t, const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fuzz_support::bounded_run(t.run, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  const replay_target* target = nullptr;
  for (const replay_target* t = replay_targets; argc > 1 && t->name != nullptr; ++t)
    if (std::strcmp(t->name, argv[1]) == 0) target = t;
  if (target == nullptr) {
    std::fprintf(stderr, "usage: %s <target> <corpus>...; targets:", argv[0]);
    for (const replay_target* t = replay_targets; t->name != nullptr; ++t)
      std::fprintf(stderr, " %s", t->name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  size_t n = 0;
  for (int i = 2; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) {
          run_file(*target, e.path());
          ++n;
        }
    } else if (std::filesystem::is_regular_file(p, ec)) {
      run_file(*target, p);
      ++n;
    }
  }
  // The empty input is always worth one run.
  fuzz_support::bounded_run(target->run, nullptr, 0);
  std::printf("replayed %zu inputs\n", n);
  return 0;
}
