// The "hqbplus" B-tree extension: insert and find per key (random 8-byte
// keys, 4-byte values).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../host/tests/hqbplus_fixture.h"
#include "hqbplus.h"

namespace {

using namespace qel;

using namespace hqbplus_testing;  // slot<> and the slot function types

// Measures a B-tree reached through numbered function slots: hqbplus_load yields the extension
// object, its slot 11 creates a tree, and the tree's slots 47, 49 and 40 insert, find and close. A
// fixed seed gives each run the same keys. The insert benchmark builds a fresh tree per iteration,
// while the find benchmark fills one tree and probes it.
std::vector<uint64_t> keys(size_t n) {
  std::mt19937_64 rng(1);
  std::vector<uint64_t> k(n);
  for (auto& x : k) x = rng();
  return k;
}

btree_object* make_tree(slot_object* ext) {
  btree_spec spec{};
  spec.kind = 18;
  spec.flag40 = 1;
  return slot<create_fn>(ext, 11)(ext, &spec, 0, 0);
}

void insert_all(btree_object* t, const std::vector<uint64_t>& k) {
  uint32_t v = 0;
  for (const uint64_t& x : k) {
    btree_request r{};
    r.key = &x;
    r.key_length = 8;
    // The value is the key's position in k: 0 for the first key, 1 for the next.
    r.value = &v;
    r.value_length = 4;
    slot<req_fn>(t, 47)(t, &r, 0, 0);
    ++v;
  }
}

void BM_HqbplusInsert(benchmark::State& state) {
  auto k = keys(static_cast<size_t>(state.range(0)));
  slot_object* ext = hqbplus_load();
  for (auto _ : state) {
    btree_object* t = make_tree(ext);
    insert_all(t, k);
    // Closing the tree stays out of the figure; creating it is counted.
    state.PauseTiming();
    slot<close_fn>(t, 40)(t, 0, 0, 0);
    state.ResumeTiming();
  }
  slot<rel_fn>(ext, 2)(ext, 0, 0, 0);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HqbplusInsert)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_HqbplusFind(benchmark::State& state) {
  auto k = keys(static_cast<size_t>(state.range(0)));
  slot_object* ext = hqbplus_load();
  btree_object* t = make_tree(ext);
  insert_all(t, k);
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    // Drawn from the inserted keys, so each lookup asks for a key the tree was given.
    const uint64_t& x = k[rng() % k.size()];
    btree_request r{};
    r.key = &x;
    r.key_length = 8;
    benchmark::DoNotOptimize(slot<req_fn>(t, 49)(t, &r, 0, 0));
  }
  slot<close_fn>(t, 40)(t, 0, 0, 0);
  slot<rel_fn>(ext, 2)(ext, 0, 0, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HqbplusFind)->Arg(100000)->Arg(1000000);

}  // namespace
