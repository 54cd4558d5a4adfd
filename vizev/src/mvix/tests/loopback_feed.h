// Loopback helpers of the socket tests: a port that was free a moment ago,
// and a client of the socket document feed (vix_sources.h) on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "mvix/vix/vix_sources.h"
#include "mvskt/skt.h"

namespace mvix_test {

// A port that was free a moment ago (for programs that must be given one).
inline int free_port() {
  const int s = skt_open_socket(nullptr, 0, 0);
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close_socket(s);
  return ntohs(a.sin_port);
}

struct feed_client {
  int fd = -1;
  explicit feed_client(uint16_t port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~feed_client() {
    if (fd >= 0) close(fd);
  }
  feed_client(const feed_client&) = delete;
  feed_client& operator=(const feed_client&) = delete;
  void send_bytes(const std::string& s) const { (void)!send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  static std::string length(uint32_t n) {
    n = htonl(n);
    return std::string(reinterpret_cast<const char*>(&n), 4);
  }
  static std::string document(const vix_source_doc& d) {
    return std::string(1, '\0') + length(static_cast<uint32_t>(d.url.size())) + d.url +
           length(static_cast<uint32_t>(d.text.size())) + d.text;
  }
};

// Sends bytes to the feed on port once something listens there: a build
// listens only once it has opened its files, so this retries every 50 ms
// for up to 20 s. False when no connection came.
inline bool send_when_listening(uint16_t port, const std::string& bytes) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    feed_client c(port);
    if (c.fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    c.send_bytes(bytes);
    return true;
  }
  return false;
}

}  // namespace mvix_test
