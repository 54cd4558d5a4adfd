// Shift-JIS -> UTF-16 throughput of the compiled character-set map against
// iconv on the same text (about 20 MB of Japanese with ASCII), and UTF-8
// through the chmap's UTF-8 branch as the document front calls it.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mvcl/chmap.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"

namespace {

// The compiled file: <build>/resources/chmap.bin, or in VIZEV_RESOURCE_DIR.
std::string chmap_path() {
  // Two parent steps turn the running program's path into the build folder: /b/bench/prog gives
  // /b/resources/chmap.bin. With the error code overload a failed read_symlink does not throw but
  // returns an empty path, which leaves the relative name resources/chmap.bin.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string path = (exe.parent_path().parent_path() / "resources" / "chmap.bin").string();
  // The variable replaces the derived path and names the folder that holds chmap.bin itself, so no
  // "resources" step is added to it.
  if (const char* e = std::getenv("VIZEV_RESOURCE_DIR")) path = std::string(e) + "/chmap.bin";
  return path;
}

// The function-local static loads the map at the first call and hands the same pointer to every
// benchmark here, so none of them may free it. A failed load is kept as well and not tried again,
// which is why each caller tests for null.
chmap* the_chmap() {
  static chmap* m = load_chmap(chmap_path().c_str());
  return m;
}

// Japanese text in Shift-JIS: hiragana, katakana, kanji and ASCII words.
const std::string& sjis_text() {
  // The text is built once and shared, so both converters read the same bytes. The fixed seed
  // makes it the same from run to run.
  static std::string text;
  if (!text.empty()) return text;
  const char* pieces[] = {"\x82\xB1\x82\xEA\x82\xCD",
                          "\x93\xFA\x96\x7B\x8C\xEA",
                          "\x83\x65\x83\x4C\x83\x58\x83\x67",
                          "\x82\xC5\x82\xB7",
                          "\x81\x42",
                          "data ",
                          "2024 ",
                          "\x95\xB6\x8F\xCD",
                          "\x89\xF0\x90\xCD"};
  std::mt19937 rng(5);
  // The loop stops at the first size of 20,971,520 bytes or more. The longest piece has 8 bytes
  // and a newline may follow it, so the text ends at most 8 bytes past that mark.
  while (text.size() < (20u << 20)) {
    // Whole pieces are appended, so a two-byte character is not cut in half. The 9 must stay equal
    // to the number of entries in pieces.
    text += pieces[rng() % 9];
    if (rng() % 30 == 0) text += "\n";
  }
  return text;
}

void BM_SjisToUtf16_Chmap(benchmark::State& state) {
  chmap* m = the_chmap();
  if (!m) {
    state.SkipWithError("chmap.bin not built");
    return;
  }
  const std::string& text = sjis_text();
  d_ustring* out = new_d_ustring(1);
  // One conversion before the timed loop lets any growth of the output buffer happen outside the
  // measurement.
  to_utf16_chmap(out, text.data(), static_cast<uint32_t>(text.size()), 76, m);
  for (auto _ : state) {
    to_utf16_chmap(out, text.data(), static_cast<uint32_t>(text.size()), 76, m);
    benchmark::DoNotOptimize(out->buf);
  }
  // The rate counts Shift-JIS input bytes, not the UTF-16 written, as the iconv benchmark does, so
  // the two figures compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  free_d_ustring(out);
}
BENCHMARK(BM_SjisToUtf16_Chmap)->Unit(benchmark::kMillisecond)->Iterations(10);

// Loading the compiled file (every table read through the bounded reader).
void BM_LoadChmap(benchmark::State& state) {
  // The shared map serves here just to tell whether the file can be loaded. The loop loads copies
  // of its own and leaves this one alone.
  chmap* m = the_chmap();
  if (!m) {
    state.SkipWithError("chmap.bin not built");
    return;
  }
  const std::string path = chmap_path();
  std::error_code ec;
  for (auto _ : state) {
    chmap* again = load_chmap(path.c_str());
    benchmark::DoNotOptimize(again);
    // Each copy is freed within the timed loop, so the figure covers a load together with its
    // release, and memory does not pile up over the iterations.
    free_chmap(again, 0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(path, ec)));
}
BENCHMARK(BM_LoadChmap)->Unit(benchmark::kMillisecond);

void BM_SjisToUtf16_Iconv(benchmark::State& state) {
  const std::string& text = sjis_text();
  // Naming the byte order in the target keeps iconv from writing a byte-order mark first.
  iconv_t cd = iconv_open("UTF-16LE", "SHIFT_JIS");
  // Twice the input is enough room: an ASCII byte grows to two bytes, as "data " goes from 5 to
  // 10, while a two-byte character stays at two.
  std::vector<char> out(text.size() * 2 + 16);
  for (auto _ : state) {
    // A call with null buffers puts the descriptor back in its initial state before the next pass.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv moves both pointers and lowers both counts as it works, so all four are set anew for
    // each pass; otherwise the second pass would find no input left. The cast suits iconv's
    // non-const parameter.
    char* ip = const_cast<char*>(text.data());
    size_t il = text.size();
    char* op = out.data();
    size_t ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  iconv_close(cd);
}
BENCHMARK(BM_SjisToUtf16_Iconv)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Utf16ToSjis_Chmap(benchmark::State& state) {
  chmap* m = the_chmap();
  if (!m) {
    state.SkipWithError("chmap.bin not built");
    return;
  }
  d_ustring* units = new_d_ustring(1);
  // The UTF-16 input is made from the same Shift-JIS text before timing starts, so the loop
  // measures the way back alone.
  to_utf16_chmap(units, sjis_text().data(), static_cast<uint32_t>(sjis_text().size()), 76, m);
  d_string* out = new_d_string(1);
  from_utf16_chmap(out, units->buf, 76, m);
  for (auto _ : state) {
    from_utf16_chmap(out, units->buf, 76, m);
    benchmark::DoNotOptimize(out->buf);
  }
  // The size of the Shift-JIS text is counted, not that of the UTF-16 being read, which gives both
  // directions the same base.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sjis_text().size()));
  free_d_string(out);
  free_d_ustring(units);
}
BENCHMARK(BM_Utf16ToSjis_Chmap)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
