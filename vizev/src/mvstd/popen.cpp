/*
 * Starts child processes through posix_spawnp, connects their standard streams to pipes and keeps
 * a locked table of the children not yet reaped. The mvpopen variants only build argument and
 * environment vectors; start_child does the pipes, the spawn and the streams, then records the
 * pid. The closing, waiting and killing functions accept only a pid found in that table, so a
 * handle works until one of them, or a later start, has reaped the child. The child's input is a
 * custom stream whose writes hold back SIGPIPE.
 */
#include "mvstd/popen.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

#include "mvstd/base.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/mem.h"
#include "mvstd/p_catch.h"

extern char** environ;

namespace {

// Children started here and not yet reaped.
std::mutex children_mutex;
// Created by the first successful start and never deleted, so functions that read it must allow
// for null.
std::vector<pid_t>* children = nullptr;  // guarded by children_mutex

// Reaps every listed child that has ended. REQUIRES: children_mutex held.
void reap_ended_locked() {
  if (children == nullptr) return;
  for (size_t i = 0; i < children->size();) {
    int status;
    pid_t r = waitpid((*children)[i], &status, WNOHANG);
    // ECHILD means the pid is no longer a child to wait for, so its entry goes too. The last entry
    // takes the freed place, and i stays put so that this entry is examined next.
    if (r == (*children)[i] || (r < 0 && errno == ECHILD)) {
      (*children)[i] = children->back();
      children->pop_back();
    } else {
      i++;
    }
  }
}

void remember_child(pid_t pid) {
  std::lock_guard<std::mutex> lock(children_mutex);
  if (children == nullptr) children = new std::vector<pid_t>;
  children->push_back(pid);
}

// The child's input: writes block SIGPIPE in the writing thread, so that a
// child that has gone makes the write fail with EPIPE instead of killing
// the parent.
ssize_t input_write(void* cookie, const char* buf, size_t size) {
  // The cookie is the descriptor itself stored in a pointer, so there is nothing to allocate or
  // free.
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  sigset_t block, old, pending;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  sigpending(&pending);
  // A SIGPIPE that was already pending belongs to someone else and must not be consumed below.
  bool was_pending = sigismember(&pending, SIGPIPE);
  size_t done = 0;
  ssize_t result = 0;
  while (done < size) {
    ssize_t r = write(fd, buf + done, size - done);
    // An interrupted write has moved no bytes, so the same range is tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      result = -1;
      break;
    }
    done += static_cast<size_t>(r);
  }
  // The signal calls below may change errno, and the caller of the stream needs the value from
  // write.
  int saved = errno;
  if (result < 0 && saved == EPIPE && !was_pending) {
    // Consume the SIGPIPE this write raised before unblocking.
    timespec zero{0, 0};
    sigtimedwait(&block, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  // The stream takes a short count (0 included) as a write error.
  return static_cast<ssize_t>(done);
}

int input_close(void* cookie) {
  return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

FILE* open_input_stream(int fd) {
  cookie_io_functions_t io{};
  io.write = input_write;
  io.close = input_close;
  return fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "wb", io);
}

// A pipe for one standard stream: [0] read end, [1] write end.
struct stream_pipe {
  int fds[2] = {-1, -1};
};

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The common core of the family.
process_handle start_child(FILE** in, FILE** out, FILE** err, char* const* argv, char* const* env,
                           const char* dir) {
  if (argv == nullptr || argv[0] == nullptr) {
    P_THROW_AT(MV_ERROR, new_printf_d_string("Didn't pass any filename to execute"));
    return 0;
  }
  FILE** wanted[3] = {in, out, err};
  stream_pipe pipes[3];
  for (int i = 0; i < 3; i++) {
    if (wanted[i] == nullptr) continue;
    // Setting close-on-exec in the same call leaves no moment in which a child started by another
    // thread could inherit the descriptor.
    if (pipe2(pipes[i].fds, O_CLOEXEC) != 0) {
      // No child is started on broken descriptors.
      for (auto& p : pipes) {
        close_fd(&p.fds[0]);
        close_fd(&p.fds[1]);
      }
      return 0;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads from its input pipe and writes to the other two, hence index 0 for the first
  // and 1 for the rest.
  int child_end[3] = {pipes[0].fds[0], pipes[1].fds[1], pipes[2].fds[1]};
  for (int i = 0; i < 3; i++) {
    if (wanted[i] != nullptr) {
      posix_spawn_file_actions_adddup2(&actions, child_end[i], i);  // dup2 clears close-on-exec
    }
  }
  if (in == nullptr) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The change of directory happens in the child before the program is executed, so a relative
  // argv[0] containing a slash is resolved from dir.
  if (dir != nullptr && dir[0] != 0) posix_spawn_file_actions_addchdir_np(&actions, dir);
  // The child starts with SIGPIPE at its default and no signal blocked,
  // whatever the calling thread has arranged for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, pipe_signal;
  sigemptyset(&none);
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // The result is an error number, not -1 with errno; it is kept in rc until the streams have been
  // handed out.
  int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv, env != nullptr ? env : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends. While it held a write end of an output
  // pipe, reading that pipe would never reach the end.
  for (int i = 0; i < 3; i++) close_fd(&child_end[i]);
  pipes[0].fds[0] = pipes[1].fds[1] = pipes[2].fds[1] = -1;
  // Hand out the parent's ends; after a failed start they see an immediate
  // end (reads) or EPIPE (writes).
  if (in != nullptr) {
    *in = open_input_stream(pipes[0].fds[1]);
    // Without a stream nobody else would own the descriptor, so it is closed here.
    if (*in == nullptr) close_fd(&pipes[0].fds[1]);
  }
  if (out != nullptr) {
    *out = fdopen(pipes[1].fds[0], "rb");
    if (*out == nullptr) close_fd(&pipes[1].fds[0]);
  }
  if (err != nullptr) {
    *err = fdopen(pipes[2].fds[0], "rb");
    if (*err == nullptr) close_fd(&pipes[2].fds[0]);
  }
  {
    std::lock_guard<std::mutex> lock(children_mutex);
    reap_ended_locked();
  }
  if (rc != 0 || pid <= 0) return 0;
  // Unless the pid is listed, the functions taking a handle would answer -1 for it.
  remember_child(pid);
  return pid;
}

// A null-ended vector of the strings of a list, pointing into the list.
std::vector<char*> vector_of(const d_strings* list) {
  std::vector<char*> v;
  uint32_t n = count_d_strings(list);
  for (uint32_t i = 0; i < n; i++) v.push_back(get_d_strings(nullptr, list, i));
  v.push_back(nullptr);
  return v;
}

}  // namespace

process_handle mvpopen(FILE** in, FILE** out, FILE** err, char* const* argv) {
  return start_child(in, out, err, argv, nullptr, nullptr);
}

process_handle mvpopen_env_dir(FILE** in, FILE** out, FILE** err, char* const* argv,
                               char* const* env, const char* dir) {
  return start_child(in, out, err, argv, env, dir);
}

process_handle mvpopen_args(FILE** in, FILE** out, FILE** err, const char* first, ...) {
  std::vector<char*> argv;
  va_list args;
  // The list must end with a null pointer, as that is the only thing that stops the loop.
  va_start(args, first);
  for (const char* a = first; a != nullptr; a = va_arg(args, const char*))
    argv.push_back(const_cast<char*>(a));
  va_end(args);
  argv.push_back(nullptr);
  return start_child(in, out, err, argv.data(), nullptr, nullptr);
}

process_handle mvpopen_d_strings(FILE** in, FILE** out, FILE** err, const d_strings* args) {
  if (args == nullptr) return 0;
  std::vector<char*> argv = vector_of(args);
  return start_child(in, out, err, argv.data(), nullptr, nullptr);
}

process_handle mvpopen_d_strings_env_dir(FILE** in, FILE** out, FILE** err, const d_strings* args,
                                         const d_strings* env, const char* dir) {
  if (args == nullptr) return 0;
  std::vector<char*> argv = vector_of(args);
  std::vector<char*> envp;
  // An empty list leaves envp empty, which is passed on as null and so selects the parent's
  // environment rather than an empty one.
  if (env != nullptr && count_d_strings(env) > 0) envp = vector_of(env);
  return start_child(in, out, err, argv.data(), envp.empty() ? nullptr : envp.data(), dir);
}

process_handle mvpopen_command_dir(FILE** in, FILE** out, FILE** err, const char* command,
                                   const char* dir) {
  if (command == nullptr) return 0;
  d_strings* args = new_d_strings(8);
  if (args == nullptr) return 0;
  split_command_line(command, args);
  std::vector<char*> argv = vector_of(args);
  process_handle h = start_child(in, out, err, argv.data(), nullptr, dir);
  // The started child has its own copy of the strings, so the list is needed only until
  // start_child returns.
  free_d_strings(args, args->owner);
  return h;
}

process_handle mvpopen_command(FILE** in, FILE** out, FILE** err, const char* command) {
  return mvpopen_command_dir(in, out, err, command, nullptr);
}

int close_process_handle(process_handle h) {
  if (h <= 0) return -1;
  {
    // The entry is removed before waiting, so no concurrent start can reap this pid first. The
    // lock is released before the blocking wait, so other threads can go on starting and closing
    // children.
    std::lock_guard<std::mutex> lock(children_mutex);
    bool known = false;
    if (children != nullptr) {
      for (size_t i = 0; i < children->size(); i++) {
        if ((*children)[i] != h) continue;
        (*children)[i] = children->back();
        children->pop_back();
        known = true;
        break;
      }
    }
    if (!known) return -1;
  }
  int status = 0;
  pid_t r;
  do {
    // Blocks without limit. A child stuck writing to a full pipe that nobody reads would never
    // end, so its output has to be drained or closed beforehand.
    r = waitpid(h, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r == h ? status : -1;
}

int wait_process_handle(process_handle h, int timeout_ms, int* status) {
  if (h <= 0) return -1;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(children_mutex);
      // An index equal to the size stands for "not found".
      size_t at = children == nullptr ? 0 : children->size();
      for (size_t i = 0; children != nullptr && i < children->size(); i++)
        if ((*children)[i] == h) at = i;
      if (children == nullptr || at == children->size()) return -1;
      int st = 0;
      // Polling under the lock makes lookup, reaping and removal one step for other threads.
      const pid_t r = waitpid(h, &st, WNOHANG);
      if (r == h || (r < 0 && errno != EINTR)) {
        (*children)[at] = children->back();
        children->pop_back();
        if (status != nullptr) *status = st;
        return r == h ? 1 : -1;
      }
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 10.9 s to 11.1 s gives 1000 - 800 = 200 ms.
    const int64_t spent =
        (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    // Checked after the poll, so a timeout of 0 still tests the child once.
    if (spent >= timeout_ms) return 0;
    timespec pause{0, 2000000};  // 2 ms
    nanosleep(&pause, nullptr);
  }
}

int kill_process_handle(process_handle h) {
  if (h <= 0) return -1;
  {
    std::lock_guard<std::mutex> lock(children_mutex);
    bool known = false;
    for (size_t i = 0; children != nullptr && i < children->size(); i++)
      known |= (*children)[i] == h;
    if (!known) return -1;
    // Signalling under the lock, while the pid is listed, keeps the other functions here from
    // reaping it first and freeing the number for an unrelated process.
    kill(h, SIGKILL);
  }
  // Called after the lock is released, because it takes the same non-recursive mutex.
  return close_process_handle(h);
}

int split_command_line(const char* command, d_strings* args) {
  d_string* arg = new_d_string(64);
  if (arg == nullptr) return 0;
  enum { BETWEEN, PLAIN, QUOTED } state = BETWEEN;
  int count = 0;
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto finish = [&] {
    add_d_strings(args, arg->buf);
    clear_d_string(arg);
    count++;
    state = BETWEEN;
  };
  for (const char* p = command; *p != 0; p++) {
    char c = *p;
    if (state == BETWEEN) {
      if (is_blank(c)) continue;
      if (c == '"') {
        state = QUOTED;
        continue;
      }
      // There is no continue here: the character that opens a plain argument is also its first
      // content, or the backslash handled next.
      state = PLAIN;
    }
    if (c == '\\') {
      if (p[1] != 0) {
        add_char_d_string(arg, *++p);
      } else {
        add_char_d_string(arg, '\\');
      }
      continue;
    }
    if (state == PLAIN && is_blank(c)) {
      finish();
      continue;
    }
    if (state == QUOTED && c == '"') {
      // The closing quote ends the argument even with no blank after it, so "a"b gives a and b.
      finish();
      continue;
    }
    add_char_d_string(arg, c);
  }
  // The end of the text also ends an open argument: an unclosed "abc gives abc, while a lone quote
  // adds nothing.
  if (state != BETWEEN && arg->length > 0) finish();
  free_d_string(arg);
  return count;
}
