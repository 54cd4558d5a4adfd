// Mapping memory images: the cost of map + checked relocation + unmap as the
// image file grows, for the flat static_hash_string image (O(1) wrappers
// plus one structural check) and the hash_string image (node records are
// rebuilt), against reading the same table from its binary file form.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mvdt/hash_string.h"
#include "mvdt/static_hash_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/plmr.h"

namespace {

// Writes one set of n words in three forms, two images and a binary file, into a fresh temporary
// directory, and removes them in the destructor. The benchmarks get the set for their size through
// files, so those with the same n share it and building it is never timed. Each pass then opens
// one form, looks up one word and releases everything. With the images, the table has to be freed
// before its mapping is unmapped.
struct image_files {
  std::string dir, table_image, static_image, table_file;
  uint64_t table_bytes = 0, static_bytes = 0;
  explicit image_files(uint32_t n) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp ? tmp : "/tmp") + "/mvstd_mmap_bench_XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> b(base.begin(), base.end());
    b.push_back('\0');
    dir = mkdtemp(b.data());
    table_image = dir + "/table.img";
    static_image = dir + "/static.img";
    table_file = dir + "/table.bin";
    hash_string* t = new_hash_string(n, 0);
    // The product is unsigned and wraps at 2^32: i = 542363 gives word5301. The keys still differ,
    // since 7919 is odd. i = 1 gives word7919, the key that the benchmarks look up, so n must be
    // at least 2.
    for (uint32_t i = 0; i < n; ++i)
      find_or_add_hash_string(("word" + std::to_string(i * 7919u)).c_str(), t);
    static_hash_string* s = hash_string_to_static(t);
    FILE* f = std::fopen(table_image.c_str(), "w+b");
    table_bytes = write_hash_string_image(f, t);
    std::fclose(f);
    f = std::fopen(static_image.c_str(), "w+b");
    static_bytes = write_static_hash_string_image(f, s);
    std::fclose(f);
    f = std::fopen(table_file.c_str(), "wb");
    write_hash_string(f, t);
    std::fclose(f);
    free_static_hash_string(s, 0);
    free_hash_string(t);
  }
  ~image_files() {
    for (auto* p : {&table_image, &static_image, &table_file}) unlink(p->c_str());
    // Comes after the unlinks because rmdir refuses a directory that still has files.
    rmdir(dir.c_str());
  }
};

// Made once per size and removed at exit.
image_files& files(uint32_t n) {
  // Holding pointers keeps each image_files at a fixed address, so references returned earlier
  // stay valid when the vector grows. Being static, it runs the destructors at normal program
  // exit.
  static std::vector<std::pair<uint32_t, std::unique_ptr<image_files>>> all;
  for (auto& [k, v] : all)
    if (k == n) return *v;
  all.emplace_back(n, std::make_unique<image_files>(n));
  return *all.back().second;
}

void BM_map_static_hash_string_image(benchmark::State& state) {
  image_files& f = files(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    uint64_t len;
    void* v = map_image_file(f.static_image.c_str(), &len);
    // len was filled in by map_image_file; the relocation gets it as the extent of the image, and
    // unmap_image needs the same value.
    image_reloc r = make_image_reloc(v, len, 0);
    static_hash_string* s = offset_pointers_static_hash_string(v, &r);
    benchmark::DoNotOptimize(find_static_hash_string("word7919", s));
    // Must come before unmap_image, as s was set up over the mapped bytes. The second argument is
    // -1 here, while the constructor frees its in-memory table with 0.
    free_static_hash_string(s, -1);
    unmap_image(v, len);
  }
  state.counters["image_bytes"] = static_cast<double>(f.static_bytes);
  // Based on the full image size per pass, whether or not the lookup touches all of it.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.static_bytes));
}
BENCHMARK(BM_map_static_hash_string_image)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

void BM_map_hash_string_image(benchmark::State& state) {
  image_files& f = files(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    uint64_t len;
    void* v = map_image_file(f.table_image.c_str(), &len);
    image_reloc r = make_image_reloc(v, len, 0);
    hash_string* t = offset_pointers_hash_string(v, &r);
    benchmark::DoNotOptimize(find_hash_string("word7919", t));
    // As with the static form, the table goes first and the mapping last.
    free_hash_string(t);
    unmap_image(v, len);
  }
  state.counters["image_bytes"] = static_cast<double>(f.table_bytes);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.table_bytes));
}
BENCHMARK(BM_map_hash_string_image)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

void BM_read_hash_string_file(benchmark::State& state) {
  image_files& f = files(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    FILE* fp = std::fopen(f.table_file.c_str(), "rb");
    hash_string* t = read_hash_string(fp);
    // The file is closed before the lookup, so the search runs on the table alone. Opening,
    // reading and closing are all in the measured time.
    std::fclose(fp);
    benchmark::DoNotOptimize(find_hash_string("word7919", t));
    free_hash_string(t);
  }
}
BENCHMARK(BM_read_hash_string_file)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
