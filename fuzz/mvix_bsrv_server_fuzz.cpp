// Fuzz target: the builder server's command protocol, end to end. The input
// is what a client sends on one connection to a builder server running in
// this process on 127.0.0.1 (two workers, a root folder of its own, a short
// time-out); the reply must be one of the three replies, and the server
// must go on answering: a STOP ends it and a new one is started for the
// next input. The root folder is emptied after every input.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "fuzz_support.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvix/tool/vix_builder_server.h"
#include "mvskt/skt.h"

namespace {

namespace fs = std::filesystem;

struct running_server {
  std::string root;
  vix_builder_server_config config;
  vix_builder_server* server = nullptr;
  std::thread thread;

  running_server() {
    char dir[] = "/tmp/bsrv_fuzz_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    root = dir;
    fs::create_directories(root + "/root");
    const std::string fields = root + "/fields.config";
    FILE* f = std::fopen(fields.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fputs("std:title:title\nstd:body:body\n", f);
    std::fclose(f);
    config.root = root + "/root";
    config.builder_options = {
        {"-fields", fields}, {"-ext", "txt txt"}, {"-ctx", "1"}, {"-ccd", "1"}, {"-max_info", "0"}};
    config.timeout_us = 200000;
    config.lock_attempts = 2;
    config.log_prefix = root + "/log";
    config.log_max_bytes = 1 << 20;
    start();
  }
  void start() {
    server = new_vix_builder_server(config);
    if (server == nullptr) std::abort();
    thread = std::thread([this] { run_vix_builder_server(server); });
  }
  void restart() {
    thread.join();
    free_vix_builder_server(server);
    start();
  }
  void clear_root() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(config.root, ec)) fs::remove_all(e.path(), ec);
  }
};

running_server& the_server() {
  static running_server* s = [] {
    fuzz_support::ignore_conditions();
    return new running_server();
  }();
  return *s;
}

std::string exchange(int port, const uint8_t* data, size_t size) {
  const int s = open_socket("127.0.0.1", port);
  if (s < 0) return "(no connection)";
  write_socket(s, data, size);
  shutdown(s, SHUT_WR);
  std::string out;
  char buffer[128];
  for (;;) {
    // A minute: the first DEL_DOCS_BY_QUERY makes the request protocol,
    // which takes seconds in a sanitized build on a busy machine; a server
    // that never answers still ends the wait.
    const int64_t n = read_block_timed_socket(buffer, sizeof buffer, s, 60000000);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > 64) break;
  }
  close_socket(s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  running_server& r = the_server();
  const std::string reply = exchange(vix_builder_server_port(r.server), data, size);
  if (reply != VIX_BUILDER_REPLY_OK && reply != VIX_BUILDER_REPLY_FAILED &&
      reply != VIX_BUILDER_REPLY_PROTOCOL)
    __builtin_trap();  // every connection gets one of the three replies
  // A STOP (answered OK) ends the server; any other command leaves it
  // answering.
  bool stopped = false;
  if (reply == VIX_BUILDER_REPLY_OK) {
    const std::string probe = "COMMAND=UNION\nINDEX_PREFIX=probe\nEND_COMMAND\n";
    stopped =
        exchange(vix_builder_server_port(r.server), reinterpret_cast<const uint8_t*>(probe.data()),
                 probe.size()) != VIX_BUILDER_REPLY_OK;
  }
  if (stopped) r.restart();
  r.clear_root();
  return 0;
}
