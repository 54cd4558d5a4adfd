// Fuzz target: answer request texts read from a file and from a peer, then
// parsed into a request state.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "mvqa/qa_request.h"

namespace {

// The parser reads a NUL-ended text: bytes after a NUL are not its.
void check_request(const char* bytes) {
  const std::string text = bytes;
  qa_state* qs = new_qa_state();
  int ok = parse_answer_request(qs, text.c_str());
  if (qs->status != 0 && qs->status != 1 && qs->status != 3) std::abort();
  if (ok == 0 && qs->status == 0 && text.find('\n') != std::string::npos &&
      text.find('\n') + 1 < text.size() && text.compare(0, 4, "ENDQ") != 0) {
    // An invalid line followed by more text must mark the request failed;
    // parse again line by line to confirm that the first line was valid.
    answer_request_line* line = new_answer_request_line();
    int end = 0;
    std::string first = text.substr(0, text.find('\n'));
    if (parse_answer_request_line(line, first.c_str(), &end) == 0) std::abort();
    free_answer_request_line(line, 0);
  }
  free_qa_state(qs, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz_support::kMaxInput) return 0;
  fuzz_support::ignore_conditions();
  std::string raw(reinterpret_cast<const char*>(data), size);
  check_request(raw.c_str());  // up to the first NUL
  std::string out;
  if (FILE* fp = fuzz_support::memory_stream(data, size)) {
    if (read_answer_request(&out, fp, QA_NO_SOCKET) != 0) {
      if (out.empty() || out.back() != '\n') std::abort();
      check_request(out.c_str());
    }
    std::fclose(fp);
  }
  // From a peer that sends the bytes and closes (small inputs fit the
  // socket buffer, so the send never blocks).
  int fds[2];
  if (size <= 32768 && socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
    ssize_t sent = send(fds[0], data, size, MSG_NOSIGNAL);
    close(fds[0]);
    if (sent == static_cast<ssize_t>(size)) {
      int r = read_answer_request(&out, nullptr, fds[1]);
      if (out.size() > QA_REQUEST_MAX_BYTES || (r == 0) != out.empty()) std::abort();
      if (r != 0) check_request(out.c_str());
    }
    close(fds[1]);
  }
  return 0;
}
