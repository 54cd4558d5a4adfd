// Fuzz target: the administration pages' HTTP request parser and checks.
// The input is a request head (and body) parsed in memory and sent to the
// administration port of a query server running in this process on
// 127.0.0.1. A head that parses must give the same verdict twice; an action
// must never be accepted without the server's secret (drawn at random, so
// the input cannot hold it), and the server must neither stop nor unload
// its index.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvix/proto/vix_admin_http.h"
#include "mvix/proto/vix_query_server.h"
#include "mvix/proto/vix_request_protocol.h"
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
    o.admin_port = 0;
    o.allowed_peers = {htonl(INADDR_LOOPBACK)};
    vix_protocol* protocol = new_vix_request_protocol();
    if (protocol == nullptr) std::abort();
    vix_query_server* s =
        start_vix_query_server(o, protocol, mvix_search_fuzz::small_index(), nullptr);
    if (s == nullptr) std::abort();
    return s;
  }();
  return qs;
}

void exchange(int port, const uint8_t* data, size_t size) {
  const int s = open_socket("127.0.0.1", port);
  if (s < 0) return;
  write_socket(s, data, size);
  shutdown(s, SHUT_WR);
  char buffer[4096];
  while (read_block_timed_socket(buffer, sizeof buffer, s, 5000000) > 0) {
  }
  close_socket(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  vix_query_server* qs = the_server();
  const int port = vix_query_server_admin_port(qs);
  const std::vector<std::string> hosts = served_hosts_vix_admin(port);
  const std::string& secret = vix_query_server_admin_secret(qs);
  vix_admin_request r;
  const char* text = reinterpret_cast<const char*>(data);
  const size_t used = parse_head_vix_admin(text, size, 8192, 100, &r);
  if (used > size) __builtin_trap();
  const std::string body(text + used, size - used);
  const vix_admin_verdict v = check_vix_admin(r, body, hosts, secret);
  if (check_vix_admin(r, body, hosts, secret) != v) __builtin_trap();
  if (v == VIX_ADMIN_ACCEPTED && is_action_vix_admin(r.path)) __builtin_trap();
  (void)form_value_vix_admin(body, "secret");
  exchange(port, data, size);
  vix_server_state* st = vix_query_server_state(qs);
  if (st->stop.load() != 0 || st->index_loaded != 1) __builtin_trap();
  return 0;
}
