#include "dataset.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qel_abi.h"

namespace qel {
namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool identifier(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  if (!(isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  for (char c : s)
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

// "LIB"."MEMBER" for SQL; both names are checked identifiers.
std::string table_sql(const ds_name& n) { return "\"" + n.library + "\".\"" + n.member + "\""; }

std::string sqlite_error(sqlite3* db) { return db ? sqlite3_errmsg(db) : "no database"; }

constexpr const char* kCatalogDdl =
    "CREATE TABLE IF NOT EXISTS \"%s\"._qel_vars(member TEXT NOT NULL, varnum INTEGER NOT NULL, "
    "name TEXT NOT NULL, type INTEGER NOT NULL, width INTEGER NOT NULL, PRIMARY KEY(member, varnum))";

}  // namespace

bool valid_member_name(std::string_view name) { return identifier(name, 32); }
bool valid_variable_name(std::string_view name) { return identifier(trim_right(name), 32); }

bool same_name(std::string_view a, std::string_view b) {
  a = trim_right(a);
  b = trim_right(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool parse_ds_name(std::string_view text, ds_name& out) {
  size_t dot = text.find('.');
  std::string_view lib = dot == std::string_view::npos ? std::string_view("WORK") : text.substr(0, dot);
  std::string_view mem = dot == std::string_view::npos ? text : text.substr(dot + 1);
  if (!identifier(lib, 8) || !valid_member_name(mem)) return false;
  out.library = upper(lib);
  out.member = upper(mem);
  return true;
}

// ---------------------------------------------------------------- reader

table_reader::~table_reader() { sqlite3_finalize(stmt_); }

bool table_reader::next() {
  if (!stmt_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) {
    rowid_ = sqlite3_column_int64(stmt_, 0);
    return true;
  }
  if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
  return false;
}

bool table_reader::is_missing(size_t i) const {
  return sqlite3_column_type(stmt_, static_cast<int>(i) + 1) == SQLITE_NULL;
}

double table_reader::number(size_t i) const {
  if (is_missing(i)) return missing_value();
  return sqlite3_column_double(stmt_, static_cast<int>(i) + 1);
}

std::string_view table_reader::raw_text(size_t i) const {
  const unsigned char* p = sqlite3_column_text(stmt_, static_cast<int>(i) + 1);
  int n = sqlite3_column_bytes(stmt_, static_cast<int>(i) + 1);
  if (!p) return {};
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::string table_reader::text(size_t i) const {
  std::string s(raw_text(i));
  uint32_t w = vars_[i].width;
  if (s.size() > w) s.resize(w);
  s.resize(w, ' ');
  return s;
}

// ---------------------------------------------------------------- writer

table_writer::~table_writer() { sqlite3_finalize(stmt_); }

void table_writer::set_number(size_t i, double v) {
  if (i >= vars_.size()) return;
  nums_[i] = v;
  missing_[i] = std::isnan(v);
}

void table_writer::set_text(size_t i, std::string_view v) {
  if (i >= vars_.size()) return;
  if (v.size() > vars_[i].width) v = v.substr(0, vars_[i].width);
  texts_[i].assign(trim_right(v));
  missing_[i] = false;
}

void table_writer::set_missing(size_t i) {
  if (i >= vars_.size()) return;
  missing_[i] = true;
  texts_[i].clear();
}

bool table_writer::write_row(std::string* error) {
  for (size_t i = 0; i < vars_.size(); ++i) {
    int col = static_cast<int>(i) + 1;
    if (vars_[i].type == 1) {
      if (missing_[i])
        sqlite3_bind_null(stmt_, col);
      else
        sqlite3_bind_double(stmt_, col, nums_[i]);
    } else {
      sqlite3_bind_text(stmt_, col, texts_[i].data(), static_cast<int>(texts_[i].size()),
                        SQLITE_TRANSIENT);
    }
  }
  int rc = sqlite3_step(stmt_);
  sqlite3_reset(stmt_);
  for (size_t i = 0; i < vars_.size(); ++i) {
    missing_[i] = vars_[i].type == 1;
    texts_[i].clear();
  }
  if (rc != SQLITE_DONE) {
    if (error) *error = sqlite3_errmsg(sqlite3_db_handle(stmt_));
    return false;
  }
  ++rows_;
  return true;
}

// ---------------------------------------------------------------- store

library_store::library_store() {
  const char* dir = getenv("TMPDIR");
  if (!dir || !*dir) dir = getenv("TEMP");
  if (!dir || !*dir) dir = "/tmp";
  std::string tmpl = std::string(dir) + "/qelworkXXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return;
  close(fd);
  work_path_ = tmpl;
  if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    unlink(work_path_.c_str());
    return;
  }
  std::string err;
  if (!assign("WORK", work_path_, &err)) {
    sqlite3_close(db_);
    db_ = nullptr;
    unlink(work_path_.c_str());
  }
}

library_store::~library_store() {
  if (in_step_) rollback_step();
  if (db_) sqlite3_close(db_);
  if (!work_path_.empty()) {
    unlink(work_path_.c_str());
    unlink((work_path_ + "-journal").c_str());
  }
}

bool library_store::exec(const char* sql, std::string* error) const {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
    if (error) *error = msg ? msg : "database error";
    sqlite3_free(msg);
    return false;
  }
  return true;
}

bool library_store::assign(std::string_view libref, const std::string& path, std::string* error) {
  if (!db_) {
    if (error) *error = "no database";
    return false;
  }
  if (!identifier(libref, 8)) {
    if (error) *error = "library name is not valid: " + std::string(libref);
    return false;
  }
  if (in_step_) {
    if (error) *error = "a library cannot be bound inside a step";
    return false;
  }
  std::string name = upper(libref);
  if (has_library(name)) {
    std::string sql = "DETACH DATABASE \"" + name + "\"";
    if (!exec(sql.c_str(), error)) return false;
    for (auto it = libs_.begin(); it != libs_.end(); ++it)
      if (it->first == name) {
        libs_.erase(it);
        break;
      }
  }
  sqlite3_stmt* st = nullptr;
  std::string sql = "ATTACH DATABASE ?1 AS \"" + name + "\"";
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite_error(db_);
    return false;
  }
  sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = sqlite_error(db_);
    return false;
  }
  char ddl[512];
  snprintf(ddl, sizeof ddl, kCatalogDdl, name.c_str());
  if (!exec(ddl, error)) {
    std::string d = "DETACH DATABASE \"" + name + "\"";
    exec(d.c_str(), nullptr);
    if (error) *error = "not a usable library file: " + path + " (" + *error + ")";
    return false;
  }
  libs_.emplace_back(name, path);
  return true;
}

bool library_store::has_library(std::string_view libref) const {
  for (const auto& l : libs_)
    if (same_name(l.first, libref)) return true;
  return false;
}

std::string library_store::library_path(std::string_view libref) const {
  for (const auto& l : libs_)
    if (same_name(l.first, libref)) return l.second;
  return std::string();
}

bool library_store::describe(const ds_name& n, std::vector<variable>& vars, std::string* error) const {
  vars.clear();
  if (!has_library(n.library)) {
    if (error) *error = "library " + n.library + " is not bound";
    return false;
  }
  std::string sql = "SELECT name, type, width FROM \"" + n.library +
                    "\"._qel_vars WHERE member = ?1 ORDER BY varnum";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite_error(db_);
    return false;
  }
  sqlite3_bind_text(st, 1, n.member.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    variable v;
    const unsigned char* t = sqlite3_column_text(st, 0);
    v.name = t ? reinterpret_cast<const char*>(t) : "";
    v.type = sqlite3_column_int(st, 1);
    v.width = static_cast<uint32_t>(sqlite3_column_int(st, 2));
    vars.push_back(std::move(v));
  }
  sqlite3_finalize(st);
  if (vars.empty()) {
    if (error) *error = "data set " + n.text() + " does not exist";
    return false;
  }
  return true;
}

bool library_store::exists(const ds_name& n) const {
  std::vector<variable> v;
  return describe(n, v, nullptr);
}

int64_t library_store::count(const ds_name& n) const {
  if (!exists(n)) return -1;
  std::string sql = "SELECT count(*) FROM " + table_sql(n);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return -1;
  int64_t c = -1;
  if (sqlite3_step(st) == SQLITE_ROW) c = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return c;
}

std::unique_ptr<table_reader> library_store::open_query(const ds_name& n, const std::string& where_order,
                                                        const std::vector<std::string>& text_binds,
                                                        const std::vector<double>& num_binds,
                                                        std::string* error) {
  std::vector<variable> vars;
  if (!describe(n, vars, error)) return nullptr;
  std::string sql = "SELECT rowid";
  for (size_t i = 0; i < vars.size(); ++i) sql += ", v" + std::to_string(i + 1);
  sql += " FROM " + table_sql(n) + " " + where_order;
  std::unique_ptr<table_reader> r(new table_reader());
  r->vars_ = std::move(vars);
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &r->stmt_, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite_error(db_);
    return nullptr;
  }
  int k = 1;
  for (const auto& t : text_binds)
    sqlite3_bind_text(r->stmt_, k++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
  for (double d : num_binds) sqlite3_bind_double(r->stmt_, k++, d);
  return r;
}

std::unique_ptr<table_reader> library_store::open_read(const ds_name& n, std::string* error) {
  return open_query(n, "ORDER BY rowid", {}, {}, error);
}

std::unique_ptr<table_reader> library_store::open_range(const ds_name& n, size_t var, double low,
                                                        double high, std::string* error) {
  std::string col = "v" + std::to_string(var + 1);
  return open_query(n, "WHERE " + col + " >= ?1 AND " + col + " <= ?2 ORDER BY " + col + ", rowid", {},
                    {low, high}, error);
}

std::unique_ptr<table_reader> library_store::open_range_text(const ds_name& n, size_t var,
                                                             std::string_view low, std::string_view high,
                                                             std::string* error) {
  std::string col = "v" + std::to_string(var + 1);
  return open_query(n, "WHERE " + col + " >= ?1 AND " + col + " <= ?2 ORDER BY " + col + ", rowid",
                    {std::string(trim_right(low)), std::string(trim_right(high))}, {}, error);
}

bool library_store::drop(const ds_name& n, std::string* error) {
  if (!has_library(n.library)) {
    if (error) *error = "library " + n.library + " is not bound";
    return false;
  }
  std::string sql = "DROP TABLE IF EXISTS " + table_sql(n);
  if (!exec(sql.c_str(), error)) return false;
  sqlite3_stmt* st = nullptr;
  std::string del = "DELETE FROM \"" + n.library + "\"._qel_vars WHERE member = ?1";
  if (sqlite3_prepare_v2(db_, del.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite_error(db_);
    return false;
  }
  sqlite3_bind_text(st, 1, n.member.c_str(), -1, SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

std::unique_ptr<table_writer> library_store::create(const ds_name& n, const std::vector<variable>& vars,
                                                    std::string* error) {
  if (vars.empty()) {
    if (error) *error = "a data set needs at least one variable";
    return nullptr;
  }
  for (size_t i = 0; i < vars.size(); ++i) {
    if (!valid_variable_name(vars[i].name)) {
      if (error) *error = "variable name is not valid: " + vars[i].name;
      return nullptr;
    }
    if ((vars[i].type != 1 && vars[i].type != 2) || vars[i].width == 0 || vars[i].width > 32767) {
      if (error) *error = "variable " + vars[i].name + " has a bad type or width";
      return nullptr;
    }
    for (size_t j = 0; j < i; ++j)
      if (same_name(vars[i].name, vars[j].name)) {
        if (error) *error = "variable " + vars[i].name + " appears twice";
        return nullptr;
      }
  }
  if (!drop(n, error)) return nullptr;
  std::string sql = "CREATE TABLE " + table_sql(n) + "(";
  for (size_t i = 0; i < vars.size(); ++i) {
    if (i) sql += ", ";
    sql += "v" + std::to_string(i + 1) + (vars[i].type == 1 ? " REAL" : " TEXT");
  }
  sql += ")";
  if (!exec(sql.c_str(), error)) return nullptr;
  sqlite3_stmt* st = nullptr;
  std::string ins = "INSERT INTO \"" + n.library + "\"._qel_vars VALUES(?1, ?2, ?3, ?4, ?5)";
  if (sqlite3_prepare_v2(db_, ins.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite_error(db_);
    return nullptr;
  }
  for (size_t i = 0; i < vars.size(); ++i) {
    sqlite3_bind_text(st, 1, n.member.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, static_cast<int>(i + 1));
    sqlite3_bind_text(st, 3, vars[i].name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, vars[i].type);
    sqlite3_bind_int(st, 5, static_cast<int>(vars[i].type == 1 ? 8 : vars[i].width));
    if (sqlite3_step(st) != SQLITE_DONE) {
      if (error) *error = sqlite_error(db_);
      sqlite3_finalize(st);
      return nullptr;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  std::unique_ptr<table_writer> w(new table_writer());
  w->vars_ = vars;
  for (auto& v : w->vars_)
    if (v.type == 1) v.width = 8;
  std::string insert = "INSERT INTO " + table_sql(n) + " VALUES(";
  for (size_t i = 0; i < vars.size(); ++i) insert += i ? ", ?" : "?";
  insert += ")";
  if (sqlite3_prepare_v2(db_, insert.c_str(), -1, &w->stmt_, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite_error(db_);
    return nullptr;
  }
  w->nums_.assign(vars.size(), 0.0);
  w->texts_.assign(vars.size(), std::string());
  w->missing_.assign(vars.size(), false);
  for (size_t i = 0; i < vars.size(); ++i) w->missing_[i] = vars[i].type == 1;
  return w;
}

bool library_store::create_index(const ds_name& n, size_t var, std::string* error) {
  std::string sql = "CREATE INDEX IF NOT EXISTS \"" + n.library + "\".\"" + n.member + "_v" +
                    std::to_string(var + 1) + "\" ON \"" + n.member + "\"(v" + std::to_string(var + 1) + ")";
  return exec(sql.c_str(), error);
}

bool library_store::update_row(const ds_name& n, int64_t rowid, const std::vector<std::string>& texts,
                               const std::vector<double>& numbers, std::string* error) {
  std::vector<variable> vars;
  if (!describe(n, vars, error)) return false;
  std::string sql = "UPDATE " + table_sql(n) + " SET ";
  for (size_t i = 0; i < vars.size(); ++i) {
    if (i) sql += ", ";
    sql += "v" + std::to_string(i + 1) + " = ?" + std::to_string(i + 1);
  }
  sql += " WHERE rowid = ?" + std::to_string(vars.size() + 1);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    if (error) *error = sqlite_error(db_);
    return false;
  }
  for (size_t i = 0; i < vars.size(); ++i) {
    int col = static_cast<int>(i) + 1;
    if (vars[i].type == 1) {
      double d = i < numbers.size() ? numbers[i] : missing_value();
      if (std::isnan(d))
        sqlite3_bind_null(st, col);
      else
        sqlite3_bind_double(st, col, d);
    } else {
      std::string_view t = i < texts.size() ? std::string_view(texts[i]) : std::string_view();
      if (t.size() > vars[i].width) t = t.substr(0, vars[i].width);
      t = trim_right(t);
      sqlite3_bind_text(st, col, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
  }
  sqlite3_bind_int64(st, static_cast<int>(vars.size()) + 1, rowid);
  int rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    if (error) *error = sqlite_error(db_);
    return false;
  }
  return true;
}

bool library_store::begin_step(std::string* error) {
  if (in_step_) return true;
  if (!exec("BEGIN", error)) return false;
  in_step_ = true;
  return true;
}

bool library_store::commit_step(std::string* error) {
  if (!in_step_) return true;
  in_step_ = false;
  if (!exec("COMMIT", error)) {
    exec("ROLLBACK", nullptr);
    return false;
  }
  return true;
}

void library_store::rollback_step() {
  if (!in_step_) return;
  in_step_ = false;
  exec("ROLLBACK", nullptr);
}

std::vector<std::string> library_store::members(std::string_view libref) const {
  std::vector<std::string> out;
  if (!has_library(libref)) return out;
  std::string sql = "SELECT DISTINCT member FROM \"" + upper(libref) + "\"._qel_vars ORDER BY member";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
  while (sqlite3_step(st) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  return out;
}

}  // namespace qel
