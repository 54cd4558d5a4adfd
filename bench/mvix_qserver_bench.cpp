// The query server under 100 concurrent loopback connections: requests per
// second with 1, 2, 4 and 8 workers, and the latency of each request as a
// client sees it (median and p99, from sending the request to the end of
// its answer).
//
// Two ways of connecting: "per_request" opens a connection for every
// request (the server closes it after the answer, -close_socket 1), and
// "kept" keeps one connection per client for all its requests (a worker
// then serves one connection until the client closes it, so the other
// connections wait in the queue; their first request's latency includes
// that wait).
//
// Index: the en-large index of mvix_search_bench when it exists
// (MVIX_SEARCH_BENCH_INDEX, default /tmp/mvix_search_bench/ix) with the
// 1,000 queries of corpora/work/queries.tsv (MVIX_BENCH_QUERIES) as ranked
// requests (a term, "+a +b", "a b", "\"a b\""; TO=9, SORT=2); otherwise a
// synthetic collection built here (MVIX_QS_DOCS documents, default 20,000,
// words drawn from 5,000 with a skewed distribution) and 1,000 queries of
// the same four kinds over its words. Each client sends
// MVIX_QS_REQUESTS requests (default 100) taken in turn from the list.
//
// Beside them, the same requests in process on one thread (parse, run,
// collect, write the answer): the latency without the server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/search_context.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvskt/skt.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// Number of client threads, each with one connection open at a time. With the default of 100
// requests per client, a round sends 10,000 requests.
constexpr int kConnections = 100;

