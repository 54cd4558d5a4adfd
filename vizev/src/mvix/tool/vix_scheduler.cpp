// The update scheduler.
#include "mvix/tool/vix_scheduler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mvstd/bin_io.h"
#include "mvstd/checked_file.h"
#include "mvstd/d_string.h"
#include "mvstd/line_file.h"
#include "mvstd/os_util.h"
#include "mvstd/popen.h"

namespace {

// ---- the runner of real processes ----

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  // The pointers borrow the strings of argv, so argv must outlive the result and stay unchanged
  // while it is used. The closing null ends the list, as exec-style calls require.
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// The handle of a started process is its process id, widened to int64_t; 0 stands for "not
// started". run is start followed by a wait, so both launch a program the same way.
class process_runner final : public vix_command_runner {
 public:
  int run(const std::string& dir, const std::vector<std::string>& argv) override {
    const int64_t h = start(dir, argv);
    if (h == 0) return -1;
    const int status = close_process_handle(static_cast<process_handle>(h));
    // A program ended by a signal has no exit code and gives -1, as does a failed wait; an exit
    // with code 3 gives 3.
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int64_t start(const std::string& dir, const std::vector<std::string>& argv) override {
    // Without this test v would hold just the closing null, with no program path in v[0].
    if (argv.empty()) return 0;
    std::vector<char*> v = c_argv(argv);
    return mvpopen_env_dir(nullptr, nullptr, nullptr, v.data(), nullptr, dir.c_str());
  }
  int stop(int64_t handle) override {
    // No process stands behind such a handle, so it counts as gone. Passing it to kill() would be
    // wrong, since 0 and negative ids address process groups.
    if (handle <= 0) return 1;
    const auto pid = static_cast<process_handle>(handle);
    // The signal only asks the process to end; the call after it waits and collects the exit
    // status, so no zombie is left.
    kill(pid, SIGTERM);
    return close_process_handle(pid) != -1 ? 1 : 0;
  }
};

// ---- configuration ----

bool control_free(const std::string& v) {
  // The unsigned type matters: as signed chars, the bytes of UTF-8 text from 0x80 up would be
  // negative and fail the test against 0x20.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Runs of blanks, also at either end, give no empty items: " txt  text " yields "txt" and "text".
// check_vix_scheduler_config relies on this when it reads t[0].
std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// ---- logged primitives ----

std::string shown(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& a : argv) {
    if (!out.empty()) out += ' ';
    // The quotes serve the reader of the log; the runner gets the vector itself. An empty
    // argument, such as the one after -url_end, shows as "" instead of vanishing.
    const bool quote = a.empty() || a.find_first_of(" \t\"") != std::string::npos;
    out += quote ? "\"" + a + "\"" : a;
  }
  return out;
}

void log_line(vix_scheduler* s, const std::string& line) {
  // The log can be null here, because vix_updater_cycle reports a failed configuration check
  // through this function even when the log could not be opened.
  if (s->log == nullptr) return;
  std::fputs(line.c_str(), s->log);
  std::fputc('\n', s->log);
  // Flushing each line puts a command in the log before it starts, so a program that hangs can be
  // seen there.
  std::fflush(s->log);
}

std::string build_dir(const vix_scheduler* s) { return s->home + "/vix/build"; }
std::string live_dir(const vix_scheduler* s) { return s->home + "/vix/live"; }
std::string build_file(const vix_scheduler* s, const char* ext) {
  return build_dir(s) + "/" + s->prefix + ext;
}
std::string live_file(const vix_scheduler* s, const char* ext) {
  return live_dir(s) + "/" + s->prefix + ext;
}
// Steps are chosen by this test, so an empty list or segment file is treated like a missing one:
// there is no work in it.
bool counts(const std::string& path) { return is_nonempty_file_vix(path.c_str()) == 1; }

// Runs a program, logging "cd DIR; ARGS" first. True when it exited with 0.
bool run_command_logged_vix(vix_scheduler* s, const std::string& dir,
                            const std::vector<std::string>& argv) {
  log_line(s, "cd " + dir + "; " + shown(argv));
  const int status = s->runner->run(dir, argv);
  if (status != 0) log_line(s, "failed (status " + std::to_string(status) + ")");
  return status == 0;
}

// Copies source over target through a temporary file renamed into place. A
// missing source is not copied (true); a failed copy is false.
bool copy_file_logged_vix(vix_scheduler* s, const std::string& source, const std::string& target) {
  log_line(s, "cp " + source + " " + target);
  file_own in(std::fopen(source.c_str(), "rb"));
  // A missing source leaves the target as it was and still counts as success, so callers can list
  // files that may not exist.
  if (!in) return errno == ENOENT;
  checked_save out(target.c_str());
  if (out.stream() == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0)
    if (std::fwrite(buf, 1, n, out.stream()) != n) return false;
  // fread returns 0 both at the end of the file and on an error. This test tells them apart before
  // commit(), so a partly read source does not replace the target.
  if (std::ferror(in.get())) return false;
  if (out.commit() == 1) return true;
  log_line(s, "failed");
  return false;
}

bool remove_file_logged_vix(vix_scheduler* s, const std::string& path) {
  log_line(s, "rm " + path);
  // A file that is already gone counts as removed, so cleaning up can be repeated.
  return std::remove(path.c_str()) == 0 || errno == ENOENT;
}

// Moves source over target with rename() (one step for readers of target).
// A missing source is not moved (true).
bool move_file_logged_vix(vix_scheduler* s, const std::string& source, const std::string& target) {
  log_line(s, "mv " + source + " " + target);
  if (std::rename(source.c_str(), target.c_str()) == 0) return true;
  // errno is tested right after rename(), before another call, such as one that writes the log,
  // can change it.
  if (errno == ENOENT) return true;
  // Another file system: a copy renamed into place, then the removal.
  if (errno == EXDEV && copy_file_logged_vix(s, source, target))
    return remove_file_logged_vix(s, source);
  log_line(s, "failed");
  return false;
}

// ---- command lines ----

std::vector<std::string> tool(const vix_scheduler* s, std::initializer_list<std::string> args) {
  // argv[0] is the full path of the index tool; the arguments follow it unchanged.
  std::vector<std::string> v{s->home + "/bin/_vix"};
  v.insert(v.end(), args);
  return v;
}

// The prefix parameter names the segment to write, while the document list is read from the
// collection's own PREFIX.doc.add in every case. So a main build and an auxiliary build differ
// just in their output name and in the use of the dictionary.
std::vector<std::string> build_command(const vix_scheduler* s, const std::string& prefix,
                                       bool with_alph) {
  std::vector<std::string> v = tool(s, {"-build",
                                        "-prefix",
                                        prefix,
                                        "-flatsite",
                                        s->prefix + ".doc.add",
                                        "-doc_start",
                                        "FLATSITE_START",
                                        "-doc_end",
                                        "FLATSITE_END",
                                        "-url_start",
                                        "DB_DOC_URL=",
                                        "-url_end",
                                        "",
                                        "-date_field",
                                        s->date_field,
                                        "-to_date_field",
                                        s->to_date_field,
                                        "-type_start",
                                        "DB_DOC_TYPE=",
                                        "-type_end",
                                        "",
                                        "-default_type",
                                        "txt",
                                        "-ext"});
  // The pairs belong directly behind -ext, which therefore has to stay last in the list above.
  for (const std::string& t : split_blanks(s->doc_type)) v.push_back(t);
  // The relative paths count from the working folder HOMEDIR/vix/build, so this one means
  // HOMEDIR/config/field.txt. The command must be run in that folder.
  for (const char* a : {"-fields", "../../config/field.txt"}) v.push_back(a);
  // Later builds are given the main dictionary; the first build has none yet.
  if (with_alph) {
    v.push_back("-alph");
    v.push_back(s->prefix + ".alph");
  }
  for (const char* a : {"-tkzo", "../../data/tkzo.bin", "-sent_tkzo", "../../data/english.stkzo"})
    v.push_back(a);
  return v;
}

// The number picks the program, its port, threads and time-out, and the log prefix, so the two
// servers share no port setting or log name. File names are relative to HOMEDIR/vix/live, where
// start_server runs the program.
std::vector<std::string> server_command(const vix_scheduler* s, int which, bool with_aux) {
  const std::string n = std::to_string(which);
  const std::string& p = s->prefix;
  std::vector<std::string> v{s->home + "/bin/_vi" + n,
                             "-query",
                             "-port",
                             std::to_string(which == 1 ? s->port1 : s->port2),
                             "-thread",
                             std::to_string(which == 1 ? s->nb_threads1 : s->nb_threads2),
                             "-close_socket",
                             "1",
                             "-timeout",
                             std::to_string(which == 1 ? s->timeout1 : s->timeout2),
                             "-mmap",
                             "2"};
  // With prefix "docs" and server 2 this adds: -multi_prefix 2 docs docs.aux2 -alph
  // docs.aux2.alph. The server then opens the main index and its own copy of the auxiliary
  // segment.
  if (with_aux) {
    for (const std::string& a : {std::string("-multi_prefix"), std::string("2"), p, p + ".aux" + n,
                                 std::string("-alph"), p + ".aux" + n + ".alph"})
      v.push_back(a);
  } else {
    v.push_back("-prefix");
    v.push_back(p);
  }
  for (const std::string& a :
       {std::string("-log_level"), std::string("2"), std::string("-log_prefix"), p + "." + n})
    v.push_back(a);
  return v;
}

bool stop_server(vix_scheduler* s, int which) {
  int64_t& h = which == 1 ? s->server1 : s->server2;
  log_line(s, "stop _vi" + std::to_string(which));
  // Nothing was started yet, or the last start failed. This counts as stopped, so the first build
  // can go through the same steps as later ones.
  if (h == 0) return true;
  const int ok = s->runner->stop(h);
  // The handle is dropped even when the stop failed. The system may reuse a process id, so a
  // second signal to it could hit an unrelated process.
  h = 0;
  return ok == 1;
}

// The new handle overwrites the old one, so the server must have been stopped before; otherwise
// its process could no longer be stopped from here. A failed start stores 0, which stop_server
// takes as nothing to stop.
bool start_server(vix_scheduler* s, int which, bool with_aux) {
  const std::vector<std::string> argv = server_command(s, which, with_aux);
  log_line(s, "cd " + live_dir(s) + "; " + shown(argv) + " &");
  int64_t& h = which == 1 ? s->server1 : s->server2;
  h = s->runner->start(live_dir(s), argv);
  return h != 0;
}

bool tool_run(vix_scheduler* s, std::initializer_list<std::string> args) {
  return run_command_logged_vix(s, build_dir(s), tool(s, args));
}

// The map files are made while the servers still answer, and a failure there leaves both running.
// On success both are down, and the caller has to copy the files to the live folder and start the
// servers again.
bool map_and_publish(vix_scheduler* s) {
  const std::string& p = s->prefix;
  return tool_run(s, {"-create_mmap", "-prefix", p}) && stop_server(s, 1) && stop_server(s, 2);
}

// Both callers run this after map_and_publish, while the servers started here are stopped. A
// missing file is skipped, as copy_file_logged_vix counts it as success.
bool copy_main_to_live(vix_scheduler* s) {
  for (const char* ext : {".alph", ".sidx", ".toc"})
    if (!copy_file_logged_vix(s, build_file(s, ext), live_file(s, ext))) return false;
  return true;
}

// Stops server `which`, copies the segment to live/P.auxN.* and starts it.
bool restart_one(vix_scheduler* s, int which) {
  // Each server reads its own numbered copy, so replacing the files of one leaves those of the
  // other alone. The stop comes first so that the server does not run across the change.
  if (!stop_server(s, which)) return false;
  const std::string aux = ".aux" + std::to_string(which);
  bool dictionary = false;
  for (const char* ext : {".alph", ".toc", ".idx"}) {
    if (!counts(build_file(s, (std::string(".aux") + ext).c_str()))) continue;
    if (!copy_file_logged_vix(s, build_file(s, (std::string(".aux") + ext).c_str()),
                              live_file(s, (aux + ext).c_str())))
      return false;
    // The dictionary decides whether the server is started with the auxiliary segment; without a
    // non-empty .aux.alph it gets the main index alone.
    if (std::strcmp(ext, ".alph") == 0) dictionary = true;
  }
  return start_server(s, which, dictionary);
}

}  // namespace

vix_command_runner* process_vix_command_runner() {
  // The runner holds no state, so one static object can serve all schedulers. Callers must not
  // delete the pointer.
  static process_runner runner;
  return &runner;
}

int is_nonempty_file_vix(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && st.st_size >= 1 ? 1 : 0;
}

vix_scheduler* vix_scheduler_config(const char* path) {
  auto* s = new (std::nothrow) vix_scheduler;
  if (s == nullptr) return nullptr;
  s->runner = process_vix_command_runner();
  file_own in(std::fopen(path, "r"));
  if (in) {
    d_string* line = new_d_string(256);
    while (line != nullptr && fgets_d_string(line, in.get()) == 1) {
      const std::string l = get_d_string(line);
      // Matches the key at the start of the line and stores the rest through whichever pointers
      // are given. Returning true ends the chain of calls below.
      auto value = [&](const char* key, std::string* text, int32_t* number, uint32_t* unumber) {
        const size_t k = std::strlen(key);
        if (l.compare(0, k, key) != 0) return false;
        const std::string v = l.substr(k);
        if (text) *text = v;
        // Leading digits are read up to the first other character: "10s" gives 10, while "-5" and
        // an empty value give 0. The loop stops once n reaches INT32_MAX, long before a long long
        // could overflow, and the result is then cut: "99999999999" becomes 2147483647.
        long long n = 0;
        for (size_t i = 0; i < v.size() && v[i] >= '0' && v[i] <= '9' && n < INT32_MAX; ++i)
          n = n * 10 + (v[i] - '0');
        if (n > INT32_MAX) n = INT32_MAX;
        if (number) *number = static_cast<int32_t>(n);
        if (unumber) *unumber = static_cast<uint32_t>(n);
        return true;
      };
      // The || chain stops at the first key that matches, and its own result is not used. Unknown
      // lines are ignored, and a repeated key takes its last value.
      value("DAILY_CYCLE_TIME=", nullptr, nullptr, &s->daily_cycle_time) ||
          value("CYCLE_INTERVAL=", nullptr, nullptr, &s->cycle_interval) ||
          value("HOMEDIR=", &s->home, nullptr, nullptr) ||
          value("PREFIX=", &s->prefix, nullptr, nullptr) ||
          value("DOC_TYPE=", &s->doc_type, nullptr, nullptr) ||
          value("DATE_FIELD=", &s->date_field, nullptr, nullptr) ||
          value("TO_DATE_FIELD=", &s->to_date_field, nullptr, nullptr) ||
          value("PORT1=", nullptr, &s->port1, nullptr) ||
          value("NB_THREADS1=", nullptr, &s->nb_threads1, nullptr) ||
          value("TIMEOUT1=", nullptr, &s->timeout1, nullptr) ||
          value("PORT2=", nullptr, &s->port2, nullptr) ||
          value("NB_THREADS2=", nullptr, &s->nb_threads2, nullptr) ||
          value("TIMEOUT2=", nullptr, &s->timeout2, nullptr) ||
          value("SERVER_START_INTERVAL=", nullptr, &s->server_start_interval, nullptr);
    }
    free_d_string(line);
  }
  // fopen does not create folders, so HOMEDIR/log must exist. A failure leaves the log null, which
  // check_vix_scheduler_config reports later.
  if (!s->home.empty()) s->log = std::fopen((s->home + "/log/scheduler.log").c_str(), "w");
  return s;
}

void free_vix_scheduler_config(vix_scheduler* s) {
  if (s == nullptr) return;
  // The runner is not freed, since the scheduler only borrows it.
  if (s->log != nullptr) fclose_file(s->log);
  delete s;
}

int check_vix_scheduler_config(const vix_scheduler* s, std::string& message) {
  // Returns 0 so that each test can set the message and leave in one statement. On success the
  // message is left untouched.
  auto fail = [&](const std::string& text) {
    message = "Error:  " + text + "\n";
    return 0;
  };
  if (s->home.empty()) return fail("HOMEDIR= is not given.");
  if (s->prefix.empty()) return fail("PREFIX= is not given.");
  // The prefix becomes part of file names in the updater, backup, build and live folders and is
  // also passed as an argument. A slash would lead out of those folders, and a leading "-" would
  // look like an option.
  if (s->prefix.find('/') != std::string::npos || s->prefix == "." || s->prefix == ".." ||
      s->prefix[0] == '-')
    return fail("PREFIX= must be a plain file-name stem.");
  for (const std::string* v :
       {&s->home, &s->prefix, &s->doc_type, &s->date_field, &s->to_date_field})
    if (!control_free(*v)) return fail("A value holds a control character.");
  // Both fields may be empty; then an empty argument is passed in their place.
  if ((!s->date_field.empty() && s->date_field[0] == '-') ||
      (!s->to_date_field.empty() && s->to_date_field[0] == '-'))
    return fail("DATE_FIELD= and TO_DATE_FIELD= must not begin with \"-\".");
  const std::vector<std::string> types = split_blanks(s->doc_type);
  // "txt text htm html" holds two pairs and passes; three values would leave an extension without
  // its type.
  if (types.empty() || types.size() % 2 != 0)
    return fail("DOC_TYPE= must hold pairs of an extension and a filetype.");
  for (const std::string& t : types)
    if (t[0] == '-') return fail("DOC_TYPE= must not hold a value beginning with \"-\".");
  if (s->port1 < 1 || s->port2 < 1) return fail("PORT1= and PORT2= must be at least 1.");
  if (s->timeout1 < 1 || s->timeout2 < 1)
    return fail("TIMEOUT1= and TIMEOUT2= must be at least 1.");
  if (s->nb_threads1 < 0 || s->nb_threads2 < 0)
    return fail("NB_THREADS1= and NB_THREADS2= must be at least 0.");
  if (s->log == nullptr) return fail("Cannot create the log " + s->home + "/log/scheduler.log.");
  return 1;
}

int concat_bool_files_vix(const char* output, const char* first, const char* second,
                          vix_scheduler* s) {
  // The output is put in place by commit() at the end, so a failed write does not replace an
  // existing file with half a list.
  checked_save out(output);
  if (out.stream() == nullptr) return 0;
  d_string* line = new_d_string(256);
  if (line == nullptr) return 0;
  bool ok = true;
  for (const char* input : {first, second}) {
    // The pointers are compared, not the texts, to log ">" for the first input and ">>" for the
    // second.
    log_line(s, std::string("cat ") + input + (input == first ? " > " : " >> ") + output);
    file_own in(std::fopen(input, "rb"));
    // Writing the LF anew keeps lines apart when the first file lacks a final one: "a" and "b"
    // become two lines, not "ab".
    while (ok && in && fgets_d_string(line, in.get()) == 1)
      ok = std::fprintf(out.stream(), "%s\n", get_d_string(line)) >= 0;
  }
  free_d_string(line);
  return ok && out.commit() == 1 ? 1 : 0;
}

int take_scheduler_lock_vix(vix_scheduler* s) {
  const std::string dir = s->home + "/updater/" + s->prefix;
  const std::string ulock = dir + ".ulock", slock = dir + ".slock";
  for (uint32_t attempt = 0; attempt < s->lock_attempts; ++attempt) {
    // The first attempt does not wait. With the default of 600 attempts there are 599 pauses of
    // 0.1 s, so giving up takes about a minute.
    if (attempt > 0) sleep_us(100000);
    if (access(ulock.c_str(), F_OK) == 0) continue;
    // O_EXCL makes the test and the creation a single step: if the file exists, open() fails, so
    // two processes cannot both create it.
    const int fd = open(slock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) continue;  // held by someone else (or left over): wait
    static const char text[] = "locked by scheduler\n";
    const bool written = write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
    close(fd);
    // The updater may have set its lock between the first look and the creation of ours, so it is
    // looked for again. If it is there, our file is withdrawn and the attempt counts as failed; a
    // lock text not fully written is handled the same way.
    if (written && access(ulock.c_str(), F_OK) != 0) return 1;
    std::remove(slock.c_str());
  }
  log_line(s, "cannot take the scheduler lock " + slock);
  return 0;
}

// Removes the file whoever created it, so call this only after take_scheduler_lock_vix returned 1.
int release_scheduler_lock_vix(vix_scheduler* s) {
  return std::remove((s->home + "/updater/" + s->prefix + ".slock").c_str()) == 0 ? 1 : 0;
}

// The servers are restarted one after the other, so server 2 still answers while server 1 is
// replaced. If server 1 fails, server 2 is left running on its old files. The patch is copied
// before either starts, so both find it.
int restart_servers_vix(vix_scheduler* s) {
  if (counts(build_file(s, ".pch")) &&
      !copy_file_logged_vix(s, build_file(s, ".pch"), live_file(s, ".pch")))
    return 0;
  if (!restart_one(s, 1)) return 0;
  // A negative value would turn into a huge unsigned one, -1 into 4294967295 microseconds or over
  // 71 minutes, so it counts as no pause.
  sleep_us(static_cast<uint32_t>(s->server_start_interval < 0 ? 0 : s->server_start_interval));
  return restart_one(s, 2) ? 1 : 0;
}

// Builds without a dictionary, as none exists yet, and starts both servers on the main index
// alone. The document list is removed last, once everything before it has succeeded.
int initial_build_vix(vix_scheduler* s) {
  const bool ok = run_command_logged_vix(s, build_dir(s), build_command(s, s->prefix, false)) &&
                  map_and_publish(s) && copy_main_to_live(s) && start_server(s, 1, false) &&
                  start_server(s, 2, false) && remove_file_logged_vix(s, build_file(s, ".doc.add"));
  return ok ? 1 : 0;
}

// The build starts from the main dictionary, and the resulting one is copied back over it, so that
// the next segment is built on the extended dictionary. The copy must precede the restart, which
// ends the step.
int build_aux_vix(vix_scheduler* s) {
  const bool ok =
      run_command_logged_vix(s, build_dir(s), build_command(s, s->prefix + ".aux", true)) &&
      copy_file_logged_vix(s, build_file(s, ".aux.alph"), build_file(s, ".alph")) &&
      restart_servers_vix(s) == 1;
  return ok ? 1 : 0;
}

// Builds the new documents as .aux1, joins .aux and .aux1 into .aux2, then moves .aux2 over .aux.
// In the build folder these numbers mark working files; in the live folder the same names are the
// copies of servers 1 and 2.
int add_to_aux_vix(vix_scheduler* s) {
  const std::string& p = s->prefix;
  bool ok = run_command_logged_vix(s, build_dir(s), build_command(s, p + ".aux1", true)) &&
            tool_run(s, {"-union", "-prefix", p + ".aux", "-prefix2", p + ".aux1", "-new_prefix",
                         p + ".aux2"});
  for (const char* ext : {".alph", ".idx", ".toc"})
    ok = ok && move_file_logged_vix(s, build_file(s, (std::string(".aux2") + ext).c_str()),
                                    build_file(s, (std::string(".aux") + ext).c_str()));
  ok = ok && copy_file_logged_vix(s, build_file(s, ".aux.alph"), build_file(s, ".alph"));
  for (const char* ext : {".toc", ".idx", ".alph"})
    ok = ok && remove_file_logged_vix(s, build_file(s, (std::string(".aux1") + ext).c_str()));
  return ok && restart_servers_vix(s) == 1 ? 1 : 0;
}

int vix_daily_cycle(vix_scheduler* s) {
  const std::string& p = s->prefix;
  bool patched = false, merged = false;
  // The patch goes first, so the union below reads a main index that already contains it. Removing
  // .pch afterwards keeps the same patch from being applied again.
  if (counts(build_file(s, ".pch"))) {
    if (!tool_run(s, {"-apply_patch", "-prefix", p, "-new_prefix", p + ".app_patch"}) ||
        !move_file_logged_vix(s, build_file(s, ".app_patch.toc"), build_file(s, ".toc")) ||
        !move_file_logged_vix(s, build_file(s, ".app_patch.idx"), build_file(s, ".idx")) ||
        !remove_file_logged_vix(s, build_file(s, ".app_patch.alph")) ||
        !remove_file_logged_vix(s, build_file(s, ".pch")))
      return 0;
    patched = true;
  }
  if (counts(build_file(s, ".aux.idx"))) {
    if (!tool_run(s, {"-union", "-prefix", p, "-prefix2", p + ".aux", "-new_prefix", p + ".uni"}) ||
        !move_file_logged_vix(s, build_file(s, ".uni.idx"), build_file(s, ".idx")) ||
        !move_file_logged_vix(s, build_file(s, ".uni.toc"), build_file(s, ".toc")))
      return 0;
    // The merged dictionary can go, because the steps that change .aux.alph also copy it to the
    // main .alph. With .aux.idx gone, the next additions start a new segment through
    // build_aux_vix.
    for (const char* ext : {".uni.alph", ".aux.idx", ".aux.toc", ".aux.alph"})
      if (!remove_file_logged_vix(s, build_file(s, ext))) return 0;
    merged = true;
  } else if (!patched) {
    // Nothing was pending, so the servers keep running undisturbed.
    return 1;
  }
  if (!map_and_publish(s)) return 0;
  // The live patch and segment copies are now part of the main index. They are removed while both
  // servers are down, so that neither is started on them again.
  if (patched && !remove_file_logged_vix(s, live_file(s, ".pch"))) return 0;
  if (merged)
    for (const char* ext :
         {".aux1.idx", ".aux1.toc", ".aux1.alph", ".aux2.idx", ".aux2.toc", ".aux2.alph"})
      if (!remove_file_logged_vix(s, live_file(s, ext))) return 0;
  return copy_main_to_live(s) && start_server(s, 1, false) && start_server(s, 2, false) ? 1 : 0;
}

// Takes one delivered database through feed, boolean updates, deletions and additions. The
// auxiliary segment is rewritten at once, while the main index just gets a patch that
// vix_daily_cycle applies later. Unless it stops early, the step ends with a restart of the
// servers, also when there are no additions.
int vix_update_step(vix_scheduler* s) {
  const std::string& p = s->prefix;
  const std::string db = s->home + "/updater/" + p + ".db";
  if (!counts(db)) return 1;
  // 1. Take the database under the lock.
  if (!take_scheduler_lock_vix(s)) return 0;
  // The number starts at 0 with each scheduler, so backup names repeat after a restart.
  const std::string backup =
      s->home + "/backup/" + p + "." + std::to_string(s->nb_databases) + ".db";
  // The backup is made before the move takes the file away. The move also keeps the next pass from
  // finding the same database again.
  const bool taken =
      copy_file_logged_vix(s, db, backup) && move_file_logged_vix(s, db, build_file(s, ".db"));
  // Released on success and failure alike, and before the feed, so the updater is not held up by
  // the long work.
  release_scheduler_lock_vix(s);
  if (!taken) return 0;
  // 2. Feed it.
  if (!run_command_logged_vix(s, build_dir(s), {s->home + "/bin/_dbfeed", "-db_prefix", p}))
    return 0;
  ++s->nb_databases;
  // 3. No main index yet.
  if (!counts(build_file(s, ".idx"))) {
    if (!counts(build_file(s, ".doc.add"))) return 2;  // nothing to build: no wait
    return initial_build_vix(s);
  }
  // 4. Boolean updates.
  if (counts(build_file(s, ".bln.del")) || counts(build_file(s, ".bln.add"))) {
    if (!concat_bool_files_vix(build_file(s, ".bln").c_str(), build_file(s, ".bln.del").c_str(),
                               build_file(s, ".bln.add").c_str(), s))
      return 0;
    if (counts(build_file(s, ".aux.idx"))) {
      // The new dictionary is copied to the main .alph before it is moved, since the move takes
      // the source away.
      if (!tool_run(s, {"-update_bool", "-prefix", p + ".aux", "-new_prefix", p + ".aux.bln",
                        "-bool", p + ".bln"}) ||
          !move_file_logged_vix(s, build_file(s, ".aux.bln.idx"), build_file(s, ".aux.idx")) ||
          !move_file_logged_vix(s, build_file(s, ".aux.bln.toc"), build_file(s, ".aux.toc")) ||
          !copy_file_logged_vix(s, build_file(s, ".aux.bln.alph"), build_file(s, ".alph")) ||
          !move_file_logged_vix(s, build_file(s, ".aux.bln.alph"), build_file(s, ".aux.alph")))
        return 0;
    }
    if (counts(build_file(s, ".idx")) &&
        !tool_run(s, {"-build_patch", "-prefix", p, "-bool", p + ".bln"}))
      return 0;
  }
  // 5. Deletions.
  if (counts(build_file(s, ".doc.del"))) {
    if (counts(build_file(s, ".aux.idx"))) {
      if (!tool_run(s, {"-delete_doc", "-prefix", p + ".aux", "-new_prefix", p + ".aux.del",
                        "-list", p + ".doc.del"}) ||
          !move_file_logged_vix(s, build_file(s, ".aux.del.idx"), build_file(s, ".aux.idx")) ||
          !move_file_logged_vix(s, build_file(s, ".aux.del.toc"), build_file(s, ".aux.toc")) ||
          !remove_file_logged_vix(s, build_file(s, ".aux.del.alph")))
        return 0;
    }
    if (counts(build_file(s, ".idx")) &&
        !tool_run(s, {"-build_patch", "-prefix", p, "-list", p + ".doc.del"}))
      return 0;
  }
  // 6. Additions.
  if (!counts(build_file(s, ".doc.add"))) return restart_servers_vix(s);
  // The first additions after a daily merge create the segment; later ones are joined to it.
  if (!counts(build_file(s, ".aux.idx"))) return build_aux_vix(s);
  return add_to_aux_vix(s);
}

int vix_updater_pass(vix_scheduler* s, const std::tm& now) {
  // last_day starts at 0, which is no day of the month, so the first pass makes the daily cycle
  // due.
  if (now.tm_mday != s->last_day) {
    s->last_day = now.tm_mday;
    s->daily_due = true;
  }
  // 02:30:15 gives 9015. With DAILY_CYCLE_TIME=7200, a scheduler started at 15:00 (54000) runs the
  // daily cycle in its first pass.
  const auto seconds = static_cast<uint32_t>(now.tm_hour * 3600 + now.tm_min * 60 + now.tm_sec);
  if (s->daily_due && seconds >= s->daily_cycle_time) {
    // Cleared before the call, so a failed daily cycle is not tried again until the date changes.
    s->daily_due = false;  // done for the day as soon as it starts
    return vix_daily_cycle(s);
  }
  return vix_update_step(s);
}

int vix_updater_cycle(vix_scheduler* s) {
  std::string message;
  if (!check_vix_scheduler_config(s, message)) {
    log_line(s, message);
    return 0;
  }
  for (;;) {
    const double start = get_time_seconds();
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    localtime_r(&t, &now);
    const int done = vix_updater_pass(s, now);
    if (done == 0) log_line(s, "the pass ended at a failed step");
    if (done == 2) continue;
    // The interval counts from start to start: with 60 seconds, a pass of 45 is followed by a wait
    // of 15, and one of 70 by none.
    const double left = s->cycle_interval - (get_time_seconds() - start);
    // The cap of 4e9 microseconds, 4000 seconds, keeps the value within uint32_t, whose limit is
    // 4294967295.
    if (left > 0) sleep_us(static_cast<uint32_t>(left * 1e6 > 4e9 ? 4e9 : left * 1e6));
  }
}
