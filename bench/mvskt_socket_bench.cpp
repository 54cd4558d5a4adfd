// Loopback message round trip: the client sends a length-framed message, an
// echo thread reads it and sends it back, the client reads the answer.
// Figures: time per round trip and bytes per second (both directions).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "mvskt/skt.h"
#include "mvstd/d_string.h"

namespace {

void BM_LoopbackMessageRoundTrip(benchmark::State& state) {
  int listener = skt_open_socket(nullptr, 0, 0);
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int client = skt_open_socket("127.0.0.1", ntohs(a.sin_port), 0);
  int server = accept_socket(listener);
  std::thread echo([server] {
    d_string* d = new_d_string(1024);
    for (;;) {
      const char* text = recv_text_message_socket(server, d);
      if (text == nullptr) break;
      if (!send_message_socket(server, static_cast<uint32_t>(d->length), d->buf)) break;
    }
    free_d_string(d);
  });
  std::string payload(static_cast<size_t>(state.range(0)), 'm');
  d_string* answer = new_d_string(payload.size() + 1);
  for (auto _ : state) {
    if (!send_message_socket(client, static_cast<uint32_t>(payload.size()), payload.data()) ||
        recv_message_socket(client, answer) != payload.size()) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
  close_socket(client);
  echo.join();
  close_socket(server);
  close_socket(listener);
  free_d_string(answer);
}
BENCHMARK(BM_LoopbackMessageRoundTrip)->Arg(16)->Arg(1024)->Arg(65536);

}  // namespace
