// The CODE statement: a short DATA-step program that scores new documents
// with LXSCORE against the projection data set of this run, written to the
// log, the print output, a file or a catalog entry that the host keeps in a
// library (LIB.CATALOG.ENTRY.TYPE, read back by %INCLUDE of that name).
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

// Writes the lines to a temporary file in the folder of `path`, which the
// host renames over the path when the step's data sets are saved (and
// removes when the step fails).
bool write_file(const std::string& path, const std::string& text) {
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string tmpl = dir + "/.lxcode.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back(0);
  // Why the file could not be written, with its path.
  auto refuse = [&](int error) {
    qelmod::host_log_line("ERROR: The file %s cannot be written: %s.", path.c_str(),
                          strerror(error ? error : EIO));
    return false;
  };
  int fd = mkstemp(name.data());
  if (fd < 0) return refuse(errno);
  bool ok = true;
  int error = 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      error = n < 0 ? errno : ENOSPC;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(name.data());
    return refuse(error);
  }
  // The host names the reason when it refuses the path.
  if (qelmod::host_file_at_commit(name.data(), static_cast<uint32_t>(strlen(name.data())),
                                  path.data(), static_cast<uint32_t>(path.size())) != 0) {
    unlink(name.data());
    return false;
  }
  return true;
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
    if (qelmod::host_entry<qel::svc::fileref_path, path_fn>()(0, ref, qelmod::g_host_context, 31, 0,
                                                              &path) == 0 &&
        path.path)
      return std::string(path.path, path.length);
  }
  return f;
}

// A part of a dotted name into a slot: blank padded, with its length.
void put_slot(code_entry_slot& slot, std::string_view part) {
  memset(slot.text, ' ', sizeof slot.text);
  memcpy(slot.text, part.data(), part.size());
  slot.length = static_cast<uint16_t>(part.size());
}

std::string slot_text(const code_entry_slot& slot) { return std::string(slot.text, slot.length); }

struct numeric_format {
  const char* name;
  int32_t min_width, max_width, default_width;
  int32_t min_decimals, max_decimals, default_decimals;
};
// The numeric formats that scoring code may name.
constexpr numeric_format kNumericFormats[] = {
    {"BEST", 1, 32, 12, 0, 0, 0},
    {"F", 1, 32, 12, 0, 31, 0},
    {"E", 7, 32, 12, 0, 0, 0},
};

}  // namespace

bool grammar_debug_switch() { return false; }

int32_t return_zero() { return 0; }

uint16_t code_name_callback(std::string_view token, int kind, code_entry_name* entry) {
  if (kind == 2 || kind == 3) {
    put_slot(entry->slot[kind + 2], token.substr(0, 32));
    return 0;
  }
  if (kind != 1) {
    qelmod::host_message(qel::msg::catalog_name_part_length);
    return 1;
  }
  *entry = code_entry_name{};
  if (token.find('.') == std::string_view::npos && token.size() <= 8) {
    put_slot(entry->slot[1], token);
    return 0;
  }
  size_t at = 0;
  for (int part = 0;; ++part) {
    size_t dot = token.find('.', at);
    std::string_view p = token.substr(at, dot == std::string_view::npos ? dot : dot - at);
    if (part == 4) {
      qelmod::host_message(qel::msg::catalog_name_parts);
      return 1;
    }
    if (p.size() > 8) {
      qelmod::host_message(qel::msg::catalog_name_part_length);
      return 1;
    }
    put_slot(entry->slot[part], p);
    if (dot == std::string_view::npos) return 0;
    at = dot + 1;
  }
}

uint32_t parse_format_spec(std::string_view text, int32_t* value_out, int32_t* width_out) {
  std::string t = upper_text(std::string(qel::trim_right_blanks(text)));
  size_t n = 0;
  while (n < t.size() && ((t[n] >= 'A' && t[n] <= 'Z') || t[n] == '_')) ++n;
  std::string name = t.substr(0, n);
  int32_t width = 0, decimals = 0;
  size_t i = n;
  auto digits = [&](int32_t& v) {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && v < 100000) v = v * 10 + (t[i++] - '0');
  };
  digits(width);
  bool well_formed = i < t.size() && t[i] == '.';
  if (well_formed) {
    ++i;
    digits(decimals);
    well_formed = i == t.size();
  }
  const numeric_format* f = nullptr;
  for (const numeric_format& c : kNumericFormats)
    if (name == c.name) f = &c;
  if (!f || !well_formed) {
    *value_out = 0;
    *width_out = width;
    return 1;
  }
  auto clamp = [](int32_t v, int32_t low, int32_t high, int32_t dflt) {
    return v > 0 ? (v < low ? low : v > high ? high : v) : dflt;
  };
  *width_out = clamp(width, f->min_width, f->max_width, f->default_width);
  *value_out = clamp(decimals, f->min_decimals, f->max_decimals, f->default_decimals);
  return 0;
}

