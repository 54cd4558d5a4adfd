// The builder server over loopback on a CSV corpus (columns id,text; the
// shared en-large.csv by default): the first half of the corpus goes in with
// one ADD_DOCS (installed at once), the second half with another (kept in the
// work set), then UNION folds the halves; afterwards ADD_DOCS of 100
// documents into the installed index is timed ten times (mean and worst).
// One iteration per run.
//
//   MVIX_BENCH_CORPUS  the corpus
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_csv.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvix/tool/vix_builder_server.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"

namespace {

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends one command with texts[from, to) (or none) and returns the seconds
// it took; negative when the answer was not "OK".
double send(int port, int32_t kind, const std::vector<std::string>& texts, size_t from, size_t to) {
  vix_builder_command* c = vix_builder_command_new();
  c->kind = kind;
  copy_d_string(c->prefix, "bench/ix");
  c->nb_docs = static_cast<int32_t>(to - from);
  for (size_t d = from; d < to; ++d) {
    const uint32_t i = static_cast<uint32_t>(d - from);
    set_d_strings(c->urls, i, ("d" + std::to_string(d)).c_str());
    set_d_strings(c->types, i, "txt");
    set_d_strings(c->texts, i, texts[d].c_str());
  }
  d_string* reply = new_d_string(64);
  const auto start = std::chrono::steady_clock::now();
  const int ok = send_vix_builder_command("127.0.0.1", port, c, 600000000, reply);
  const double s = since(start);
  free_d_string(reply);
  free_vix_builder_command(c);
  return ok ? s : -1;
}

void BM_BuilderServer(benchmark::State& state) {
  const char* env = std::getenv("MVIX_BENCH_CORPUS");
  const std::string corpus = env && *env ? env : "/work/shared/bench/corpora/en-large.csv";
  std::vector<std::string> texts = bench_csv::read_texts(corpus);
  char dir_template[] = "/tmp/mvix_bsrv_bench_XXXXXX";
  const std::string dir = mkdtemp(dir_template) ? dir_template : "/tmp";
  std::ofstream(dir + "/vix.config") << "std:body:body\n";
  vix_builder_server_config config;
  config.root = dir;
  config.builder_options = {{"-fields", dir + "/vix.config"},
                            {"-ext", "txt txt"},
                            {"-ctx", "1"},
                            {"-ccd", "0"},
                            {"-log_level", "1"}};
  config.timeout_us = 600000000;
  double half1_s = 0, half2_s = 0, union_s = 0, add_mean_s = 0, add_max_s = 0;
  for (auto _ : state) {
    vix_builder_server* server = new_vix_builder_server(config);
    if (server == nullptr) {
      state.SkipWithError("no listening socket");
      break;
    }
    std::thread runner([server] { run_vix_builder_server(server); });
    const int port = vix_builder_server_port(server);
    const size_t half = texts.size() / 2;
    half1_s = send(port, VIX_BUILDER_COMMAND_ADD_DOCS, texts, 0, half);
    half2_s = send(port, VIX_BUILDER_COMMAND_ADD_DOCS, texts, half, texts.size() - 1000);
    union_s = send(port, VIX_BUILDER_COMMAND_UNION, texts, 0, 0);
    for (size_t round = 0; round < 10; ++round) {
      const size_t from = texts.size() - 1000 + round * 100;
      const double s = send(port, VIX_BUILDER_COMMAND_ADD_DOCS, texts, from, from + 100);
      add_mean_s += s / 10;
      add_max_s = std::max(add_max_s, s);
    }
    send(port, VIX_BUILDER_COMMAND_STOP, texts, 0, 0);
    runner.join();
    free_vix_builder_server(server);
  }
  state.counters["docs"] = static_cast<double>(texts.size());
  state.counters["add_half1_install_s"] = half1_s;
  state.counters["add_half2_work_s"] = half2_s;
  state.counters["union_halves_s"] = union_s;
  state.counters["add100_mean_s"] = add_mean_s;
  state.counters["add100_max_s"] = add_max_s;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_BuilderServer)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