std::string env_value(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// Builds one request with its closing newline, which BM_InProcess cuts off again. A phrase of red
// and blue becomes "red blue" with the quotes, inside braces so that the quotes do not clash. An
// unknown kind leaves the query empty.
std::string request(const std::string& kind, const std::string& a, const std::string& b) {
  std::string plain;
  if (kind == "term") plain = a;
  if (kind == "and") plain = "+" + a + " +" + b;
  if (kind == "or") plain = a + " " + b;
  if (kind == "phrase") plain = "\"" + a + " " + b + "\"";
  return "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" SQUERY={" +
         plain + "} ENDTYPE ENDRQ\n";
}

// Holds the path of the index, not a loaded one, because each benchmark loads its own copy. An
// empty request list makes both benchmarks skip.
struct workload {
  std::string prefix;
  std::vector<std::string> requests;
};

// Generates and indexes the documents one at a time, keeping only a sample in memory. The queries
// are then drawn from that sample, so their words do occur in the index.
bool build_synthetic(const std::string& dir, workload* w) {
  std::filesystem::create_directories(dir);
  const size_t n = std::strtoul(env_value("MVIX_QS_DOCS", "20000").c_str(), nullptr, 10);
  // A fixed seed, so repeated runs with the same document count produce the same documents and
  // queries.
  std::mt19937 rng(69);
  std::vector<double> weights(5000);
  for (size_t k = 0; k < weights.size(); ++k) weights[k] = 1.0 / static_cast<double>(k + 1);
  std::discrete_distribution<size_t> word(weights.begin(), weights.end());
  const std::string config = dir + "/fields.conf";
  std::ofstream(config) << "std:body:body\n";
  w->prefix = dir + "/ix";
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-build", "-");
  string_pair_set(options, "-prefix", w->prefix.c_str());
  string_pair_set(options, "-fields", config.c_str());
  string_pair_set(options, "-ctx", "1");
  string_pair_set(options, "-max_info", "0");
  string_pair_set(options, "-log_level", "1");
  vix_builder* b = new_options_vix_builder(0, options);
  free_string_pair_table(options, 0);
  if (b == nullptr) return false;
  b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  if (!open_files_vix_builder(b)) return false;
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  std::vector<std::vector<std::string>> sample;
  for (size_t i = 0; i < n; ++i) {
    reset_vix_doc(doc);
    set_id_vix_doc(doc, ("d" + std::to_string(i)).c_str());
    set_date_vix_doc(doc, 20200101 + static_cast<int32_t>(i % 28));
    std::vector<std::string> words;
    for (size_t k = 0, len = 20 + rng() % 80; k < len; ++k)
      words.push_back("w" + std::to_string(word(rng)));
    uint32_t pos = 0;
    // Consecutive positions record the word order that phrase queries depend on.
    for (const std::string& t : words) add_entry_vix_doc(doc, "body", t.c_str(), pos++, 0, 1, 0);
    index_doc_vix_builder(b, doc, nullptr);
    // Keeps every twentieth document: 1,000 of the default 20,000.
    if (i % 20 == 0) sample.push_back(words);
  }
  vix* h = finish_vix_builder(b);
  const bool ok = h != nullptr && write_idx_vix(get_prefix_vix_builder(b), h) == 1;
  free_vix(h, 0);
  free_vix_builder(b, 0);
  free_vix_doc(doc, 0);
  const char* kinds[] = {"term", "and", "or", "phrase"};
  for (int q = 0; q < 1000; ++q) {
    const std::vector<std::string>& d = sample[rng() % sample.size()];
    // Stops one short of the last word so that at + 1 is still valid for phrases. Each document
    // has at least 20 words, so the divisor is never zero.
    const size_t at = rng() % (d.size() - 1);
    const std::vector<std::string>& e = sample[rng() % sample.size()];
    // For "or" the second word comes from a separately drawn document. For "and" it comes from the
    // same one, so at least that document contains both words.
    const std::string& other = q % 4 == 2 ? e[rng() % e.size()] : d[rng() % d.size()];
    // The four kinds take turns, 250 queries each. A phrase takes two neighbouring words, as at
    // and at + 1, so it occurs in the sampled document; a term ignores the second word.
    w->requests.push_back(request(kinds[q % 4], d[at], q % 4 == 3 ? d[at + 1] : other));
  }
  return ok;
}

// Chosen or built once and then shared by both benchmarks, so they send the same requests to the
// same index files.
workload& load() {
  static workload* w = [] {
    auto* out = new workload;
    const std::string index = env_value("MVIX_SEARCH_BENCH_INDEX", "/tmp/mvix_search_bench/ix");
    const std::string queries =
        env_value("MVIX_BENCH_QUERIES", "/work/shared/bench/corpora/work/queries.tsv");
    std::ifstream in(queries);
    // The existing index is used only if the query file could be opened too; otherwise both index
    // and queries are synthetic.
    if (std::filesystem::exists(index + ".idx") && in) {
      out->prefix = index;
      for (std::string line; std::getline(in, line);) {
        // Rows are tab-separated: id, kind and two words. A missing field stays empty, as the
        // second word of a term may be.
        std::stringstream ls(line);
        std::string id, kind, a, b;
        std::getline(ls, id, '\t');
        std::getline(ls, kind, '\t');
        std::getline(ls, a, '\t');
        std::getline(ls, b, '\t');
        out->requests.push_back(request(kind, a, b));
      }
    } else {
      build_synthetic((std::filesystem::temp_directory_path() / "mvix_qserver_bench").string(),
                      out);
    }
    return out;
  }();
  return *w;
}

// Counts the lines that consist of OK alone. A first line has no newline before it, so it is
// tested separately.
int ok_lines(const std::string& text) {
  int n = text.rfind("OK\n", 0) == 0 ? 1 : 0;
  // Continues one character further, not past the whole match, because neighbouring lines share a
  // newline. "a\nOK\nOK\n" matches at 1 and at 4 and gives 2.
  for (size_t at = text.find("\nOK\n"); at != std::string::npos; at = text.find("\nOK\n", at + 1))
    ++n;
  return n;
}

// Sends one request on s and reads its answer; false when it does not come
// within 30 s.
bool ask(int s, const std::string& text) {
  // A partial write counts as a failure, since the server would wait for the rest.
  if (write_socket(s, text.data(), text.size()) != static_cast<int64_t>(text.size())) return false;
  std::string got;
  // The answer may arrive in several pieces, even split inside the OK line, so all the text
  // received so far is searched each time. This relies on the client sending its next request only
  // after the answer has ended.
  while (ok_lines(got) < 1) {
    // The limit is 30,000,000 microseconds for each wait and starts anew after every piece
    // received.
    if (!wait_readable_socket(s, 30000000)) return false;
    char buffer[8192];
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    // Zero means that the server closed the connection before the end of the answer; a negative
    // value is an error.
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// Starts a server for one pair of arguments and lets all clients run against it at once. Client
// threads collect latencies separately, and these are merged and sorted only after the clients and
// the server have finished.
void BM_QueryServer(benchmark::State& state) {
  workload& w = load();
  const int workers = static_cast<int>(state.range(0));
  const bool per_request = state.range(1) == 1;
  const size_t per_client = std::strtoul(env_value("MVIX_QS_REQUESTS", "100").c_str(), nullptr, 10);
  if (w.requests.empty()) {
    state.SkipWithError("no index");
    return;
  }
  vix_protocol* protocol = new_vix_request_protocol();
  vix_query_server_options o;
  o.threads = workers;
  o.close_after_request = per_request ? 1 : 0;
  // Larger than the number of clients, so all waiting connections fit in the queue.
  o.queue_capacity = 1024;
  o.timeout_us = 60000000;
  vix_query_server* qs =
      start_vix_query_server(o, protocol, load_vix_prefix(w.prefix.c_str(), 1), nullptr);
  if (qs == nullptr) {
    state.SkipWithError("the server did not start");
    free_vix_protocol(protocol, 0);
    return;
  }
  const int port = vix_query_server_port(qs);
  std::vector<double> latencies;
  size_t failures = 0, total = 0;
  double seconds = 0;
  for (auto _ : state) {
    // Each client appends only to its own vector, so no lock is needed. The outer vector has its
    // full size before the first thread starts and is not resized.
    std::vector<std::vector<double>> each(kConnections);
    std::atomic<size_t> failed{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int k = 0; k < kConnections; ++k)
      clients.emplace_back([&, k] {
        // In kept mode the connection is opened before the first request's clock starts. In
        // per_request mode it is opened inside the measured span, so each latency includes
        // connecting.
        int s = per_request ? -1 : open_socket("127.0.0.1", port);
        for (size_t i = 0; i < per_client; ++i) {
          // Clients start 37 requests apart so that they do not all send the same text together.
          // With 1,000 requests, client 3 begins at 111; the modulo wraps round at the end of the
          // list.
          const std::string& text =
              w.requests[(static_cast<size_t>(k) * 37 + i) % w.requests.size()];
          const auto a = std::chrono::steady_clock::now();
          if (per_request) s = open_socket("127.0.0.1", port);
          const bool ok = s >= 0 && ask(s, text);
          if (per_request) {
            close_socket(s);
            // Forgets the closed descriptor, whose number another client may receive at once, so
            // the close after the loop cannot hit that client's socket.
            s = -1;
          }
          const auto b = std::chrono::steady_clock::now();
          if (!ok) ++failed;
          // Failed requests are recorded too, so time spent waiting for a timeout shows up in the
          // percentiles.
          each[static_cast<size_t>(k)].push_back(
              std::chrono::duration<double, std::micro>(b - a).count());
        }
        close_socket(s);
      });
    // The vectors may be read only after all clients have ended.
    for (std::thread& t : clients) t.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    for (const auto& e : each) latencies.insert(latencies.end(), e.begin(), e.end());
    failures += failed;
    total += per_client * kConnections;
  }
  // The server goes before the protocol, which it uses while running.
  free_vix_query_server(qs);
  free_vix_protocol(protocol, 0);
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    // Takes the value at the rounded-down rank of the sorted list: with 10,000 latencies, p99 is
    // index 9899 and the median index 4999. An empty list gives 0.
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))];
  };
  state.counters["requests_per_s"] = seconds > 0 ? static_cast<double>(total) / seconds : 0;
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["failures"] = static_cast<double>(failures);
}