uint32_t code_options_from_statement(code_output_context* context,
                                     const qel::statement_record* node) {
  code_output_context* c = context;
  (void)node;  // the statement's own name is not recorded by this host
  std::string f =
      c->file.text ? std::string(c->file.text, static_cast<size_t>(c->file.length)) : std::string();
  c->catalog_given = c->catalog.text && c->catalog.length > 0;
  if (!f.empty() && c->catalog_given) {
    qelmod::host_message(qel::msg::code_file_with_catalog, "CODE");
    return 2000;
  }
  if (c->catalog_given &&
      code_name_callback(std::string_view(c->catalog.text, static_cast<size_t>(c->catalog.length)),
                         1, &c->entry) != 0)
    return 2000;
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

uint32_t lxutil_code_output(code_output_context* context, const uint16_t* catalog_option) {
  code_output_context* c = context;
  uint32_t status = 0;
  c->status = 0;
  c->format_value = 99;
  c->format_width = 20;
  if (c->format.text && c->format.length > 0) {
    std::string_view spec(c->format.text, static_cast<size_t>(c->format.length));
    int32_t value = 0, width = 0;
    if (parse_format_spec(spec, &value, &width) == 0) {
      c->format_value = value;
      c->format_width = width;
    } else {
      qelmod::host_message(qel::msg::code_format_not_numeric, std::string(spec).c_str(), "CODE",
                           20);
      status = 4;
    }
  }
  std::string target;
  if (c->catalog_given) {
    if ((catalog_option ? *catalog_option : 0) != 0) return c->status = 1020, 1020;
    const code_entry_name& e = c->entry;
    std::string lib = e.slot[0].length ? slot_text(e.slot[0]) : "WORK";
    std::string member = e.slot[2].length ? slot_text(e.slot[2]) : "QELCODE";
    std::string type = e.slot[3].length ? slot_text(e.slot[3]) : c->xml ? "XML" : "SOURCE";
    target = upper_text(lib + "." + slot_text(e.slot[1]) + "." + member + "." + type);
    if (target.size() > 132) target.resize(132);
    qelmod::host_message(qel::msg::code_written_to_catalog, target.c_str());
  } else if (c->destination == kCodeToFileref || c->destination == kCodeToPath) {
    target = destination_path(*c);
    qelmod::host_message(qel::msg::code_written_to_file, static_cast<int>(target.size()),
                         target.c_str());
  }
  if (target.size() >= sizeof c->target) return c->status = 1020, 1020;
  memcpy(c->target, target.data(), target.size());
  c->target[target.size()] = 0;
  c->status = static_cast<int32_t>(status);
  return status;
}

uint32_t close_code_output(code_output_context* context) {
  code_output_context* c = context;
  if (!c->text || !c->target[0]) return 0;
  const std::string& text = *c->text;
  uint32_t rc = 0;
  if (c->catalog_given) {
    using store_fn = uint32_t (*)(const char*, uint32_t, const char*, uint32_t);
    rc = qelmod::host_entry<qel::svc::store_catalog_entry, store_fn>()(
        c->target, static_cast<uint32_t>(strlen(c->target)), text.data(),
        static_cast<uint32_t>(text.size()));
  } else if (!write_file(c->target, text)) {
    rc = 1;
  }
  c->text = nullptr;
  return rc == 0 ? 0 : 1020;
}

std::string lxutil_quote_data_set_name(qel::ds_handle* ds) {
  char library[256] = {};
  unsigned char member[2 + 256] = {};
  if (qelmod::host_attribute(ds, 11, library) != 0 || qelmod::host_attribute(ds, 12, member) != 0) {
    issue(msg::data_name_unreadable);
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
    issue(msg::code_needs_projection);
    return 0xFFFFFFFFu;
  }
  std::string projection = lxutil_quote_data_set_name(key_output);
  if (projection.empty()) {
    issue(msg::code_needs_projection);
    return 0xFFFFFFFFu;
  }
  if (!inputs->config_ds) {
    issue(msg::code_needs_parser_options);
    return 0xFFFFFFFFu;
  }
  std::string options = lxutil_quote_data_set_name(inputs->config_ds);
  if (options.empty()) {
    issue(msg::code_needs_parser_options);
    return 0xFFFFFFFFu;
  }
  const factor_options& fa = run->factors;
  // Without the factor rows in the projection the program would score
  // nothing (no factors) or fail when it runs (no factor columns).
  if (k < 1 || !fa.on_key) {
    issue(msg::code_needs_factors);
    return 0xFFFFFFFFu;
  }
  std::string prefix = fa.prefix.length > 0
                           ? std::string(fa.prefix.text, static_cast<size_t>(fa.prefix.length))
                           : "_COL_";
  for (char ch : prefix)
    if (ch == '"') {  // a prefix is a name part; a quote cannot be one
      issue(msg::code_options_not_valid);
      return 0xFFFFFFFFu;
    }
  const char* weighting = run->cell_weight == 1 ? "BIN" : run->cell_weight == 2 ? "LOG" : "NULL";
  std::vector<std::string> lines = lxutil_scoring_code(k, projection, options, weighting, prefix);
  code_output_context& c = run->code;
  std::string text;
  // The log and the print output take the lines as they come; a file or a
  // catalog entry gets the whole text when it is closed.
  c.text = c.destination == kCodeToLog || c.destination == kCodeToPrint ? nullptr : &text;
  if (c.catalog_given) c.text = &text;
  uint32_t orc = lxutil_code_output(&c, nullptr);
  if (orc > 4) {
    c.text = nullptr;
    issue(msg::code_options_not_valid);
    return orc;
  }
  for (const std::string& l : lines) {
    if (c.text)
      text += l + "\n";
    else
      qelmod::host_log_line("%s", l.c_str());
  }
  if (close_code_output(&c) > 4) {
    issue(msg::code_not_written);
    lx_end_step(1012);
    return 1020;
  }
  return 0;
}

}  // namespace lxutil
