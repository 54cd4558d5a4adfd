// A small loopback client for the query-server tests: connect, send, and
// read answers (each ends with a line "OK") or HTTP pages, every wait
// bounded.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>

#include "mvskt/skt.h"

namespace qs_test {

inline int connect_to(int port) { return open_socket("127.0.0.1", port); }

inline bool send_text(int s, const std::string& text) {
  return write_socket(s, text.data(), text.size()) == static_cast<int64_t>(text.size());
}

inline int ok_lines(const std::string& text) {
  int n = text.rfind("OK\n", 0) == 0 ? 1 : 0;
  for (size_t at = text.find("\nOK\n"); at != std::string::npos; at = text.find("\nOK\n", at + 1))
    ++n;
  return n;
}

// Reads until the text holds `answers` answers, the peer closes or the time
// (microseconds, in all) passes. answers 0: until the peer closes.
inline std::string read_answers(int s, int answers, long timeout = 20000000) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeout);
  while (answers == 0 || ok_lines(out) < answers) {
    const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
    if (left <= 0 || !wait_readable_socket(s, left)) break;
    char buffer[4096];
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Sends text on a new connection, ends the sending side and reads until
// the peer closes.
inline std::string exchange(int port, const std::string& text, long timeout = 20000000) {
  const int s = connect_to(port);
  if (s < 0) return "(no connection)";
  send_text(s, text);
  shutdown_socket(s, SHUT_WR);  // the server sees the end of the requests
  std::string out = read_answers(s, 0, timeout);
  close_socket(s);
  return out;
}

}  // namespace qs_test
