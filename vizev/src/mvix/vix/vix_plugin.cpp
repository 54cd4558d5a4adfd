/*
 * Runs both ends of a pipe conversation with a converter process. On the launching side, spawn
 * creates the process and pipes, launch_plugin_vix waits for the ready word, request_plugin_vix
 * makes one exchange at a time, and close_plugin_vix ends it. These share the descriptors and pid
 * in the record; stop_process resets them, and a pid of 0 makes later requests fail at once. The
 * launching side uses non-blocking pipes with deadlines, while serve_plugin_vix uses blocking
 * reads and writes on its own standard input and output.
 */
#include "mvix/vix/vix_plugin.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvskt/skt.h"
#include "mvstd/base.h"
#include "mvstd/d_strings.h"
#include "mvstd/p_catch.h"
#include "mvstd/popen.h"

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

// Waits for fd to be readable (or writable) until the deadline. False on a
// time-out.
bool wait_fd(int fd, bool readable, clock_type::time_point deadline) {
  // The deadline is a fixed point in time, so repeated waits in one transfer use up a single
  // allowance instead of each starting afresh.
  const auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - clock_type::now()).count();
  if (left <= 0) return false;
  return (readable ? wait_readable_socket(fd, static_cast<long>(left))
                   : wait_writable_socket(fd, static_cast<long>(left))) == 1;
}

// Whole reads and writes on non-blocking pipe ends, bounded by the deadline.
bool read_bytes(int fd, void* buffer, size_t n, clock_type::time_point deadline) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    // Reads first and waits only when the pipe is empty or the call was interrupted. End of input
    // before n bytes counts as failure, and the buffer may then hold a partial result.
    const ssize_t r = read(fd, p, n);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    } else if (r == 0 || (errno != EAGAIN && errno != EINTR) || !wait_fd(fd, true, deadline)) {
      return false;
    }
  }
  return true;
}

// Holds SIGPIPE blocked for the calling thread while it writes to a plug-in:
// a write to a plug-in that has gone then fails with EPIPE, and the signal
// it raised is taken off the pending set before the mask is restored.
class sigpipe_guard {
 public:
  sigpipe_guard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Noted before blocking, so that a SIGPIPE already pending for other reasons is left in place
    // by the destructor.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~sigpipe_guard() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      // The zero timeout takes the pending signal without sleeping. This must come before the mask
      // is restored, or the signal would be delivered at that moment.
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  sigpipe_guard(const sigpipe_guard&) = delete;
  sigpipe_guard& operator=(const sigpipe_guard&) = delete;

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

bool write_bytes(int fd, const void* buffer, size_t n, clock_type::time_point deadline) {
  sigpipe_guard guard;
  const auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    const ssize_t r = write(fd, p, n);
    if (r > 0) {
      p += r;
      n -= static_cast<size_t>(r);
    } else if (r == 0 || (errno != EAGAIN && errno != EINTR) || !wait_fd(fd, false, deadline)) {
      return false;
    }
  }
  return true;
}

bool write_i32(int fd, int32_t v, clock_type::time_point deadline) {
  return write_bytes(fd, &v, sizeof v, deadline);
}

bool read_i32(int fd, int32_t* v, clock_type::time_point deadline) {
  return read_bytes(fd, v, sizeof *v, deadline);
}

// The limit starts running at the call, so callers that need several transfers under one limit
// take the deadline once and pass it on.
clock_type::time_point deadline_of(const vix_plugin* p) {
  return clock_type::now() + std::chrono::milliseconds(p->timeout_ms);
}

