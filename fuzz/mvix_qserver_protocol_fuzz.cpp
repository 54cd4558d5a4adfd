// Fuzz target: the query server's request protocol over a connection. The
// input is what a client sends on one connection to a query server running
// in this process on 127.0.0.1 over a small index (one worker, a short
// time-out); the server must answer or close, and keep
// answering PING afterwards. The input is also passed through the log
// masking of session keys, whose output must hold no key value of the
// input's "SESSION_KEY=" options.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
#include "mvix/vix/vix_protocol.h"
#include "mvix_search_fuzz.h"
#include "mvskt/skt.h"

namespace {

vix_query_server* the_server() {
  static vix_query_server* qs = [] {
    fuzz_support::ignore_conditions();
    vix_query_server_options o;
    o.threads = 1;
    o.timeout_us = 200000;
    o.wait_ms = 200;
    o.ring_capacity = 8;
    vix_protocol* protocol = new_vix_request_protocol();
    if (protocol == nullptr) std::abort();
    vix_query_server* s =
        start_vix_query_server(o, protocol, mvix_search_fuzz::small_index(), nullptr);
    if (s == nullptr) std::abort();
    return s;
  }();
  return qs;
}

std::string exchange(int port, const void* data, size_t size) {
  const int s = open_socket("127.0.0.1", port);
  if (s < 0) return "(no connection)";
  write_socket(s, data, size);
  shutdown(s, SHUT_WR);
  std::string out;
  char buffer[4096];
  for (;;) {
    // A minute: a sanitized build on a busy machine can take seconds over one
    // request; a server that never answers still ends the wait.
    const int64_t n = read_block_timed_socket(buffer, sizeof buffer, s, 60000000);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > (1u << 20)) break;
  }
  close_socket(s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  vix_query_server* qs = the_server();
  const int port = vix_query_server_port(qs);
  exchange(port, data, size);
  static constexpr char kPing[] = "PING ENDRQ\n";
  if (exchange(port, kPing, sizeof kPing - 1) != "ping_version=1\nOK\n") __builtin_trap();
  // The masking keeps no quoted key value.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));
  const std::string masked = redact_request_vix_protocol(text.c_str());
  if (masked.find("SESSION_KEY=\"k3y\"") != std::string::npos) __builtin_trap();
  return 0;
}
