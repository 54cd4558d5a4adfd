#include "mvix/tool/vix_builder_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mvdt/string_pair_table.h"
#include "mvix/tool/vix_builder_command.h"
#include "mvix/vix/vix.h"
#include "mvix/vix/vix_build.h"
#include "mvix/vix/vix_builder.h"
#include "mvix/vix/vix_builder_server_lock.h"
#include "mvix/vix/vix_maintenance.h"
#include "mvix/vix/vix_patch.h"
#include "mvix/vix/vix_sources.h"
#include "mvskt/int_queue.h"
#include "mvskt/skt.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/d_strings.h"
#include "mvstd/file_set_replace.h"
#include "mvstd/os_util.h"
#include "mvstd/p_catch.h"
#include "mvtkzo/tokenizer_o_2.h"

namespace {

// The files of one index set.
constexpr const char* kSetSuffixes[] = {".idx", ".alph", ".toc",  ".ccd",
                                        ".ctx", ".expt", ".expo", ".cn"};

bool is_regular(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void remove_file(const std::string& path) {
  if (is_regular(path)) unlink(path.c_str());
}

void remove_set(const std::string& prefix) {
  for (const char* s : kSetSuffixes) remove_file(prefix + s);
}

// Adds the renames that put the set `from` in place of the set `to` (a file
// of `to` that `from` lacks goes) to one replacement.
void add_set_moves(const std::string& from, const std::string& to, std::vector<file_move>& moves,
                   std::vector<std::string>& removals) {
  for (const char* s : kSetSuffixes) {
    if (is_regular(from + s))
      moves.push_back({from + s, to + s});
    else
      removals.push_back(to + s);
  }
}

// Puts the set `from` in place of the set `to` as one step, journaled under
// the index prefix p (replace_files_as_one): a reader of p sees the old
// sets or the new ones, also when the server is killed during the renames.
// false when the replacement failed.
bool move_set(const std::string& from, const std::string& to, const std::string& p) {
  std::vector<file_move> moves;
  std::vector<std::string> removals;
  add_set_moves(from, to, moves, removals);
  return replace_files_as_one(p, moves, removals) == 1;
}

// Copies the set `from` into new files of the set `to`.
bool copy_set(const std::string& from, const std::string& to) {
  for (const char* s : kSetSuffixes) {
    remove_file(to + s);
    if (!is_regular(from + s)) continue;
    std::error_code ec;
    if (!std::filesystem::copy_file(from + s, to + s, ec) || ec) return false;
  }
  return true;
}

struct vix_free {
  void operator()(vix* h) const { free_vix(h, 0); }
};
using vix_own = std::unique_ptr<vix, vix_free>;

// The builder lock and the query-server lock of a prefix, held exclusively.
class lock_pair {
 public:
  lock_pair() = default;
  lock_pair(const lock_pair&) = delete;
  lock_pair& operator=(const lock_pair&) = delete;
  ~lock_pair() {
    unlock_vix_builder_server_lock(qs_);
    unlock_vix_builder_server_lock(bs_);
  }
  // Both locks, or false (nothing held) when either could not be taken; the
  // query-server lock is tried `attempts` times, 100 ms apart.
  bool take(const std::string& prefix, uint32_t attempts) {
    bs_ =
        write_lock_vix_builder_server_lock(lock_file_name_vix(prefix.c_str(), ".bs.lock").c_str());
    if (bs_ < 0) return false;
    const std::string qs = lock_file_name_vix(prefix.c_str(), ".qs.lock");
    for (uint32_t i = 0; i < attempts; ++i) {
      qs_ = try_write_lock_vix_builder_server_lock(qs.c_str());
      if (qs_ >= 0) return true;
      sleep_us(100000);
    }
    unlock_vix_builder_server_lock(bs_);
    bs_ = -1;
    return false;
  }

 private:
  int bs_ = -1, qs_ = -1;
};

// Builds the command's documents into a complete index at prefix: the
// builder's command source hands them out, each taken in through the
// intake of its DOC_TYPE (a type with no entry is passed over). On failure
// no file of it is left.
bool build_batch(const vix_builder_server_config& config, const vix_builder_command* command,
                 const std::string& prefix) {
  string_pair_table* options = new_string_pair_table();
  if (options == nullptr) return false;
  string_pair_set(options, "-build", "-");
  for (const auto& [key, value] : config.builder_options)
    if (key != "-list" && key != "-flatsite" && key != "-port")
      string_pair_set(options, key.c_str(), value.c_str());
  string_pair_set(options, "-prefix", prefix.c_str());
  std::unique_ptr<vix_builder, void (*)(vix_builder*)> b(
      new_options_vix_builder(0, options), [](vix_builder* p) { free_vix_builder(p, 0); });
  free_string_pair_table(options, 0);
  if (!b) return false;
  if (b->tokenizer == nullptr) b->tokenizer = get_specified_tokenizer_o_of_string(nullptr);
  std::vector<std::string> urls, types, texts;
  for (uint32_t i = 0; i < static_cast<uint32_t>(std::max(command->nb_docs, 0)); ++i) {
    urls.emplace_back(get_d_strings(nullptr, command->urls, i));
    types.emplace_back(get_d_strings(nullptr, command->types, i));
    texts.emplace_back(get_d_strings(nullptr, command->texts, i));
  }
  set_command_docs_vix_builder(b.get(), urls, types, texts);
  bool ok = b->tokenizer != nullptr;
  if (ok) {
    vix_own h(build_vix_builder(b.get(), nullptr, nullptr));
    ok = h && write_idx_vix(prefix.c_str(), h.get()) == 1;
  }
  if (!ok) {
    remove_build_files_vix(b.get());
    remove_set(prefix);
  }
  // The chunk files and the build log are of no use once the index is
  // written.
  for (uint32_t i = 0; i <= b->chunks.nb_chunks; ++i)
    remove_file(prefix + "." + std::to_string(i) + ".cnk");
  remove_file(prefix + ".log");
  return ok;
}

// Writes the union of the indexes a and b (a's documents first) as the
// complete set out. On failure no file of it is left.
bool unite(const std::string& a, const std::string& b, const std::string& out) {
  remove_set(out);
  vix_own ha(load_vix_prefix(a.c_str(), 0));
  vix_own hb(ha ? load_vix_prefix(b.c_str(), 0) : nullptr);
  bool ok = false;
  if (hb) {
    vix_own u(vix_union(ha.get(), hb.get(), out.c_str(), 1, nullptr));
    ok = u && write_idx_vix(out.c_str(), u.get()) == 1;
  }
  if (!ok) remove_set(out);
  return ok;
}

// Makes the complete set `next` the work index and publishes a copy of it
// as the aux set: the copy is written under the staging names, and both are
// renamed into place under the lock pair. On failure the work and aux sets
// are as they were and neither `next` nor the staging set is left.
bool publish_work(const vix_builder_server_config& config, const std::string& p,
                  const std::string& next) {
  const std::string stage = p + ".aux2";
  bool ok = copy_set(next, stage);
  if (ok) {
    std::vector<file_move> moves;
    std::vector<std::string> removals;
    add_set_moves(stage, p + ".aux", moves, removals);
    add_set_moves(next, p + ".work", moves, removals);
    lock_pair locks;
    ok = locks.take(p, config.lock_attempts) && replace_files_as_one(p, moves, removals) == 1;
  }
  remove_set(stage);
  remove_set(next);
  return ok;
}

bool write_id_file(const vix_builder_command* command, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (int32_t i = 0; i < command->nb_docs; ++i)
    out << get_d_strings(nullptr, command->urls, static_cast<uint32_t>(i)) << '\n';
  out.flush();
  return static_cast<bool>(out);
}

int union_docs(const vix_builder_server_config& config, const std::string& p) {
  if (!finish_pending_replace(p)) return 0;
  const bool has_work = is_regular(p + ".work.idx");
  const bool has_patch = is_regular(p + ".pch");
  if (!has_work && !has_patch) return 1;
  const std::string base = p + ".base", next = p + ".union";
  remove_set(base);
  remove_set(next);
  bool ok = true;
  if (is_regular(p + ".idx")) {
    std::string main = p;
    if (has_patch) {
      vix_own h(load_vix_prefix(p.c_str(), 0));
      std::unique_ptr<vix_patch, void (*)(vix_patch*)> patch(load_patch((p + ".pch").c_str()),
                                                             free_patch);
      ok = h && patch && vix_apply_patch(h.get(), patch.get(), base.c_str(), nullptr) == 1;
      main = base;
    }
    if (ok) ok = has_work ? unite(main, p + ".work", next) : move_set(base, next, p);
  } else {
    ok = has_work && move_set(p + ".work", next, p);
  }
  if (ok) {
    // The new main set, and with it the patch it applied and the work and
    // aux sets it took in gone: one replacement.
    std::vector<file_move> moves;
    std::vector<std::string> removals;
    add_set_moves(next, p, moves, removals);
    removals.push_back(p + ".pch");
    for (const char* s : kSetSuffixes) {
      removals.push_back(p + ".aux" + s);
      removals.push_back(p + ".work" + s);
    }
    lock_pair locks;
    ok = locks.take(p, config.lock_attempts) && replace_files_as_one(p, moves, removals) == 1;
  }
  remove_set(next);
  remove_set(base);
  if (ok) remove_set(p + ".work");
  return ok ? 1 : 0;
}

int add_docs(const vix_builder_server_config& config, const vix_builder_command* command,
             const std::string& p) {
  if (!finish_pending_replace(p)) return 0;
  if (command->nb_docs > 0) {
    const std::string batch = p + ".batch", work = p + ".work", next = p + ".work2";
    if (!build_batch(config, command, batch)) return 0;
    const bool ok = is_regular(work + ".idx") ? unite(work, batch, next) : move_set(batch, next, p);
    remove_set(batch);
    if (!ok || !publish_work(config, p, next)) {
      remove_set(next);
      return 0;
    }
  }
  bool full = false;
  if (config.max_vdocs != 0 && is_regular(p + ".work.idx")) {
    vix_own h(load_vix_prefix((p + ".work").c_str(), 0));
    if (!h) return 0;
    full = get_nb_vdocs_vix(h.get()) >= config.max_vdocs;
  }
  if (full || (!is_regular(p + ".idx") && is_regular(p + ".work.idx")))
    return union_docs(config, p);
  return 1;
}

int del_docs(const vix_builder_server_config& config, const vix_builder_command* command,
             const std::string& p) {
  if (command->nb_docs <= 0) return 1;
  if (!finish_pending_replace(p)) return 0;
  const std::string ids = p + ".del.txt";
  if (!write_id_file(command, ids)) {
    remove_file(ids);
    return 0;
  }
  bool ok = true;
  if (is_regular(p + ".work.idx")) {
    const std::string out = p + ".workdel";
    remove_set(out);
    vix_own h(load_vix_prefix((p + ".work").c_str(), 0));
    ok = h && vix_delete_documents_in_place(h.get(), ids.c_str(), out.c_str(), 0) == 1 &&
         write_idx_vix(out.c_str(), h.get()) == 1;
    h.reset();
    ok = ok && publish_work(config, p, out);
    remove_set(out);
  }
  remove_file(ids);
  if (ok && is_regular(p + ".idx")) {
    std::unique_ptr<vix_patch, void (*)(vix_patch*)> patch(
        add_deleted_ids_patch(command->urls, static_cast<uint32_t>(command->nb_docs), p.c_str(),
                              nullptr),
        free_patch);
    const std::string staged = p + ".pch2";
    ok = patch && write_patch(patch.get(), staged.c_str()) == 1;
    if (ok) {
      lock_pair locks;
      ok = locks.take(p, config.lock_attempts) &&
           std::rename(staged.c_str(), (p + ".pch").c_str()) == 0;
    }
    remove_file(staged);
  }
  return ok ? 1 : 0;
}

// The folder part of a prefix below the root, "" when the prefix has none.
std::string folder_of(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

int del_index(const vix_builder_server_config& config, const std::string& relative,
              const std::string& p) {
  {
    lock_pair locks;
    if (!locks.take(p, config.lock_attempts)) return 0;
    remove_set(p);
    remove_file(p + ".pch");
    remove_set(p + ".aux");
  }
  for (const char* s : {".work", ".aux2", ".work2", ".workdel", ".batch", ".union", ".base"})
    remove_set(p + s);
  remove_file(p + ".pch2");
  remove_file(p + ".del.txt");
  const std::string folder = folder_of(relative);
  if (config.cleanup_index_dirs != 0 && !folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(config.root + "/" + folder, ec);
    if (ec) return 0;
  }
  return 1;
}

// The command's prefix under the root, or false for a prefix that could
// leave it (empty, absolute, a backslash, or an empty, "." or ".."
// component).
bool resolve_prefix(const vix_builder_server_config& config, const char* prefix,
                    std::string& relative, std::string& out) {
  relative = prefix != nullptr ? prefix : "";
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string::npos)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find('/', start);
    const std::string part =
        relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out = config.root + "/" + relative;
  return true;
}

}  // namespace

int execute_vix_builder_command(const vix_builder_server_config& config,
                                const vix_builder_command* command) {
  std::string relative, p;
  if (command == nullptr ||
      !resolve_prefix(config, command->prefix != nullptr ? get_d_string(command->prefix) : "",
                      relative, p))
    return 0;
  const std::string folder = folder_of(p);
  if (!folder.empty()) {
    mkdir_path(folder.c_str(), 0700, 1);
    if (!std::filesystem::is_directory(folder)) return 0;
  }
  const std::string dir_lock = p + ".lock";
  if (dir_lock_vix_builder_server_lock(dir_lock.c_str(), config.lock_attempts) != 1) return 0;
  int ok = 0;
  switch (command->kind) {
    case VIX_BUILDER_COMMAND_ADD_DOCS:
      ok = add_docs(config, command, p);
      break;
    case VIX_BUILDER_COMMAND_DEL_DOCS:
      ok = del_docs(config, command, p);
      break;
    case VIX_BUILDER_COMMAND_UPDATE_DOCS:
      ok = del_docs(config, command, p) && add_docs(config, command, p);
      break;
    case VIX_BUILDER_COMMAND_UNION:
      ok = union_docs(config, p);
      break;
    case VIX_BUILDER_COMMAND_DEL_INDEX:
      ok = del_index(config, relative, p);
      break;
    default:  // DEL_DOCS_BY_QUERY needs the in-process search client
      ok = 0;
      break;
  }
  dir_unlock_vix_builder_server_lock(dir_lock.c_str());
  return ok;
}

int run_vix_builder_commands_from_file(const vix_builder_server_config& config, FILE* in,
                                       FILE* out) {
  std::unique_ptr<vix_builder_command, void (*)(vix_builder_command*)> command(
      vix_builder_command_new(), free_vix_builder_command);
  if (!command) return 0;
  for (;;) {
    if (read_vix_builder_command(command.get(), -1, 0, in, nullptr) != 1) {
      std::fputs(VIX_BUILDER_REPLY_PROTOCOL, out);
      return 0;
    }
    if (command->kind == VIX_BUILDER_COMMAND_STOP) {
      std::fputs(VIX_BUILDER_REPLY_OK, out);
      return 1;
    }
    const int ok = execute_vix_builder_command(config, command.get());
    std::fputs(ok ? VIX_BUILDER_REPLY_OK : VIX_BUILDER_REPLY_FAILED, out);
    if (!ok) return 0;
  }
}

struct vix_builder_server {
  vix_builder_server_config config;
  int listening = -1;
  int port = 0;
  int_queue* queue = nullptr;
  FILE* log = nullptr;
  std::mutex log_mutex;
  std::atomic<int> stop{0};
};

vix_builder_server* new_vix_builder_server(const vix_builder_server_config& config) {
  auto server = std::make_unique<vix_builder_server>();
  server->config = config;
  server->queue = new_int_queue(10);
  if (server->queue == nullptr) return nullptr;
  server->listening = open_socket(nullptr, config.port);
  if (server->listening < 0) {
    free_int_queue(server->queue, 0);
    return nullptr;
  }
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(server->listening, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    server->port = ntohs(a.sin_port);
  if (!config.log_prefix.empty())
    server->log = std::fopen((config.log_prefix + ".bs.log").c_str(), "ab");
  return server.release();
}

int vix_builder_server_port(const vix_builder_server* server) { return server->port; }

void free_vix_builder_server(vix_builder_server* server) {
  if (server == nullptr) return;
  close_socket(server->listening);
  int32_t s;
  while (try_pop_int_queue(server->queue, &s)) close_socket(s);
  free_int_queue(server->queue, 0);
  if (server->log != nullptr) close_checked_file(server->log);
  delete server;
}

namespace {

void log_command(vix_builder_server* server, const vix_builder_command* command) {
  if (server->log == nullptr) return;
  std::unique_ptr<d_string, void (*)(d_string*)> text(new_d_string(256), free_d_string);
  if (!text || !write_vix_builder_command(text.get(), command)) return;
  std::lock_guard<std::mutex> guard(server->log_mutex);
  const size_t n = length_d_string(text.get());
  if (std::fwrite(get_d_string(text.get()), 1, n, server->log) != n ||
      std::fflush(server->log) != 0)
    p_diag("builder server: cannot write the command log\n");
}

void handle_connection(vix_builder_server* server, vix_builder_command* command, int socket) {
  const long timeout = server->config.timeout_us;
  const char* reply = VIX_BUILDER_REPLY_PROTOCOL;
  if (read_vix_builder_command(command, socket, timeout, nullptr, nullptr) == 1) {
    log_command(server, command);
    if (command->kind == VIX_BUILDER_COMMAND_STOP) {
      reply = VIX_BUILDER_REPLY_OK;
      server->stop = 1;
    } else {
      reply = execute_vix_builder_command(server->config, command) ? VIX_BUILDER_REPLY_OK
                                                                   : VIX_BUILDER_REPLY_FAILED;
    }
  }
  write_string_socket_timeout(socket, reply, timeout);
}

void run_worker(vix_builder_server* server) {
  std::unique_ptr<vix_builder_command, void (*)(vix_builder_command*)> command(
      vix_builder_command_new(), free_vix_builder_command);
  if (!command) return;
  const long wait = server->config.timeout_us / 1000;
  const int wait_ms = wait < 100 ? 100 : wait > 1000 ? 1000 : static_cast<int>(wait);
  while (!server->stop) {
    int32_t socket;
    if (!pop_int_queue(server->queue, &socket, wait_ms)) continue;
    handle_connection(server, command.get(), socket);
    close_socket(socket);
  }
}

}  // namespace

int run_vix_builder_server(vix_builder_server* server) {
  std::vector<std::thread> workers;
  const int n = server->config.workers < 1 ? 1 : server->config.workers;
  for (int i = 0; i < n; ++i) workers.emplace_back(run_worker, server);
  while (!server->stop) {
    const int s = accept_socket_timeout(server->listening, 200000);
    if (s < 0) continue;
    if (!push_int_queue(server->queue, s)) close_socket(s);
  }
  close_socket(server->listening);
  server->listening = -1;
  for (std::thread& t : workers) t.join();
  return 0;
}
