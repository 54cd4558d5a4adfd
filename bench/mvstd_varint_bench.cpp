// Prefix varints in the shape of the index's inner loops: encode and decode
// arrays of values of a chosen spread, with the unchecked coders and with
// the bounded reader.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "mvstd/byte_reader.h"
#include "mvstd/d_int.h"
#include "mvstd/d_string.h"
#include "mvstd/mem.h"
#include "mvstd/varint.h"

namespace {

// Values whose codes are mostly `bits` wide (document gaps are small,
// offsets larger).
std::vector<uint32_t> values(size_t n, int bits) {
  std::mt19937 rng(42);
  std::vector<uint32_t> v(n);
  const uint32_t mask = bits >= 32 ? UINT32_MAX : (1u << bits) - 1;
  for (auto& x : v) x = rng() & mask;
  return v;
}

constexpr size_t kCount = 1 << 20;

void BM_EncodeVarintArray(benchmark::State& state) {
  const auto v = values(kCount, static_cast<int>(state.range(0)));
  std::unique_ptr<d_string, free_fn<free_d_string>> d(new_d_string(1));
  for (auto _ : state) benchmark::DoNotOptimize(encode_varint_array(d.get(), v.data(), kCount));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_EncodeVarintArray)->Arg(7)->Arg(14)->Arg(28)->Arg(32);

void BM_DecodeVarintArray(benchmark::State& state) {
  const auto v = values(kCount, static_cast<int>(state.range(0)));
  std::unique_ptr<d_string, free_fn<free_d_string>> d(new_d_string(1));
  encode_varint_array(d.get(), v.data(), kCount);
  std::unique_ptr<d_int, free_fn<free_d_int>> out(new_d_int(kCount));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(d->buf);
  for (auto _ : state) benchmark::DoNotOptimize(decode_varint_array(out.get(), kCount, bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_DecodeVarintArray)->Arg(7)->Arg(14)->Arg(28)->Arg(32);

void BM_DecodeVarint64(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::vector<uint8_t> buf(kCount * VARINT64_MAX_BYTES);
  size_t n = 0;
  for (size_t i = 0; i < kCount; ++i)
    n += static_cast<size_t>(encode_varint64(buf.data() + n, rng() >> (rng() % 64)));
  for (auto _ : state) {
    uint64_t sum = 0, v;
    for (size_t off = 0; off < n;) {
      off += static_cast<size_t>(decode_varint64(&v, buf.data() + off));
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_DecodeVarint64);

// The bounded reader over the same bytes: the price of checking.
void BM_BoundedDecodeVarint(benchmark::State& state) {
  const auto v = values(kCount, static_cast<int>(state.range(0)));
  std::unique_ptr<d_string, free_fn<free_d_string>> d(new_d_string(1));
  const size_t n = encode_varint_array(d.get(), v.data(), kCount);
  for (auto _ : state) {
    byte_reader r = make_byte_reader(d->buf, n);
    uint64_t sum = 0;
    uint32_t x;
    while (br_read_varint(&r, &x) == BR_OK) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_BoundedDecodeVarint)->Arg(7)->Arg(28);

}  // namespace