// Ends the plug-in process: closes both pipes, kills it unless it closed its
// output within the time limit (a plug-in that stops does), and reaps it.
void stop_process(vix_plugin* p, bool kill_now) {
  // Closing our writing end first gives the plug-in the end of its input, which lets it finish
  // while its output is drained below.
  if (p->to >= 0) close(p->to);
  p->to = -1;
  bool ended = false;
  if (p->from >= 0) {
    const auto deadline = deadline_of(p);
    char sink[256];
    // Leftover output is read and discarded, so a plug-in blocked on a full pipe can go on to
    // exit. With kill_now the loop is skipped and ended stays false, which leads to the kill.
    while (!kill_now && !ended && wait_fd(p->from, true, deadline)) {
      const ssize_t r = read(p->from, sink, sizeof sink);
      ended = r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR);
    }
    close(p->from);
    p->from = -1;
  }
  if (p->pid > 0) {
    if (!ended) kill(p->pid, SIGKILL);
    while (waitpid(p->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  p->pid = 0;
}

// Starts argv with its standard input and output on new pipes (our ends
// non-blocking and close-on-exec). False when it could not be started.
bool spawn(vix_plugin* p, const char* command_line) {
  d_strings* args = new_d_strings(8);
  const int n = split_command_line(command_line, args);
  std::vector<std::string> words;
  // The words are copied because args is freed next. argv then points into these strings, so words
  // must stay unchanged until the spawn call is over.
  for (int i = 0; i < n; ++i)
    words.emplace_back(get_d_strings(nullptr, args, static_cast<uint32_t>(i)));
  free_d_strings(args, 0);
  if (words.empty()) return false;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on descriptors 0 and 1 do not inherit close-on-exec, so they survive into the
  // plug-in while the original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends must be closed here: while we held out[1] open, reading p->from would not
  // report the end of output after the plug-in exits.
  close(in[0]);
  close(out[1]);
  // Stored before the result is checked, so the caller's stop_process closes them on failure. The
  // pid is set only on success, so nothing is killed or reaped otherwise.
  p->to = in[1];
  p->from = out[0];
  if (r != 0) return false;
  p->pid = pid;
  for (int fd : {p->to, p->from}) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  }
  return true;
}

// Kills without waiting, since after a broken exchange the position in the byte stream is unknown
// and the next reply could not be matched to its request.
int32_t fail(vix_plugin* p, const char* name) {
  stop_process(p, true);
  P_THROWF(MV_ERROR, "document preprocessor plugin \"%s\" failed on %s\n", p->command.c_str(),
           name);
  return 0;
}

// Blocking whole reads and writes of the serving side.
bool serve_read(void* buffer, size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    const ssize_t r = read(STDIN_FILENO, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool serve_write(const void* buffer, size_t n) {
  const auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    const ssize_t r = write(STDOUT_FILENO, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// A length word of the protocol, bounded before anything is allocated.
bool serve_text(std::string& out) {
  int32_t n = 0;
  // The sign is tested before the cast to unsigned. A length of 0 is valid and gives an empty
  // text.
  if (!serve_read(&n, sizeof n) || n < 0 || static_cast<uint32_t>(n) > VIX_PLUGIN_MAX_TEXT)
    return false;
  out.resize(static_cast<size_t>(n));
  return serve_read(out.data(), out.size());
}

}  // namespace

vix_plugin* launch_plugin_vix(const char* command_line, uint32_t timeout_ms) {
  auto* p = new vix_plugin{};
  p->command = command_line != nullptr ? command_line : "";
  p->timeout_ms = timeout_ms != 0 ? timeout_ms : VIX_PLUGIN_TIMEOUT_MS;
  // Value initialisation leaves both at 0, a real descriptor, which stop_process would close if
  // spawn failed before making the pipes.
  p->to = p->from = -1;
  if (command_line == nullptr || !spawn(p, command_line) ||
      !read_i32(p->from, &p->ready, deadline_of(p)) || p->ready != 1) {
    stop_process(p, true);
    P_THROWF(MV_ERROR, "Cannot launch document preprocessor plugin \"%s\".\n", p->command.c_str());
    delete p;
    return nullptr;
  }
  return p;
}

int32_t request_plugin_vix(vix_plugin* p, const char* name, const std::string& text,
                           std::string& out) {
  out.clear();
  if (p == nullptr || p->pid == 0) {
    P_THROWF(MV_ERROR, "document preprocessor plugin \"%s\" failed on %s\n",
             p ? p->command.c_str() : "", name);
    return 0;
  }
  const size_t name_len = std::strlen(name);
  if (name_len > VIX_PLUGIN_MAX_TEXT || text.size() > VIX_PLUGIN_MAX_TEXT) return fail(p, name);
  // One deadline covers the whole exchange: with the default 60000 ms, a request that takes 50
  // seconds to send leaves 10 for the reply.
  const auto deadline = deadline_of(p);
  const int to = p->to, from = p->from;
  int32_t status = 0;
  if (!write_i32(to, 1, deadline) || !write_i32(to, static_cast<int32_t>(name_len), deadline) ||
      !write_bytes(to, name, name_len, deadline) ||
      !write_i32(to, static_cast<int32_t>(text.size()), deadline) ||
      !write_bytes(to, text.data(), text.size(), deadline) || !read_i32(from, &status, deadline))
    return fail(p, name);
  // A zero status has no length word after it, so nothing is left unread and the plug-in stays
  // usable.
  if (status == 0) return 0;
  int32_t n = 0;
  if (!read_i32(from, &n, deadline) || n < 0 || static_cast<uint32_t>(n) > VIX_PLUGIN_MAX_TEXT)
    return fail(p, name);
  out.resize(static_cast<size_t>(n));
  if (!read_bytes(from, out.data(), out.size(), deadline)) {
    out.clear();
    return fail(p, name);
  }
  return status;
}

void close_plugin_vix(vix_plugin* p) {
  if (p == nullptr) return;
  // The result is ignored because stop_process deals with a plug-in that did not take the word. A
  // record already stopped has to at -1 and is merely freed.
  if (p->to >= 0) write_i32(p->to, 0, deadline_of(p));
  stop_process(p, false);
  delete p;
}

int serve_plugin_vix(vix_plugin_callback callback, void* user) {
  const int32_t ready = 1;
  if (!serve_write(&ready, sizeof ready)) return 0;
  std::string name, text, out;
  for (;;) {
    int32_t code = 0;
    if (!serve_read(&code, sizeof code)) return 1;  // the end of the input
    if (code == 0) return 1;
    if (code != 1) continue;
    if (!serve_text(name) || !serve_text(text)) return 0;
    out.clear();
    const int32_t status = callback != nullptr ? callback(name.c_str(), text, out, user) : 0;
    if (!serve_write(&status, sizeof status)) return 0;
    if (status == 0) continue;
    // The text ends at its first NUL: an out of "ab", NUL, "cd" sends 2 bytes, not 5. The cap also
    // keeps the length within int32_t.
    const size_t len = std::min<size_t>(std::strlen(out.c_str()), VIX_PLUGIN_MAX_TEXT);
    const auto n = static_cast<int32_t>(len);
    if (!serve_write(&n, sizeof n) || !serve_write(out.data(), len)) return 0;
  }
}

int declare_plugins_vix(std::vector<vix_plugin*>& plugins,
                        std::map<std::string, vix_plugin*>& by_ext,
                        const string_pair_table* options) {
  // A missing key counts as 0, as does a value without leading digits; "3x" gives 3.
  const auto number = [&](const std::string& key) -> uint32_t {
    const char* v = string_pair_lookup(key.c_str(), options);
    return v != nullptr ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : 0;
  };
  const uint32_t n = number("number_of_preprocessor_plugins");
  for (uint32_t i = 0; i < n; ++i) {
    const std::string key = "preprocessor_plugin_" + std::to_string(i) + "_";
    const uint32_t nb_ext = number(key + "number_of_exts");
    if (nb_ext == 0) continue;
    std::vector<std::string> exts;
    // Gaps in the numbering are allowed. For i = 0 and j = 1 the key is
    // "preprocessor_plugin_0_ext_1".
    for (uint32_t j = 0; j < nb_ext; ++j)
      if (const char* e = string_pair_lookup((key + "ext_" + std::to_string(j)).c_str(), options))
        exts.emplace_back(e);
    const char* command = string_pair_lookup((key + "command_line").c_str(), options);
    if (command == nullptr) continue;
    vix_plugin* p = launch_plugin_vix(command);
    if (p == nullptr) return 0;
    // Each record is in plugins once but may be in by_ext under several extensions, so closing
    // must go through plugins.
    plugins.push_back(p);
    // When two plug-ins name the same extension the later one takes it over; the earlier keeps
    // running and stays in plugins.
    for (const std::string& e : exts) by_ext[e] = p;
  }
  return 1;
}
