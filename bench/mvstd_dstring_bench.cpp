// d_string appends in small pieces: the way messages, keys and lines are
// built. Sizes are the total bytes appended per iteration.
#include <benchmark/benchmark.h>

#include <string>

#include "mvstd/d_string.h"

namespace {

void BM_AddChar(benchmark::State& state) {
  const int64_t total = state.range(0);
  for (auto _ : state) {
    d_string* s = new_d_string(0);
    for (int64_t i = 0; i < total; ++i) add_char_d_string(s, static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(s->buf);
    free_d_string(s);
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_AddChar)->Range(1 << 10, 1 << 22);

// cat_d_string appends at the first zero byte of the buffer, so each call
// scans the content: building long texts with it is quadratic, and the range
// stops at 64 KiB. Long texts are built with cat_cstr_d_string or
// cat_bytes_d_string, which append at `length`.
void BM_CatPieces(benchmark::State& state) {
  const int64_t total = state.range(0);
  const char* piece = "token/";  // 6 bytes
  for (auto _ : state) {
    d_string* s = new_d_string(0);
    for (int64_t n = 0; n < total; n += 6) cat_d_string(s, piece);
    benchmark::DoNotOptimize(s->buf);
    free_d_string(s);
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_CatPieces)->Range(1 << 10, 1 << 16);

void BM_CatBytesPieces(benchmark::State& state) {
  const int64_t total = state.range(0);
  for (auto _ : state) {
    d_string* s = new_d_string(0);
    for (int64_t n = 0; n < total; n += 6) cat_bytes_d_string(s, "token/", 6);
    benchmark::DoNotOptimize(s->buf);
    free_d_string(s);
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_CatBytesPieces)->Range(1 << 10, 1 << 22);

void BM_CatCstrPieces(benchmark::State& state) {
  const int64_t total = state.range(0);
  for (auto _ : state) {
    d_string* s = new_d_string(0);
    for (int64_t n = 0; n < total; n += 6) cat_cstr_d_string(s, "token/");
    benchmark::DoNotOptimize(s->buf);
    free_d_string(s);
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_CatCstrPieces)->Range(1 << 10, 1 << 22);

void BM_PrintfPieces(benchmark::State& state) {
  const int64_t count = state.range(0);
  for (auto _ : state) {
    d_string* s = new_d_string(0);
    for (int64_t i = 0; i < count; ++i) printf_d_string(s, "%d:%s;", static_cast<int>(i), "w");
    benchmark::DoNotOptimize(s->buf);
    free_d_string(s);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PrintfPieces)->Range(1 << 8, 1 << 16);

// Reference: std::string appends of the same pieces.
void BM_StdStringPieces(benchmark::State& state) {
  const int64_t total = state.range(0);
  for (auto _ : state) {
    std::string s;
    for (int64_t n = 0; n < total; n += 6) s += "token/";
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_StdStringPieces)->Range(1 << 10, 1 << 22);

}  // namespace
