// Data sets of the QEL host: sequential write and read of rows in SQLite
// (rows per second), one numeric and one 40-byte character variable.
#include <benchmark/benchmark.h>

#include <string>

#include "dataset.h"

namespace {

// Times writing and reading a two-column data set through a library_store. write_rows performs a
// whole step: begin_step, create, one write_row per row, then commit_step. The write benchmark
// runs it inside the timed loop; the read benchmark runs it once beforehand and then times
// open_read plus a full pass over the rows.
qel::ds_name name_of(const char* t) {
  qel::ds_name n;
  qel::parse_ds_name(t, n);
  return n;
}

void write_rows(qel::library_store& st, int64_t rows) {
  std::string err;
  st.begin_step(&err);
  auto w = st.create(name_of("bench"), {{"n", 1, 8}, {"text", 2, 40}}, &err);
  std::string text = "some document text of moderate length";
  for (int64_t i = 0; i < rows; ++i) {
    w->set_number(0, static_cast<double>(i));
    w->set_text(1, text);
    w->write_row(&err);
  }
  // Lets the writer go before the commit, so none is open when the step ends.
  w.reset();
  st.commit_step(&err);
}

void BM_DataSetWrite(benchmark::State& state) {
  qel::library_store st;
  for (auto _ : state) write_rows(st, state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataSetWrite)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_DataSetRead(benchmark::State& state) {
  qel::library_store st;
  write_rows(st, state.range(0));
  std::string err;
  for (auto _ : state) {
    auto r = st.open_read(name_of("bench"), &err);
    double sum = 0;
    size_t bytes = 0;
    while (r->next()) {
      // Column indexes are zero-based, in the order given to create: 0 is n, 1 is text.
      sum += r->number(0);
      bytes += r->raw_text(1).size();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DataSetRead)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