// Runs the same requests through the same stages without sockets or workers, so the difference
// from BM_QueryServer shows what serving adds.
void BM_InProcess(benchmark::State& state) {
  workload& w = load();
  if (w.requests.empty()) {
    state.SkipWithError("no index");
    return;
  }
  vix_protocol* protocol = new_vix_request_protocol();
  vix* index = load_vix_prefix(w.prefix.c_str(), 1);
  vix_search_context* c = new_vix_search_context();
  std::vector<double> latencies;
  std::string answer;
  size_t failures = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& line : w.requests) {
      // Removes the newline that request() appends, before the clock starts.
      const std::string text = line.substr(0, line.size() - 1);
      const auto a = std::chrono::steady_clock::now();
      // The stages run in order and stop at the first that returns zero, so no later stage works
      // on an incomplete result.
      const bool ok =
          run_request_text_vix(c->request, protocol->data, nullptr, c, text.c_str(), index) &&
          run_search_vix(c->result, c->request, index, nullptr, nullptr, c) &&
          collect_search_vix(c->result, c->request, index, nullptr, c) &&
          write_vix_answer(&answer, c->result, index, c->request, protocol, c);
      // Runs after failed requests too, since the context is used again for the next one. It lies
      // inside the measured latency.
      end_request_vix_search_context(c);
      const auto b = std::chrono::steady_clock::now();
      if (!ok) ++failures;
      latencies.push_back(std::chrono::duration<double, std::micro>(b - a).count());
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Reports the measured span to the library, which uses it because the benchmark is registered
    // with manual time.
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  free_vix_search_context(c, 0);
  free_vix(index, 0);
  free_vix_protocol(protocol, 0);
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) {
    return latencies.empty() ? 0.0 : latencies[static_cast<size_t>(q * (latencies.size() - 1))];
  };
  state.counters["requests_per_s"] =
      seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0;
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["failures"] = static_cast<double>(failures);
}

BENCHMARK(BM_InProcess)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Gives eight runs, four worker counts in each of the two modes, with 1 for a connection per
// request and 0 for kept ones. One iteration is a full round of all clients.
BENCHMARK(BM_QueryServer)
    ->ArgNames({"workers", "per_request"})
    ->ArgsProduct({{1, 2, 4, 8}, {1, 0}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
