// See stop_cleanup.h.
#include "stop_cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace qel {

namespace {

constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;

struct slot {
  std::atomic<bool> used{false};
  char path[kPathBytes];
};
slot g_slots[kSlots];

void write_text(const char* text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(1, text, n);
    if (w <= 0) return;
    text += w;
    n -= static_cast<size_t>(w);
  }
}

extern "C" void on_stop(int sig) {
  for (slot& s : g_slots)
    if (s.used.load(std::memory_order_acquire)) unlink(s.path);
  // A closed pipe (qel run job | head) is the log's end: nothing to say.
  if (sig != SIGPIPE)
    write_text(sig == SIGINT   ? "\nERROR: qel was interrupted (SIGINT).\n"
               : sig == SIGHUP ? "\nERROR: qel was stopped (SIGHUP).\n"
                               : "\nERROR: qel was stopped (SIGTERM).\n");
  // The process ends by the signal, as it would have without the handler.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void install_stop_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = &on_stop;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    sigaddset(&sa.sa_mask, SIGPIPE);
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

int remove_at_stop(const std::string& path) {
  if (path.empty() || path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    slot& s = g_slots[i];
    if (s.used.load(std::memory_order_relaxed)) continue;
    memcpy(s.path, path.c_str(), path.size() + 1);
    s.used.store(true, std::memory_order_release);
    return i;
  }
  return -1;
}

void forget_at_stop(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].used.store(false, std::memory_order_release);
}

}  // namespace qel
