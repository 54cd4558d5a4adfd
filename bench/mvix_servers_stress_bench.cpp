// Request storms on both servers over 127.0.0.1: 10,000 malformed and
// 10,000 valid requests to each, from 64 concurrent clients, bounded in time
// (MVIX_STRESS_SECONDS, default 600, for each server; every wait of a client
// at most 30 s). Not a timing: the figures are what survived.
//
// Builder server (4 workers, its queue of 10 connections; a connection
// closed unanswered because the queue was full is tried again, counted as
// queue_full_retries): each client works on a prefix of its own and
// sends, in turn, ADD_DOCS of one document, DEL_DOCS of an earlier one and
// UNION, each of which must answer "OK", and one malformed command of 12
// kinds after each valid one, each of which must answer its error (protocol
// errors "ERROR in protocol"; refused prefixes "ERROR in do the command").
// At the end every client's index must hold exactly the documents it added
// and did not delete.
//
// Query server (8 workers, over an index of 400 documents built through the
// builder server's command file runner): each request goes on a connection
// of its own; the answers of the valid ones (ranked and boolean searches and
// PING) must equal the in-process answers, and the malformed ones, of 12
// kinds, must get an error answer or, past the reader's line limit, none.
//
// Counters: survived (requests answered as expected), wrong (must be 0),
// rss_before_kb and rss_after_kb of this process, which runs the servers
// and the clients (the clients hold little).
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mvix/proto/vix_answer.h"
#include "mvix/proto/vix_dispatch.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/search/result_set.h"
#include "mvix/search/search_context.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvix/tool/vix_builder_server.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_protocol.h"
#include "mvskt/skt.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/p_catch.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr int kClients = 64;
constexpr int kValid = 10000;
constexpr int kMalformed = 10000;
constexpr long kWaitUs = 30000000;

// The first wrong answers, shown on the error stream.
std::mutex g_shown_mutex;
int g_shown = 0;
bool expect(const std::string& got, const std::string& want, const std::string& what) {
  if (got == want) return true;
  std::lock_guard<std::mutex> guard(g_shown_mutex);
  if (g_shown++ < 10)
    std::fprintf(stderr, "wrong answer to %.60s: %.80s (expected %.40s)\n", what.c_str(),
                 got.c_str(), want.c_str());
  return false;
}

long rss_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

clock_type::time_point deadline() {
  const char* v = std::getenv("MVIX_STRESS_SECONDS");
  const long s = v != nullptr ? std::strtol(v, nullptr, 10) : 600;
  return clock_type::now() + std::chrono::seconds(s > 0 ? s : 600);
}

// Sends bytes on a new connection, closes the sending side and reads until
// the server closes (at most limit bytes).
std::string talk(int port, const std::string& bytes, size_t limit = 1 << 20) {
  const int s = open_socket("127.0.0.1", port);
  if (s < 0) return "(no connection)";
  write_socket(s, bytes.data(), bytes.size());
  shutdown(s, SHUT_WR);
  std::string out;
  char buffer[8192];
  for (;;) {
    const int64_t n = read_block_timed_socket(buffer, sizeof buffer, s, kWaitUs);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > limit) break;
  }
  close_socket(s);
  return out;
}

