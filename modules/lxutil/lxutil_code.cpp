// The CODE statement: a short DATA-step program that scores new documents
// with LXSCORE against the projection data set of this run, written to the
// log, the print output or a file.
//
// The generated program expects the document in the variable `text` and
// leaves the k scores in _factor1 ... _factork:
//
//   array tempfactor [k] _temporary_;
//   array factor [k] _factor1-_factork;
//   rc= lxscore(text, "<options>", "<projection>", k, "<weighting>", "<prefix>", tempfactor{1});
//   do i=1 to dim(factor); factor{i} = tempfactor{i}; end;
//   drop i;
//
// between two banners. The arguments are in the order LXSCORE reads them;
// the weighting is the run's cell weighting (LOG, BIN or none) and the
// prefix that of the factor columns in the projection data set.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lx_host.h"
#include "lxutil.h"
#include "text_util.h"

namespace lxutil {
namespace {

constexpr const char* kBanner = "*******************************************;";

std::string upper_text(std::string t) {
  for (char& c : t)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return t;
}

// Writes the lines to `path` through a temporary file in the same folder,
// renamed over the path when every write succeeded.
bool write_file(const std::string& path, const std::vector<std::string>& lines) {
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string tmpl = dir + "/.lxcode.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  bool ok = true;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(name.data());
  return ok;
}

// The file a FILE= name stands for: the path of an assigned file reference,
// else the text itself as a path.
std::string destination_path(const code_output_context& c) {
  std::string f(c.file.text, static_cast<size_t>(c.file.length));
  if (c.destination == kCodeToFileref) {
    struct path_pair {
      const char* path;
      uint32_t length;
    } path{};
    using path_fn = uint32_t (*)(uint64_t, const char*, void*, uint32_t, uint64_t, path_pair*);
    char ref[9] = "        ";
    std::string u = upper_text(f);
    memcpy(ref, u.data(), u.size() < 8 ? u.size() : 8);
    if (qelmod::host_entry<30, 204, path_fn>()(0, ref, qelmod::g_host_context, 31, 0, &path) == 0 &&
        path.path)
      return std::string(path.path, path.length);
  }
  return f;
}

}  // namespace

uint32_t code_options_from_statement(code_output_context* c) {
  std::string f =
      c->file.text ? std::string(c->file.text, static_cast<size_t>(c->file.length)) : std::string();
  if (!f.empty() && c->catalog_given) {
    qelmod::host_message(678u, 21u, "CODE");
    return 2000;
  }
  std::string u = upper_text(f);
  if (f.empty() || u == "LOG")
    c->destination = kCodeToLog;
  else if (u == "PRINT")
    c->destination = kCodeToPrint;
  else if (f.size() <= 8 && f.find_first_of("/.\\ ") == std::string::npos)
    c->destination = kCodeToFileref;
  else
    c->destination = kCodeToPath;
  return 0;
}

std::string lxutil_quote_data_set_name(qel::ds_handle* ds) {
  char library[256] = {};
  unsigned char member[2 + 256] = {};
  if (qelmod::host_attribute(ds, 11, library) != 0 || qelmod::host_attribute(ds, 12, member) != 0) {
    msg(872u);
    return std::string();
  }
  std::string lib(
      qel::trim_right_blanks(std::string_view(library, strnlen(library, sizeof library))));
  uint16_t n = 0;
  memcpy(&n, member, 2);
  std::string name =
      lib + "." + std::string(reinterpret_cast<const char*>(member + 2), n > 256 ? 256 : n);
  if (name.size() > 511) name.resize(511);
  // An embedded quote is doubled, so a name can never end the literal early.
  std::string quoted = "\"";
  for (char ch : name) {
    quoted.push_back(ch);
    if (ch == '"') quoted.push_back('"');
  }
  quoted.push_back('"');
  return quoted;
}

std::vector<std::string> lxutil_scoring_code(int32_t k, const std::string& projection,
                                             const std::string& options,
                                             const std::string& weighting,
                                             const std::string& prefix) {
  std::vector<std::string> l = {kBanner, "*** Begin Scoring Code from PROC LXUTIL ***;", kBanner};
  std::string ks = std::to_string(k > 0 ? k : 0);
  if (k >= 1) {
    l.push_back("array tempfactor [" + ks + "] _temporary_;");
    l.push_back("array factor [" + ks + "] _factor1-_factor" + ks + ";");
  }
  l.push_back("rc= lxscore(text, " + options + ", " + projection + ", " + ks + ", \"" + weighting +
              "\", \"" + prefix + "\", " + (k >= 1 ? "tempfactor{1}" : ".") + ");");
  if (k >= 1) l.push_back("do i=1 to dim(factor); factor{i} = tempfactor{i}; end;");
  l.push_back("drop i;");
  l.push_back(kBanner);
  l.push_back("**** END Scoring Code from PROC LXUTIL ****;");
  l.push_back(kBanner);
  return l;
}

uint32_t lxutil_write_score_code(int32_t k, qel::ds_handle* key_output, const input_tables* inputs,
                                 lxutil_run* run) {
  if (!key_output) {
    msg(873u);
    return 0xFFFFFFFFu;
  }
  std::string projection = lxutil_quote_data_set_name(key_output);
  if (projection.empty()) {
    msg(873u);
    return 0xFFFFFFFFu;
  }
  if (!inputs->config_ds) {
    msg(874u);
    return 0xFFFFFFFFu;
  }
  std::string options = lxutil_quote_data_set_name(inputs->config_ds);
  if (options.empty()) {
    msg(874u);
    return 0xFFFFFFFFu;
  }
  const factor_options& fa = run->factors;
  std::string prefix = fa.prefix.length > 0
                           ? std::string(fa.prefix.text, static_cast<size_t>(fa.prefix.length))
                           : "_COL_";
  for (char ch : prefix)
    if (ch == '"') {  // a prefix is a name part; a quote cannot be one
      msg(870u);
      return 0xFFFFFFFFu;
    }
  const char* weighting = run->cell_weight == 1 ? "BIN" : run->cell_weight == 2 ? "LOG" : "NULL";
  std::vector<std::string> lines = lxutil_scoring_code(k, projection, options, weighting, prefix);
  const code_output_context& c = run->code;
  if (c.catalog_given) return lxutil_phase_unavailable("scoring code in a catalog");
  if (c.destination == kCodeToLog || c.destination == kCodeToPrint) {
    for (const std::string& l : lines) qelmod::host_log_line("%s", l.c_str());
    return 0;
  }
  std::string path = destination_path(c);
  if (!write_file(path, lines)) {
    msg(291u);
    lx_end_step(1012);
    return 1020;
  }
  return 0;
}

}  // namespace lxutil
