#include "job.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "csv.h"
#include "session.h"
#include "statements.h"

namespace qel {
namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string trim(std::string_view s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

std::string trim_right_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

bool parse_number(const std::string& s, double& v) {
  std::string t = trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = strtod(t.c_str(), &end);
  return end && *end == 0 && errno == 0 && std::isfinite(v);
}

std::string format_number(double v) {
  if (std::isnan(v)) return "";
  char buf[40];
  snprintf(buf, sizeof buf, "%.15g", v);
  if (strtod(buf, nullptr) != v) snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Option list of a host procedure: NAME=value pairs.
bool proc_options(session& s, const std::string& text, std::map<std::string, std::string>& opts) {
  std::vector<stmt_token> toks;
  std::string err;
  if (!tokenize_statement(text, toks, &err)) {
    s.log.error("Statement is not valid: " + err);
    return false;
  }
  // toks[0] is the procedure name
  for (size_t i = 1; i + 1 < toks.size();) {
    if (toks[i].kind != stmt_token::name || toks[i + 1].text != "=" || i + 2 >= toks.size() ||
        toks[i + 2].kind == stmt_token::end) {
      s.log.error("Option " + toks[i].text + " is not valid here.");
      return false;
    }
    const stmt_token& v = toks[i + 2];
    opts[toks[i].text] = v.text;
    i += 3;
  }
  return true;
}

bool need_ds(session& s, const std::map<std::string, std::string>& o, const char* key, ds_name& n) {
  auto it = o.find(key);
  if (it == o.end()) {
    if (std::string(key) == "DATA" && !s.last_dataset.empty()) return parse_ds_name(s.last_dataset, n);
    s.log.error(std::string(key) + "= is required.");
    return false;
  }
  if (!parse_ds_name(it->second, n)) {
    s.log.error("The data set name " + it->second + " is not valid.");
    return false;
  }
  return true;
}

std::string sanitize_name(const std::string& raw, size_t index) {
  std::string n;
  for (char c : trim(raw)) n.push_back(isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_');
  if (n.empty()) n = "VAR" + std::to_string(index + 1);
  if (isdigit(static_cast<unsigned char>(n[0]))) n = "_" + n;
  if (n.size() > 32) n.resize(32);
  return n;
}

void run_host_proc(session& s, const std::string& proc, const std::vector<std::string>& stmts) {
  std::map<std::string, std::string> o;
  if (!proc_options(s, stmts[0], o)) return;
  if (stmts.size() > 1) {
    s.log.error("Procedure " + proc + " takes no further statements.");
    return;
  }
  std::string err;
  if (proc == "IMPORT") {
    ds_name out;
    auto f = o.count("FILE") ? o.find("FILE") : o.find("DATAFILE");
    if (f == o.end()) {
      s.log.error("FILE= is required.");
      return;
    }
    if (!need_ds(s, o, "OUT", out)) return;
    if (!import_csv(s, f->second, out, o.count("TYPES") ? o["TYPES"] : "", &err)) s.log.error(err);
  } else if (proc == "EXPORT") {
    ds_name in;
    auto f = o.count("FILE") ? o.find("FILE") : o.find("OUTFILE");
    if (f == o.end()) {
      s.log.error("FILE= is required.");
      return;
    }
    if (!need_ds(s, o, "DATA", in)) return;
    if (!export_csv(s, in, f->second, &err)) s.log.error(err);
  } else {  // PRINT
    ds_name in;
    if (!need_ds(s, o, "DATA", in)) return;
    long obs = -1;
    if (o.count("OBS")) obs = strtol(o["OBS"].c_str(), nullptr, 10);
    if (!print_dataset(s, in, obs, &err)) s.log.error(err);
  }
}

}  // namespace

bool split_statements(const std::string& text, std::vector<std::string>& out, std::string* error) {
  out.clear();
  std::string cur;
  size_t i = 0, n = text.size();
  bool start = true;  // at the start of a statement (only blanks so far)
  while (i < n) {
    char c = text[i];
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t e = text.find("*/", i + 2);
      if (e == std::string::npos) {
        if (error) *error = "a comment is not closed";
        return false;
      }
      cur.push_back(' ');
      i = e + 2;
      continue;
    }
    if (start && c == '*') {
      size_t e = text.find(';', i);
      i = e == std::string::npos ? n : e + 1;
      continue;
    }
    if (c == '\'' || c == '"') {
      size_t j = i + 1;
      for (;;) {
        if (j >= n) {
          if (error) *error = "a quoted string is not closed";
          return false;
        }
        if (text[j] == c) {
          if (j + 1 < n && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      cur.append(text, i, j + 1 - i);
      i = j + 1;
      start = false;
      continue;
    }
    if (c == ';') {
      out.push_back(trim(cur));
      cur.clear();
      start = true;
      ++i;
      continue;
    }
    if (!isspace(static_cast<unsigned char>(c))) start = false;
    cur.push_back(c);
    ++i;
  }
  if (!trim(cur).empty()) {
    if (error) *error = "the last statement does not end with ';'";
    return false;
  }
  return true;
}

std::string resolve_macros(session& s, const std::string& text) {
  std::string out;
  bool in_single = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'') in_single = !in_single;
    if (c != '&' || in_single || i + 1 >= text.size() ||
        !(isalpha(static_cast<unsigned char>(text[i + 1])) || text[i + 1] == '_')) {
      out.push_back(c);
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    std::string name = text.substr(i + 1, j - i - 1);
    std::string value;
    if (s.get_macro(name, value)) {
      out += value;
      if (j < text.size() && text[j] == '.') ++j;
      i = j - 1;
    } else {
      s.log.warning("Apparent symbolic reference " + upper(name) + " not resolved.");
      out.push_back(c);
    }
  }
  return out;
}

int run_job_text(session& s, const std::string& text) {
  int errors_before = s.log.errors();
  std::vector<std::string> stmts;
  std::string err;
  if (!split_statements(text, stmts, &err)) {
    s.log.error("The job cannot be read: " + err + ".");
    return s.log.errors() - errors_before;
  }
  std::string proc;
  std::vector<std::string> proc_stmts;
  auto finish_proc = [&]() {
    if (proc.empty()) return;
    if (proc == "IMPORT" || proc == "EXPORT" || proc == "PRINT")
      run_host_proc(s, proc, proc_stmts);
    else
      s.run_procedure(proc, proc_stmts);
    proc.clear();
    proc_stmts.clear();
  };
  for (const std::string& raw : stmts) {
    if (raw.empty()) continue;
    std::string st = resolve_macros(s, raw);
    std::string head;
    size_t k = 0;
    while (k < st.size() && !isspace(static_cast<unsigned char>(st[k])) && st[k] != '=') ++k;
    head = upper(st.substr(0, k));
    std::string rest = trim(st.substr(k));
    if (head == "RUN" || head == "QUIT") {
      if (proc.empty()) s.log.warning("RUN without a procedure is ignored.");
      finish_proc();
      continue;
    }
    if (!proc.empty() && head != "PROC") {
      proc_stmts.push_back(st);
      continue;
    }
    if (head == "PROC") {
      finish_proc();
      std::vector<stmt_token> toks;
      if (!tokenize_statement(rest, toks, &err) || toks.empty() || toks[0].kind != stmt_token::name) {
        s.log.error("PROC needs a procedure name.");
        continue;
      }
      proc = toks[0].text;
      proc_stmts.push_back(rest);
    } else if (head == "LIBNAME") {
      std::vector<stmt_token> toks;
      if (!tokenize_statement(rest, toks, &err) || toks.size() != 3 || toks[0].kind != stmt_token::name ||
          toks[1].kind != stmt_token::string) {
        s.log.error("LIBNAME needs a name and a quoted path.");
        continue;
      }
      if (!s.store.assign(toks[0].text, toks[1].text, &err))
        s.log.error("LIBNAME " + toks[0].text + ": " + err);
      else
        s.log.note("Library " + toks[0].text + " is bound to " + toks[1].text + ".");
    } else if (head == "OPTIONS") {
      // name=value pairs; a value is a quoted string or a run of non-blanks.
      size_t i = 0;
      while (i < rest.size()) {
        while (i < rest.size() && isspace(static_cast<unsigned char>(rest[i]))) ++i;
        if (i >= rest.size()) break;
        size_t b = i;
        while (i < rest.size() && (isalnum(static_cast<unsigned char>(rest[i])) || rest[i] == '_')) ++i;
        std::string name = upper(rest.substr(b, i - b));
        if (name.empty()) {
          s.log.error("OPTIONS: " + rest.substr(b) + " is not an option.");
          break;
        }
        std::string value = "1";
        if (i < rest.size() && rest[i] == '=') {
          ++i;
          if (i < rest.size() && (rest[i] == '"' || rest[i] == '\'')) {
            char q = rest[i];
            size_t e = rest.find(q, i + 1);
            if (e == std::string::npos) e = rest.size();
            value = rest.substr(i + 1, e - i - 1);
            i = e + 1;
          } else {
            size_t vb = i;
            while (i < rest.size() && !isspace(static_cast<unsigned char>(rest[i]))) ++i;
            value = rest.substr(vb, i - vb);
          }
        }
        if (name == "ENCODING" && !s.set_session_encoding(value)) {
          s.log.error("The encoding " + value + " is not supported.");
          continue;
        }
        s.set_option(name, value);
      }
    } else if (head == "%LET") {
      size_t eq = rest.find('=');
      std::string name = trim(rest.substr(0, eq == std::string::npos ? rest.size() : eq));
      if (eq == std::string::npos || name.empty()) {
        s.log.error("%LET needs name = value.");
        continue;
      }
      s.set_macro(name, trim(rest.substr(eq + 1)));
    } else if (head == "%PUT") {
      if (upper(rest) == "_USER_") {
        for (const auto& m : s.macros()) s.log.plain(m.first + "=" + m.second);
      } else {
        s.log.plain(rest);
      }
    } else if (head == "%SYMDEL") {
      if (!s.delete_macro(rest)) s.log.warning("The macro variable " + upper(rest) + " does not exist.");
    } else {
      s.log.error("Statement is not valid or used out of order: " + (st.size() > 60 ? st.substr(0, 60) : st));
    }
  }
  if (!proc.empty()) {
    s.log.warning("The job ends without RUN; the last procedure runs now.");
    finish_proc();
  }
  return s.log.errors() - errors_before;
}

int run_job_file(session& s, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    s.log.error("The job file " + path + " cannot be read.");
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return run_job_text(s, ss.str());
}

bool import_csv(session& s, const std::string& file, const ds_name& out, const std::string& types,
                std::string* error) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) {
    *error = "The file " + file + " cannot be opened: " + strerror(errno);
    return false;
  }
  csv_reader r(f);
  std::vector<std::string> header, rec;
  if (!r.next(header)) {
    fclose(f);
    *error = "The file " + file + " has no header row.";
    return false;
  }
  if (!header.empty() && header[0].size() >= 3 && header[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
    header[0].erase(0, 3);
  std::vector<std::vector<std::string>> rows;
  while (r.next(rec)) {
    if (rec.size() == 1 && rec[0].empty()) continue;
    if (rec.size() != header.size()) {
      fclose(f);
      *error = "Line " + std::to_string(r.line()) + " of " + file + " has " + std::to_string(rec.size()) +
               " fields; the header has " + std::to_string(header.size()) + ".";
      return false;
    }
    rows.push_back(rec);
  }
  fclose(f);
  if (!r.error().empty()) {
    *error = "The file " + file + " is not valid CSV near line " + std::to_string(r.line()) + ": " + r.error();
    return false;
  }
  std::vector<variable> vars(header.size());
  std::map<std::string, std::string> given;
  {
    std::string t = types;
    for (char& c : t)
      if (c == ',') c = ' ';
    std::istringstream is(t);
    std::string item;
    while (is >> item) {
      size_t eq = item.find('=');
      if (eq == std::string::npos) {
        *error = "The type " + item + " is not name=num or name=char(width).";
        return false;
      }
      given[upper(item.substr(0, eq))] = upper(item.substr(eq + 1));
    }
  }
  for (size_t c = 0; c < header.size(); ++c) {
    std::string name = sanitize_name(header[c], c);
    for (size_t k = 0; k < c; ++k)
      if (same_name(vars[k].name, name)) name = sanitize_name(name + "_" + std::to_string(c + 1), c);
    vars[c].name = name;
    bool numeric = true;
    bool any = false;
    size_t width = 1;
    for (const auto& row : rows) {
      double v;
      width = std::max(width, row[c].size());
      if (trim(row[c]).empty() || trim(row[c]) == ".") continue;
      any = true;
      if (!parse_number(row[c], v)) numeric = false;
    }
    if (!any) numeric = false;
    vars[c].type = numeric ? 1 : 2;
    vars[c].width = numeric ? 8 : static_cast<uint32_t>(std::min<size_t>(width, 32767));
    auto g = given.find(upper(name));
    if (g != given.end()) {
      if (g->second == "NUM") {
        vars[c].type = 1;
        vars[c].width = 8;
      } else if (g->second.rfind("CHAR", 0) == 0) {
        vars[c].type = 2;
        size_t p = g->second.find('(');
        if (p != std::string::npos) vars[c].width = static_cast<uint32_t>(strtoul(g->second.c_str() + p + 1, nullptr, 10));
        if (vars[c].width == 0) vars[c].width = static_cast<uint32_t>(width);
      } else {
        *error = "The type " + g->second + " is not num or char(width).";
        return false;
      }
      given.erase(g);
    }
  }
  if (!given.empty()) {
    *error = "TYPES= names a column that the file does not have: " + given.begin()->first;
    return false;
  }
  if (!s.store.begin_step(error)) return false;
  auto w = s.store.create(out, vars, error);
  if (!w) {
    s.store.rollback_step();
    return false;
  }
  for (const auto& row : rows) {
    for (size_t c = 0; c < vars.size(); ++c) {
      if (vars[c].type == 1) {
        double v;
        std::string t = trim(row[c]);
        if (t.empty() || t == ".")
          w->set_missing(c);
        else if (parse_number(t, v))
          w->set_number(c, v);
        else {
          s.log.warning("The value " + t + " of " + vars[c].name + " is not a number; it is missing.");
          w->set_missing(c);
        }
      } else {
        if (row[c].size() > vars[c].width)
          s.log.warning("A value of " + vars[c].name + " is longer than " + std::to_string(vars[c].width) +
                        " bytes and is cut.");
        w->set_text(c, row[c]);
      }
    }
    if (!w->write_row(error)) {
      w.reset();
      s.store.rollback_step();
      return false;
    }
  }
  int64_t n = w->rows();
  w.reset();
  if (!s.store.commit_step(error)) return false;
  s.last_dataset = out.text();
  s.log.note("The data set " + out.text() + " has " + std::to_string(n) + " observations and " +
             std::to_string(vars.size()) + " variables.");
  return true;
}

bool export_csv(session& s, const ds_name& in, const std::string& file, std::string* error) {
  auto r = s.store.open_read(in, error);
  if (!r) return false;
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) {
    *error = "The file " + file + " cannot be written: " + strerror(errno);
    return false;
  }
  std::vector<std::string> fields;
  for (const auto& v : r->vars()) fields.push_back(trim_right_blanks(v.name));
  write_csv_record(f, fields);
  int64_t n = 0;
  while (r->next()) {
    fields.clear();
    for (size_t i = 0; i < r->vars().size(); ++i)
      fields.push_back(r->vars()[i].type == 1 ? format_number(r->number(i)) : std::string(r->raw_text(i)));
    write_csv_record(f, fields);
    ++n;
  }
  bool ok = r->error().empty();
  if (fclose(f) != 0) ok = false;
  if (!ok) {
    *error = "The file " + file + " could not be written completely.";
    return false;
  }
  s.log.note(std::to_string(n) + " observations of " + in.text() + " were written to " + file + ".");
  return true;
}

bool print_dataset(session& s, const ds_name& in, long max_rows, std::string* error) {
  auto r = s.store.open_read(in, error);
  if (!r) return false;
  const auto& vars = r->vars();
  std::vector<std::vector<std::string>> cells;
  std::vector<size_t> width(vars.size() + 1, 3);
  long n = 0;
  while ((max_rows < 0 || n < max_rows) && r->next()) {
    std::vector<std::string> row;
    row.push_back(std::to_string(++n));
    for (size_t i = 0; i < vars.size(); ++i) {
      std::string v = vars[i].type == 1 ? (r->is_missing(i) ? "." : format_number(r->number(i)))
                                        : std::string(r->raw_text(i));
      for (char& c : v)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      if (v.size() > 60) {
        size_t cut = 57;
        while (cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;
        v = v.substr(0, cut) + "...";
      }
      row.push_back(v);
    }
    cells.push_back(std::move(row));
  }
  auto display = [](const std::string& t) {
    size_t w = 0;  // UTF-8 code points
    for (unsigned char c : t)
      if ((c & 0xC0) != 0x80) ++w;
    return w;
  };
  width[0] = 3;
  for (size_t i = 0; i < vars.size(); ++i) width[i + 1] = display(trim_right_blanks(vars[i].name));
  for (const auto& row : cells)
    for (size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], display(row[i]));
  auto cell = [&](const std::string& t, size_t i, bool right) {
    std::string pad(width[i] - std::min(width[i], display(t)), ' ');
    return right ? pad + t : t + pad;
  };
  s.log.plain("The data set " + in.text());
  std::string line = cell("Obs", 0, true);
  for (size_t i = 0; i < vars.size(); ++i) line += "  " + cell(trim_right_blanks(vars[i].name), i + 1, vars[i].type == 1);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  s.log.plain(line);
  for (const auto& row : cells) {
    line = cell(row[0], 0, true);
    for (size_t i = 0; i < vars.size(); ++i) line += "  " + cell(row[i + 1], i + 1, vars[i].type == 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    s.log.plain(line);
  }
  return r->error().empty();
}

}  // namespace qel
