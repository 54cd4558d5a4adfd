// Decoding rates of the bit-stream codes: HF_ASCII symbols over text-like
// byte distributions, gamma and delta values of small and wide spread, and
// the other integer kinds through code_o, each over a stream built once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "mvstd/mem.h"
#include "mvzp/bit_vector.h"
#include "mvzp/code_o.h"
#include "mvzp/elias_codes.h"
#include "mvzp/hf_ascii.h"

namespace {

using bv_own = std::unique_ptr<bit_vector, free_fn<free_bit_vector>>;
using hf_own = std::unique_ptr<HF_ASCII, free_fn<free_hf_ascii>>;

constexpr size_t kSymbols = 10000000;
constexpr size_t kValues = 1 << 20;

// Bytes with a skewed (text-like) distribution over `alphabet` symbols.
std::vector<uint8_t> text(size_t n, int alphabet) {
  // Symbol i gets weight 1/(i + 1), so symbol 0 is twice as frequent as symbol 1 and four times as
  // frequent as symbol 3. The alphabet may not exceed 256, because each drawn symbol is stored in
  // one byte.
  std::mt19937 g(1);
  std::vector<uint8_t> t(n);
  std::vector<double> w(alphabet);
  for (int i = 0; i < alphabet; ++i) w[i] = 1.0 / (i + 1);
  std::discrete_distribution<int> d(w.begin(), w.end());
  for (auto& b : t) b = static_cast<uint8_t>(d(g));
  return t;
}

// Values whose magnitudes are mostly below 2^bits, a few negative.
std::vector<int32_t> values(size_t n, int bits) {
  // The geometric draw has mean 2^bits - 1, and adding 1 makes the mean magnitude 2^bits and rules
  // out zero. With bits = 2 the draws average 3 and the magnitudes 4. Every 17th value, from index
  // 0 on, is negative.
  std::mt19937 g(2);
  std::geometric_distribution<int> d(1.0 / (1 << bits));
  std::vector<int32_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = (i % 17 == 0 ? -1 : 1) * (d(g) + 1);
  return v;
}

void BM_HfAsciiDecode10M(benchmark::State& state) {
  const auto t = text(kSymbols, static_cast<int>(state.range(0)));
  uint32_t counts[256] = {0};
  for (uint8_t b : t) ++counts[b];
  hf_own c(build_hf_ascii(counts));
  // The cost of the counts under this code is the length of the whole stream in bits, so the
  // vector is sized before encoding.
  bv_own v(new_bit_vector(static_cast<uint32_t>(cost_of_counts_hf_ascii(counts, c.get()))));
  uint32_t pos = 0;
  // Codes follow each other without separators. Decoding must therefore start at bit 0 and advance
  // by the length reported for each symbol.
  for (uint8_t b : t) pos += encode_bv_hf_ascii(v.get(), pos, b, c.get());
  for (auto _ : state) {
    uint32_t p = 0, sum = 0;
    for (size_t i = 0; i < kSymbols; ++i) {
      uint32_t l;
      sum += decode_symbol_hf_ascii(c.get(), v.get(), p, &l);
      p += l;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSymbols));
  // After encoding, pos holds the total number of bits written.
  state.counters["bits/symbol"] = static_cast<double>(pos) / kSymbols;
}
BENCHMARK(BM_HfAsciiDecode10M)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// The choice of code is a template argument, so it is settled at compile time and adds no branch
// to the timed loop.
template <bool Delta>
void BM_EliasDecode(benchmark::State& state) {
  const auto vals = values(kValues, static_cast<int>(state.range(0)));
  elias_params* p =
      Delta ? build_delta(vals.data(), vals.size()) : build_gamma(vals.data(), vals.size());
  bv_own v(new_bit_vector(0));
  uint32_t pos = 0;
  for (int32_t x : vals)
    pos += Delta ? encode_delta(v.get(), p, pos, x) : encode_gamma(v.get(), p, pos, x);
  for (auto _ : state) {
    uint32_t q = 0;
    // The sum needs 64 bits: with an argument of 20, about a million values of mean magnitude 2^20
    // add up to roughly 2^40.
    int64_t sum = 0;
    for (size_t i = 0; i < kValues; ++i) {
      uint32_t l;
      sum += Delta ? decode_delta(v.get(), p, q, &l) : decode_gamma(v.get(), p, q, &l);
      q += l;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
  state.counters["bits/value"] = static_cast<double>(pos) / kValues;
  release_gamma(p, 0);
}
BENCHMARK(BM_EliasDecode<false>)->Name("BM_GammaDecode")->Arg(2)->Arg(8)->Arg(20);
BENCHMARK(BM_EliasDecode<true>)->Name("BM_DeltaDecode")->Arg(2)->Arg(8)->Arg(20);

// The code the choice picks for the values, decoded through its slot.
void BM_BestCodeDecode(benchmark::State& state) {
  const auto vals = values(kValues, static_cast<int>(state.range(0)));
  code_o* c = build_best_code_o(vals.data(), vals.size());
  bv_own v(new_bit_vector(0));
  uint32_t pos = 0;
  for (int32_t x : vals) pos += c->encode_signed(c, v.get(), pos, x);
  for (auto _ : state) {
    uint32_t q = 0;
    int64_t sum = 0;
    for (size_t i = 0; i < kValues; ++i) {
      uint32_t l;
      // Decoding goes through a function pointer, so this rate includes an indirect call that
      // BM_EliasDecode does not make.
      sum += c->decode_signed(c, v.get(), q, &l);
      q += l;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kValues));
  state.counters["bits/value"] = static_cast<double>(pos) / kValues;
  // Reports which kind of code was chosen, since that depends on the values and so on the
  // argument.
  state.counters["tag"] = c->tag;
  c->release(c, 0);
}
BENCHMARK(BM_BestCodeDecode)->Arg(1)->Arg(4)->Arg(12);

}  // namespace
