// Truncation checks for stream readers: run a reader over every prefix of a
// valid file (all of the short ones, a spread of the longer ones and the
// last few) and report the prefixes it accepted, and the ones it refused
// without raising a condition. Each prefix is read twice: from a regular
// temporary file, whose size the bounded reader knows, and from an fmemopen
// stream, whose size it cannot know (the reader must stop at the first
// failed read there). Header-only; GoogleTest programs only (Linux: loaders are handed
// /proc/self/fd paths).
//
//   auto r = prefix_cuts::check(bytes, [](FILE* f) { return read_x(f); },
//                               [](x* p) { free_x(p); });
//   prefix_cuts::expect_all_refused(r);
//
// check() installs its own recording handler: none may be active around it.
// Streams are closed with fclose_file, so readers that record shared
// sub-objects in file cookies may be checked too.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mvstd/bin_io.h"
#include "testing/recording_handler.h"
#include "testing/stream_bytes.h"

namespace prefix_cuts {

struct report {
  std::vector<size_t> accepted;  // prefix lengths read as a whole object
  std::vector<size_t> silent;    // prefix lengths refused without a condition
  bool whole_accepted = false;   // the full bytes read back (from a regular file)
};

// The prefix lengths tried for n bytes: 0..dense, about `spread` lengths
// evenly over the rest, and the last eight.
inline std::vector<size_t> lengths(size_t n, size_t dense = 64, size_t spread = 200) {
  std::vector<size_t> out;
  for (size_t k = 0; k < n && k <= dense; ++k) out.push_back(k);
  if (n > dense + 1) {
    const size_t step = (n - dense) / spread + 1;
    for (size_t k = dense + step; k + 8 < n; k += step) out.push_back(k);
  }
  for (size_t k = n > 8 ? n - 8 : 0; k < n; ++k)
    if (out.empty() || k > out.back()) out.push_back(k);
  return out;
}

// Runs read(FILE*) on prefixes of bytes; release(result) frees what it
// accepted. A null stream (no temporary file could be made) is skipped.
// unknown_size: also read each prefix from an fmemopen stream; spread: as
// for lengths().
template <class Read, class Release>
report check(const std::string& bytes, Read read, Release release, bool unknown_size = true,
             size_t spread = 200) {
  report out;
  vizev_testing::recording_handler rec;
  auto run = [&](FILE* f, size_t k) {
    if (f == nullptr) return;
    rec.clear();
    auto* got = read(f);
    fclose_file(f);  // retires any file cookies the reader recorded
    if (got != nullptr) {
      if (k == bytes.size())
        out.whole_accepted = true;
      else
        out.accepted.push_back(k);
      release(got);
    } else if (k < bytes.size() && rec.count() == 0) {
      out.silent.push_back(k);
    }
  };
  for (size_t k : lengths(bytes.size(), 64, spread)) {
    run(stream_bytes::stream_of(bytes.substr(0, k)), k);
    // fmemopen refuses a buffer of no bytes on some C libraries.
    if (unknown_size && k > 0) run(fmemopen(const_cast<char*>(bytes.data()), k, "rb"), k);
  }
  run(stream_bytes::stream_of(bytes), bytes.size());
  return out;
}

// Expects the whole file read back, and every prefix refused with a
// condition.
inline void expect_all_refused(const report& r) {
  EXPECT_TRUE(r.whole_accepted);
  EXPECT_TRUE(r.accepted.empty()) << "first accepted prefix: " << r.accepted.front();
  EXPECT_TRUE(r.silent.empty()) << "first silent refusal: " << r.silent.front();
}

// As check, for a loader that takes a path: each prefix is held by an
// unnamed temporary file, which the loader opens through /proc/self/fd (no
// name is left behind).
template <class Load, class Release>
report check_files(const std::string& bytes, Load load, Release release, size_t spread = 200) {
  return check(
      bytes,
      [&](FILE* f) {
        std::fflush(f);
        const std::string path = "/proc/self/fd/" + std::to_string(fileno(f));
        return load(path.c_str());
      },
      release, false, spread);
}

}  // namespace prefix_cuts
