// Shared main of the benchmark programs: says what kind of build is being
// measured before any figure is printed, and warns when the figures cannot be
// trusted (assertions or sanitizers on, optimization off).
#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char** argv) {
  std::fprintf(stderr, "build type: %s\n", VIZEV_BUILD_TYPE);
#ifdef VIZEV_SANITIZED
  std::fprintf(stderr, "WARNING: built with sanitizers; timings are not representative\n");
#endif
#ifndef __OPTIMIZE__
  std::fprintf(stderr, "WARNING: optimization is off; timings are not representative\n");
#endif
#ifndef NDEBUG
  std::fprintf(stderr, "note: assertions are enabled\n");
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
