// The UTF-8 character-set tokenizer mapped from its memory image beside
// read from its tokenizer-object file. Its characters are the spaces and
// punctuation of the General Punctuation, CJK Symbols and Punctuation and
// Halfwidth and Fullwidth Forms blocks (separators), and the CJK Unified
// Ideographs (tokens of their own), as a CJK tokenizer would list them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mvstd/d_string.h"
#include "mvstd/mmap_image.h"
#include "mvstd/os_util.h"
#include "mvstd/temp_file.h"
#include "mvtkzo/charset_tkize.h"
#include "mvtkzo/tokenizer_o.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// "e3 80 81" for U+3001.
std::string utf8_hex(uint32_t c) {
  // There is no one-byte branch, so c must be at least 0x80, and at most 0xFFFF. The callers pass
  // 0x2000 to 0xFF65, which all take three bytes: for U+3001, 0xE0|3, 0x80|0 and 0x80|1.
  unsigned char b[4];
  int n = 0;
  if (c < 0x800) {
    // Two-byte form: U+00E9 gives 0xC0|3 = c3 here, then 0x80|0x29 = a9 from the shared last line.
    b[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
  } else {
    b[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
    b[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  }
  b[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  std::string out;
  char hex[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", b[i]);
    if (i) out += " ";
    out += hex;
  }
  return out;
}

// The constructor does all the preparation: it writes a character list into a temporary folder,
// builds the tokenizer from it and saves that in both forms. An early return leaves ok false, and
// the destructor still removes the folder if one was made.
struct charset_files {
  std::string dir, tkzo, image;
  uint64_t image_size = 0;
  bool ok = false;
  charset_files() {
    d_string* name = new_d_string(64);
    dir = temp_dir(name);
    free_d_string(name);
    const std::string chars = dir + "/chars.txt";
    {
      FILE* f = std::fopen(chars.c_str(), "w");
      if (f == nullptr) return;
      // The space is written by hand as its single byte 20, since utf8_hex covers only longer
      // sequences.
      std::fprintf(f, "# separators (0) and characters that are tokens (1)\n20,0\n");
      for (uint32_t c = 0x2000; c <= 0x206F; ++c) std::fprintf(f, "%s,0\n", utf8_hex(c).c_str());
      for (uint32_t c = 0x3000; c <= 0x303F; ++c) std::fprintf(f, "%s,0\n", utf8_hex(c).c_str());
      for (uint32_t c = 0xFF01; c <= 0xFF65; ++c) std::fprintf(f, "%s,0\n", utf8_hex(c).c_str());
      for (uint32_t c = 0x4E00; c <= 0x9FFF; ++c) std::fprintf(f, "%s,1\n", utf8_hex(c).c_str());
      // Closed before the tokenizer is built, because the list is read back by path.
      std::fclose(f);
    }
    charset_tkize* c = init_from_file_charset_utf8_tkize(chars.c_str());
    tokenizer_o* t = c ? wrap_charset_tkize(c) : nullptr;
    if (t == nullptr) return;
    tkzo = dir + "/chars.tkzo";
    image = dir + "/chars.image";
    image_size = size_image_tokenizer_o(t);
    FILE* f = std::fopen(image.c_str(), "wb");
    // The order matters: f is tested before anything is serialized to it. The byte count written
    // must equal the size announced beforehand, so a short image is never benchmarked.
    ok = save_tokenizer_o(tkzo.c_str(), t) && f && image_size > 0 &&
         serialize_to_file_tokenizer_o(f, t) == image_size;
    if (f) std::fclose(f);
    // Only the wrapper is freed; c was handed to it by wrap_charset_tkize.
    free_tokenizer_o(t, 0);
  }
  ~charset_files() {
    if (!dir.empty()) remove_dir(dir.c_str(), 1);
  }
};

// Built on the first call and shared by both benchmarks; destruction at program exit deletes the
// files.
charset_files& files() {
  static charset_files f;
  return f;
}

void BM_map_charset_utf8_image(benchmark::State& state) {
  charset_files& f = files();
  if (!f.ok) {
    state.SkipWithError("the tokenizer could not be built");
    return;
  }
  // Mapping, pointer adjustment, release and unmapping are all inside the timing, to match the
  // load and free timed in the other benchmark.
  for (auto _ : state) {
    uint64_t size = 0;
    void* view = mmap_whole_file(f.image.c_str(), &size);
    const image_reloc r = make_image_reloc(view, size, 0);  // a direct write: file offsets
    tokenizer_o* t = offset_pointers_tokenizer_o(view, &r);
    benchmark::DoNotOptimize(t);
    // t was made from the memory at view, so it is released while that memory is still mapped. If
    // t is null, the view is still unmapped.
    if (t) t->free_mapped(t);
    munmap_file(view, size);
  }
  // Here a KB is 1000 bytes.
  state.counters["image_KB"] = static_cast<double>(f.image_size) / 1e3;
}
BENCHMARK(BM_map_charset_utf8_image)->Unit(benchmark::kMicrosecond);

void BM_load_charset_utf8_tkzo(benchmark::State& state) {
  charset_files& f = files();
  if (!f.ok) {
    state.SkipWithError("the tokenizer could not be built");
    return;
  }
  for (auto _ : state) {
    tokenizer_o* t = load_tokenizer_o(f.tkzo.c_str());
    benchmark::DoNotOptimize(t);
    free_tokenizer_o(t, 0);
  }
}
BENCHMARK(BM_load_charset_utf8_tkzo)->Unit(benchmark::kMicrosecond);

}  // namespace
