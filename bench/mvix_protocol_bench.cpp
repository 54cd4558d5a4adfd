// The request and answer protocols: requests per second through
// run_request_text_vix (parse, dispatch, run, collect, write the answer) on
// one thread; answer writing for TO=100 (MB/s); a composite of two parts
// against one index of the same documents (SORT 10, two passes); and the
// latency a loopback remote part adds.
//
// Index: the en-large index of mvix_search_bench when it exists
// (MVIX_SEARCH_BENCH_INDEX, default /tmp/mvix_search_bench/ix) with the 1,000
// queries of corpora/work/queries.tsv (MVIX_BENCH_QUERIES) for the request
// rate; the composite and remote figures, and the request rate when that
// index is absent, use a synthetic collection built here (MVIX_PROTO_DOCS
// documents, default 20,000, of words drawn from 5,000 with a skewed
// distribution) split into two halves, and 1,000 synthetic queries of one
// to three words.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cmath>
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
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/search/search_request.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_doc.h"
#include "mvskt/rw_lock.h"
#include "mvskt/skt.h"
#include "mvskt/sync.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// A variable that is set but empty counts as unset and yields the fallback. The result is a copy,
// so it does not depend on the environment afterwards.
std::string env_value(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// The generated collection. The index pointer stays null and queries stays empty if a build fails,
// so users test the pointer first. The halves are kept as path prefixes because the composite
// benchmark loads its own copies.
struct synthetic {
  std::string dir;
  vix* one = nullptr;
  std::vector<std::string> queries;
  std::string prefix_a, prefix_b;
};

// Indexes documents first to end - 1 under the given prefix. Ids come from the position in docs,
// so a document has the same id in the whole index and in its half.
bool build_index(const std::string& prefix, const std::string& config,
                 const std::vector<std::vector<std::string>>& docs, size_t first, size_t end) {
  string_pair_table* options = new_string_pair_table();
  string_pair_set(options, "-build", "-");
  string_pair_set(options, "-prefix", prefix.c_str());
  string_pair_set(options, "-fields", config.c_str());
  string_pair_set(options, "-ctx", "1");
  string_pair_set(options, "-max_info", "0");
  string_pair_set(options, "-log_level", "1");
  vix_builder* b = new_options_vix_builder(0, options);
  // Released before the null test, so the failing path does not leak the table.
  free_string_pair_table(options, 0);
  if (b == nullptr) return false;
  b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  if (!open_files_vix_builder(b)) return false;
  vix_doc* doc = new_vix_doc(get_coll_context_vix_builder(b));
  for (size_t i = first; i < end; ++i) {
    reset_vix_doc(doc);
    set_id_vix_doc(doc, ("d" + std::to_string(i)).c_str());
    // Dates cycle through the 28 values 20200101 to 20200128; document 30 gets 20200103.
    set_date_vix_doc(doc, 20200101 + static_cast<int32_t>(i % 28));
    uint32_t pos = 0;
    // Positions restart at 0 for each document and rise by one per word, which records the word
    // order.
    for (const std::string& w : docs[i]) add_entry_vix_doc(doc, "body", w.c_str(), pos++, 0, 1, 0);
    index_doc_vix_builder(b, doc, nullptr);
  }
  vix* h = finish_vix_builder(b);
  // The index counts as built only if finishing gave a result and writing it returned 1.
  const bool ok = h != nullptr && write_idx_vix(get_prefix_vix_builder(b), h) == 1;
  free_vix(h, 0);
  free_vix_builder(b, 0);
  free_vix_doc(doc, 0);
  return ok;
}

// Builds the collection once, on the first call from whichever benchmark needs it. The object is
// never deleted, so references to it hold until the program ends.
synthetic& collection() {
  static synthetic* s = [] {
    auto* c = new synthetic;
    c->dir = (std::filesystem::temp_directory_path() / "mvix_protocol_bench").string();
    std::filesystem::create_directories(c->dir);
    const size_t n = std::strtoul(env_value("MVIX_PROTO_DOCS", "20000").c_str(), nullptr, 10);
    std::mt19937 rng(68);
    // Word w drawn with weight 1 / (w + 1): a few frequent words, many rare.
    std::vector<double> weights(5000);
    // Gives w0 ten times the weight of w9 (1 against 0.1). The distribution normalises the
    // weights, so they need not add up to 1.
    for (size_t w = 0; w < weights.size(); ++w) weights[w] = 1.0 / static_cast<double>(w + 1);
    std::discrete_distribution<size_t> word(weights.begin(), weights.end());
    std::vector<std::vector<std::string>> docs(n);
    // Each document gets 20 to 99 words. The length is drawn once, in the loop's initialiser, and
    // not again for each word.
    for (auto& d : docs)
      for (size_t k = 0, len = 20 + rng() % 80; k < len; ++k)
        d.push_back("w" + std::to_string(word(rng)));
    const std::string config = c->dir + "/fields.conf";
    std::ofstream(config) << "std:body:body\n";
    c->prefix_a = c->dir + "/a";
    c->prefix_b = c->dir + "/b";
    // The chain stops at the first failed build and returns with a null index. All three indexes
    // come from the same docs, the halves meeting at n / 2, so the composites hold what the whole
    // index holds.
    if (!build_index(c->dir + "/one", config, docs, 0, n) ||
        !build_index(c->prefix_a, config, docs, 0, n / 2) ||
        !build_index(c->prefix_b, config, docs, n / 2, n))
      return c;
    c->one = load_vix_prefix((c->dir + "/one").c_str(), 1);
    for (int q = 0; q < 1000; ++q) {
      std::string words;
      // Draws one to three words evenly from w0 to w1999, unlike the skewed draw for the
      // documents, so many queries contain rarer words. A result looks like "w12 w1830".
      for (int k = 0, m = 1 + static_cast<int>(rng() % 3); k < m; ++k)
        words += (k ? " w" : "w") + std::to_string(rng() % 2000);
      c->queries.push_back(words);
    }
    return c;
  }();
  return *s;
}

// Words go between double quotes without escaping, so they must not contain a quote; the callers
// pass only words such as w12. The sort value and the end of the range are the parts that vary.
std::string fsearch(const std::string& words, uint32_t sort, uint32_t to) {
  return "FSEARCH FROM=0 TO=" + std::to_string(to) +
         " FROMDATE=0 TODATE=30000000 SORT=" + std::to_string(sort) +
         " BLNDISP=0 TYPE=\"body\" QUERY=\"" + words + "\" ENDTYPE ENDRQ";
}

// One request end to end; the answer's length.
size_t run_one(vix_protocol* p, vix_search_context* c, const std::string& text, vix* index,
               std::string* answer) {
  // Parses the text into the request held by the context. If that fails nothing is searched and
  // the length is 0.
  if (!run_request_text_vix(c->request, p->data, nullptr, c, text.c_str(), index)) return 0;
  // The three steps depend on each other: the search works on the context's result, collecting
  // continues with that result, and writing turns it into text. The context is reused, so its
  // result is that of the latest request.
  run_search_vix(c->result, c->request, index, nullptr, nullptr, c);
  collect_search_vix(c->result, c->request, index, nullptr, c);
  write_vix_answer(answer, c->result, index, c->request, p, c);
  return answer->size();
}

// One protocol object is shared by the benchmarks and the loopback server's thread. Initialisation
// of a local static is thread-safe, so whichever calls first creates it.
vix_protocol* protocol() {
  static vix_protocol* p = new_vix_request_protocol();
  return p;
}

// The request lines of the rate benchmark: the 1,000 benchmark queries over
// the en-large index when present, else the synthetic ones.
std::vector<std::string> rate_requests(vix** index) {
  const std::string prefix = env_value("MVIX_SEARCH_BENCH_INDEX", "/tmp/mvix_search_bench/ix");
  const std::string queries =
      env_value("MVIX_BENCH_QUERIES", "/work/shared/bench/corpora/work/queries.tsv");
  std::vector<std::string> lines;
  // Static because the benchmark library may call a benchmark function several times while it
  // settles the iteration count; the index is loaded only on the first call.
  static vix* large =
      std::filesystem::exists(prefix + ".idx") ? load_vix_prefix(prefix.c_str(), 1) : nullptr;
  if (large != nullptr) {
    std::ifstream in(queries);
    for (std::string line; std::getline(in, line);) {
      std::stringstream ls(line);
      std::string id, kind, a, b;
      std::getline(ls, id, '\t');
      std::getline(ls, kind, '\t');
      std::getline(ls, a, '\t');
      std::getline(ls, b, '\t');
      // Turns a row into query syntax: kind "and" with red and blue gives "+red +blue", and
      // "phrase" gives the two words in quotes. Other kinds give an empty string and are skipped.
      std::string plain = kind == "term"     ? a
                          : kind == "and"    ? "+" + a + " +" + b
                          : kind == "or"     ? a + " " + b
                          : kind == "phrase" ? "\"" + a + " " + b + "\""
                                             : "";
      if (plain.empty()) continue;
      // Braces enclose the query here because a phrase contains double quotes itself.
      lines.push_back(
          "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 TYPE=\"body\" SQUERY={" +
          plain + "} ENDTYPE ENDRQ");
    }
  }
  // The large index is used only if at least one query was read. With a missing or empty query
  // file the synthetic collection takes over, even when the large index was loaded.
  if (!lines.empty()) {
    *index = large;
    return lines;
  }
  synthetic& s = collection();
  *index = s.one;
  for (const std::string& q : s.queries) lines.push_back(fsearch(q, 2, 9));
  return lines;
}

void BM_RequestRate(benchmark::State& state) {
  vix* index = nullptr;
  const std::vector<std::string> lines = rate_requests(&index);
  // A failed synthetic build leaves the pointer null, so it is tested before any request runs.
  if (index == nullptr || lines.empty()) {
    state.SkipWithError("no index");
    return;
  }
  vix_search_context* c = new_vix_search_context();
  std::string answer;
  // One iteration runs the whole list, so requests are counted one by one for the rate.
  int64_t n = 0;
  for (auto _ : state)
    for (const std::string& line : lines) {
      benchmark::DoNotOptimize(run_one(protocol(), c, line, index, &answer));
      ++n;
    }
  state.SetItemsProcessed(n);
  // The pointer tells which index was used. This call can build the collection, which is why it
  // stands after the timed loop.
  state.SetLabel(index == collection().one ? "synthetic" : "en-large");
  free_vix_search_context(c, 0);
}
BENCHMARK(BM_RequestRate)->Unit(benchmark::kMillisecond);

void BM_AnswerWriting(benchmark::State& state) {
  synthetic& s = collection();
  if (s.one == nullptr) {
    state.SkipWithError("no index");
    return;
  }
  vix_search_context* c = new_vix_search_context();
  std::string answer;
  // The search runs once, outside the timing. Its result stays in the context, and the loop below
  // only writes it out again and again.
  run_one(protocol(), c, fsearch("w1 w2 w3", 2, 100), s.one, &answer);
  int64_t bytes = 0;
  for (auto _ : state) {
    write_vix_answer(&answer, c->result, s.one, c->request, protocol(), c);
    bytes += static_cast<int64_t>(answer.size());
  }
  state.SetBytesProcessed(bytes);
  state.SetLabel(std::to_string(c->result->document_count) + " documents");
  free_vix_search_context(c, 0);
}
BENCHMARK(BM_AnswerWriting);

// A query server's core on 127.0.0.1 for the remote part.
struct loopback_server {
  // Shared by the owner and the server thread. Only stop is written by one while the other runs,
  // which is why it is atomic.
  vix_server_state state{};
  int listening = -1, port = 0;
  std::atomic<bool> stop{false};
  std::thread thread;
  // The index is borrowed: it must outlive the server, whose destructor does not free it.
  explicit loopback_server(vix* index) {
    state.protocol = protocol();
    state.index_lock = new_rw_lock();
    state.index_sync = new_sync();
    state.index = index;
    state.index_loaded = 1;
    state.close_socket = 1;
    state.read_timeout = 5000000;
    listening = skt_open_socket(nullptr, 0, 0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    // Asks the system for the port actually bound; ntohs converts it from network byte order.
    getsockname(listening, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    // Started last, because the thread uses the listening socket and the filled state at once. It
    // captures this, so the object must stay where it is.
    thread = std::thread([this] {
      vix_search_context* c = new_vix_search_context();
      while (!stop) {
        // The timeout brings the loop back to test stop even when no client connects; without it
        // the destructor's join could wait forever.
        const int s = accept_socket_timeout(listening, 20000);
        if (s < 0) continue;
        std::string answer;
        // If reading fails, the search is skipped and the answer stays empty, but the socket is
        // still closed below. Leaving the request is paired with a successful read only.
        if (read_request_socket(c->request, protocol(), s, &state, c, nullptr)) {
          run_search_vix(c->result, c->request, state.index, nullptr, &state, c);
          collect_search_vix(c->result, c->request, state.index, &state, c);
          write_vix_answer(&answer, c->result, state.index, c->request, protocol(), c);
          leave_request_vix_server(&state);
        }
        write_string_socket(s, answer.c_str());
        close_socket(s);
      }
      free_vix_search_context(c, 0);
    });
  }
  // The thread is joined first, because it uses the socket, the lock and the sync object until it
  // returns.
  ~loopback_server() {
    stop = true;
    thread.join();
    close_socket(listening);
    free_rw_lock(state.index_lock);
    free_sync(state.index_sync);
  }
};

// Arg 0: one index; 1: composite of the two halves; 2: composite of the
// first half and the second half served over loopback.
void BM_CompositeAndRemote(benchmark::State& state) {
  synthetic& s = collection();
  if (s.one == nullptr) {
    state.SkipWithError("no index");
    return;
  }
  vix* local_b = load_vix_prefix(s.prefix_b.c_str(), 1);
  std::unique_ptr<loopback_server> server;
  vix* index = s.one;
  // Holds only an index made here. With argument 0 it stays null, so the cleanup never frees the
  // shared index of the collection.
  vix* set = nullptr;
  if (state.range(0) > 0) {
    vix* parts[2] = {load_vix_prefix(s.prefix_a.c_str(), 1), nullptr};
    if (state.range(0) == 1) {
      parts[1] = load_vix_prefix(s.prefix_b.c_str(), 1);
    } else {
      // The server must exist before the remote part, which needs its port.
      server = std::make_unique<loopback_server>(local_b);
      parts[1] = new_remote_vix("127.0.0.1", server->port);
    }
    index = set = new_composite_vix(parts, 2);
  }
  vix_search_context* c = new_vix_search_context();
  std::string answer;
  int64_t n = 0;
  // At most 200 queries per iteration, and the same ones for each argument, so the three rates
  // compare directly.
  const size_t count = std::min<size_t>(s.queries.size(), 200);
  for (auto _ : state)
    for (size_t q = 0; q < count; ++q) {
      benchmark::DoNotOptimize(
          run_one(protocol(), c, fsearch(s.queries[q], 10, 9), index, &answer));
      ++n;
    }
  state.SetItemsProcessed(n);
  state.SetLabel(state.range(0) == 0   ? "one index"
                 : state.range(0) == 1 ? "two parts"
                                       : "part + loopback remote");
  free_vix_search_context(c, 0);
  // Stops and joins the server thread before the half it searches is freed below.
  server.reset();
  free_vix(set, 0);
  free_vix(local_b, 0);
}
BENCHMARK(BM_CompositeAndRemote)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