// A builder command: a connection the server closes unanswered (its queue
// of ten was full; the command was not read) is tried again 20 ms later,
// until the time is up.
std::string command(int port, const std::string& bytes, clock_type::time_point end,
                    std::atomic<long>* busy) {
  for (;;) {
    std::string reply = talk(port, bytes, 64);
    if (!reply.empty() || clock_type::now() >= end) return reply;
    ++*busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string wire(int32_t kind, const std::string& prefix,
                 const std::vector<std::pair<std::string, std::string>>& docs) {
  vix_builder_command* c = vix_builder_command_new();
  c->kind = kind;
  copy_d_string(c->prefix, prefix.c_str());
  c->nb_docs = static_cast<int32_t>(docs.size());
  for (uint32_t i = 0; i < docs.size(); ++i) {
    set_d_strings(c->urls, i, docs[i].first.c_str());
    set_d_strings(c->types, i, "txt");
    set_d_strings(c->texts, i, docs[i].second.c_str());
  }
  d_string* t = new_d_string(256);
  write_vix_builder_command(t, c);
  std::string out(get_d_string(t), length_d_string(t));
  free_d_string(t);
  free_vix_builder_command(c);
  return out;
}

struct malformed {
  std::string bytes, reply;
};

std::vector<malformed> malformed_commands() {
  const std::string body = "COMMAND=ADD_DOCS\nINDEX_PREFIX=m\nNB_DOCS=1\nDOC_URL=u\nDOC_TYPE=txt\n";
  return {
      {"garbage\n", VIX_BUILDER_REPLY_PROTOCOL},
      {std::string(100000, 'C'), VIX_BUILDER_REPLY_PROTOCOL},
      {"COMMAND=DROP\nINDEX_PREFIX=m\nEND_COMMAND\n", VIX_BUILDER_REPLY_PROTOCOL},
      {"COMMAND=UNION\nINDEX_PREFIX=m\n", VIX_BUILDER_REPLY_PROTOCOL},
      {body + "DOC_LEN=50\nshort", VIX_BUILDER_REPLY_PROTOCOL},
      {"COMMAND=ADD_DOCS\nNB_DOCS=1\nINDEX_PREFIX=m\nEND_COMMAND\n", VIX_BUILDER_REPLY_PROTOCOL},
      {body + "DOC_LEN=99999999999\n", VIX_BUILDER_REPLY_PROTOCOL},
      {"COMMAND=DEL_DOCS\nINDEX_PREFIX=m\nNB_DOCS=2000000\nEND_COMMAND\n",
       VIX_BUILDER_REPLY_PROTOCOL},
      {"", VIX_BUILDER_REPLY_PROTOCOL},
      {std::string("\x00\xff\x01COMMAND=STOP\n", 16), VIX_BUILDER_REPLY_PROTOCOL},
      {"COMMAND=UNION\nINDEX_PREFIX=../outside\nEND_COMMAND\n", VIX_BUILDER_REPLY_FAILED},
      {"COMMAND=DEL_INDEX\nINDEX_PREFIX=" + std::string(300, 'x') + "\nEND_COMMAND\n",
       VIX_BUILDER_REPLY_FAILED},
  };
}

// The tally of a storm: requests sent, answered as expected, answered
// otherwise.
struct storm_tally {
  std::atomic<long> sent{0}, survived{0}, wrong{0};

  void count(const std::string& got, const std::string& want, const std::string& what) {
    ++sent;
    (expect(got, want, what) ? survived : wrong)++;
  }

  void report(benchmark::State& state, long before, long after) const {
    state.counters["sent"] = static_cast<double>(sent.load());
    state.counters["survived"] = static_cast<double>(survived.load());
    state.counters["wrong"] = static_cast<double>(wrong.load());
    state.counters["rss_before_kb"] = static_cast<double>(before);
    state.counters["rss_after_kb"] = static_cast<double>(after);
  }
};

// kClients threads at once; client k sends its requests i = k, k + kClients,
// ... below kValid until the deadline, each by send(k, i).
template <class Send>
void run_clients(clock_type::time_point end, const Send& send) {
  std::vector<std::thread> clients;
  for (int k = 0; k < kClients; ++k)
    clients.emplace_back([&send, end, k] {
      for (int i = k; i < kValid && clock_type::now() < end; i += kClients) send(k, i);
    });
  for (std::thread& t : clients) t.join();
}

void BM_BuilderServerStorm(benchmark::State& state) {
  for (auto _ : state) {
    set_p_catch([](uint32_t, const char*) {});
    const fs::path dir = fs::temp_directory_path() / "mvix_servers_stress_bsrv";
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
    std::ofstream(dir / "fields.config") << "std:body:body\n";
    vix_builder_server_config config;
    config.root = (dir / "root").string();
    config.builder_options = {{"-fields", (dir / "fields.config").string()},
                              {"-ext", "txt txt"},
                              {"-ctx", "1"},
                              {"-max_info", "0"}};
    config.workers = 4;
    config.timeout_us = 2000000;
    const long before = rss_kb();
    vix_builder_server* server = new_vix_builder_server(config);
    if (server == nullptr) {
      state.SkipWithError("the server did not start");
      return;
    }
    std::thread runner([server] { run_vix_builder_server(server); });
    const int port = vix_builder_server_port(server);
    const std::vector<malformed> bad = malformed_commands();
    const clock_type::time_point end = deadline();
    storm_tally tally;
    std::atomic<long> busy{0};
    std::vector<std::set<std::string>> kept(kClients);
    std::vector<int> added(kClients, 0);
    run_clients(end, [&](int k, int i) {
      const std::string prefix = "c" + std::to_string(k) + "/ix";
      int& n = added[static_cast<size_t>(k)];
      std::string text;
      const int step = (i / kClients) % 3;
      if (step == 0 || n < 2) {
        const std::string url = "c" + std::to_string(k) + "d" + std::to_string(n++);
        text = wire(VIX_BUILDER_COMMAND_ADD_DOCS, prefix,
                    {{url, "storm word" + std::to_string(i % 97) + " body " + url + "\n"}});
        kept[static_cast<size_t>(k)].insert(url);
      } else if (step == 1) {
        const std::string url = "c" + std::to_string(k) + "d" + std::to_string(n - 2);
        text = wire(VIX_BUILDER_COMMAND_DEL_DOCS, prefix, {{url, ""}});
        kept[static_cast<size_t>(k)].erase(url);
      } else {
        text = wire(VIX_BUILDER_COMMAND_UNION, prefix, {});
      }
      tally.count(command(port, text, end, &busy), VIX_BUILDER_REPLY_OK, text);
      const malformed& m = bad[static_cast<size_t>(i) % bad.size()];
      // An empty command is answered "ERROR in protocol" too, so an empty
      // reply is always a full queue.
      if (i < kMalformed) tally.count(command(port, m.bytes, end, &busy), m.reply, m.bytes);
    });
    // Fold the last work sets in, then compare each index with its client.
    for (int k = 0; k < kClients; ++k) {
      const std::string prefix = "c" + std::to_string(k) + "/ix";
      if (command(port, wire(VIX_BUILDER_COMMAND_UNION, prefix, {}), end + std::chrono::seconds(60),
                  &busy) != "OK")
        ++tally.wrong;
      std::set<std::string> urls;
      if (vix* h = load_vix_prefix((config.root + "/" + prefix).c_str(), 0)) {
        for (uint32_t d = 0; d < get_nb_docs_vix(h); ++d) urls.insert(get_doc_url_vix(h, d));
        free_vix(h, 0);
      }
      if (urls != kept[static_cast<size_t>(k)]) ++tally.wrong;
    }
    const long after = rss_kb();
    talk(port, "COMMAND=STOP\nEND_COMMAND\n", 64);
    runner.join();
    free_vix_builder_server(server);
    reset_p_catch();
    tally.report(state, before, after);
    state.counters["queue_full_retries"] = static_cast<double>(busy.load());
    fs::remove_all(dir);
  }
}
BENCHMARK(BM_BuilderServerStorm)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The in-process answer of a request.
std::string in_process(vix_protocol* protocol, const std::string& text, vix* index) {
  vix_search_context* c = new_vix_search_context();
  std::string answer = "(refused)";
  if (run_request_text_vix(c->request, protocol->data, nullptr, c, text.c_str(), index) &&
      run_search_vix(c->result, c->request, index, nullptr, nullptr, c) &&
      collect_search_vix(c->result, c->request, index, nullptr, c))
    write_vix_answer(&answer, c->result, index, c->request, protocol, c);
  free_vix_search_context(c, 0);
  return answer;
}

void BM_QueryServerStorm(benchmark::State& state) {
  for (auto _ : state) {
    set_p_catch([](uint32_t, const char*) {});
    const fs::path dir = fs::temp_directory_path() / "mvix_servers_stress_qsrv";
    fs::remove_all(dir);
    fs::create_directories(dir / "root");
    std::ofstream(dir / "fields.config") << "std:body:body\n";
    // The index: 400 documents through the builder server's file runner.
    vix_builder_server_config config;
    config.root = (dir / "root").string();
    config.builder_options = {{"-fields", (dir / "fields.config").string()},
                              {"-ext", "txt txt"},
                              {"-ctx", "1"},
                              {"-max_info", "0"}};
    std::vector<std::pair<std::string, std::string>> docs;
    for (int d = 0; d < 400; ++d)
      docs.push_back({"d" + std::to_string(d), "w" + std::to_string(d % 7) + " w" +
                                                   std::to_string(d % 13) + " w" +
                                                   std::to_string(d % 29) + " common\n"});
    const std::string commands =
        wire(VIX_BUILDER_COMMAND_ADD_DOCS, "ix", docs) + wire(VIX_BUILDER_COMMAND_STOP, "", {});
    FILE* in = fmemopen(const_cast<char*>(commands.data()), commands.size(), "rb");
    FILE* out = std::tmpfile();
    const int built = run_vix_builder_commands_from_file(config, in, out);
    std::fclose(in);
    std::fclose(out);
    const std::string prefix = config.root + "/ix";
    vix* reference = load_vix_prefix(prefix.c_str(), 0);
    if (!built || reference == nullptr) {
      state.SkipWithError("the index was not built");
      return;
    }
    vix_protocol* protocol = new_vix_request_protocol();
    std::vector<std::string> valid = {"PING ENDRQ\n"};
    for (int w = 0; w < 29; ++w) {
      const std::string a = "w" + std::to_string(w), b = "w" + std::to_string((w * 5) % 13);
      valid.push_back(
          "FSEARCH FROM=0 TO=9 FROMDATE=0 TODATE=30000000 SORT=2 BLNDISP=0 "
          "TYPE=\"body\" SQUERY={" +
          a + " " + b + "} ENDTYPE ENDRQ\n");
      valid.push_back(
          "BSEARCH FROM=0 TO=20 FROMDATE=0 TODATE=30000000 SORT=3 BLNDISP=0 QUERY={(AND, ^" + a +
          "^, ^common^)} ENDRQ\n");
    }
    std::vector<std::string> answers;
    for (const std::string& v : valid)
      answers.push_back(v.rfind("PING", 0) == 0
                            ? "ping_version=1\nOK\n"
                            : in_process(protocol, v.substr(0, v.size() - 1), reference));
    free_vix(reference, 0);
    for (const std::string& a : answers)
      if (a == "(refused)" || a.empty()) {
        state.SkipWithError("a valid request is refused in process");
        return;
      }
    const std::vector<std::string> bad = {
        "garbage\n",
        std::string(70000, 'x') + "\n",
        "FSEARCH QUERY={unclosed ENDRQ\n",
        std::string("PING\0ENDRQ\n", 11),
        "BSEARCH SESSION_KEY=\"k\" FROM=0 TO=9 QUERY={a} ENDRQ\n",
        "MORE MORE\n",
        "GET /admin HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n",
        "session_key=abc\n",
        "FSEARCH FROM=-1 TO=99999999999999 ENDRQ\n",
        "\xff\xfe\xfd\n",
        "MORE garbage\n",
        "ENDRQ\n",
    };
    const long before = rss_kb();
    vix_query_server_options o;
    o.threads = 8;
    o.queue_capacity = 1024;
    o.timeout_us = 2000000;
    vix_query_server* qs =
        start_vix_query_server(o, protocol, load_vix_prefix(prefix.c_str(), 0), nullptr);
    if (qs == nullptr) {
      state.SkipWithError("the server did not start");
      free_vix_protocol(protocol, 0);
      return;
    }
    const int port = vix_query_server_port(qs);
    const clock_type::time_point end = deadline();
    storm_tally tally;
    run_clients(end, [&](int, int i) {
      const size_t q = static_cast<size_t>(i) % valid.size();
      tally.count(talk(port, valid[q]), answers[q], valid[q]);
      if (i < kMalformed) {
        // A request that does not parse gets an error answer (a line past
        // the reader's 64 KiB is never read, so gets none).
        const std::string& b = bad[static_cast<size_t>(i) % bad.size()];
        const std::string got = talk(port, b);
        const bool refused =
            got.empty() || (got.rfind("NB_DOC=0\nALERT=ERROR\n", 0) == 0 && got.size() >= 3 &&
                            got.compare(got.size() - 3, 3, "OK\n") == 0);
        tally.count(refused ? "" : got, "", b);
      }
    });
    if (talk(port, "PING ENDRQ\n") != "ping_version=1\nOK\n") ++tally.wrong;
    const long after = rss_kb();
    free_vix_query_server(qs);
    free_vix_protocol(protocol, 0);
    reset_p_catch();
    tally.report(state, before, after);
    fs::remove_all(dir);
  }
}
BENCHMARK(BM_QueryServerStorm)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
