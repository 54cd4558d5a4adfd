// LXUTIL's collection model: the recount (Update All, which gathers every
// term's cells) over random collections, and reading DATA= rows through the
// host into cell chains (an LXUTIL step over a counts data set).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "../modules/lxutil/tests/lx_collection.h"
#include "binding.h"
#include "dataset.h"
#include "job.h"
#include "lx_host.h"
#include "lxutil.h"
#include "module_loader.h"
#include "session.h"

QEL_DEFINE_MODULE("lxbench1", lxutil::lxutil_main, 3, 0x00020529)

namespace {

using namespace lxutil;

struct quiet : qel::session {
  quiet() {
    log.capture(false, true);
    qel::register_builtin_module("lxbench1", &mcn_main);
    map_procedure("LXUTIL", "lxbench1");
    load_module("lxbench1");
  }
};

// cells, documents, terms; chains of three terms for every tenth root.
void BM_Recount(benchmark::State& state) {
  quiet s;
  const int64_t n_cells = state.range(0);
  const int nd = static_cast<int>(state.range(1)), nt = static_cast<int>(state.range(2));
  lxtest::collection c(nt, nd, n_cells);
  lxutil_terms& t = c.t;
  std::mt19937 rng(1);
  // Cells in increasing document order per term (the usual order of DATA=).
  int64_t per_term = n_cells / nt;
  for (int i = 0; i < nt; ++i) {
    int d = static_cast<int>(rng() % 16);
    for (int64_t k = 0; k < per_term && d < nd;
         ++k, d += 1 + static_cast<int>(rng() % (2 * nd / per_term))) {
      lxutil_add_cell(&t, i, d, 1 + static_cast<int>(rng() % 4));
    }
  }
  for (int i = 0; i + 2 < nt; i += 30) {
    lxutil_link_term(&t, i, i + 1);
    lxutil_link_term(&t, i, i + 2);
  }
  for (auto _ : state) {
    t.update_needed = 1;
    lxutil_update_all(&t, nullptr);
    benchmark::DoNotOptimize(t.kept_terms);
  }
  state.counters["cells"] = static_cast<double>(t.next_cell);
  state.SetItemsProcessed(state.iterations() * t.next_cell);
}
BENCHMARK(BM_Recount)->Args({1000000, 100000, 50000})->Unit(benchmark::kMillisecond);

// Reading a DATA= data set of `rows` counts through the host (one LXUTIL step).
void BM_ReadData(benchmark::State& state) {
  quiet s;
  const int64_t rows = state.range(0);
  std::string err;
  s.store.begin_step(&err);
  qel::ds_name n{"WORK", "COUNTS"};
  auto w = s.store.create(n, {{"_TERMNUM_", 1, 8}, {"_DOCUMENT_", 1, 8}, {"_COUNT_", 1, 8}}, &err);
  for (int64_t i = 0; i < rows; ++i) {
    w->set_number(0, static_cast<double>(1 + i % 50000));
    w->set_number(1, static_cast<double>(1 + i / 50));
    w->set_number(2, 1);
    w->write_row(&err);
  }
  w.reset();
  s.store.commit_step(&err);
  for (auto _ : state) {
    int errors =
        qel::run_job_text(s, "proc lxutil data=work.counts; control initial release; run;");
    if (errors) state.SkipWithError("the LXUTIL step failed");
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ReadData)->Arg(1000000)->Arg(5000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
