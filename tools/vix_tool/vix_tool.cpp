// _vix, the index tool: one operation on index files per invocation.
//
// The whole command line is vetted first (check_command_line_vix): on the
// first problem its message goes to the standard error stream and the tool
// ends with status 1, before anything runs. The options are then stored in an
// option table (read_command_line_vix) and the run mode's operation runs.
// Operations whose engine code this build does not hold are refused with a
// message and status 1; nothing is pretended.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "mvdt/string_pair_table.h"
#include "mvix/tool/vix_builder_server.h"
#include "mvix/tool/vix_command_line.h"
#include "mvix/vix/vix.h"
#include "mvstd/p_catch.h"

namespace {

constexpr const char kHelp[] =
    "Usage: _vix RUN_MODE OPTIONS...\n"
    "Runs one operation on the files of a full-text index.\n"
    "\n"
    "Run modes available in this build:\n"
    "  -check -prefix P [-load_ccd 0|1]   check the consistency of the index P\n"
    "  -list_urls -prefix P               print the identifier of every document of P\n"
    "  -builder_server -fields F -tkzo T -sent_tkzo S -ext E... [-vbs_port N]\n"
    "      [-thread N] [-timeout MS] [-max_vdocs_in_builder N] [-cleanup_index_dirs]\n"
    "      [-log_prefix L] [-ctx N] [-ccd 0|1] [-max_info N]\n"
    "                                     run the builder server on 127.0.0.1 (a free\n"
    "                                     port, printed, unless -vbs_port); index\n"
    "                                     prefixes are taken below the current folder\n"
    "  -h                                 print this help\n"
    "\n"
    "The command line of every other run mode (-build, -query, -union, -delete_doc,\n"
    "-update_bool, -build_patch, -apply_patch, -sort, -create_mmap, -builder_server, ...)\n"
    "is checked, but the operation is refused with status 1 in this build.\n";

using table_own = std::unique_ptr<string_pair_table, void (*)(string_pair_table*)>;

// The first run mode given, in the check's order of precedence.
const char* run_mode(const string_pair_table* t) {
  for (const char* const* m = vix_run_modes; *m != nullptr; ++m)
    if (string_pair_lookup(*m, t) != nullptr) return *m;
  return nullptr;
}

int refuse(const char* text, const char* mode) {
  std::fprintf(stderr, text, mode);
  return 1;
}

vix* open_index(const string_pair_table* t, const char* mode) {
  const char* prefix = string_pair_lookup("-prefix", t);
  if (prefix == nullptr) {
    refuse("Error:  The run mode \"%s\" needs the option \"-prefix\" in this build.\n", mode);
    return nullptr;
  }
  vix* handle = load_vix_prefix(prefix, 0);
  if (handle == nullptr) std::fprintf(stderr, "Error:  Cannot open the index \"%s\".\n", prefix);
  return handle;
}

int run_check(const string_pair_table* t) {
  vix* handle = open_index(t, "-check");
  if (handle == nullptr) return 1;
  std::string report;
  check_vix(handle, report);
  free_vix(handle, 0);
  std::fputs(report.c_str(), stdout);
  if (!report.empty()) return 1;
  std::printf("The index is consistent.\n");
  return 0;
}

int run_list_urls(const string_pair_table* t) {
  vix* handle = open_index(t, "-list_urls");
  if (handle == nullptr) return 1;
  const uint32_t n = get_nb_docs_vix(handle);
  for (uint32_t d = 0; d < n; ++d) {
    const char* url = get_doc_url_vix(handle, d);
    std::printf("%s\n", url != nullptr ? url : "");
  }
  free_vix(handle, 0);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// A whole non-negative decimal number of at most nine digits, or -1.
long whole_number(const char* text) {
  if (text == nullptr || *text == '\0' || std::strlen(text) > 9) return -1;
  long v = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    v = v * 10 + (*c - '0');
  }
  return v;
}

// The server's error handler: a failing command must not end the server, so
// raised conditions are printed and the raising step returns its failure
// value, which the command answers with "ERROR in do the command".
void print_condition(uint32_t code, const char* message) {
  std::fprintf(stderr, "%s %s", code == MV_WARNING ? "WARNING:" : "ERROR:", message);
  std::fflush(stderr);
}

// The builder server: index prefixes below the current folder, listening on
// the socket layer's address (127.0.0.1).
int run_builder_server(const string_pair_table* t) {
  vix_builder_server_config config;
  config.root = ".";
  for (const char* key : {"-fields", "-tkzo", "-ctx", "-ccd", "-max_info"})
    if (const char* v = string_pair_lookup(key, t); v != nullptr)
      config.builder_options.emplace_back(key, v);
  long port = 0, threads = 2, timeout_ms = 10000, max_vdocs = 0;
  const struct {
    const char* key;
    long* out;
  } fields[] = {{"-vbs_port", &port},
                {"-thread", &threads},
                {"-timeout", &timeout_ms},
                {"-max_vdocs_in_builder", &max_vdocs}};
  for (const auto& f : fields) {
    const char* v = string_pair_lookup(f.key, t);
    if (v == nullptr) continue;
    *f.out = whole_number(v);
    if (*f.out < 0 || (f.out == &port && *f.out > 65535)) {
      std::fprintf(stderr, "Error:  The value \"%s\" of the option \"%s\" is not valid.\n", v,
                   f.key);
      return 1;
    }
  }
  config.port = static_cast<int>(port);
  config.workers = threads < 1 ? 1 : static_cast<int>(threads);
  config.timeout_us = timeout_ms * 1000;
  config.max_vdocs = static_cast<uint32_t>(max_vdocs);
  config.cleanup_index_dirs = string_pair_lookup("-cleanup_index_dirs", t) != nullptr ? 1 : 0;
  if (const char* v = string_pair_lookup("-log_prefix", t); v != nullptr) config.log_prefix = v;
  set_p_catch(print_condition);
  vix_builder_server* server = new_vix_builder_server(config);
  if (server == nullptr) {
    std::fprintf(stderr, "Error:  Cannot listen on the port %ld.\n", port);
    return 1;
  }
  std::printf("The builder server listens on port %d.\n", vix_builder_server_port(server));
  std::fflush(stdout);
  const int status = run_vix_builder_server(server);
  free_vix_builder_server(server);
  return status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string message;
  if (!check_command_line_vix(argc, argv, message)) {
    std::fputs(message.c_str(), stderr);
    return 1;
  }
  table_own table(new_string_pair_table(),
                  [](string_pair_table* p) { free_string_pair_table(p, 0); });
  if (!table || !read_command_line_vix(table.get(), argc, argv)) {
    std::fputs("Error:  Cannot store the options.\n", stderr);
    return 1;
  }
  if (string_pair_lookup("-h", table.get()) != nullptr) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  const char* mode = run_mode(table.get());
  if (std::strcmp(mode, "-check") == 0 && string_pair_lookup("-list", table.get()) == nullptr &&
      string_pair_lookup("-builder_prefix", table.get()) == nullptr)
    return run_check(table.get());
  if (std::strcmp(mode, "-list_urls") == 0 &&
      string_pair_lookup("-main_builder_prefix", table.get()) == nullptr)
    return run_list_urls(table.get());
  if (std::strcmp(mode, "-builder_server") == 0) return run_builder_server(table.get());
  return refuse(
      "Error:  The run mode \"%s\" (with these options) is not available in this build of "
      "the index tool.\n",
      mode);
}
