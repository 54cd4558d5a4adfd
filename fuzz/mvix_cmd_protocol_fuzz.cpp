// Fuzz target: the builder command reader. The input is what a client sends
// on one connection. It is read from a file and, for short inputs, from a
// socket whose peer sent it and closed; either read must accept or refuse it
// without crashing, a refused command must leave the kind 0, and an accepted
// command, written again and read back from a file, must give the same
// written form.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvskt/skt.h"
#include "mvstd/d_string.h"

namespace {

std::string written(const vix_builder_command* c) {
  d_string* t = new_d_string(64);
  if (t == nullptr) return {};
  if (!write_vix_builder_command(t, c)) __builtin_trap();
  std::string out(get_d_string(t), length_d_string(t));
  free_d_string(t);
  return out;
}

void check_read(vix_builder_command* c, int ok) {
  if (!ok) {
    if (c->kind != VIX_BUILDER_COMMAND_NONE) __builtin_trap();
    return;
  }
  const std::string text = written(c);
  FILE* f = fuzz_support::tmpfile_of(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (f == nullptr) return;
  vix_builder_command* again = vix_builder_command_new();
  if (again != nullptr) {
    if (read_vix_builder_command(again, -1, 0, f, nullptr) != 1) __builtin_trap();
    if (written(again) != text) __builtin_trap();
  }
  free_vix_builder_command(again);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz_support::kMaxInput) return 0;
  fuzz_support::start_capped_run();
  vix_builder_command* c = vix_builder_command_new();
  if (c != nullptr) {
    FILE* f = fuzz_support::tmpfile_of(data, size);
    if (f != nullptr) {
      check_read(c, read_vix_builder_command(c, -1, 0, f, nullptr));
      std::fclose(f);
    }
    int sv[2];
    // Sockets read byte by byte: only short inputs, which fit in the buffer.
    if (size <= 4096 && socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
      if (write_socket(sv[1], data, size) == static_cast<int64_t>(size)) {
        shutdown(sv[1], SHUT_WR);
        check_read(c, read_vix_builder_command(c, sv[0], 100000, nullptr, nullptr));
      }
      close(sv[0]);
      close(sv[1]);
    }
  }
  free_vix_builder_command(c);
  reset_mem_functions();
  fuzz_support::restore_conditions();
  return 0;
}
