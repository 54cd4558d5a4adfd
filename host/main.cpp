// qel: the QEL host's command line.
//
//   qel run JOB [options]                 run a job file
//   qel import FILE.csv LIB.MEMBER [options] [--types SPEC]
//   qel export LIB.MEMBER FILE.csv [options]
//   qel print LIB.MEMBER [options] [-n ROWS]
//   qel --help                            the usage, on standard output
// options: -L NAME=PATH (bind a library; repeatable), --module-dir DIR,
//          --procedure NAME=MODULE (serve a procedure by another module)
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "job.h"
#include "session.h"
#include "stop_cleanup.h"

#ifndef QEL_DEFAULT_ROOT
#define QEL_DEFAULT_ROOT "."
#endif
#ifndef QEL_DEFAULT_MODULE_DIR
#define QEL_DEFAULT_MODULE_DIR "."
#endif

namespace {

constexpr const char* kUsage =
    "usage: qel run JOB [-L NAME=PATH]... [--module-dir DIR] [--procedure NAME=MODULE]...\n"
    "       qel import FILE.csv LIB.MEMBER [-L NAME=PATH]... [--types NAME=num|char|char(W),...]\n"
    "       qel export LIB.MEMBER FILE.csv [-L NAME=PATH]...\n"
    "       qel print LIB.MEMBER [-L NAME=PATH]... [-n ROWS]\n"
    "       qel --help\n";

int usage() {
  fputs(kUsage, stderr);
  return 2;
}

// A usage error that says what is wrong before the usage.
int usage(const std::string& problem) {
  fprintf(stderr, "qel: %s\n", problem.c_str());
  return usage();
}

// The command line: the command, its operands and its options.
struct command_line {
  std::string cmd;
  std::vector<std::string> pos;
  std::vector<std::pair<std::string, std::string>> libs;
  std::vector<std::pair<std::string, std::string>> procs;
  std::string module_dir;
  std::string types;
  long rows = 20;
  bool types_given = false, rows_given = false;
};

// Reads the options after the command; -1, or the exit code of a usage
// error.
int parse_command_line(int argc, char** argv, command_line& c) {
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if ((a == "-L" || a == "--library" || a == "--module-dir" || a == "--procedure" ||
         a == "--types" || a == "-n") &&
        !has_value)
      return usage(a + " needs a value.");
    if (a == "-L" || a == "--library") {
      std::string b = argv[++i];
      size_t eq = b.find('=');
      if (eq == std::string::npos) return usage(b + " is not NAME=PATH.");
      c.libs.emplace_back(b.substr(0, eq), b.substr(eq + 1));
    } else if (a == "--module-dir") {
      c.module_dir = argv[++i];
    } else if (a == "--procedure") {
      std::string b = argv[++i];
      size_t eq = b.find('=');
      if (eq == std::string::npos) return usage(b + " is not NAME=MODULE.");
      c.procs.emplace_back(b.substr(0, eq), b.substr(eq + 1));
    } else if (a == "--types") {
      c.types = argv[++i];
      c.types_given = true;
    } else if (a == "-n") {
      std::string b = argv[++i];
      char* end = nullptr;
      errno = 0;
      c.rows = strtol(b.c_str(), &end, 10);
      if (b.empty() || *end != 0 || errno != 0 || c.rows < 0 ||
          !isdigit(static_cast<unsigned char>(b[0])))
        return usage("-n " + b + " is not a number of rows.");
      c.rows_given = true;
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a + ".");
    } else {
      c.pos.push_back(a);
    }
  }
  if (c.types_given && c.cmd != "import") return usage("--types is an option of qel import.");
  if (c.rows_given && c.cmd != "print") return usage("-n is an option of qel print.");
  return -1;
}

// Where the session finds its modules, its root and its procedures.
void set_up_session(qel::session& s, const command_line& c) {
  const char* env_dir = getenv("QEL_MODULE_PATH");
  s.module_dir = !c.module_dir.empty()   ? c.module_dir
                 : (env_dir && *env_dir) ? env_dir
                                         : QEL_DEFAULT_MODULE_DIR;
  // Modules find their language resources below QELROOT; without one the
  // host's own root serves.
  const char* root = getenv("QELROOT");
  if (root == nullptr || *root == '\0') s.set_env_override("QELROOT", QEL_DEFAULT_ROOT);
  for (const auto& p : c.procs) s.map_procedure(p.first, p.second);
}

// The library files that an import creates, removed again when it fails
// (and still empty: nothing else has written them meanwhile).
struct remove_created {
  std::vector<std::string> files;
  bool keep = false;
  ~remove_created() {
    if (keep) return;
    for (const auto& f : files) {
      struct stat sb;
      if (stat(f.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == 0) {
        unlink(f.c_str());
        unlink((f + "-journal").c_str());
      }
    }
  }
};

// Binds the -L libraries; false after the error.
bool bind_libraries(qel::session& s, const command_line& c, remove_created& created) {
  // print and export only read their libraries: a mistyped path is an
  // error, not a new empty database file.
  bool reading = c.cmd == "print" || c.cmd == "export";
  for (const auto& l : c.libs) {
    struct stat sb;
    if (c.cmd == "import" && stat(l.second.c_str(), &sb) != 0 && errno == ENOENT)
      created.files.push_back(l.second);
    std::string err;
    if (!s.store.assign(l.first, l.second, &err, reading)) {
      s.log.error("Library " + l.first + ": " + err);
      return false;
    }
  }
  return true;
}

// qel import, export and print; *keep when the data set is made.
int run_data_command(qel::session& s, const command_line& c, bool* keep) {
  std::string err;
  size_t want = c.cmd == "print" ? 1 : 2;
  if (c.pos.size() != want)
    return usage("qel " + c.cmd + " takes " +
                 (want == 1 ? "one data set." : "a data set and a file."));
  qel::ds_name n;
  const std::string& name = c.cmd == "import" ? c.pos[1] : c.pos[0];
  if (!qel::parse_ds_name(name, n)) {
    s.log.error("The data set name " + name + " is not valid.");
    return 1;
  }
  if (n.library == "WORK" && c.cmd != "print")
    s.log.warning(
        "WORK is removed when qel ends; bind a library with -L NAME=PATH to keep the data set.");
  bool ok = c.cmd == "import"   ? qel::import_csv(s, c.pos[0], n, c.types, &err)
            : c.cmd == "export" ? qel::export_csv(s, n, c.pos[1], &err)
                                : qel::print_dataset(s, n, c.rows, &err);
  if (!ok) {
    s.log.error(err);
    return 1;
  }
  *keep = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
  command_line c;
  c.cmd = argv[1];
  if (int rc = parse_command_line(argc, argv, c); rc >= 0) return rc;
  qel::install_stop_handlers();
  qel::session s;
  if (!s.store.ok()) return 1;
  set_up_session(s, c);
  remove_created cleanup;
  if (!bind_libraries(s, c, cleanup)) return 1;
  if (c.cmd == "run") {
    if (c.pos.size() != 1) return usage("qel run takes one job file.");
    int errors = qel::run_job_file(s, c.pos[0]);
    return errors ? 1 : 0;
  }
  if (c.cmd == "import" || c.cmd == "export" || c.cmd == "print")
    return run_data_command(s, c, &cleanup.keep);
  return usage("unknown command " + c.cmd + ".");
}
