// UTF-8 <-> UTF-16 conversion over 100 MB of mixed text, and case mapping of
// ten million terms through the case mapping built from the Unicode data.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/d_ustring.h"
#include "mvstd/mem.h"
#include "mvuni/case_mapping.h"
#include "mvuni/utf8_utf16.h"

namespace {

// Mixed text: mostly ASCII words with Latin-1 letters, Cyrillic, CJK and a
// few four-byte characters, like a multilingual document collection.
const std::string& mixed_text(size_t bytes) {
  // The cached string only grows: a request no longer than the text already held returns that text
  // as it is, so a caller must use text.size() and not its own byte count.
  static std::string text;
  if (text.size() >= bytes) return text;
  // The literal for "Straße" is split because a hex escape takes every hex digit that follows:
  // \x9Fe would be read as one escape, not as byte 9F and the letter e.
  static const char* const words[] = {"the",
                                      "analysis",
                                      "of",
                                      "text",
                                      "caf\xC3\xA9",
                                      "na\xC3\xAFve",
                                      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                                      "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC",
                                      "\xE3\x81\x82\xE3\x81\x84",
                                      "\xF0\x9F\x98\x80",
                                      ("Stra\xC3\x9F"
                                       "e"),
                                      "data"};
  // The fixed seed gives the same word sequence in every run, so rates from different runs refer
  // to the same text.
  std::mt19937 rng(1);
  // The loop can pass the target by at most 13 bytes, a 12-byte word plus ".\n" added at one byte
  // short, so 64 spare bytes spare it any reallocation.
  text.reserve(bytes + 64);
  while (text.size() < bytes) {
    text += words[rng() % (sizeof words / sizeof words[0])];
    text += (rng() % 12 == 0) ? ".\n" : " ";
  }
  // Cutting to the exact size can split the last character, which the next two steps repair.
  text.resize(bytes);
  // Do not end inside a character.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  // The loop above removed trailing continuation bytes, which leaves a bare lead byte to drop. A
  // cut after E4 B8 first loses B8, then E4 here. A complete multi-byte character at the end is
  // dropped too, while an ASCII ending stays.
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return text;
}

// 104,857,600 bytes, which fits the uint32_t lengths passed to the converters.
constexpr size_t kTextBytes = 100u << 20;

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string& text = mixed_text(kTextBytes);
  d_ustring* out = new_d_ustring(1);
  utf8_to_utf16_len_offsets_d_ushort(out, nullptr, text.data(),
                                     static_cast<uint32_t>(text.size()));  // sizes the output
  for (auto _ : state) {
    // The null second argument asks for no offsets; BM_Utf8ToUtf16WithOffsets runs the same
    // conversion with them, so the difference between the two rates is their cost.
    utf8_to_utf16_len_offsets_d_ushort(out, nullptr, text.data(),
                                       static_cast<uint32_t>(text.size()));
    benchmark::DoNotOptimize(out->buf);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  free_d_ustring(out);
}
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Utf16ToUtf8(benchmark::State& state) {
  const std::string& text = mixed_text(kTextBytes);
  d_ustring* units = new_d_ustring(1);
  // The UTF-16 input is made once outside the timed loop, so only the way back to UTF-8 is
  // measured.
  utf8_to_utf16_len_offsets_d_ushort(units, nullptr, text.data(),
                                     static_cast<uint32_t>(text.size()));
  d_string* out = new_d_string(1);
  utf16_to_utf8_len_d_string(out, units->buf, units->length);
  for (auto _ : state) {
    utf16_to_utf8_len_d_string(out, units->buf, units->length);
    benchmark::DoNotOptimize(out->buf);
  }
  // Measured in bytes of UTF-8 produced (the same 100 MB).
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  free_d_string(out);
  free_d_ustring(units);
}
BENCHMARK(BM_Utf16ToUtf8)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Utf8ToUtf16WithOffsets(benchmark::State& state) {
  const std::string& text = mixed_text(kTextBytes);
  d_ustring* out = new_d_ustring(1);
  d_int* offsets = new_d_int(1);
  // This untimed call lets both output arrays reach their full size before the timing starts.
  utf8_to_utf16_len_offsets_d_ushort(out, offsets, text.data(), static_cast<uint32_t>(text.size()));
  for (auto _ : state) {
    utf8_to_utf16_len_offsets_d_ushort(out, offsets, text.data(),
                                       static_cast<uint32_t>(text.size()));
    benchmark::DoNotOptimize(out->buf);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  free_d_int(offsets);
  free_d_ustring(out);
}
BENCHMARK(BM_Utf8ToUtf16WithOffsets)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ten million terms (drawn from the mixed text's words) lowered one by one,
// as the per-document loop lowers its terms.
void BM_CaseMapTenMillionTerms(benchmark::State& state) {
  // The table is loaded before the timed loop. On failure the function leaves before the output
  // string exists, so nothing has to be freed.
  case_mapping* m = load_from_txt_case_mapping("/usr/share/unicode/UnicodeData.txt");
  if (!m) {
    state.SkipWithError("no Unicode data");
    return;
  }
  static const char* const terms[] = {"The",
                                      "ANALYSIS",
                                      "Caf\xC3\x89",
                                      "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
                                      "\xE4\xB8\xAD\xE6\x96\x87",
                                      "Stra\xC3\x9F"
                                      "e",
                                      "DATA",
                                      "Text-Mining",
                                      "\xC3\x80"
                                      "B",
                                      "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91"};
  constexpr int kTerms = 10000000;
  d_string* out = new_d_string(64);
  for (auto _ : state) {
    for (int i = 0; i < kTerms; i++) {
      // The index modulus must equal the number of entries in terms, which is 10. The output
      // string is reused for all terms, so creating it is not part of the measured time.
      map_utf8_case_mapping(out, terms[i % 10], m);
      benchmark::DoNotOptimize(out->buf);
    }
  }
  // Counts terms, not bytes: three iterations give 30,000,000 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTerms);
  free_d_string(out);
  free_case_mapping(m, 0);
}
BENCHMARK(BM_CaseMapTenMillionTerms)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
